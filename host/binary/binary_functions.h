// The functions of a binary database, from its symbols and unwind tables.
//
// Every function starts inside an executable range. Sized function symbols
// come first: symbols that start at one address make one function, as long
// as the longest of them, named by the preferred one (global before weak
// before local, then the fewest leading underscores, the shortest, and the
// first in byte order). Symbols without a size and unwind-table entries then
// add a function at each start that no sized symbol's range holds; it takes
// a symbol's name if one starts there, else sub_ADDRESS (upper-case hex),
// and its size from the unwind table, else it runs to the next function's
// start or the end of its range. Starts found otherwise (code pointers,
// call targets) add a function the same way, unless a sized symbol or an
// unwind entry with an end holds them past its own start: code that a table
// places inside a function is no function start. Last, every function is
// cut at the end of its range and at the start of the next function, so
// functions never overlap and every start is kept.
#pragma once

#include <vector>

#include "host/binary/binary_image.h"
#include "host/kernel/database.h"

namespace glimra_host {

// `ranges` are sorted and disjoint. Returns functions in ascending order.
// `discovered` is ascending.
std::vector<Function> resolve_functions(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                        const std::vector<std::uint64_t>& discovered = {});

// The functions that resolve_functions gives for `discovered` joined with
// `starts` (ascending), from `functions`, which it gave for `discovered`:
// a start it would keep adds a function, and each function is cut at the
// next start. A large program adds hundreds of thousands of starts, and
// working the whole list out again would name every function anew. Runs
// on `threads` threads (0: one per core); what it gives does not depend on
// their number.
std::vector<Function> add_function_starts(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                          std::vector<Function> functions,
                                          const std::vector<std::uint64_t>& starts, unsigned threads = 0);

// The [start, end) that sized function symbols and unwind entries with an
// end give, in executable ranges: ascending by start.
std::vector<UnwindFunction> known_extents(const BinaryImage& image, const std::vector<ImageRange>& ranges);

// "sub_401000"
std::string default_function_name(std::uint64_t address);

}  // namespace glimra_host
