// The highlight post-pass: the action codes of every rule, in order.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "rules/pattern_record.h"
#include "sdk/host_types.h"

namespace glimra {

// The hits whose first two operands print differently, remembered per
// mnemonic for one command: the rules of one mnemonic share their hits (one
// scan finds them) and operands never change while a command runs, so each
// hit is decoded at most once however many rules ask.
using OperandCheckCache = std::unordered_map<std::string, std::vector<Address>>;

// Runs every action code of every rule in list order:
// 0 uncolour hits, 1 colour hits, 2 report hits, 3 colour the hits whose
// first two operands differ, 4 report those under "+ [Different Operands]\n".
void apply_highlight_actions(PatternList& list);

// The rule's colour text read as one base-16 number (0xBBGGRR).
bgcolor_t rule_colour(const PatternRecord& rule);

// Gives every address the colour of the rule at index.
void colour_addresses(const PatternList& list, const std::vector<Address>& addresses,
                      std::size_t index);
// Removes the colour of those addresses that carry exactly the rule's colour.
void uncolour_addresses(const PatternList& list, const std::vector<Address>& addresses,
                        std::size_t index);
// Prints "+ MNEMONIC[n] = { ... };\n\n"; nothing when there are no addresses.
void report_addresses(const PatternList& list, const std::vector<Address>& addresses,
                      std::size_t index);
// Rebuilds the rule's different_operand_hits: its hits with at least two
// operands whose texts differ regardless of ASCII letter case.
void check_operands(PatternRecord& rule, OperandCheckCache& cache);

// The two operand texts, compared without regard to ASCII letter case.
bool operands_differ(const std::string& first, const std::string& second);

}  // namespace glimra
