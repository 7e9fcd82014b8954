// Mnemonic statistics inside each plug-in library, with the stand-in host
// in-process: counting at each level, the ranking, and the printed table.
#include "tools/mnemonic_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sequence/in_process_host.h"

namespace glimra_test {
namespace {

// The blanks fix the columns: 11 characters, 26 blanks and one more put "[Frequency]" in column
// 39, and 12 characters, 5 blanks and one more put "[Percentage]" in column 56.
const std::string head =
    " [Mnemonic]" + std::string(26, ' ') + " [Frequency]" + std::string(5, ' ') + " [Percentage]\n";
const std::string dashes =
    " ----------" + std::string(26, ' ') + " -----------" + std::string(5, ' ') + " ------------\n";

// Opens a new session on the row, runs the statistics over start to end and returns all the text
// the session collected. In these tests the items lie two bytes apart from 0x100, so the fourth is
// at 0x106.
std::string table_output(const std::vector<std::string>& row, std::uint64_t start, std::uint64_t end) {
  glimra_host::Session& session = open_fake_session(item_row(row));
  glimra::run_mnemonic_statistics(static_cast<ea_t>(start), static_cast<ea_t>(end));
  return session.output_text;
}

// The rows of a printed table: the text that starts in columns 2, 39 and 56.
std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  for (int line = 0; at < text.size(); ++line) {
    const std::size_t next = text.find('\n', at);
    const std::string l = text.substr(at, next - at);
    at = next + 1;
    // The first four lines are the headings, the dashes, the totals and the dashes again.
    if (line < 4) continue;
    // Columns count from 1, hence the subtraction. Trailing blanks are cut; for a field of blanks
    // alone find_last_not_of gives npos, which plus 1 is 0, so the result is empty.
    auto field = [&](std::size_t column, std::size_t width) {
      std::string f = l.substr(column - 1, width);
      return f.substr(0, f.find_last_not_of(' ') + 1);
    };
    rows.push_back({field(2, 36), field(39, 16), field(56, std::string::npos)});
  }
  return rows;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(StatisticsTest, PushPushMovExactly) {
  // The nop at 0x106 lies at the end address and is not counted. That leaves 2 different mnemonics
  // in 3 instructions, and push has 2 of 3, or 66.6667 percent.
  EXPECT_EQ(table_output({"push", "mov", "push", "nop"}, 0x100, 0x106),
            head + dashes + " T: 2" + std::string(32, ' ') + " T: 3" + std::string(12, ' ') + " T: 100%\n" +
                dashes + " push" + std::string(33, ' ') + "2" + std::string(16, ' ') + "66.6667\n" + " mov" +
                std::string(34, ' ') + "1" + std::string(16, ' ') + "33.3333\n");
}

TEST(StatisticsTest, EmptyRangePrintsTheHeadOnly) {
  // Both totals are 0, yet the percentage total still reads 100%.
  const std::string empty_head =
      head + dashes + " T: 0" + std::string(32, ' ') + " T: 0" + std::string(12, ' ') + " T: 100%\n" + dashes;
  EXPECT_EQ(table_output({"=db", "=dw", "nop"}, 0x100, 0x104), empty_head);
  EXPECT_EQ(table_output({"push", "mov"}, 0x104, 0x104), empty_head);
  // One instruction that is not the last item: the walk starts beyond end.
  EXPECT_EQ(table_output({"push", "mov", "nop"}, 0x100, 0x102), empty_head);
}

// Each case carries the rows expected at both levels. They differ only in the last case, where the
// end address is that of the last item; the other rows have one more item at the end address,
// which neither level counts.
TEST(StatisticsTest, WhatIsCounted) {
  struct Case {
    const char* name;
    std::vector<std::string> row;
    std::uint64_t end;
    Rows current;
    Rows legacy;
  };
  const std::vector<Case> cases = {
      {"data between instructions",
       {"mov", "=db", "mov", "=mov", "ret", "nop"},
       0x10a,
       {{"mov", "2", "66.6667"}, {"ret", "1", "33.3333"}},
       {{"mov", "2", "66.6667"}, {"ret", "1", "33.3333"}}},
      {"one mnemonic",
       {"nop", "nop", "nop", "ret"},
       0x106,
       {{"nop", "3", "100.0000"}},
       {{"nop", "3", "100.0000"}}},
      {"upper and lower case",
       {"MOV", "mov", "mov", "nop"},
       0x106,
       {{"mov", "2", "66.6667"}, {"MOV", "1", "33.3333"}},
       {{"mov", "2", "66.6667"}, {"MOV", "1", "33.3333"}}},
      {"equal counts in descending byte order",
       {"add", "mov", "sub", "mov", "add", "mov", "sub", "mov", "add", "mov", "sub", "ret"},
       0x116,
       {{"mov", "5", "45.4545"}, {"sub", "3", "27.2727"}, {"add", "3", "27.2727"}},
       {{"mov", "5", "45.4545"}, {"sub", "3", "27.2727"}, {"add", "3", "27.2727"}}},
      {"the legacy walk takes the last item at end", {"push", "mov"}, 0x102, {}, {{"mov", "1", "100.0000"}}},
  };
  for (const Case& c : cases) {
    // glimra::ida7 tells which level this test was built for and so which expectation applies.
    EXPECT_EQ(rows_of(table_output(c.row, 0x100, c.end)), glimra::ida7 ? c.current : c.legacy) << c.name;
  }
}

// The values show where the rounding happens: 23 of 31 is 74.193548 percent, which would print as
// 74.1935, but 74.1936 is expected. Likewise 39 of 41 is 95.121951 and must print as 95.1219, not
// 95.1220.
TEST(StatisticsTest, PercentagesRoundedToSinglePrecision) {
  struct Case {
    std::uint64_t first, second;
    const char* first_text;
    const char* second_text;
  };
  for (const Case& c : std::vector<Case>{{23, 8, "74.1936", "25.8065"}, {39, 2, "95.1219", "4.8780"}}) {
    glimra_host::Session& session = open_fake_session(item_row({"nop"}));
    // The table is filled by hand, so counting and ranking play no part; the session is there to
    // collect the output.
    glimra::MnemonicTable table{{"a", "b"}, {c.first, c.second}};
    glimra::print_mnemonic_table(table);
    EXPECT_EQ(rows_of(session.output_text), (Rows{{"a", std::to_string(c.first), c.first_text},
                                                  {"b", std::to_string(c.second), c.second_text}}));
  }
}

// Higher counts come first, and equal counts go in descending byte order of the name. Every fourth
// name has count 2, so m36 down to m00 lead, followed by the names with count 1.
TEST(StatisticsTest, RankingIsStableAtAnySize) {
  glimra::MnemonicCounts counts;
  for (int i = 0; i < 40; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "m%02d", i);
    counts[name] = i % 4 == 0 ? 2 : 1;
  }
  counts["z"] = 1;
  counts["\xe9t"] = 1;  // a byte above 0x7f sorts after every ASCII byte
  glimra::MnemonicTable table;
  glimra::rank_mnemonics(counts, table);
  std::vector<std::string> expected;
  for (int i = 36; i >= 0; i -= 4)
    expected.push_back("m" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  expected.push_back("\xe9t");
  expected.push_back("z");
  // Multiples of 4 are skipped because they are already listed with count 2.
  for (int i = 39; i >= 0; --i) {
    if (i % 4 != 0) expected.push_back("m" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  }
  EXPECT_EQ(table.mnemonics, expected);
  ASSERT_EQ(table.counts.size(), expected.size());
  // Read backwards the counts must ascend, which means they descend in the table.
  EXPECT_TRUE(std::is_sorted(table.counts.rbegin(), table.counts.rend()));
}

TEST(StatisticsTest, AsksForEachItemOnce) {
  std::vector<std::string> row;
  // Of the 500 items 167 are data. The other 333 are mov at odd and push at even positions, which
  // gives 167 and 166.
  for (int i = 0; i < 500; ++i) row.push_back(i % 3 == 0 ? "=db" : (i % 2 ? "mov" : "push"));
  const FakeDatabase db = item_row(row);
  glimra_host::Session& session = open_fake_session(db);
  glimra::MnemonicCounts counts;
  glimra::count_mnemonics(counts, static_cast<ea_t>(db.low), static_cast<ea_t>(db.end));
  EXPECT_EQ(counts, (glimra::MnemonicCounts{{"mov", 167}, {"push", 166}}));
  // These are upper limits: at most one flags request per item, and at most one mnemonic request
  // for each of the 333 instructions, so data items leave no room for extra requests.
  EXPECT_LE(session.calls.get_flags, db.items.size());
  EXPECT_LE(session.calls.mnemonic, 333u);
}

}  // namespace
}  // namespace glimra_test
