// Gap tokens: recognising SKIP(n), judging n against the instruction total,
// and joining neighbouring gaps.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "regex_oracle.h"
#include "rule_text_generator.h"
#include "rules/gap_tokens.h"

namespace {

using glimra::TokenKind;
using Tokens = std::vector<std::string>;
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

TEST(GapTokens, ClassifyAgainstTotal) {
  // One token judged against one total. The count is the number in the token for a GapToken and 0
  // for the other kinds, so a gap that is too large does not give its number away.
  struct Case {
    const char* token;
    std::uint64_t total;
    std::uint64_t count;
    TokenKind kind;
  };
  // A gap may equal the total but not pass it: 10 of 10 is a GapToken and 11 of 10 is too large.
  // Zero is its own kind whatever the total, even a total of 0. The shape is exact, with capital
  // letters, digits alone between the parentheses and nothing before or after, not even a line
  // feed.
  const Case cases[] = {
      {"SKIP(3)", 10, 3, TokenKind::GapToken},
      {"SKIP(10)", 10, 10, TokenKind::GapToken},
      {"SKIP(11)", 10, 0, TokenKind::GapTooLarge},
      {"SKIP(1)", 0, 0, TokenKind::GapTooLarge},
      {"SKIP(007)", 10, 7, TokenKind::GapToken},
      {"SKIP(0)", 10, 0, TokenKind::ZeroGap},
      {"SKIP(0)", 0, 0, TokenKind::ZeroGap},
      {"SKIP(000)", 10, 0, TokenKind::ZeroGap},
      {"skip(3)", 10, 0, TokenKind::NotGap},
      {"SKIP( 3)", 10, 0, TokenKind::NotGap},
      {"SKIP(3) ", 10, 0, TokenKind::NotGap},
      {" SKIP(3)", 10, 0, TokenKind::NotGap},
      {"SKIP(3a)", 10, 0, TokenKind::NotGap},
      {"SKIP(-3)", 10, 0, TokenKind::NotGap},
      {"SKIP()", 10, 0, TokenKind::NotGap},
      {"SKIP(3", 10, 0, TokenKind::NotGap},
      {"SKIP(3)\n", 10, 0, TokenKind::NotGap},
      {"mov", 10, 0, TokenKind::NotGap},
      // 20 digits: above the largest 64-bit value reads as that value.
      {"SKIP(18446744073709551615)", 1000, 0, TokenKind::GapTooLarge},
      {"SKIP(99999999999999999999)", 1000, 0, TokenKind::GapTooLarge},
      {"SKIP(99999999999999999999)", max64, max64, TokenKind::GapToken},
      {"SKIP(00000000000000000001)", 1000, 1, TokenKind::GapToken},
      // 21 digits: no gap token at all.
      {"SKIP(000000000000000000001)", 1000, 0, TokenKind::NotGap},
      {"SKIP(100000000000000000000)", max64, 0, TokenKind::NotGap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const glimra::TokenClass got = glimra::classify_token_with_total(c.token, c.total);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.count, c.count);
  }
}

TEST(GapTokens, CountSaturates) {
  // These sit around 2^64 - 1, which is 18446744073709551615. Read digit by digit, ...616
  // overflows only when its last digit is added, while 98446744073709551615 already overflows when
  // its first 19 digits are multiplied by ten. Both steps have to saturate, or the count would
  // wrap round to a smaller number.
  EXPECT_EQ(glimra::gap_token_count("SKIP(18446744073709551614)"), max64 - 1);
  EXPECT_EQ(glimra::gap_token_count("SKIP(18446744073709551615)"), max64);
  EXPECT_EQ(glimra::gap_token_count("SKIP(18446744073709551616)"), max64);
  EXPECT_EQ(glimra::gap_token_count("SKIP(98446744073709551615)"), max64);
  EXPECT_EQ(glimra::gap_token_count("SKIP(042)"), 42u);
  // Not being a gap token is told apart from a count of 0 by an empty optional.
  EXPECT_EQ(glimra::gap_token_count("SKIP(x)"), std::nullopt);
}

TEST(GapTokens, ShapeAgreesWithTheExpression) {
  // The seed is fixed, so a failing token turns up again at the same step in the next run.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 5000; ++i) {
    const std::string token = glimra_test::random_gap_token(rng);
    SCOPED_TRACE(token);
    std::string digits;
    const bool gap = glimra_test::regex_gap_token(token, &digits);
    const auto count = glimra::gap_token_count(token);
    ASSERT_EQ(count.has_value(), gap);
    if (!gap) continue;
    // The value expected when the digits do not fit: stoull throws out_of_range before the
    // assignment happens, so this saturated value stays in place.
    std::uint64_t expected = max64;
    try {
      expected = std::stoull(digits);
    } catch (const std::out_of_range&) {
    }
    // The count can be read here because it was just checked to exist exactly when the expression
    // matched.
    ASSERT_EQ(*count, expected);
  }
}

TEST(GapTokens, MergeExamples) {
  struct Case {
    const char* name;
    Tokens tokens;
    std::uint64_t total;
    Tokens merged;
  };
  // Two neighbours join when each alone is within the total; their sum may pass it, and the result
  // is then too large to join again. With total 100, 60 + 50 gives 110, which leaves the 5 alone,
  // while 40 + 60 gives exactly 100 and still takes the 1. In the last case 2^64 - 1 plus 1 is
  // written exactly as ...616 but reads back as ...615, so adding 2 gives ...617 and not ...618.
  const Case cases[] = {
      {"sum too large joins nothing further",
       {"SKIP(60)", "SKIP(50)", "SKIP(5)"},
       100,
       {"SKIP(110)", "SKIP(5)"}},
      {"run joined", {"push", "SKIP(2)", "SKIP(3)", "call"}, 5, {"push", "SKIP(5)", "call"}},
      {"leading zeros dropped when joined", {"SKIP(007)", "SKIP(1)"}, 10, {"SKIP(8)"}},
      {"single gap kept as written", {"a", "SKIP(007)", "b"}, 10, {"a", "SKIP(007)", "b"}},
      {"mnemonic between", {"SKIP(1)", "a", "SKIP(2)", "SKIP(3)"}, 10, {"SKIP(1)", "a", "SKIP(5)"}},
      {"too large never joins", {"SKIP(200)", "SKIP(1)", "SKIP(2)"}, 100, {"SKIP(200)", "SKIP(3)"}},
      {"zero gap is no partner", {"SKIP(1)", "SKIP(0)", "SKIP(1)"}, 10, {"SKIP(1)", "SKIP(0)", "SKIP(1)"}},
      {"lower case is no partner", {"SKIP(1)", "skip(1)", "SKIP(1)"}, 10, {"SKIP(1)", "skip(1)", "SKIP(1)"}},
      {"exactly the total", {"SKIP(40)", "SKIP(60)", "SKIP(1)"}, 100, {"SKIP(101)"}},
      {"two runs",
       {"SKIP(1)", "SKIP(1)", "x", "SKIP(2)", "SKIP(2)", "SKIP(2)"},
       100,
       {"SKIP(2)", "x", "SKIP(6)"}},
      {"empty list", {}, 5, {}},
      // The sum is exact past 64 bits; the joined token then reads back as
      // the largest 64-bit value.
      {"sum past 64 bits",
       {"SKIP(18446744073709551615)", "SKIP(1)", "SKIP(2)"},
       max64,
       {"SKIP(18446744073709551617)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Merging rewrites the list in place and the cases are const, so it works on a copy.
    Tokens tokens = c.tokens;
    glimra::merge_adjacent_gaps_with_total(tokens, c.total);
    EXPECT_EQ(tokens, c.merged);
  }
}

// The rule as written: join the first pair of neighbouring GapTokens, then
// start again from the front.
void merge_by_restarting(Tokens& tokens, std::uint64_t total) {
  // Ends for any list, because each round either returns or makes the list one token shorter.
  for (;;) {
    std::size_t i = 0;
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an empty
    // list.
    while (i + 1 < tokens.size() &&
           !(glimra::classify_token_with_total(tokens[i], total).kind == TokenKind::GapToken &&
             glimra::classify_token_with_total(tokens[i + 1], total).kind == TokenKind::GapToken)) {
      ++i;
    }
    if (i + 1 >= tokens.size()) return;
    // Both tokens were just classed as GapTokens, so both counts exist. Neither is above the
    // total, which the caller keeps at 120 or less, so the plain 64-bit sum cannot overflow.
    const std::uint64_t sum = *glimra::gap_token_count(tokens[i]) + *glimra::gap_token_count(tokens[i + 1]);
    tokens[i] = "SKIP(" + std::to_string(sum) + ")";
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

TEST(GapTokens, MergeAgreesWithRestartingRule) {
  std::mt19937 rng(7);
  // The pool mixes joinable gaps with tokens that break a run: a zero gap, a mnemonic and a
  // lower-case skip. The totals drawn below run from 0 to 120, so 30 and 70 are sometimes too
  // large themselves and sometimes only in their sum.
  const std::vector<std::string> pool = {"SKIP(0)",  "SKIP(1)",  "SKIP(2)", "SKIP(5)", "SKIP(09)",
                                         "SKIP(30)", "SKIP(70)", "mov",     "skip(1)"};
  for (int i = 0; i < 3000; ++i) {
    Tokens tokens(std::uniform_int_distribution<std::size_t>(0, 12)(rng));
    for (auto& token : tokens) {
      token = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
    }
    const std::uint64_t total = std::uniform_int_distribution<std::uint64_t>(0, 120)(rng);
    // Copied before either merge runs, since both change the list they are given.
    Tokens expected = tokens;
    merge_by_restarting(expected, total);
    glimra::merge_adjacent_gaps_with_total(tokens, total);
    ASSERT_EQ(tokens, expected) << "total " << total;
  }
}

TEST(GapTokens, LongRunMergesInOnePass) {
  // Long enough to make the cost visible: the restarting rule above would need 99,999 rounds, each
  // of which erases from the front part of the list and moves the rest down.
  const Tokens run(100'000, "SKIP(1)");
  Tokens tokens = run;
  glimra::merge_adjacent_gaps_with_total(tokens, 1'000'000);
  EXPECT_EQ(tokens, Tokens{"SKIP(100000)"});

  // Each joined gap grows until it passes the total (1000 + 1), then a new
  // run begins: 99 gaps of 1001 and the 901 left over.
  tokens = run;
  glimra::merge_adjacent_gaps_with_total(tokens, 1000);
  // After 1000 gaps the sum is 1000, which is not above the total, so one more joins and makes
  // 1001. 99 times 1001 is 99,099, and 100,000 less that leaves 901.
  Tokens expected(99, "SKIP(1001)");
  expected.push_back("SKIP(901)");
  EXPECT_EQ(tokens, expected);
}

}  // namespace
