// Gap tokens: the SKIP(n) tokens of a sequence pattern, which pass over n
// items, and how they are judged against the database's instruction total.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra {

enum class TokenKind { GapToken = 0, NotGap = 1, GapTooLarge = 2, ZeroGap = 3 };

struct TokenClass {
  std::uint64_t count;  // the gap count when kind is GapToken, else 0
  TokenKind kind;
};

// The count of a token that is exactly "SKIP(" 1 to 20 ASCII digits ")";
// a value beyond the largest 64-bit number reads as that number. Nothing for
// any other token.
std::optional<std::uint64_t> gap_token_count(std::string_view token);

// GapToken when 1 <= count <= total, ZeroGap for count 0, GapTooLarge for a
// count above total, NotGap for a token that is not a gap token.
TokenClass classify_token_with_total(std::string_view token, std::uint64_t total);

// Joins neighbouring GapTokens into one "SKIP(sum)" until no two GapTokens
// stand side by side, always joining the first such pair of the list and
// classifying the joined token anew: with total 100, SKIP(60) SKIP(50)
// SKIP(5) becomes SKIP(110) SKIP(5). The sum is exact (it may exceed 64 bits,
// and then reads back as the largest 64-bit number). One pass: linear time.
void merge_adjacent_gaps_with_total(std::vector<std::string>& tokens, std::uint64_t total);

// sum plus the counts of the gap-shaped tokens, saturating at the largest
// 64-bit number. Summed over every token a command judges, it bounds every
// count those judgements compare with the total, the sums that merging forms
// included: against any total at or above it they all come out as against
// the exact total, so counting the database's instructions may stop there.
std::uint64_t add_gap_counts(std::uint64_t sum, const std::vector<std::string>& tokens);
// The same for one token.
std::uint64_t add_gap_count(std::uint64_t sum, std::string_view token);

}  // namespace glimra
