#include "rules/sequence_acceptance.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "rules/gap_tokens.h"

namespace glimra {
namespace {

std::string too_large_message(std::size_t line_index) {
  char text[160];
  std::snprintf(text, sizeof text,
                "+ Number of instructions to be skipped in FSP (%llu) is greater than the "
                "total number of instructions in the program.\n\n",
                static_cast<unsigned long long>(line_index));
  return text;
}

std::string only_gaps_message(std::size_t line_index) {
  char text[96];
  std::snprintf(text, sizeof text, "+ FSP (%d) contains only SKIP keywords, which is not allowed.\n\n",
                static_cast<int>(line_index));
  return text;
}

// Take moves the tokens out of lines (and releases each line when it is
// done) or copies them. The list gets room for every line at once: it then
// never holds its old and its grown array together.
template <bool Take, class Lines>
void accept_lines(Lines& lines, RuleLevel level, const std::function<std::uint64_t()>& instruction_total,
                  PatternList& list, const std::function<void(const std::string&)>& emit) {
  list.reserve(list.size() + lines.size());
  auto take = [](auto& token) -> decltype(auto) {
    if constexpr (Take) return std::move(token);
    else return std::as_const(token);
  };
  if (level == RuleLevel::Legacy) {
    for (auto& tokens : lines) list.push_back(make_sequence_pattern(take(tokens)));
    if constexpr (Take) lines.clear();
    return;
  }

  std::optional<std::uint64_t> total;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    std::vector<std::string> kept;
    kept.reserve(lines[index].size());
    bool rejected = false;
    bool has_mnemonic = false;
    for (auto& token : lines[index]) {
      if (!gap_token_count(token)) {
        kept.push_back(take(token));
        has_mnemonic = true;
        continue;
      }
      if (!total) total = instruction_total();
      const TokenKind kind = classify_token_with_total(token, *total).kind;
      if (kind == TokenKind::GapTooLarge) {
        emit(too_large_message(index));
        rejected = true;
        break;
      }
      if (kind == TokenKind::GapToken) kept.push_back(take(token));
    }
    if constexpr (Take) std::vector<std::string>().swap(lines[index]);
    if (rejected) continue;
    if (!has_mnemonic) {
      emit(only_gaps_message(index));
      continue;
    }
    if (total) merge_adjacent_gaps_with_total(kept, *total);
    list.push_back(make_sequence_pattern(std::move(kept)));
  }
}

}  // namespace

void accept_sequence_lines(const std::vector<std::vector<std::string>>& lines, RuleLevel level,
                           const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                           const std::function<void(const std::string&)>& emit) {
  accept_lines<false>(lines, level, instruction_total, list, emit);
}

void accept_sequence_lines(std::vector<std::vector<std::string>>&& lines, RuleLevel level,
                           const std::function<std::uint64_t()>& instruction_total, PatternList& list,
                           const std::function<void(const std::string&)>& emit) {
  accept_lines<true>(lines, level, instruction_total, list, emit);
}

}  // namespace glimra
