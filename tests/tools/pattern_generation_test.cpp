// Pattern generation from a selection inside each plug-in library, with the
// stand-in host in-process: which items the walk takes at each level, and
// the lines printed.
#include "tools/pattern_generation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/pattern_record.h"
#include "tests/sequence/in_process_host.h"

namespace glimra_test {
namespace {

using Tokens = std::vector<std::string>;

// Expected for every result with fewer than two tokens: an empty list as well as a pattern holding
// none or one.
const std::string minimum = "+ A minimum of two instructions have to be selected.\n\n";

std::string selected_area(std::uint64_t start, std::uint64_t end) {
  return "+ [Selected Area] - StartAddress: " + printed(start) + ", EndAddress: " + printed(end) + "\n\n";
}

// One row of the table. Two token lists are kept because the levels can disagree on the same
// selection; the test picks one through glimra::ida7, and rows where both agree repeat the list.
struct GenerationCase {
  const char* name;
  std::vector<std::string> row;  // see item_row; items of two bytes from 0x100
  std::uint64_t start;
  std::uint64_t end;
  Tokens current;  // tokens at the current level
  Tokens legacy;   // and at the legacy level
};

// In the second row 0x100 to 0x10a covers five two-byte items and stops before the nop; entries
// starting with = are data and give no token. Just one row tells the levels apart: with push at
// 0x100 and the last item, mov, at the end address 0x102, the current level takes nothing and the
// legacy level takes the mov. A start inside an item, 0x101, takes nothing although whole
// instructions follow it.
const std::vector<GenerationCase> generation_cases = {
    {"push push mov",
     {"push", "push", "mov", "nop"},
     0x100,
     0x106,
     {"push", "push", "mov"},
     {"push", "push", "mov"}},
    {"data between instructions",
     {"mov", "=db", "push", "=dw", "ret", "nop"},
     0x100,
     0x10a,
     {"mov", "push", "ret"},
     {"mov", "push", "ret"}},
    {"data only", {"=a", "=b", "nop"}, 0x100, 0x104, {}, {}},
    {"one instruction, not the last item", {"push", "mov", "nop"}, 0x100, 0x102, {}, {}},
    {"one instruction, the last item starts at end", {"push", "mov"}, 0x100, 0x102, {}, {"mov"}},
    {"one instruction and one data item", {"push", "=db", "nop"}, 0x100, 0x104, {"push"}, {"push"}},
    {"start inside an item", {"push", "mov", "sub", "nop"}, 0x101, 0x106, {}, {}},
    {"selection reaching the last item",
     {"push", "mov", "sub"},
     0x100,
     0x106,
     {"push", "mov", "sub"},
     {"push", "mov", "sub"}},
    {"gap-shaped mnemonics stay as they are",
     {"SKIP(1)", "SKIP(1)", "nop"},
     0x100,
     0x104,
     {"SKIP(1)", "SKIP(1)"},
     {"SKIP(1)", "SKIP(1)"}},
};

class GenerationTest : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(GenerationTest, TakesTheWalkedInstructions) {
  const GenerationCase& c = GetParam();
  glimra_host::Session& session = open_fake_session(item_row(c.row));
  session.selection = glimra_host::SelectedRange{c.start, c.end};
  glimra::PatternList list;
  glimra::generate_sequence_pattern(list);
  // A selection adds one entry even if no token was taken, so a data-only range gives an empty
  // pattern, not an empty list.
  ASSERT_EQ(list.size(), 1u);
  const Tokens& expected = glimra::ida7 ? c.current : c.legacy;
  EXPECT_EQ(list[0].tokens, expected);
  EXPECT_TRUE(list[0].matches.empty());
  glimra::print_generated_pattern(list);
  // The session collects the text of both calls: generation writes the selected area line,
  // printing adds what follows.
  std::string text = selected_area(c.start, c.end);
  if (expected.size() >= 2) {
    text += "+ The following FSP is auto-generated, and it consists of " + std::to_string(expected.size()) +
            " mnemonics.\n\n INSTS = [";
    for (const std::string& token : expected) text += ":$:" + token;
    text += "];\n\n";
  } else {
    text += minimum;
  }
  EXPECT_EQ(session.output_text, text);
}

// GoogleTest allows only letters, digits and underscores here, so "data only" becomes data_only.
// Case names must still differ after this replacement.
INSTANTIATE_TEST_SUITE_P(Cases, GenerationTest, ::testing::ValuesIn(generation_cases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) {
    // The cast matters because std::isalnum is undefined for negative char values.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
});

TEST(GenerationTest, NothingSelected) {
  glimra_host::Session& session = open_fake_session(item_row({"push", "mov"}));
  glimra::PatternList list;
  glimra::generate_sequence_pattern(list);
  EXPECT_TRUE(list.empty());
  glimra::print_generated_pattern(list);
  EXPECT_EQ(session.output_text, "+ Nothing has been selected.\n\n" + minimum);
}

TEST(GenerationTest, PrintedLineExactly) {
  glimra_host::Session& session = open_fake_session(item_row({"nop"}));
  glimra::PatternList list;
  list.push_back(glimra::make_sequence_pattern({"push", "mov", "sub"}));
  glimra::print_generated_pattern(list);
  EXPECT_EQ(session.output_text,
            "+ The following FSP is auto-generated, and it consists of 3 mnemonics.\n\n"
            " INSTS = [:$:push:$:mov:$:sub];\n\n");
}

TEST(GenerationTest, AsksForEachItemOnce) {
  std::vector<std::string> row;
  // Indices 0, 3, up to 498 are data, 167 of 500, which leaves the 333 tokens expected below.
  for (int i = 0; i < 500; ++i) row.push_back(i % 3 == 0 ? "=db" : (i % 2 ? "mov" : "push"));
  const FakeDatabase db = item_row(row);
  glimra_host::Session& session = open_fake_session(db);
  session.selection = glimra_host::SelectedRange{db.low, db.end};
  glimra::PatternList list;
  glimra::generate_sequence_pattern(list);
  // These bounds hold the walk to one flags request per item and one mnemonic request per token,
  // so asking data items for mnemonics would exceed the second.
  EXPECT_LE(session.calls.get_flags, db.items.size());
  EXPECT_LE(session.calls.mnemonic, list[0].tokens.size());
  EXPECT_EQ(list[0].tokens.size(), 333u);
}

}  // namespace
}  // namespace glimra_test
