// The plug-in shell end to end, at all four plug-in libraries: the banner,
// run codes that name no command, the rule-file messages, the scopes and
// the manual colouring.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/temp_dir.h"

namespace glimra_test {
namespace {

// Each answer ends in an empty line, while the two rule-file messages below end in a single line
// feed, so they can be joined in front of it as they are.
const std::string not_valid = "+ Glimra - Not a valid menu item option.\n\n";
const std::string not_opened = "+ Configuration file \"Glimra.kvt\" could not be opened.\n";
const std::string not_conformant = "+ Configuration file format is not conformant.\n";
// Both markers with nothing between them: the file conforms and holds 0 patterns. Tests append
// rule lines after the end marker, and those lines are still counted.
const std::string good_rules = "<BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n";

// Two functions, data between them, and an unexplored byte at the start.
const std::string small_db =
    "inf 0x1000 0x1100\n"
    "entry 0x1001\n"
    "func 0x1001 0x1010 first\n"
    "func 0x1020 0x1030 second\n"
    "code 0x1001 1 push ebp\n"
    "code 0x1002 2 mov ebp, esp\n"
    "code 0x1004 2 xor eax, eax\n"
    "code 0x1006 1 ret\n"
    "data 0x1010 4 dd\n"
    "data 0x1014 4 dd\n"
    "code 0x1020 1 push ebx\n"
    "code 0x1021 1 pop ebx\n"
    "code 0x1022 1 ret\n";

// Writes small_db before each test but no rule file, so a test calls rules() or no_rules() itself
// before its first run. A test that needs colours calls listing() again, which replaces the
// listing written here.
class ShellTest : public ::testing::TestWithParam<std::string> {
 protected:
  ShellTest() : run_(GetParam()) { run_.listing(small_db); }
  PluginRun run_;
};

// output() takes the banner from a run of its own and cuts it off the front of the next run, so
// the other tests depend on the banner not changing between runs.
TEST_P(ShellTest, BannerStartsWithAnEmptyLineAndIsTheSameEachTime) {
  run_.rules(good_rules);
  const std::string banner = run_.banner();
  ASSERT_FALSE(banner.empty());
  EXPECT_EQ(banner[0], '\n');
  EXPECT_EQ(run_.banner(), banner);
}

TEST_P(ShellTest, CodesThatNameNoCommand) {
  run_.rules(good_rules);
  // A code without a command is answered with a message, not an error: output() also checks that
  // the run ends with status 0 and leaves standard error empty.
  EXPECT_EQ(run_.output({}, {"12"}), not_valid);
  EXPECT_EQ(run_.output({}, {"255"}), not_valid);
  // -1 is all ones at the IDA 7 level and a negative number at the IDA 6
  // level; either way it names no command. So does 4294967295.
  EXPECT_EQ(run_.output({}, {"-1"}), not_valid);
  EXPECT_EQ(run_.output({}, {"4294967295"}), not_valid);
}

TEST_P(ShellTest, RuleFileMessagesComeFirst) {
  run_.no_rules();
  // A file that cannot be opened is also reported as not conformant, so two messages come before
  // the command's own answer.
  EXPECT_EQ(run_.output({}, {"12"}), not_opened + not_conformant + not_valid);
  // The failed read does not stop the command; it goes on with 0 patterns.
  EXPECT_EQ(run_.output({}, {"1"}), not_opened + not_conformant + "+ Number of HLP patterns: 0\n\n");
  // Codes 0 and 8 never read the rule file.
  EXPECT_EQ(run_.output({}, {"0", "0", "8"}), "");
}

struct MarkerCase {
  const char* name;
  const char* text;
  bool conforms;
};

// A marker counts only at the start of the file or right after a line feed, and the begin marker
// must come before an end marker. Text after a marker on the same line does not matter.
TEST_P(ShellTest, SectionMarkers) {
  const MarkerCase cases[] = {
      {"plain", "<BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n", true},
      {"comment after marker", "<BEGIN PROCESS INSTRUCTIONS> rules\n<END PROCESS INSTRUCTIONS>x\n", true},
      {"later lines", "note\n\n<BEGIN PROCESS INSTRUCTIONS>\nINST\n<END PROCESS INSTRUCTIONS>", true},
      {"crlf", "x\r\n<BEGIN PROCESS INSTRUCTIONS>\r\n<END PROCESS INSTRUCTIONS>\r\n", true},
      {"second begin after end",
       "<BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n<BEGIN PROCESS INSTRUCTIONS>\n", true},
      {"empty file", "", false},
      {"no markers", " INST = [call:$:00FF00:$:1];\n", false},
      {"begin only", "<BEGIN PROCESS INSTRUCTIONS>\n", false},
      {"end only", "<END PROCESS INSTRUCTIONS>\n", false},
      {"reversed", "<END PROCESS INSTRUCTIONS>\n\n\n\n<BEGIN PROCESS INSTRUCTIONS>\n", false},
      {"indented by a blank", " <BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n", false},
      {"indented by a tab", "<BEGIN PROCESS INSTRUCTIONS>\n\t<END PROCESS INSTRUCTIONS>\n", false},
      {"lower case", "<begin process instructions>\n<end process instructions>\n", false},
      {"byte order mark", "\xEF\xBB\xBF<BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n", false},
      {"lone carriage return is no line start",
       "x\r<BEGIN PROCESS INSTRUCTIONS>\n<END PROCESS INSTRUCTIONS>\n", false},
  };
  for (const MarkerCase& c : cases) {
    run_.rules(c.text);
    // Code 12 adds nothing but its own message, so conformance alone changes the output. The empty
    // literal becomes a std::string because the other branch is one.
    EXPECT_EQ(run_.output({}, {"12"}), (c.conforms ? "" : not_conformant) + not_valid) << c.name;
  }
}

// Each output() starts new host processes on the same plug-in directory, so the counts 0 and 1
// follow what the rule file held at that run.
TEST_P(ShellTest, EditedRuleFileIsReadByTheNextCommand) {
  run_.rules("none\n");
  EXPECT_EQ(run_.output({}, {"1"}), not_conformant + "+ Number of HLP patterns: 0\n\n");
  run_.rules(good_rules + " INST = [xor:$:00FF00:$:1];\n");
  EXPECT_EQ(run_.output({}, {"1"}), "+ Number of HLP patterns: 1\n\n");
}

TEST_P(ShellTest, ScopeMessages) {
  run_.rules(good_rules);
  const std::string fn_wrong = "+ Function selection is wrong.\n";
  const std::string nothing = "+ Nothing has been selected.\n\n";
  // The cursor in the data between the functions.
  EXPECT_EQ(run_.output({"--cursor", "0x1010"}, {"1"}), "+ Number of HLP patterns: 0\n\n" + fn_wrong);
  // Codes 1 and 4 print their pattern count before the function is looked up, so the count appears
  // even when the scope is wrong. Code 9 prints no count.
  EXPECT_EQ(run_.output({"--cursor", "0x1010"}, {"4"}), "+ Number of FSP patterns: 0\n\n" + fn_wrong);
  EXPECT_EQ(run_.output({"--cursor", "0x1010"}, {"9"}), fn_wrong);
  EXPECT_EQ(run_.output({}, {"2"}), "+ Number of HLP patterns: 0\n\n" + nothing);
  EXPECT_EQ(run_.output({}, {"10"}), nothing);
  // The selection begins in the first function and ends in the second, across the data between
  // them. Both bounds are expected just as given to --select, in the plug-in's own address format.
  const std::string area = "+ [Selected Area] - StartAddress: " + run_.addr(0x1002) +
                           ", EndAddress: " + run_.addr(0x1021) + "\n\n";
  EXPECT_EQ(run_.output({"--select", "0x1002-0x1021"}, {"2"}), "+ Number of HLP patterns: 0\n\n" + area);
}

// A missing selection does not stop code 5: after the message it still prints an empty list for
// each of the three rules, numbered from 0.
TEST_P(ShellTest, SequenceReportRunsWithoutSelection) {
  run_.rules(good_rules + " INSTS = [:$:push:$:mov];\n INSTS = [:$:a:$:b];\n INSTS = [:$:c:$:d];\n");
  EXPECT_EQ(run_.output({}, {"5"}),
            "+ Number of FSP patterns: 3\n\n+ Nothing has been selected.\n\n"
            "+ 0[0] = { };\n\n+ 1[0] = { };\n\n+ 2[0] = { };\n\n");
}

TEST_P(ShellTest, ToggleTwiceAndOverAnotherColour) {
  run_.rules(good_rules);
  // --save writes the resulting listing here and not over db.lst, so each run below starts from
  // the listing the test wrote.
  const std::string saved = run_.dir().file("saved.lst");
  // Inside an item: the item that holds the cursor is coloured.
  EXPECT_EQ(run_.output({"--cursor", "0x1003", "--save", saved}, {"0"}), "");
  // 0x1003 is the second byte of the two-byte mov at 0x1002, so the colour must be stored at
  // 0x1002.
  EXPECT_NE(read_file(saved).find("colour 0x1002 0xfffae6\n"), std::string::npos) << read_file(saved);
  EXPECT_EQ(run_.output({"--cursor", "0x1002", "--save", saved}, {"0", "0"}), "");
  EXPECT_EQ(read_file(saved).find("colour "), std::string::npos) << read_file(saved);
  // A colour set by someone else is removed, not replaced.
  run_.listing(small_db + "colour 0x1002 0x0000ff\n");
  EXPECT_EQ(run_.output({"--cursor", "0x1002", "--save", saved}, {"0"}), "");
  EXPECT_EQ(read_file(saved).find("colour "), std::string::npos) << read_file(saved);
}

TEST_P(ShellTest, ClearAllCountsCodeAndDataItems) {
  run_.rules(good_rules);
  // Seven items are coloured: four in the first function, one in the second and two of data. The
  // items at 0x1021 and 0x1022 have no colour and must not add to the count.
  run_.listing(small_db +
               "colour 0x1001 0x1\ncolour 0x1002 0x2\ncolour 0x1004 0x3\ncolour 0x1006 0x4\n"
               "colour 0x1020 0x5\ncolour 0x1010 0x6\ncolour 0x1014 0x7\n");
  const std::string saved = run_.dir().file("saved.lst");
  // The database begins with an unexplored byte: the walk still starts at
  // the first item.
  EXPECT_EQ(run_.output({"--save", saved}, {"8"}), "+ Number of instructions De-Highlighted is 7.\n\n");
  EXPECT_EQ(read_file(saved).find("colour "), std::string::npos);
  // db.lst still holds the seven colours, so the first 8 counts them again; the second finds none
  // left and prints nothing.
  EXPECT_EQ(run_.output({}, {"8", "8"}), "+ Number of instructions De-Highlighted is 7.\n\n");
  // With no colour in the listing, code 8 stays silent and does not report a count of 0.
  run_.listing(small_db);
  EXPECT_EQ(run_.output({}, {"8"}), "");
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, ShellTest, ::testing::ValuesIn(plugin_names()), plugin_test_name);

}  // namespace
}  // namespace glimra_test
