// What the page asks of the listing, answered as JSON from the database
// without touching anything the plug-in's thread changes: the items' fixed
// fields, the functions, and the colours of a snapshot (colour_snapshot.h).
// Nothing here uses the kernel's lookup hint; binary searches stand in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/kernel/database.h"
#include "host/serve/colour_snapshot.h"
#include "host/serve/shared_decoder.h"

namespace glimra_host {

// At most this many rows per request: a few screenfuls.
inline constexpr std::size_t max_rows_per_request = 1000;

// {"version":V,"from":I,"rows":[[ADDR,SIZE,NAME,MNEMONIC,OPERANDS,COLOUR,CODE],...]}
// for the items from index `from` on (count cut to what exists and to
// max_rows_per_request). ADDR and SIZE are hexadecimal without 0x; NAME the function's
// name at a function's start, else ""; OPERANDS joined by ", "; COLOUR
// 0xBBGGRR as a number, -1 for none; CODE 1 for an instruction. decoder:
// a binary's operands (null: the database's stored ones).
std::string rows_json(const Database& db, SharedDecoder* decoder, const ColourSnapshot& colours,
                      std::size_t from, std::size_t count);

// The index of the item that holds the address, else of the first item
// after it, else the last item; 0 for an empty database.
std::size_t row_of_address(const Database& db, std::uint64_t address);

// {"index":I,"address":"HEX"} for the go-to box's text, read by the address
// grammar with bare digits in hexadecimal; {"error":"..."} when it names
// nothing.
std::string goto_json(const Database& db, std::string_view text);

// The row of the start of the function before (step < 0) or after
// (step > 0) the item at this index; {"index":I} or {"index":-1}.
std::string function_step_json(const Database& db, std::size_t index, int step);

// {"total":N,"functions":[[NAME,ADDR,INDEX],...]}: the first `limit`
// functions, in address order, whose name holds filter (case-insensitive).
std::string functions_json(const Database& db, std::string_view filter, std::size_t limit);

}  // namespace glimra_host
