// Why an INST line gives no highlight rule, and what a highlight rule that
// reads may not do as its writer meant.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "host/check/findings.h"
#include "host/check/rule_keyword.h"
#include "rules/pattern_record.h"
#include "rules/rule_level.h"

namespace glimra_check {

// The first element of the line (its text without the line feed, starting at
// line_offset in the rule text) that keeps it from being an INST rule at this
// level: an error naming that element and what was expected there.
Finding explain_skipped_inst(std::string_view line, std::size_t line_offset, const RuleKeyword& keyword,
                             glimra::RuleLevel level);

// Warnings about a rule read from this line: a mnemonic with blanks at its
// ends, a 32-character mnemonic at the legacy level, actions that undo one
// another.
std::vector<Finding> highlight_rule_warnings(std::string_view line, std::size_t line_offset,
                                             const glimra::PatternRecord& rule, glimra::RuleLevel level);

}  // namespace glimra_check
