// Highlight rules end to end at all four plug-in libraries: colouring,
// uncolouring, hit reports with their line breaks, and the operand check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/temp_dir.h"

namespace glimra_test {
namespace {

// Runs each plug-in on a small made-up listing with rules written for the test, then checks the
// printed report or the colours in the listing it saves. The fixture loads the shared listing
// first; a test may replace it, sets its rules, and then runs with menu codes that pick the scope:
// 1 the function at the cursor, 2 the selection, 3 the whole database. In the rules, action 1
// colours, 0 removes the rule's own colour, 2 reports the hits, 3 colours where the operands
// differ and 4 reports those.
const std::string markers_begin = "<BEGIN PROCESS INSTRUCTIONS>\n";
const std::string markers_end = "<END PROCESS INSTRUCTIONS>\n";

// The lines passed in must end with a newline, or the end marker would not start a line of its
// own.
std::string rules_with(const std::string& lines) { return markers_begin + lines + markers_end; }

// The function ends before 0x1020, so the last mov is a hit for the whole database but not for the
// function. Several expected results rest on these addresses and operands, so a new item here can
// change other tests.
const std::string db =
    "inf 0x1000 0x1100\n"
    "func 0x1000 0x1020 main\n"
    "code 0x1000 1 push ebp\n"
    "code 0x1001 2 mov ebp, esp\n"
    "data 0x1003 1 mov\n"           // data whose text reads like a mnemonic
    "code 0x1004 2 xor eax, eax\n"  // operands alike
    "code 0x1006 2 xor eax, ebx\n"  // operands differ
    "code 0x1008 2 xor EAX, eax\n"  // differ only in letter case
    "code 0x100a 2 mov eax, [ebp+8]\n"
    "code 0x100d 1 push eax\n"  // one operand
    "code 0x100e 1 ret\n"
    "code 0x1020 2 mov ecx, edx\n";  // outside the function

class HighlightTest : public ::testing::TestWithParam<std::string> {
 protected:
  HighlightTest() : run_(GetParam()) { run_.listing(db); }

  // Builds the expected report of one mnemonic. A line break follows an address when the number of
  // addresses from it to the end is a multiple of 8, so ten addresses break after the third and
  // leave seven on the last line. Addresses are written by the run's own helper, as their form
  // depends on the plug-in.
  std::string hits(const std::string& mnemonic, const std::vector<std::uint64_t>& addresses) {
    std::string text = "+ " + mnemonic + "[" + std::to_string(addresses.size()) + "] = { ";
    for (std::size_t j = 0; j < addresses.size(); ++j) {
      text += run_.addr(addresses[j]) + (j + 1 < addresses.size() ? ", " : " ");
      if ((addresses.size() - j) % 8 == 0) text += "\n";
    }
    return text + "};\n\n";
  }

  // Returns the saved listing from its first colour line on, or an empty string when nothing is
  // coloured. The printed report is dropped, so these checks say nothing about it.
  std::string saved_colours(const std::vector<std::string>& options, const std::vector<std::string>& codes) {
    const std::string saved = run_.dir().file("saved.lst");
    std::vector<std::string> all = options;
    all.push_back("--save");
    all.push_back(saved);
    run_.output(all, codes);
    const std::string text = read_file(saved);
    const std::size_t first = text.find("colour ");
    return first == std::string::npos ? "" : text.substr(first);
  }

  PluginRun run_;
};

TEST_P(HighlightTest, ReportsHitsInEveryScope) {
  run_.rules(rules_with(" INST = [mov:$:00FF00:$:2];\n"));
  const std::string count = "+ Number of HLP patterns: 1\n\n";
  EXPECT_EQ(run_.output({"--cursor", "0x1004"}, {"1"}), count + hits("mov", {0x1001, 0x100a}));
  EXPECT_EQ(run_.output({}, {"3"}), count + hits("mov", {0x1001, 0x100a, 0x1020}));
  // The end of a selection is not part of it: the mov at 0x100a is a hit for the function but not
  // here.
  EXPECT_EQ(run_.output({"--select", "0x1001-0x100a"}, {"2"}),
            count + "+ [Selected Area] - StartAddress: " + run_.addr(0x1001) +
                ", EndAddress: " + run_.addr(0x100a) + "\n\n" + hits("mov", {0x1001}));
}

TEST_P(HighlightTest, StartInsideAnItemVisitsNothing) {
  run_.rules(rules_with(" INST = [xor:$:00FF00:$:2];\n"));
  // 0x1005 is the second byte of the xor at 0x1004. The xors at 0x1006 and 0x1008 lie wholly
  // inside the selection and are still not reported, and a mnemonic without hits prints no block
  // at all.
  EXPECT_EQ(run_.output({"--select", "0x1005-0x100d"}, {"2"}),
            "+ Number of HLP patterns: 1\n\n+ [Selected Area] - StartAddress: " + run_.addr(0x1005) +
                ", EndAddress: " + run_.addr(0x100d) + "\n\n");
}

TEST_P(HighlightTest, SelectionToTheTopOfTheAddressSpaceEnds) {
  run_.rules(rules_with(" INST = [ret:$:00FF00:$:2];\n"));
  // The highest address the plug-in's width can hold. There is no address after it to step to, so
  // the walk has to end without wrapping round to the start, with the one ret reported once.
  const std::string top = run_.is64() ? "0xffffffffffffffff" : "0xffffffff";
  EXPECT_EQ(run_.output({"--select", "0x1000-" + top}, {"2"}),
            "+ Number of HLP patterns: 1\n\n+ [Selected Area] - StartAddress: " + run_.addr(0x1000) +
                ", EndAddress: " + run_.addr(run_.is64() ? ~0ull : 0xffffffffull) + "\n\n" +
                hits("ret", {0x100e}));
}

TEST_P(HighlightTest, ColourThenUncolour) {
  run_.rules(rules_with(" INST = [xor:$:0000FF:$:1];\n"));
  EXPECT_EQ(saved_colours({}, {"3"}), "colour 0x1004 0xff\ncolour 0x1006 0xff\ncolour 0x1008 0xff\n");
  // Colours and uncolours each hit within one run, so nothing remains. The digits are in lower
  // case here, which must give the same colour.
  run_.rules(rules_with(" INST = [xor:$:0000ff:$:1:0];\n"));
  EXPECT_EQ(saved_colours({}, {"3"}), "");
}

TEST_P(HighlightTest, UncolourLeavesOtherColoursAlone) {
  // 0x1006 has another colour than the rule's, and 0x1001 has the rule's colour but is a mov. Both
  // must stay; the colour of 0x1004 matches in both respects and goes. The saved lines come in
  // address order, not in the order given here.
  run_.listing(db + "colour 0x1004 0x0000ff\ncolour 0x1006 0x0000fe\ncolour 0x1001 0x0000ff\n");
  run_.rules(rules_with(" INST = [xor:$:0000FF:$:0];\n"));
  EXPECT_EQ(saved_colours({}, {"3"}), "colour 0x1001 0xff\ncolour 0x1006 0xfe\n");
}

TEST_P(HighlightTest, RepeatedActionsAndRulesWithOneMnemonic) {
  run_.rules(rules_with(" INST = [push:$:00FF00:$:2:2];\n INST = [push:$:0000FF:$:1:2];\n"));
  const std::string push = hits("push", {0x1000, 0x100d});
  // Two reports from the first rule, whose action is given twice, and one from the second.
  EXPECT_EQ(run_.output({"--cursor", "0x1000"}, {"1"}),
            "+ Number of HLP patterns: 2\n\n" + push + push + push);
  EXPECT_EQ(saved_colours({"--cursor", "0x1000"}, {"1"}), "colour 0x1000 0xff\ncolour 0x100d 0xff\n");
}

// Several rules of one mnemonic act on each hit in list order and action
// order: colour, uncolour that colour, colour where the operands differ,
// and a rule that undoes and redoes its own colour.
TEST_P(HighlightTest, RulesOfOneMnemonicActInListOrder) {
  run_.listing(db + "colour 0x1004 0x0000fe\n");
  run_.rules(
      rules_with(" INST = [xor:$:0000FF:$:1];\n INST = [push:$:00FF00:$:1];\n INST = [xor:$:0000FF:$:0];\n"
                 " INST = [xor:$:00FF00:$:3];\n INST = [xor:$:00FF00:$:0:1:0:3];\n"));
  // At 0x1004 the first rule paints over 0xfe and the third clears its 0xff, so the old colour
  // does not come back. The fourth colours 0x1006 alone, and the last clears, colours, clears and
  // colours it again.
  EXPECT_EQ(saved_colours({}, {"3"}), "colour 0x1000 0xff00\ncolour 0x1006 0xff00\ncolour 0x100d 0xff00\n");
}

TEST_P(HighlightTest, DataItemsAreNeverHits) {
  run_.rules(rules_with(" INST = [mov:$:00FF00:$:1];\n"));
  // The item at 0x1003 reads "mov" but is data, so it stays uncoloured between the two real
  // instructions.
  EXPECT_EQ(saved_colours({"--cursor", "0x1000"}, {"1"}), "colour 0x1001 0xff00\ncolour 0x100a 0xff00\n");
}

TEST_P(HighlightTest, DifferentOperands) {
  run_.rules(
      rules_with(" INST = [xor:$:00FF00:$:4:3];\n INST = [push:$:00FF00:$:4];\n INST = [mov:$:00FF00:$:4];\n"
                 " INST = [cmp:$:00FF00:$:4:2];\n"));
  const std::string header = "+ [Different Operands]\n";
  // Each rule with action 4 prints its header even without hits, as push with its single operand
  // and the absent cmp do. The xor at 0x1008 is left out because its operands differ in letter
  // case alone.
  EXPECT_EQ(run_.output({"--cursor", "0x1000"}, {"1"}), "+ Number of HLP patterns: 4\n\n" + header +
                                                            hits("xor", {0x1006}) + header + header +
                                                            hits("mov", {0x1001, 0x100a}) + header);
  // Only the instruction whose operands really differ is coloured.
  run_.rules(rules_with(" INST = [xor:$:00FF00:$:3];\n"));
  EXPECT_EQ(saved_colours({"--cursor", "0x1000"}, {"1"}), "colour 0x1006 0xff00\n");
}

TEST_P(HighlightTest, NoFunctionStillRunsThePostPass) {
  run_.rules(rules_with(" INST = [mov:$:00FF00:$:4:2];\n"));
  // The cursor is outside the one function, so no instruction is visited and action 2 prints
  // nothing, but the header of action 4 still follows the message.
  EXPECT_EQ(run_.output({"--cursor", "0x1030"}, {"1"}),
            "+ Number of HLP patterns: 1\n\n+ Function selection is wrong.\n+ [Different Operands]\n");
}

TEST_P(HighlightTest, ReportLineBreaksCountFromTheEnd) {
  // Counts on both sides of the multiples of 8: 1 and 7 give no break, 8 breaks after the first
  // address, 10 after the third, and 16 after the first and the ninth.
  for (int n : {1, 7, 8, 10, 16}) {
    std::string listing = "inf 0x2000 0x3000\n";
    std::vector<std::uint64_t> addresses;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t at = 0x2000 + 0x10 * static_cast<std::uint64_t>(i);
      char line[64];
      // The # flag writes the 0x prefix that the addresses in the other listings carry.
      std::snprintf(line, sizeof line, "code %#llx 1 nop\n", static_cast<unsigned long long>(at));
      listing += line;
      addresses.push_back(at);
    }
    run_.listing(listing);
    run_.rules(rules_with(" INST = [nop:$:00FF00:$:2];\n"));
    EXPECT_EQ(run_.output({}, {"3"}), "+ Number of HLP patterns: 1\n\n" + hits("nop", addresses))
        << n << " hits";
  }
}

// Runs each test above once for every plug-in name, which reaches the fixture as its parameter.
INSTANTIATE_TEST_SUITE_P(AllPlugins, HighlightTest, ::testing::ValuesIn(plugin_names()), plugin_test_name);

}  // namespace
}  // namespace glimra_test
