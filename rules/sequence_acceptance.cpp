/*
 * Turns token lists into pattern records, or into rejections that carry the line index.
 * judge_sequence_lines and both accept_sequence_lines run the same template, judge_lines, and
 * differ in whether tokens are moved or copied. The accept functions wrap its reject callback, so
 * that a rejection is turned into message text before it is handed on.
 */
#include "rules/sequence_acceptance.h"

#include <optional>
#include <utility>

#include "rules/gap_tokens.h"

namespace glimra {
namespace {

// Take moves the tokens out of lines (and releases each line when it is
// done) or copies them. The list gets room for every line at once: it then
// never holds its old and its grown array together.
template <bool Take, class Lines>
void judge_lines(Lines& lines, RuleLevel level, const std::function<std::uint64_t()>& instruction_total,
                 PatternList& list, const std::function<void(const SequenceRejection&)>& reject) {
  list.reserve(list.size() + lines.size());
  // decltype(auto) passes on the reference that move or as_const yields; plain auto would build an
  // extra string for each token.
  auto take = [](auto& token) -> decltype(auto) {
    if constexpr (Take) return std::move(token);
    else return std::as_const(token);
  };
  if (level == RuleLevel::Legacy) {
    for (auto& tokens : lines) {
      list.add_sequence_pattern(tokens);
      // Swapping with an empty temporary frees the array at once, where clear() would keep its
      // capacity.
      if constexpr (Take) std::vector<std::string>().swap(tokens);
    }
    if constexpr (Take) lines.clear();
    return;
  }

  std::optional<std::uint64_t> total;
  // One working list for every line: the store copies its tokens.
  std::vector<std::string> kept;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    kept.clear();
    bool rejected = false;
    bool has_mnemonic = false;
    auto& tokens = lines[index];
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      auto& token = tokens[t];
      if (!gap_token_count(token)) {
        kept.push_back(take(token));
        has_mnemonic = true;
        continue;
      }
      if (!total) total = instruction_total();
      const TokenKind kind = classify_token_with_total(token, *total).kind;
      if (kind == TokenKind::GapTooLarge) {
        reject({index, SkipReason::GapTooLarge, t});
        rejected = true;
        // One rejection is enough for a line: the rest of its tokens are not judged, and the
        // OnlyGaps test below is passed over.
        break;
      }
      if (kind == TokenKind::GapToken) kept.push_back(take(token));
    }
    // Released before the rejection tests, so that rejected lines are freed too; nothing below
    // reads tokens.
    if constexpr (Take) std::vector<std::string>().swap(lines[index]);
    if (rejected) continue;
    // The flag decides, not kept: a line holding just SKIP(2) leaves kept filled but has no
    // mnemonic.
    if (!has_mnemonic) {
      reject({index, SkipReason::OnlyGaps, 0});
      continue;
    }
    // While total is unset, no line so far held a gap token, so kept has nothing to join.
    if (total) merge_adjacent_gaps_with_total(kept, *total);
    list.add_sequence_pattern(kept);
  }
}

}  // namespace

void judge_sequence_lines(const std::vector<std::vector<std::string>>& lines, RuleLevel level,
                          const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                          const std::function<void(const SequenceRejection&)>& reject) {
  judge_lines<false>(lines, level, instruction_total, list, reject);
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
  judge_lines<false>(lines, level, instruction_total, list,
                     [&](const SequenceRejection& rejection) { emit(rejection_message(rejection)); });
}

// Afterwards the caller's vector holds no tokens: at the legacy level it is empty, at the current
// level it keeps its number of lines, each emptied.
void accept_sequence_lines(std::vector<std::vector<std::string>>&& lines, RuleLevel level,
                           const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                           const std::function<void(const std::string&)>& emit) {
  judge_lines<true>(lines, level, instruction_total, list,
                    [&](const SequenceRejection& rejection) { emit(rejection_message(rejection)); });
}

}  // namespace glimra
