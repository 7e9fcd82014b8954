// Why an INSTS line gives no sequence pattern, and what a pattern that reads
// may not do as its writer meant.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/check/findings.h"
#include "host/check/rule_keyword.h"
#include "host/check/unit_walk.h"
#include "rules/rule_level.h"

namespace glimra_check {

// The element of an INSTS line that the plug-in's grammar does not match
// at this level: the keyword, the layout, the "[", the first ":$:", or the
// unit where its list fails (which may stand on a later line).
Finding explain_unmatched_insts(std::string_view text, std::size_t line_offset, std::string_view line,
                                const RuleKeyword& keyword, glimra::RuleLevel level, UnitWalker& walker);

// The offset of the first unit of a matched INSTS line (right after "[").
std::size_t first_unit_of(std::string_view line, std::size_t line_offset);

// Warnings about the token of one unit: longer than 32 characters (cut),
// 32 characters at the legacy level, blanks at its ends, a gap written so
// that it reads as a mnemonic.
std::vector<Finding> unit_token_warnings(std::size_t unit, std::string_view unit_text,
                                         glimra::RuleLevel level);

// The token of a unit, as the plug-in takes it.
std::string_view unit_token(std::string_view unit_text);

// True for a token that looks like a gap (SKIP and a count in parentheses,
// in any case, with blanks or signs) but is not read as one at this level.
bool reads_like_gap(std::string_view token, glimra::RuleLevel level);

}  // namespace glimra_check
