// The sequence pattern operations that ask the host, run in-process against
// the stand-in host's kernel (this program links the current-level, 64-bit
// plug-in objects).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"
#include "rule_views.h"
#include "rules/sequence_patterns.h"

namespace {

using Tokens = std::vector<std::string>;

// Instructions at 0x100, 0x104 and 0x110, data at 0x102, nothing at
// 0x106..0x10f and 0x112..0x11f.
class HostSequencePatterns : public ::testing::Test {
 protected:
  void SetUp() override {
    glimra_host::Database db;
    db.bits = 64;
    db.low = 0x100;
    db.end = 0x120;
    glimra_host::DatabaseBuilder builder(db);
    builder.add_code(0x100, 2, "push", {});
    builder.add_data(0x102, 2, "db");
    builder.add_code(0x104, 4, "mov", {});
    builder.add_code(0x110, 2, "ret", {});
    glimra_host::open_session(std::move(db), 64, 7);
  }
  static const std::string& output() { return glimra_host::host_session().output_text; }
};

TEST_F(HostSequencePatterns, CountsInstructionStarts) {
  EXPECT_EQ(glimra::count_instructions(0x100, 0x120), 3u);
  EXPECT_EQ(glimra::count_instructions(0x101, 0x120), 2u);  // starts inside an item
  EXPECT_EQ(glimra::count_instructions(0x106, 0x120), 1u);  // starts where no item is
  EXPECT_EQ(glimra::count_instructions(0x100, 0x110), 2u);  // end excluded
  EXPECT_EQ(glimra::count_instructions(0x100, 0x100), 0u);
}

// Counting stops once the limit is reached: gap tokens are judged against
// the total only as far as their counts need, so a pattern with SKIP(1)
// costs a few items of a large database, not a walk over all of it.
TEST_F(HostSequencePatterns, CountsOnlyUpToALimit) {
  struct Case {
    std::uint64_t limit;
    std::uint64_t count;
    std::uint64_t flags_asked;  // items visited
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0}, {1, 1, 1}, {2, 2, 3}, {3, 3, 4}, {9, 3, 4}}) {
    glimra_host::host_session().calls = {};
    EXPECT_EQ(glimra::count_instructions_up_to(0x100, 0x120, c.limit), c.count) << c.limit;
    EXPECT_EQ(glimra_host::host_session().calls.get_flags, c.flags_asked) << c.limit;
  }
  glimra_host::host_session().calls = {};
  glimra::PatternList list;
  glimra::parse_sequence_patterns("INSTS = [:$:push:$:SKIP(1):$:ret];\n", list);
  EXPECT_EQ(glimra_test::token_lists(list), (std::vector<Tokens>{{"push", "SKIP(1)", "ret"}}));
  EXPECT_EQ(glimra_host::host_session().calls.get_flags, 1u);
}

TEST_F(HostSequencePatterns, JudgesGapsAgainstTheWholeDatabase) {
  EXPECT_EQ(glimra::classify_token("SKIP(3)").kind, glimra::TokenKind::GapToken);
  EXPECT_EQ(glimra::classify_token("SKIP(4)").kind, glimra::TokenKind::GapTooLarge);
  EXPECT_EQ(glimra::classify_token("mov").kind, glimra::TokenKind::NotGap);
  // 2 + 2 passes the total of 3, so the last gap stays apart.
  Tokens tokens = {"SKIP(2)", "SKIP(2)", "SKIP(1)"};
  glimra::merge_adjacent_gaps(tokens);
  EXPECT_EQ(tokens, (Tokens{"SKIP(4)", "SKIP(1)"}));
}

TEST_F(HostSequencePatterns, ParsePrintsRejections) {
  glimra::PatternList list;
  glimra::parse_sequence_patterns(
      "INSTS = [:$:push:$:SKIP(1):$:SKIP(0):$:SKIP(1):$:ret];\n"
      "INSTS = [:$:SKIP(1):$:SKIP(1)];\n"
      "INSTS = [:$:mov:$:SKIP(4):$:ret];\n"
      "INSTS = [:$:mov:$:ret];\n",
      list);
  EXPECT_EQ(glimra_test::token_lists(list),
            (std::vector<Tokens>{{"push", "SKIP(2)", "ret"}, {"mov", "ret"}}));
  EXPECT_EQ(output(),
            "+ FSP (1) contains only SKIP keywords, which is not allowed.\n\n"
            "+ Number of instructions to be skipped in FSP (2) is greater than the total "
            "number of instructions in the program.\n\n");
}

TEST_F(HostSequencePatterns, ParseReportsTheTokenBudget) {
  // 3000 lines lacking "];" each reach to the end: about 9 million tokens
  // in all, far past the budget for a 57 KB text.
  std::string text;
  for (int i = 0; i < 2999; ++i) text += "INSTS = [:$:a:$:b]\n";
  text += "INSTS = [:$:a:$:b];\n";
  glimra::PatternList list;
  glimra::parse_sequence_patterns(text, list);
  ASSERT_FALSE(list.empty());
  ASSERT_LT(list.size(), 3000u);
  EXPECT_EQ(output(), "+ FSP (" + std::to_string(list.size()) +
                          ") and the lines after it were not read: the rule text holds too "
                          "many overlapping patterns.\n\n");
}

}  // namespace
