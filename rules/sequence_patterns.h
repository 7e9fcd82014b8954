// Sequence patterns: turning the INSTS lines of the rule text into pattern
// records, with the gap tokens checked against the database.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/gap_tokens.h"
#include "rules/pattern_record.h"
#include "rules/rule_level.h"
#include "rules/sequence_acceptance.h"
#include "shell/host_binding/build_config.h"

namespace glimra {

// The plug-in's side, asking the host.

// The number of instruction items whose start lies in [start, end): the
// address start itself, then every next_head below end.
std::uint64_t count_instructions(ea_t start, ea_t end);

// The same count, but the walk stops once it has found `limit` instructions:
// the smaller of the count and limit.
std::uint64_t count_instructions_up_to(ea_t start, ea_t end, std::uint64_t limit);

// The whole database's instructions, counted up to limit.
std::uint64_t database_instructions_up_to(std::uint64_t limit);

// classify_token_with_total against the instructions of the whole database;
// the database is only walked for a gap-shaped token, and only until the
// token's count is reached. A caller that classifies many tokens in one
// command may count once and use classify_token_with_total instead.
TokenClass classify_token(std::string_view token);

// merge_adjacent_gaps_with_total against the whole database's instructions
// (walked only when some token is gap-shaped, and only as far as
// add_gap_counts bounds).
void merge_adjacent_gaps(std::vector<std::string>& tokens);

// Appends a record for every accepted INSTS line of text at the plug-in's
// rule level and prints the rejections through host_message.
void parse_sequence_patterns(std::string text, PatternList& list);

}  // namespace glimra
