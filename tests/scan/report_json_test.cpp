// A run's reports given their rules: the highlight report's blocks matched
// to the rules' list actions (which print nothing for an empty list), the
// colour changes of rules without a list, and the sequence patterns as the
// plug-in's scanners read them.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/listing/listing_reader.h"
#include "host/scan/function_table.h"
#include "host/scan/report_json.h"
#include "host/scan/result_json.h"
#include "host/scan/rule_facts.h"
#include "rules/highlight_rules.h"
#include "tests/support/temp_dir.h"
#include "tests/support/two_function_listing.h"

namespace {

using namespace glimra_host;
using namespace glimra_host::scan;

// Builds a small database from a listing, hands it hand-written plug-in output and rule text, and
// checks the JSON or token lists that come out. For reports, the output text first goes through
// parse_run_output; write_highlight or write_sequences then joins the parsed blocks to their rules
// and uses a FunctionTable to group addresses by function. The remaining checks cover
// read_rule_facts, which loads patterns from a rule folder, and selection_tokens, which turns a
// selected address range into mnemonics.
constexpr const char* listing = glimra_test::two_function_listing;

// EXPECT is used since gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. A failed load is therefore recorded, and the test goes on.
Database database() {
  Database db;
  std::string error;
  EXPECT_TRUE(load_listing_text(listing, "t.lst", db, error)) << error;
  return db;
}

struct HighlightCase {
  const char* what;
  const char* rules;   // INST lines
  const char* output;  // what the run printed after the pattern count
  const char* expected;
  // Stays empty except in the case whose rules print no list, where the changes are the sole
  // evidence of what a rule did.
  std::vector<ColourChange> colour_changes = {};
};

// The [Different Operands] header is printed even when its own list is empty, so it does not
// settle whose list comes next. For xor with actions 4 and 2, one block is taken as the full list
// and different_count is 0, while two blocks fill both lists in order.
TEST(HighlightResults, BlocksGoToTheRulesThatPrintedThem) {
  // In the last case mov counts the changes at 0x1001 and 0x2005. The push rule has action 0, so
  // the change to no_colour at 0x1000 counts for it, whatever its own colour. The instruction at
  // 0x1004 is an xor, which has no rule here, so its change counts for none.
  const HighlightCase cases[] = {
      {"an empty different-operands list before the same rule's full list", " INST = [xor:$:FFCC99:$:4:2];\n",
       "+ [Different Operands]\n+ xor[1] = { 0x1004 };\n\n",
       R"([{"mnemonic":"xor","colour":"0xffcc99","actions":[4,2],"count":1,"hits":[[0,["0x1004"]]],
            "different_count":0,"different_hits":[]}])"},
      {"both lists printed", " INST = [xor:$:FFCC99:$:4:2];\n",
       "+ [Different Operands]\n+ xor[1] = { 0x1004 };\n\n+ xor[1] = { 0x1004 };\n\n",
       R"([{"mnemonic":"xor","colour":"0xffcc99","actions":[4,2],"count":1,"hits":[[0,["0x1004"]]],
            "different_count":1,"different_hits":[[0,["0x1004"]]]}])"},
      {"an empty different-operands list before another rule's list",
       " INST = [mov:$:00FF00:$:4];\n INST = [call:$:99CCFF:$:2];\n",
       "+ [Different Operands]\n+ call[2] = { 0x1006, 0x2000 };\n\n",
       R"([{"mnemonic":"mov","colour":"0x00ff00","actions":[4],"different_count":0,"different_hits":[]},
           {"mnemonic":"call","colour":"0x99ccff","actions":[2],"count":2,
            "hits":[[0,["0x1006"]],[null,["0x2000"]]]}])"},
      {"a rule without hits prints nothing", " INST = [nop:$:000000:$:2];\n INST = [push:$:0000FF:$:2];\n",
       "+ push[1] = { 0x1000 };\n\n",
       R"([{"mnemonic":"nop","colour":"0x000000","actions":[2],"count":0,"hits":[]},
           {"mnemonic":"push","colour":"0x0000ff","actions":[2],"count":1,"hits":[[0,["0x1000"]]]}])"},
      {"a list no rule accounts for is kept", " INST = [call:$:99CCFF:$:2];\n", "+ push[1] = { 0x1000 };\n\n",
       R"([{"mnemonic":"call","colour":"0x99ccff","actions":[2],"count":0,"hits":[]},
           {"mnemonic":"push","colour":null,"actions":null,"count":1,"hits":[[0,["0x1000"]]]}])"},
      {"rules without a list count their colour changes",
       " INST = [mov:$:00FF00:$:1];\n INST = [push:$:123456:$:0];\n INST = [call:$:00FF00:$:1];\n",
       "",
       R"([{"mnemonic":"mov","colour":"0x00ff00","actions":[1],"colour_changes":2},
           {"mnemonic":"push","colour":"0x123456","actions":[0],"colour_changes":1},
           {"mnemonic":"call","colour":"0x00ff00","actions":[1],"colour_changes":0}])",
       {{0x1000, no_colour}, {0x1001, 0x00ff00}, {0x1004, 0x00ff00}, {0x2005, 0x00ff00}}},
  };
  const Database db = database();
  for (const HighlightCase& c : cases) {
    SCOPED_TRACE(c.what);
    glimra::PatternList rules;
    glimra::parse_highlight_lines(c.rules, glimra::RuleLevel::Current, rules);
    RunRecord run;
    run.code = 3;
    // The pattern count line comes first, as in a real run, so the parser must set it aside as a
    // message before it reaches the blocks.
    run.output = std::string("+ Number of HLP patterns: 1\n\n") + c.output;
    run.colour_changes = c.colour_changes;
    FunctionTable functions(db);
    std::string text;
    JsonWriter out(text);
    write_highlight(out, rules, parse_run_output(run.output), run, db, functions);
    // Both sides are parsed, so the line breaks and indentation in the expected text make no
    // difference.
    EXPECT_EQ(Json::parse(text), Json::parse(c.expected));
  }
}

TEST(SequenceResults, TokensAsThePlugInReadsTheRules) {
  glimra_test::TempDir dir;
  dir.write("Glimra.kvt",
            "<BEGIN PROCESS INSTRUCTIONS>\n"
            " INSTS = [:$:call:$:SKIP(0):$:call];\n"
            " INSTS = [:$:SKIP(99):$:mov];\n"
            " INSTS = [:$:push:$:SKIP(1):$:SKIP(2):$:xor];\n"
            "<END PROCESS INSTRUCTIONS>\n");
  const Database db = database();
  // The current level drops SKIP(0), joins neighbouring gaps and rejects a
  // gap beyond the database's six instructions; the legacy level reads
  // every line as written.
  const RuleFacts current = read_rule_facts(dir.path(), glimra::RuleLevel::Current, db);
  // The second of the three lines is rejected, so index 1 now means the file's third line. At the
  // legacy level below, index 1 is still the second.
  ASSERT_EQ(current.sequences.size(), 2u);
  EXPECT_EQ(current.sequences.tokens(0).to_strings(), (std::vector<std::string>{"call", "call"}));
  EXPECT_EQ(current.sequences.tokens(1).to_strings(), (std::vector<std::string>{"push", "SKIP(3)", "xor"}));
  const RuleFacts legacy = read_rule_facts(dir.path(), glimra::RuleLevel::Legacy, db);
  ASSERT_EQ(legacy.sequences.size(), 3u);
  EXPECT_EQ(legacy.sequences.tokens(1).to_strings(), (std::vector<std::string>{"SKIP(99)", "mov"}));

  // A report's index names its pattern; one the host has no pattern for
  // keeps its addresses.
  const RunReport report = parse_run_output("+ 1[1] = { 0x1000 };\n\n+ 2[0] = { };\n\n");
  FunctionTable functions(db);
  // The pattern at 0 is a filler: the report's "1[1]" must pick the entry at index 1, and "2[0]"
  // lies past the end of the list, which gives null tokens.
  const std::vector<std::vector<std::string>> patterns = {{"a"}, {"push", "SKIP(3)", "xor"}};
  std::string text;
  JsonWriter out(text);
  write_sequences(out, patterns, report, functions);
  // The raw string needs its own delimiter j, because the text SKIP(3)" holds the two characters
  // that would end a plain one.
  EXPECT_EQ(Json::parse(text), Json::parse(R"j([
    {"index":1,"tokens":["push","SKIP(3)","xor"],"count":1,"matches":[[0,["0x1000"]]]},
    {"index":2,"tokens":null,"count":0,"matches":[]}])j"));

  // No rule file: no rules, as the plug-in finds none.
  EXPECT_EQ(read_rule_facts(dir.file("missing"), glimra::RuleLevel::Current, db).highlight.size(), 0u);
}

// The end of a selection is excluded: 0x1000 to 0x1006 leaves out the call at 0x1006, and 0x1001
// to 0x2005 leaves out the mov at 0x2005. The second range also shows that the walk crosses from
// the first group of instructions to the one at 0x2000.
TEST(SequenceResults, SelectionTokensFollowThePlugInsWalk) {
  const Database db = database();
  struct Case {
    SelectedRange selection;
    glimra::RuleLevel level;
    std::vector<std::string> tokens;
  } cases[] = {
      {{0x1000, 0x1006}, glimra::RuleLevel::Current, {"push", "mov", "xor"}},
      {{0x1001, 0x2005}, glimra::RuleLevel::Current, {"mov", "xor", "call", "call"}},
      // A selection that does not start at an item's start walks nothing.
      {{0x1002, 0x2005}, glimra::RuleLevel::Current, {}},
      {{0x2000, 0x3000}, glimra::RuleLevel::Legacy, {"call", "mov"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(selection_tokens(db, c.selection, c.level), c.tokens) << std::hex << c.selection.start;
}

}  // namespace
