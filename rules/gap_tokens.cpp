#include "rules/gap_tokens.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace glimra {
namespace {

constexpr std::size_t max_gap_digits = 20;
constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max();

// Decimal text of a + b, two 64-bit counts whose sum may need 65 bits (no
// 128-bit integers on 32-bit targets).
std::string decimal_sum(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t low = a + b;  // modulo 2^64
  if (low >= a) return std::to_string(low);
  // The sum is 2^64 + low, and 2^64 = 10 * 1844674407370955161 + 6.
  const std::uint64_t units = 6 + low % 10;
  return std::to_string(UINT64_C(1844674407370955161) + low / 10 + units / 10) +
         static_cast<char>('0' + units % 10);
}

}  // namespace

std::optional<std::uint64_t> gap_token_count(std::string_view token) {
  constexpr std::string_view head = "SKIP(";
  if (token.size() < head.size() + 2 || token.substr(0, head.size()) != head || token.back() != ')') {
    return std::nullopt;
  }
  const std::string_view digits = token.substr(head.size(), token.size() - head.size() - 1);
  if (digits.empty() || digits.size() > max_gap_digits) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    value = value > (max_count - digit) / 10 ? max_count : value * 10 + digit;
  }
  return value;
}

TokenClass classify_token_with_total(std::string_view token, std::uint64_t total) {
  const auto count = gap_token_count(token);
  if (!count) return {0, TokenKind::NotGap};
  if (*count == 0) return {0, TokenKind::ZeroGap};
  if (*count > total) return {0, TokenKind::GapTooLarge};
  return {*count, TokenKind::GapToken};
}

void merge_adjacent_gaps_with_total(std::vector<std::string>& tokens, std::uint64_t total) {
  // Joining the first pair never creates a pair further left (the token in
  // front of it was no GapToken, or that pair would have come first), so one
  // left-to-right pass that joins each GapToken into a GapToken just kept
  // gives the same list as starting again from the front after every join.
  std::vector<std::string> kept;
  kept.reserve(tokens.size());
  TokenClass last{0, TokenKind::NotGap};
  for (auto& token : tokens) {
    const TokenClass current = classify_token_with_total(token, total);
    if (last.kind == TokenKind::GapToken && current.kind == TokenKind::GapToken) {
      kept.back() = "SKIP(" + decimal_sum(last.count, current.count) + ")";
      last = classify_token_with_total(kept.back(), total);
    } else {
      kept.push_back(std::move(token));
      last = current;
    }
  }
  tokens = std::move(kept);
}

std::uint64_t add_gap_count(std::uint64_t sum, std::string_view token) {
  const auto count = gap_token_count(token);
  return count ? (*count > max_count - sum ? max_count : sum + *count) : sum;
}

std::uint64_t add_gap_counts(std::uint64_t sum, const std::vector<std::string>& tokens) {
  for (const std::string& token : tokens) sum = add_gap_count(sum, token);
  return sum;
}

}  // namespace glimra
