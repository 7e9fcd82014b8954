// The check's error for a line that starts like a rule but gives no record:
// the reason the plug-in's scanner gives, worded, with the element it names
// underlined.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/check/findings.h"
#include "host/check/rule_keyword.h"
#include "rules/sequence_lines.h"
#include "rules/skip_reasons.h"

namespace glimra_check {

// An INST line (its text without the line feed, starting at line_offset in
// the rule text) that the highlight scanner skipped for `skip`.
Finding inst_skip_finding(std::string_view line, std::size_t line_offset, const RuleKeyword& keyword,
                          const glimra::LineSkip& skip);

// An INSTS line that the sequence scanner skipped for `skip`; the scanner
// has just read it (for the list's "];" when it holds one unit).
Finding insts_skip_finding(std::string_view line, std::size_t line_offset, const RuleKeyword& keyword,
                           const glimra::LineSkip& skip, const glimra::SequenceLineScanner& scanner);

}  // namespace glimra_check
