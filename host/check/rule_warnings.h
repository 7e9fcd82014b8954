// What a rule that the plug-in reads may not do as its writer meant: the
// check's warnings about highlight rules and the tokens of sequence patterns.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "host/check/findings.h"
#include "rules/pattern_record.h"
#include "rules/rule_level.h"

namespace glimra_check {

// Warnings about a rule read from this line (its text without the line
// feed, starting at line_offset in the rule text): a mnemonic with blanks at
// its ends, a 32-character mnemonic at the legacy level, actions that undo
// one another.
std::vector<Finding> highlight_rule_warnings(std::string_view line, std::size_t line_offset,
                                             const glimra::PatternRecord& rule, glimra::RuleLevel level);

// Warnings about the token of one unit (the unit's ":$:" at offset `unit`,
// its text up to the delimiter that ends it, the token the plug-in takes
// from it): longer than 32 characters as written (cut), 32 characters at the
// legacy level, blanks at its ends, a gap written so that it reads as a
// mnemonic.
std::vector<Finding> unit_token_warnings(std::size_t unit, std::string_view unit_text, std::string_view token,
                                         glimra::RuleLevel level);

// True for a token that looks like a gap (SKIP and a count in parentheses,
// in any case, with blanks or signs) but is not read as one at this level.
bool reads_like_gap(std::string_view token, glimra::RuleLevel level);

}  // namespace glimra_check
