// Why the scanners pass over a line that starts like a rule, and where: the
// reason and column each one reports, at both rule levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rules/highlight_rules.h"
#include "rules/sequence_acceptance.h"
#include "rules/sequence_lines.h"

namespace {

using glimra::LineSkip;
using glimra::RuleLevel;
using R = glimra::SkipReason;

// Feeds the two line readers text they must refuse and checks the reason and the zero-based column
// they report. Highlight lines go through read_highlight_line one at a time, while sequence lines
// go through a SequenceLineScanner that is built over a whole text and asked for the line at an
// offset. The last test covers a later stage, where lines that were read well are rejected by
// judge_sequence_lines and the token index takes the place of a column. These two constants keep
// the case tables short.
constexpr RuleLevel current = RuleLevel::Current;
constexpr RuleLevel legacy = RuleLevel::Legacy;

struct Case {
  std::string text;  // INST: one line; INSTS: the text, the line read is its first
  RuleLevel level;
  R reason;
  std::size_t column;
};

// The table follows a line from left to right, and the column marks where reading stopped making
// sense. In " INST = [a:$:000000:$:1:7];" the bracket is at 8, the mnemonic at 9, the colour at 13
// and the first action at 22, so the bad action 7 is at 24.
TEST(SkipReasons, InstLines) {
  // Thirty-three characters are over the mnemonic's limit. The reason still depends on what
  // follows: with a separator it is MnemonicTooLong, even if a carriage return comes between, but
  // with "];" and no separator it is MnemonicUnended.
  const std::string m33(33, 'm');
  // A sixth action shows how the levels differ. The current level reads it and objects to its
  // value 7 at column 32, while the legacy level stops at the colon before it, column 31, although
  // its value 4 would be in range.
  const Case cases[] = {
      {" inst = [a:$:000000:$:1];", current, R::NoKeyword, 1},
      {"x INST = [a:$:000000:$:1];", current, R::NoKeyword, 0},
      {"\t inst = [a:$:000000:$:1];", legacy, R::NoKeyword, 2},
      {"INST [a:$:000000:$:1];", current, R::NoEquals, 5},
      {" INSTS = [a:$:000000:$:1];", current, R::NoEquals, 5},
      {"INST = a:$:000000:$:1];", current, R::NoOpen, 7},
      {"INST = [a:$:000000:$:1];", legacy, R::LegacyIndent, 0},
      {"  INST = [a:$:000000:$:1];", legacy, R::LegacyIndent, 0},
      {" INST  = [a:$:000000:$:1];", legacy, R::LegacyKeywordSpacing, 5},
      {" INST\t= [a:$:000000:$:1];", legacy, R::LegacyKeywordSpacing, 5},
      {" INST =[a:$:000000:$:1];", legacy, R::LegacyEqualsSpacing, 7},
      {" INST = \t[a:$:000000:$:1];", legacy, R::LegacyEqualsSpacing, 7},
      {" INST = [a\r:$:000000:$:1];", current, R::MnemonicLineBreak, 10},
      {" INST = [\r", legacy, R::MnemonicLineBreak, 9},
      {" INST = [:$:000000:$:1];", current, R::EmptyMnemonic, 9},
      {" INST = [" + m33 + ":$:000000:$:1];", current, R::MnemonicTooLong, 9},
      {" INST = [" + m33 + "\r:$:000000:$:1];", current, R::MnemonicTooLong, 9},
      {" INST = [" + m33 + "];", current, R::MnemonicUnended, 9},
      {" INST = [call", current, R::NoMnemonicSeparator, 9},
      {" INST = [a:$:00000:$:1];", current, R::BadColour, 13},
      {" INST = [a:$:0000000:$:1];", current, R::BadColour, 13},
      {" INST = [a:$:00000g:$:1];", legacy, R::BadColour, 13},
      {" INST = [a:$:000000:1];", current, R::NoActionSeparator, 19},
      {" INST = [a:$:000000];", current, R::NoActionSeparator, 19},
      {" INST = [a:$:000000:$];", current, R::NoActions, 21},
      {" INST = [a:$:000000:$:];", current, R::NoActionCode, 21},
      {" INST = [a:$:000000:$:1:x];", current, R::NoActionCode, 23},
      {" INST = [a:$:000000:$:1:7];", current, R::ActionOutOfRange, 24},
      {" INST = [a:$:000000:$:0:1:2:3:4:7];", current, R::ActionOutOfRange, 32},
      {" INST = [a:$:000000:$:0:1:2:3:4:4];", legacy, R::TooManyActions, 31},
      {" INST = [a:$:000000:$:12];", current, R::ActionTooLong, 23},
      {" INST = [a:$:000000:$:1]", current, R::NoSemicolon, 24},
      {" INST = [a:$:000000:$:1;", current, R::NoClose, 23},
      {" INST = [a:$:000000:$:1", current, R::NoClose, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LineSkip skip;
    EXPECT_FALSE(glimra::read_highlight_line(c.text, c.level, skip).has_value());
    EXPECT_EQ(skip.reason, c.reason);
    EXPECT_EQ(skip.column, c.column);
  }
}

// A fault in a unit is reported at the separator before it: in " INSTS = [:$:a:$::$:b];" the empty
// unit's separator starts at 14. Faults of the list as a whole, Unclosed and OneUnit, are reported
// at the opening bracket, column 9.
TEST(SkipReasons, InstsLines) {
  const Case cases[] = {
      {" insts = [:$:a:$:b];", current, R::NoKeyword, 1},
      {" INSTS [:$:a:$:b];", current, R::NoEquals, 7},
      {" INSTS = :$:a:$:b];", current, R::NoOpen, 9},
      {"INSTS = [:$:a:$:b];", legacy, R::LegacyIndent, 0},
      {" INSTS=[:$:a:$:b];", legacy, R::LegacyKeywordSpacing, 6},
      {" INSTS =\t[:$:a:$:b];", legacy, R::LegacyEqualsSpacing, 8},
      {" INSTS = [ :$:a:$:b];", current, R::FirstUnitBlank, 10},
      {" INSTS = [a:$:b];", current, R::NoFirstUnit, 10},
      {" INSTS = [", current, R::NoFirstUnit, 10},
      {" INSTS = [:$:a:$::$:b];", current, R::EmptyUnit, 14},
      {" INSTS = [:$:a:$:" + std::string(257, 'u') + "];", current, R::LongUnit, 14},
      {" INSTS = [:$:a:$:b\n", legacy, R::Unclosed, 9},
      {" INSTS = [:$:mov];", current, R::OneUnit, 9},
      // The list runs on into the next line, whose unit is empty: the
      // column lies past the end of the line read.
      {" INSTS = [:$:a:$:b\n:$:];", current, R::EmptyUnit, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The scanner gets the whole text, since a list may run over line ends, and read_line then
    // takes the offset at which the wanted line starts.
    glimra::SequenceLineScanner scanner(c.text, c.level);
    LineSkip skip;
    EXPECT_FALSE(scanner.read_line(0, skip));
    EXPECT_EQ(skip.reason, c.reason);
    EXPECT_EQ(skip.column, c.column);
  }
}

TEST(SkipReasons, ALineInsideAFailedWalkSharesItsReason) {
  // The second line's list is a tail of the first's, and both fail at the
  // empty unit on the third line; each column counts from its own line.
  const std::string text = " INSTS = [:$:a:$:b\n INSTS = [:$:c:$:d\n:$::$:e];";
  glimra::SequenceLineScanner scanner(text, current);
  LineSkip first, second;
  EXPECT_FALSE(scanner.read_line(0, first));
  // The first line has 18 characters and a line break, so the second starts at offset 19. The
  // empty unit's separator is at offset 38 of the text, which gives column 38 for the first line
  // and 38 - 19 = 19 for the second.
  EXPECT_FALSE(scanner.read_line(19, second));
  EXPECT_EQ(first.reason, R::EmptyUnit);
  EXPECT_EQ(second.reason, R::EmptyUnit);
  EXPECT_EQ(first.column, 38u);
  EXPECT_EQ(second.column, 19u);
}

// Here the lines are already split into tokens, and the total of 100 decides which gaps are too
// large. Rejections carry the line's index and the reason as data instead of a printed message.
TEST(SkipReasons, MatchedLinesThePluginRejects) {
  const std::vector<std::vector<std::string>> lines = {
      {"mov", "SKIP(2)", "SKIP(1000)", "push", "SKIP(2000)"},
      {"SKIP(2)", "SKIP(0)"},
      {"mov", "push"},
  };
  std::vector<glimra::SequenceRejection> rejections;
  glimra::PatternList list;
  glimra::judge_sequence_lines(
      lines, current, [] { return std::uint64_t{100}; }, list,
      [&](const glimra::SequenceRejection& r) { rejections.push_back(r); });
  ASSERT_EQ(rejections.size(), 2u);
  EXPECT_EQ(rejections[0].line, 0u);
  EXPECT_EQ(rejections[0].reason, R::GapTooLarge);
  // The index counts tokens as written, before neighbouring gaps are joined: SKIP(2) at 1 fits
  // within 100, and SKIP(1000) at 2 does not.
  EXPECT_EQ(rejections[0].token, 2u);  // the first gap above the total
  EXPECT_EQ(rejections[1].line, 1u);
  EXPECT_EQ(rejections[1].reason, R::OnlyGaps);
  EXPECT_EQ(list.size(), 1u);
}

}  // namespace
