// Rule texts far beyond what a backtracking regular expression can take:
// a 50 MB file, 5 MB lines, a pattern of 100,000 tokens.
#include <gtest/gtest.h>

#include <string>

#include "rules/highlight_rules.h"
#include "rules/sequence_lines.h"

namespace {

using glimra::PatternList;
using glimra::RuleLevel;

// Holds the keywords, the separator and a gap token, so a scan that looks only for those pieces is
// led astray, but the # in front keeps it from being a rule.
const std::string filler_line =
    "# INST INSTS = [ :$: ]; SKIP(1) text that is no rule at all, at either level\n";

// About 1 KB: two highlight rules and two sequence lines at the current
// level, one of each at the legacy level, and lines that are neither.
std::string block() {
  std::string text;
  text += " INST = [mov:$:00FF00:$:1:2];\n";
  text += "\tINST\t=\t[call:$:FF0000:$:2];\n";
  text += " INSTS = [:$:push:$:SKIP(2):$:call];\n";
  // Without the leading blank this counts at the current level only. It also runs over a line
  // break, which must not become part of the token a.
  text += "INSTS=[:$:a\r\n:$:b];\r\n";
  // Neither this mnemonic of 40 characters nor the token of 300 below is accepted, so the two add
  // nothing to the counts at either level.
  text += "INST = [" + std::string(40, 'x') + ":$:000000:$:1];\n";
  text += " INSTS = [:$:" + std::string(300, 'y') + ":$:z];\n";
  while (text.size() < 1000) text += filler_line;
  return text;
}

TEST(LargeText, FiftyMegabyteRuleText) {
  const std::string one = block();
  // The division rounds down, so one more block takes the text past 50 MB while keeping every
  // block whole. The counts below can then be exact multiples of the number of blocks.
  const std::size_t blocks = 50'000'000 / one.size() + 1;
  std::string text;
  text.reserve(blocks * one.size());
  for (std::size_t i = 0; i < blocks; ++i) text += one;

  PatternList current, legacy;
  glimra::parse_highlight_lines(text, RuleLevel::Current, current);
  glimra::parse_highlight_lines(text, RuleLevel::Legacy, legacy);
  EXPECT_EQ(current.size(), 2 * blocks);
  EXPECT_EQ(legacy.size(), blocks);
  // The last rule of the last block is the one written with tabs, so the scan reached the end of
  // the text.
  EXPECT_EQ(current.back().mnemonic, "call");

  const auto lines = glimra::find_sequence_lines(text, RuleLevel::Current);
  EXPECT_FALSE(lines.truncated);
  ASSERT_EQ(lines.lines.size(), 2 * blocks);
  EXPECT_EQ(lines.lines.back(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(glimra::find_sequence_lines(text, RuleLevel::Legacy).lines.size(), blocks);
}

TEST(LargeText, FiveMegabyteLines) {
  const std::string junk(5'000'000, 'j');

  PatternList list;
  glimra::parse_highlight_lines(" INST = [mov:$:00FF00:$:1];" + junk, RuleLevel::Legacy, list);
  // Goes into the same list as the call before, so a size of 1 shows that the rule with 5 MB of
  // text behind it was taken and the one with a 5 MB mnemonic was not.
  glimra::parse_highlight_lines(" INST = [" + junk + ":$:00FF00:$:1];", RuleLevel::Legacy, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].mnemonic, "mov");

  std::string line = " INSTS = [";
  std::size_t units = 0;
  // Each unit adds 6 characters to the 10 already there, so the loop stops at 833,332 units and a
  // line of 5,000,002 characters.
  while (line.size() < 5'000'000) {
    line += ":$:mov";
    ++units;
  }
  line += "];";
  for (RuleLevel level : {RuleLevel::Current, RuleLevel::Legacy}) {
    const auto found = glimra::find_sequence_lines(line, level);
    ASSERT_EQ(found.lines.size(), 1u);
    EXPECT_EQ(found.lines[0].size(), units);
    EXPECT_EQ(found.lines[0].back(), "mov");
  }
  // One token that is too long costs the whole line, including the valid a before it.
  EXPECT_TRUE(
      glimra::find_sequence_lines(" INSTS = [:$:a:$:" + junk + "];", RuleLevel::Current).lines.empty());
}

TEST(LargeText, PatternOfOneHundredThousandTokensOverManyLines) {
  std::string text = " INSTS = [";
  // A line feed follows each token, so this single pattern spreads over 100,000 lines, and the
  // tokens must come back without it.
  for (int i = 0; i < 100'000; ++i) text += ":$:t" + std::to_string(i) + "\n";
  text += "];\n";
  const auto found = glimra::find_sequence_lines(text, RuleLevel::Current);
  ASSERT_EQ(found.lines.size(), 1u);
  ASSERT_EQ(found.lines[0].size(), 100'000u);
  EXPECT_EQ(found.lines[0][0], "t0");
  EXPECT_EQ(found.lines[0][99'999], "t99999");
}

}  // namespace
