// Run code 7 and the statistics run codes end to end through glimra-host at
// all four plug-in libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_fixture.h"

namespace glimra_test {
namespace {

const std::string minimum = "+ A minimum of two instructions have to be selected.\n\n";

// The layout serves all the tests. The sequence push, push, mov occurs at 0x2000 and again at
// 0x2020, outside main. A data item at 0x2004 splits main's five instructions, and 0x2010 to
// 0x2020 belongs to no function.
const std::string db =
    "inf 0x2000 0x2040\n"
    "func 0x2000 0x2010 main\n"
    "code 0x2000 1 push ebp\n"
    "code 0x2001 1 push ebx\n"
    "code 0x2002 2 mov ebp, esp\n"
    "data 0x2004 4 dd\n"
    "code 0x2008 2 mov eax, 1\n"
    "code 0x200a 1 ret\n"
    "code 0x2020 1 push eax\n"
    "code 0x2021 1 push eax\n"
    "code 0x2022 2 mov ecx, eax\n";

class ToolsEndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  ToolsEndToEnd() : run_(GetParam()) {
    run_.listing(db);
    run_.rules("<BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n");
  }
  // Addresses go through run_.addr, so the expected text follows the form used for the library
  // under test.
  std::string selected(std::uint64_t start, std::uint64_t end) {
    return "+ [Selected Area] - StartAddress: " + run_.addr(start) + ", EndAddress: " + run_.addr(end) +
           "\n\n";
  }
  PluginRun run_;
};

TEST_P(ToolsEndToEnd, GeneratesPrintsAndSearches) {
  // The report line reads as pattern index 0 with two matches. Operands play no part: mov ebp, esp
  // and mov ecx, eax both fit the third token.
  const std::string once = selected(0x2000, 0x2004) +
                           "+ The following FSP is auto-generated, and it consists of 3 mnemonics.\n\n"
                           " INSTS = [:$:push:$:push:$:mov];\n\n"
                           "+ 0[2] = { " +
                           run_.addr(0x2000) + ", " + run_.addr(0x2020) + " };\n\n";
  // Run code 7 is given twice in one run. The second output must equal the first, index 0
  // included, so a pattern left over from the first pass would fail here.
  EXPECT_EQ(run_.output({"--select", "0x2000-0x2004"}, {"7", "7"}), once + once);
}

// The minimum message does not stop the search: a pattern with one or no token still gets a report
// entry. Only the run without a selection ends after its messages, with no entry at all.
TEST_P(ToolsEndToEnd, FewerThanTwoInstructions) {
  EXPECT_EQ(run_.output({}, {"7"}), "+ Nothing has been selected.\n\n" + minimum);
  // One instruction and one data item: the one-token pattern lists every mov.
  EXPECT_EQ(run_.output({"--select", "0x2002-0x2008"}, {"7"}),
            selected(0x2002, 0x2008) + minimum + "+ 0[3] = { " + run_.addr(0x2002) + ", " +
                run_.addr(0x2008) + ", " + run_.addr(0x2022) + " };\n\n");
  // Data only: no token, an empty report entry.
  EXPECT_EQ(run_.output({"--select", "0x2004-0x2008"}, {"7"}),
            selected(0x2004, 0x2008) + minimum + "+ 0[0] = { };\n\n");
}

TEST_P(ToolsEndToEnd, StatisticsInEveryScope) {
  const std::string head =
      " [Mnemonic]                           [Frequency]      [Percentage]\n"
      " ----------                           -----------      ------------\n";
  const std::string dashes = " ----------                           -----------      ------------\n";
  // The cursor stands on the data item inside main, which still selects that function. Its five
  // instructions are counted and the data item is not: 2 / 5 gives 40.0000.
  EXPECT_EQ(run_.output({"--cursor", "0x2004"}, {"9"}),
            head + " T: 3                                 T: 5             T: 100%\n" + dashes +
                " push                                 2                40.0000\n"
                " mov                                  2                40.0000\n"
                " ret                                  1                20.0000\n");
  // Percentages refer to the selection alone and are rounded to four decimals: 2 of 3 gives
  // 66.6667.
  EXPECT_EQ(run_.output({"--select", "0x2020-0x2024"}, {"10"}),
            selected(0x2020, 0x2024) + head +
                " T: 2                                 T: 3             T: 100%\n" + dashes +
                " push                                 2                66.6667\n"
                " mov                                  1                33.3333\n");
  // Run code 11 needs neither cursor nor selection and covers the whole listing: five instructions
  // in main plus three after it make 8, so 3 movs give 37.5000.
  EXPECT_EQ(run_.output({}, {"11"}),
            head + " T: 3                                 T: 8             T: 100%\n" + dashes +
                " push                                 4                50.0000\n"
                " mov                                  3                37.5000\n"
                " ret                                  1                12.5000\n");
  // Address 0x2018 lies past main's end at 0x2010, so there is no function to count and no table
  // is printed.
  EXPECT_EQ(run_.output({"--cursor", "0x2018"}, {"9"}), "+ Function selection is wrong.\n");
  EXPECT_EQ(run_.output({}, {"10"}), "+ Nothing has been selected.\n\n");
}

INSTANTIATE_TEST_SUITE_P(Plugins, ToolsEndToEnd, ::testing::ValuesIn(plugin_names()), plugin_test_name);

}  // namespace
}  // namespace glimra_test
