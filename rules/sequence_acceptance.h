// Which matched INSTS lines become sequence patterns: the gap tokens judged
// against the instruction total, with no host call of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rules/pattern_record.h"
#include "rules/rule_level.h"
#include "rules/rule_messages.h"
#include "rules/skip_reasons.h"

namespace glimra {

// A matched line that gives no record.
struct SequenceRejection {
  std::size_t line = 0;                         // its line index
  SkipReason reason = SkipReason::GapTooLarge;  // GapTooLarge or OnlyGaps
  std::size_t token = 0;                        // GapTooLarge: the index of that token in the line
};

// Turns the token lists of matched lines (index = line index) into records.
// Current level: a token that is a gap token too large for the instruction
// total rejects its line; SKIP(0) tokens are dropped; a line left without a
// mnemonic token is rejected; otherwise the neighbouring gap tokens are
// joined and the line becomes a record. Each rejection is handed to reject,
// in line order. Legacy level: every line becomes a record with its tokens
// as written.
// instruction_total is asked at most once, and only when a gap token needs
// judging; it may answer the smaller of the total and add_gap_counts over
// all the lines.
void judge_sequence_lines(const std::vector<std::vector<std::string>>& lines, RuleLevel level,
                          const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                          const std::function<void(const SequenceRejection&)>& reject);

// The plug-in's message for a rejection: which one of the rule message
// table, and the text it prints (the line index filled in).
RuleMessage rejection_rule_message(const SequenceRejection& rejection);
std::string rejection_message(const SequenceRejection& rejection);

// judge_sequence_lines, with each rejection handed to emit as the plug-in's
// message, one finished text.
void accept_sequence_lines(const std::vector<std::vector<std::string>>& lines, RuleLevel level,
                           const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                           const std::function<void(const std::string&)>& emit);
// The same, taking the lines' tokens over into the records and releasing
// each line as it is done, so that a large rule file's tokens are held once.
void accept_sequence_lines(std::vector<std::vector<std::string>>&& lines, RuleLevel level,
                           const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                           const std::function<void(const std::string&)>& emit);

}  // namespace glimra
