// INSTS lines and their tokens at both rule levels, and the token budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/sequence_lines.h"

namespace {

using glimra::RuleLevel;
using Lines = std::vector<std::vector<std::string>>;

// One text with the token lists expected at each level. An empty Lines means no line was found,
// while {{}} means one line was found that gave no tokens.
struct Case {
  const char* name;
  std::string text;
  Lines current;
  Lines legacy;
};

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A
// truncated result would lack lines, so it is reported apart from the comparison.
Lines find(const std::string& text, RuleLevel level) {
  const auto found = glimra::find_sequence_lines(text, level);
  EXPECT_FALSE(found.truncated);
  return found.lines;
}

// Where the levels differ, the cause is the blanks or tabs around the keyword and "=", which only
// the current level lets vary. A list without "];" runs on to the next one, and the lines it
// passes over are still tried by themselves, so their tokens can appear in several lists.
const std::vector<Case> cases = {
    {"two units", " INSTS = [:$:mov:$:push];", {{"mov", "push"}}, {{"mov", "push"}}},
    {"one unit ignored", " INSTS = [:$:mov];", {}, {}},
    {"gap tokens are text here", " INSTS = [:$:mov:$:SKIP(0)];", {{"mov", "SKIP(0)"}}, {{"mov", "SKIP(0)"}}},
    {"units over lines", " INSTS = [:$:mov\n:$:push];", {{"mov", "push"}}, {{"mov", "push"}}},
    {"missing ]; reaches the next line",
     " INSTS = [:$:mov:$:push]\n INSTS = [:$:a:$:b];",
     {{"mov", "push]", "a", "b"}, {"a", "b"}},
     {{"mov", "push]", "a", "b"}, {"a", "b"}}},
    {"reached line that is no line of its own",
     " INSTS = [:$:mov:$:push]\n INSTS = [:$:a];",
     {{"mov", "push]", "a"}},
     {{"mov", "push]", "a"}}},
    {"three chained lines",
     " INSTS = [:$:a:$:b\n INSTS = [:$:c:$:d\n INSTS = [:$:e:$:f];",
     {{"a", "b", "c", "d", "e", "f"}, {"c", "d", "e", "f"}, {"e", "f"}},
     {{"a", "b", "c", "d", "e", "f"}, {"c", "d", "e", "f"}, {"e", "f"}}},
    {"token of 40 cut to 32",
     " INSTS = [:$:" + std::string(40, 't') + ":$:b];",
     {{std::string(32, 't'), "b"}},
     {{std::string(32, 't'), "b"}}},
    {"blanks kept", " INSTS = [:$: mov:$:push ];", {{" mov", "push "}}, {{" mov", "push "}}},
    {"unit beginning with a line break",
     " INSTS = [:$:\nmov:$:push:$:call];",
     {{"push", "call"}},
     {{"push", "call"}}},
    {"units with no token", " INSTS = [:$:\n:$:\r\n];", {{}}, {{}}},
    {"unit of 256",
     " INSTS = [:$:" + std::string(256, 'u') + ":$:b];",
     {{std::string(32, 'u'), "b"}},
     {{std::string(32, 'u'), "b"}}},
    {"unit of 257", " INSTS = [:$:" + std::string(257, 'u') + ":$:b];", {}, {}},
    {"line break counts in a unit", " INSTS = [:$:" + std::string(255, 'u') + "\r\n:$:b];", {}, {}},
    {"empty unit", " INSTS = [:$::$:a:$:b];", {}, {}},
    {"empty last unit", " INSTS = [:$:a:$:];", {}, {}},
    {"overlapping marks", " INSTS = [:$:$:a:$:b];", {{"$:a", "b"}}, {{"$:a", "b"}}},
    {"] and ; alone in a unit", " INSTS = [:$:a]b;c:$:d];", {{"a]b;c", "d"}}, {{"a]b;c", "d"}}},
    {"text after ]; ignored", " INSTS = [:$:a:$:b]; :$:c];", {{"a", "b"}}, {{"a", "b"}}},
    {"no ]; at all", " INSTS = [:$:a:$:b]", {}, {}},
    {"CR LF",
     " INSTS = [:$:a\r\n:$:b];\r\n INSTS = [:$:c:$:d];\r\n",
     {{"a", "b"}, {"c", "d"}},
     {{"a", "b"}, {"c", "d"}}},
    {"lone CR starts no line", "x\r INSTS = [:$:a:$:b];", {}, {}},
    {"tabs and no blanks", "\tINSTS\t=\t[:$:a:$:b];\nINSTS=[:$:c:$:d];", {{"a", "b"}, {"c", "d"}}, {}},
    {"two blanks before keyword", "  INSTS = [:$:a:$:b];", {{"a", "b"}}, {}},
    {"lower-case keyword", " insts = [:$:a:$:b];", {}, {}},
    {"text before keyword", "x INSTS = [:$:a:$:b];", {}, {}},
    {"blank between [ and :$:", " INSTS = [ :$:a:$:b];", {}, {}},
    {"INST is no INSTS", " INST = [:$:a:$:b];", {}, {}},
    {"no sequence lines", "INST = [a:$:000000:$:1];\n", {}, {}},
};

TEST(SequenceLines, LinesAndTokensAtBothLevels) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find(c.text, RuleLevel::Current), c.current);
    EXPECT_EQ(find(c.text, RuleLevel::Legacy), c.legacy);
  }
}

// k lines " INSTS = [:$:a:$:b]" that all lack "];", closed by the last line:
// line i holds the 2 * (k - i) tokens of itself and every line after it.
std::string chain_of(std::size_t k) {
  std::string text;
  // Written as i + 1 < k so that k = 0 does not wrap around; it gives the closing line alone, as k
  // = 1 does.
  for (std::size_t i = 0; i + 1 < k; ++i) text += " INSTS = [:$:a:$:b]\n";
  return text + " INSTS = [:$:a:$:b];\n";
}

// The tokens of a chain's line: chain_tokens(4) is a, b], a, b. The "]" of an unclosed line
// belongs to its token, which ends at the line feed, so the next line's keyword never shows up.
// The count must be even and at least 2.
std::vector<std::string> chain_tokens(std::size_t count) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < count; ++i) tokens.push_back(i % 2 ? "b]" : "a");
  tokens.back() = "b";
  return tokens;
}

TEST(SequenceLines, ChainsStopAtTheTokenBudget) {
  const std::string text = chain_of(4);
  // 8 + 6 + 4 + 2 tokens in all.
  for (std::size_t budget : {20u, 19u, 14u, 13u, 0u}) {
    SCOPED_TRACE(budget);
    const auto found = glimra::find_sequence_lines(text, RuleLevel::Current, budget);
    // Only whole lines are kept, and a line that fits exactly counts. With 19, the first three
    // take 8 + 6 + 4 = 18 and the last 2 do not fit; 14 holds two lines exactly, and 13 just the
    // first.
    const std::size_t read = budget >= 20 ? 4 : budget >= 18 ? 3 : budget >= 14 ? 2 : budget >= 8 ? 1 : 0;
    EXPECT_EQ(found.truncated, read < 4);
    ASSERT_EQ(found.lines.size(), read);
    for (std::size_t i = 0; i < read; ++i) EXPECT_EQ(found.lines[i], chain_tokens(8 - 2 * i));
  }
}

// Read in full, the chain would hold 3000 * 3001 = 9,003,000 tokens from a text of 60,001
// characters, so a budget derived from the text's size has to cut it short.
TEST(SequenceLines, LongChainRunsOutOfTheDefaultBudget) {
  const std::size_t k = 3000;
  const std::string text = chain_of(k);
  const auto found = glimra::find_sequence_lines(text, RuleLevel::Current);
  ASSERT_TRUE(found.truncated);
  const std::size_t budget = glimra::sequence_token_budget(text.size());
  std::size_t held = 0;
  for (std::size_t i = 0; i < found.lines.size(); ++i) {
    ASSERT_EQ(found.lines[i].size(), 2 * (k - i));
    held += found.lines[i].size();
  }
  // The loop checks sizes only, so one line is compared token by token. Index 7 relies on the
  // budget holding eight lines, 6000 + 5998 + ... + 5986 = 47,944 tokens.
  EXPECT_EQ(found.lines[7], chain_tokens(2 * (k - 7)));
  EXPECT_LE(held, budget);
  // The next line would have gone over the budget, so together with the check above this shows
  // that reading stopped neither late nor early.
  EXPECT_GT(held + 2 * (k - found.lines.size()), budget);
}

TEST(SequenceLines, ChainWithoutTokensIsWalkedOnce) {
  // Every line's list runs to the end of the text, but no unit gives a token,
  // so nothing bounds the work but the sharing of the walk.
  const std::size_t k = 400'000;
  std::string text;
  // Each unit is a line feed plus the next line's "INSTS = [", ten characters that begin with a
  // break and so give no token. Without a leading blank, these lines match at the current level
  // only.
  for (std::size_t i = 0; i < k; ++i) text += "INSTS = [:$:\n";
  text += "];";
  const auto found = glimra::find_sequence_lines(text, RuleLevel::Current);
  // Empty lists use up none of the token budget, so even this many lines must not truncate the
  // result.
  EXPECT_FALSE(found.truncated);
  ASSERT_EQ(found.lines.size(), k - 1);  // the last line has one unit
  for (const auto& tokens : found.lines) ASSERT_TRUE(tokens.empty());
}

}  // namespace
