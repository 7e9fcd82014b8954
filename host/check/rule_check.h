// The rule check: what the plug-in reads from a rule text at one rule level,
// line by line, and why a line that starts like a rule gives no record.
// The verdicts come from the plug-in's own scanners; this layer only
// explains them and points out rules that read but cannot work as meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/check/findings.h"
#include "rules/pattern_record.h"
#include "rules/rule_level.h"

namespace glimra_check {

// What the check knows of a database (--database).
struct DatabaseFacts {
  std::uint64_t instruction_total = 0;
  std::vector<std::string> mnemonics;  // distinct texts of the code items, in first-seen order
};

// One INSTS line that the plug-in's grammar matched.
struct SequenceLine {
  std::size_t start = 0;  // offset of the line's start
  std::size_t close = 0;  // offset of the "];" that ends its list
  // The position of its record in sequence_patterns; none when the plug-in
  // rejects the line with a message.
  std::optional<std::size_t> record;
  std::string message;  // that message, when rejected
};

struct CheckResult {
  glimra::PatternList highlight_rules;       // as the plug-in builds them
  std::vector<std::size_t> highlight_lines;  // the line start of each rule
  glimra::PatternList sequence_patterns;     // as the plug-in builds them
  std::vector<SequenceLine> sequence_lines;  // index = the FSP index of messages
  bool sequence_truncated = false;           // the plug-in stops reading INSTS lines
  std::size_t lines_skipped = 0;             // lines that start like a rule but give no record
  bool total_known = false;                  // gap tokens judged against a database
  FindingLog findings;                       // sorted by place
};

// Checks `text` (already read as the plug-in reads the rule file) at `level`.
// With `database`, gap tokens are judged against its instruction total and
// mnemonics against its instructions; without it, no gap is too large.
// Linear in the size of the text.
CheckResult check_rule_text(std::string_view text, glimra::RuleLevel level, const DatabaseFacts* database);

}  // namespace glimra_check
