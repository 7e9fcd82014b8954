#include "rules/sequence_acceptance.h"

#include <optional>
#include <utility>

#include "rules/gap_tokens.h"

namespace glimra {

void judge_sequence_lines(const std::vector<std::vector<std::string>>& lines, RuleLevel level,
                          const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                          const std::function<void(const SequenceRejection&)>& reject) {
  if (level == RuleLevel::Legacy) {
    for (const auto& tokens : lines) list.push_back(make_sequence_pattern(tokens));
    return;
  }

  std::optional<std::uint64_t> total;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    std::vector<std::string> kept;
    bool rejected = false;
    bool has_mnemonic = false;
    const auto& tokens = lines[index];
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      const std::string& token = tokens[t];
      if (!gap_token_count(token)) {
        kept.push_back(token);
        has_mnemonic = true;
        continue;
      }
      if (!total) total = instruction_total();
      const TokenKind kind = classify_token_with_total(token, *total).kind;
      if (kind == TokenKind::GapTooLarge) {
        reject({index, SkipReason::GapTooLarge, t});
        rejected = true;
        break;
      }
      if (kind == TokenKind::GapToken) kept.push_back(token);
    }
    if (rejected) continue;
    if (!has_mnemonic) {
      reject({index, SkipReason::OnlyGaps, 0});
      continue;
    }
    if (total) merge_adjacent_gaps_with_total(kept, *total);
    list.push_back(make_sequence_pattern(std::move(kept)));
  }
}

RuleMessage rejection_rule_message(const SequenceRejection& rejection) {
  return rejection.reason == SkipReason::GapTooLarge ? RuleMessage::GapTooLarge : RuleMessage::OnlyGaps;
}

std::string rejection_message(const SequenceRejection& rejection) {
  return rule_message(rejection_rule_message(rejection), rejection.line);
}

void accept_sequence_lines(const std::vector<std::vector<std::string>>& lines, RuleLevel level,
                           const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                           const std::function<void(const std::string&)>& emit) {
  judge_sequence_lines(lines, level, instruction_total, list,
                       [&](const SequenceRejection& rejection) { emit(rejection_message(rejection)); });
}

}  // namespace glimra
