// The pattern list's packed store: every record reads back as it went in,
// whatever its texts hold, and result lists belong to their own record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/pattern_record.h"

namespace {

using glimra::PatternList;
using glimra::PatternRecord;

std::vector<std::string> addresses(const glimra::AddressList& list) {
  std::vector<std::string> out;
  list.for_each([&](std::uint64_t a) { out.push_back(std::to_string(a)); });
  return out;
}

void expect_same(const PatternRecord& got, const PatternRecord& want, const std::string& name) {
  EXPECT_EQ(got.mnemonic, want.mnemonic) << name;
  EXPECT_EQ(got.colour, want.colour) << name;
  EXPECT_EQ(got.actions, want.actions) << name;
  EXPECT_EQ(got.tokens, want.tokens) << name;
  EXPECT_EQ(got.matches, want.matches) << name;
  EXPECT_EQ(addresses(got.hits), addresses(want.hits)) << name;
  EXPECT_EQ(addresses(got.different_operand_hits), addresses(want.different_operand_hits)) << name;
}

TEST(PatternListStore, RecordsReadBackAsTheyWentIn) {
  const std::string nul_inside("a\0b", 3);
  // Lengths around the one-byte and two-byte length forms, and a text larger
  // than a block of the store.
  const std::string long_text(300, 'x');
  const std::string huge_text((1 << 20) + 5, 'y');
  struct Case {
    const char* name;
    PatternRecord record;
  };
  std::vector<Case> cases = {
      {"highlight rule", glimra::make_highlight_rule("push", "00ff00", {"1", "2", "2"})},
      {"sequence pattern", glimra::make_sequence_pattern({"mov", "SKIP(3)", "ret"})},
      {"empty record", PatternRecord{}},
      {"empty texts among tokens", glimra::make_sequence_pattern({"", "a", ""})},
      {"NUL inside texts", glimra::make_highlight_rule(nul_inside, nul_inside, {nul_inside})},
      {"127, 128 and 300 bytes",
       glimra::make_sequence_pattern({std::string(127, 'a'), std::string(128, 'b'), long_text})},
      {"larger than a block", glimra::make_sequence_pattern({huge_text, "after"})},
  };
  PatternRecord with_results = glimra::make_sequence_pattern({"call"});
  with_results.matches = {0x10, 0x20};
  for (std::uint64_t a = 0; a < 10; ++a) with_results.hits.push_back(a);
  with_results.different_operand_hits.push_back(7);
  cases.push_back({"results of its own", with_results});

  PatternList list;
  for (const Case& c : cases) list.push_back(c.record);
  ASSERT_EQ(list.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    expect_same(list[k], cases[k].record, cases[k].name);
    EXPECT_EQ(list.mnemonic(k), cases[k].record.mnemonic) << cases[k].name;
    // The mnemonic and colour are printed with %s: a NUL follows them.
    EXPECT_EQ(list.mnemonic(k).data()[list.mnemonic(k).size()], '\0') << cases[k].name;
    EXPECT_EQ(list.colour(k).data()[list.colour(k).size()], '\0') << cases[k].name;
  }
  // A copy is a list of its own.
  PatternList copy = list;
  copy.matches(0).push_back(1);
  EXPECT_TRUE(list.matches(0).empty());
  for (std::size_t k = 1; k < cases.size(); ++k) expect_same(copy[k], cases[k].record, cases[k].name);
}

TEST(PatternListStore, ResultsBelongToTheirRecordAndStartEmpty) {
  PatternList list;
  const std::vector<std::string_view> actions = {"1"};
  for (int k = 0; k < 3; ++k) list.add_highlight_rule("push", "112233", actions);
  const PatternList& read = list;
  EXPECT_TRUE(read.hits(1).empty());  // nothing made yet
  list.hits(1).push_back(0x401000);
  list.different_operand_hits(2).push_back(0x402000);
  EXPECT_TRUE(read.hits(0).empty());
  EXPECT_EQ(addresses(read.hits(1)), std::vector<std::string>{std::to_string(0x401000)});
  EXPECT_TRUE(read.hits(2).empty());
  EXPECT_TRUE(read.different_operand_hits(1).empty());
  EXPECT_EQ(read.different_operand_hits(2).size(), 1u);
  EXPECT_TRUE(read.matches(2).empty());
  // A record appended after the lists were made has empty ones too.
  list.push_back(glimra::make_sequence_pattern({"a", "b"}));
  EXPECT_TRUE(read.hits(3).empty());
  EXPECT_EQ(list[3].tokens, (std::vector<std::string>{"a", "b"}));
}

TEST(PatternListStore, ManyRecordsAcrossBlocks) {
  PatternList list;
  constexpr std::size_t n = 200'000;  // about 4 MB of texts: several blocks
  for (std::size_t k = 0; k < n; ++k) {
    const std::string token = "t" + std::to_string(k);
    list.add_sequence_pattern(std::vector<std::string>{token, "SKIP(1)"});
  }
  ASSERT_EQ(list.size(), n);
  for (std::size_t k : {std::size_t{0}, n / 3, n / 2, n - 1}) {
    EXPECT_EQ(list.tokens(k).to_strings(), (std::vector<std::string>{"t" + std::to_string(k), "SKIP(1)"}));
    EXPECT_TRUE(list.mnemonic(k).empty());
    EXPECT_TRUE(list.actions(k).empty());
  }
}

}  // namespace
