// Which matched INSTS lines become sequence patterns: the gap tokens judged
// against the instruction total, with no host call of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rules/pattern_record.h"
#include "rules/rule_level.h"

namespace glimra {

// Turns the token lists of matched lines (index = line index) into records.
// Current level: a token that is a gap token too large for the instruction
// total rejects its line with a message; SKIP(0) tokens are dropped; a line
// left without a mnemonic token is rejected with a message; otherwise the
// neighbouring gap tokens are joined and the line becomes a record.
// Legacy level: every line becomes a record with its tokens as written.
// instruction_total is asked at most once, and only when a gap token needs
// judging; it may answer the smaller of the total and add_gap_counts over
// all the lines. Each message is handed to emit as one finished text.
void accept_sequence_lines(const std::vector<std::vector<std::string>>& lines, RuleLevel level,
                           const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                           const std::function<void(const std::string&)>& emit);
// The same, taking the lines' tokens over into the records and releasing
// each line as it is done, so that a large rule file's tokens are held once.
void accept_sequence_lines(std::vector<std::vector<std::string>>&& lines, RuleLevel level,
                           const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                           const std::function<void(const std::string&)>& emit);

}  // namespace glimra
