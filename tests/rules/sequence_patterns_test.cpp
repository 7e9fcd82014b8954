// Accepting sequence lines: gap checks, messages with line indexes, records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rule_views.h"
#include "rules/sequence_lines.h"
#include "rules/sequence_patterns.h"

namespace {

using glimra::PatternList;
using glimra::RuleLevel;
using Lines = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

// Runs lists of already split tokens through accept_sequence_lines and compares what is kept, what
// is reported and how often the instruction total is asked for. The accept helper supplies that
// total through a counting callback and gathers the accepted patterns and the messages into an
// Outcome. Expected messages are built from a zero-based line index, so a rejected line still uses
// up a number.
struct Outcome {
  Lines records;
  Texts messages;
  int total_calls = 0;
};

Outcome accept(const Lines& lines, RuleLevel level, std::uint64_t total) {
  Outcome outcome;
  PatternList list;
  glimra::accept_sequence_lines(
      lines, level,
      [&] {
        ++outcome.total_calls;
        return total;
      },
      list, [&](const std::string& message) { outcome.messages.push_back(message); });
  outcome.records = glimra_test::token_lists(list);
  return outcome;
}

std::string too_large(int line) {
  return "+ Number of instructions to be skipped in FSP (" + std::to_string(line) +
         ") is greater than the total number of instructions in the program.\n\n";
}

std::string only_gaps(int line) {
  return "+ FSP (" + std::to_string(line) + ") contains only SKIP keywords, which is not allowed.\n\n";
}

TEST(SequencePatterns, GapChecksAndMessages) {
  const Lines lines = {
      {"mov", "SKIP(0)"},
      {"SKIP(2)", "SKIP(3)"},
      {"SKIP(0)", "SKIP(0)"},
      {"mov", "SKIP(1000)", "push"},
      {"push", "SKIP(2)", "SKIP(0)", "SKIP(3)", "call"},
      {"SKIP(1000)", "SKIP(2)"},  // only the first problem is reported
      {},
      {"a", "SKIP(007)", "b"},
  };
  // With a total of 100, {"push", "SKIP(2)", "SKIP(0)", "SKIP(3)", "call"} loses its zero gap and
  // joins 2 + 3 into SKIP(5). SKIP(007) has no neighbouring gap to join, so it keeps its spelling.
  const Outcome got = accept(lines, RuleLevel::Current, 100);
  EXPECT_EQ(got.records, (Lines{{"mov"}, {"push", "SKIP(5)", "call"}, {"a", "SKIP(007)", "b"}}));
  // The empty line at index 6 is reported as holding nothing but gaps.
  EXPECT_EQ(got.messages, (Texts{only_gaps(1), only_gaps(2), too_large(3), too_large(5), only_gaps(6)}));
  // Several lines hold gaps, yet the total is fetched once and reused.
  EXPECT_EQ(got.total_calls, 1);
}

TEST(SequencePatterns, WorkedExampleFromRuleText) {
  const std::string text =
      "INSTS = [:$:push:$:SKIP(2):$:SKIP(0):$:SKIP(3):$:call];\n"
      "INSTS = [:$:SKIP(2):$:SKIP(3)];\n"
      "INSTS = [:$:mov:$:SKIP(9):$:ret];\n";
  const auto found = glimra::find_sequence_lines(text, RuleLevel::Current);
  const Outcome got = accept(found.lines, RuleLevel::Current, 5);
  // The third line (index 2) becomes record 1.
  EXPECT_EQ(got.records, (Lines{{"push", "SKIP(5)", "call"}}));
  EXPECT_EQ(got.messages, (Texts{only_gaps(1), too_large(2)}));
}

TEST(SequencePatterns, TotalOnlyAskedForGapTokens) {
  // A total of 0 would reject a gap of 1, so lowercase skip(1) and the non-numeric SKIP(x) must
  // pass as ordinary tokens.
  const Outcome got = accept({{"mov", "push"}, {"skip(1)", "SKIP(x)"}}, RuleLevel::Current, 0);
  EXPECT_EQ(got.records, (Lines{{"mov", "push"}, {"skip(1)", "SKIP(x)"}}));
  EXPECT_TRUE(got.messages.empty());
  EXPECT_EQ(got.total_calls, 0);
}

TEST(SequencePatterns, LegacyTakesLinesAsWritten) {
  const Lines lines = {{"SKIP(2)", "SKIP(3)"}, {}, {"mov", "SKIP(0)"}, {"SKIP(99999)", "a"}};
  const Outcome got = accept(lines, RuleLevel::Legacy, 1);
  EXPECT_EQ(got.records, lines);
  EXPECT_TRUE(got.messages.empty());
  EXPECT_EQ(got.total_calls, 0);
}

}  // namespace
