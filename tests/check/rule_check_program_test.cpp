// glimra-host --check-rules as a program: its options, exit status and the
// database it may judge the rules against.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/check/check_options.h"
#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::run_host;
using glimra_test::TempDir;

// Runs the host program on rule files and instruction listings written to a temporary directory,
// and checks its exit status and both output streams. The rules and the listing below are shared
// by the tests: the rules give no finding by default, and the listing supplies the instruction
// total that gaps are measured against. The last test skips the program and calls the option table
// and parser directly.
const std::string clean_rules =
    "<BEGIN PROCESS INSTRUCTIONS>\n INST = [call:$:00FF00:$:1];\n"
    " INSTS = [:$:push:$:SKIP(2):$:call];\n<END PROCESS INSTRUCTIONS>\n";

// Three instructions, each at the address before it plus that one's size: 0x1000 + 1 is 0x1001,
// and 0x1001 + 5 is 0x1006. A gap of 2 fits this total of 3, a gap of 4 does not.
const char* const listing = "bits 32\ncode 0x1000 1 push\ncode 0x1001 5 call\ncode 0x1006 2 mov\n";

// The clean rules end with status 0 by default but 1 at level 6, where their SKIP(2) is no gap
// token. The JSON row puts --format before --check-rules, so the mode need not come first.
TEST(RuleCheckProgram, ExitStatusSaysWhetherThereAreFindings) {
  TempDir dir;
  const std::string clean = dir.write("clean.kvt", clean_rules);
  const std::string typo = dir.write("typo.kvt",
                                     "<BEGIN PROCESS INSTRUCTIONS>\n"
                                     " INST = [call:$:00FF0:$:1];\n"
                                     "<END PROCESS INSTRUCTIONS>\n");
  const std::string db = dir.write("db.lst", listing);
  const std::string bad_db = dir.write("bad.lst", "nonsense here\n");
  const struct {
    std::vector<std::string> args;
    // 0 for no findings, 1 for findings, and 2 when the check could not be done, as with a bad
    // option or an unreadable file.
    int status;
    const char* out;  // part of standard output
    const char* err;  // part of standard error
  } cases[] = {
      {{"--check-rules", clean}, 0, "1 highlight rule and 1 sequence pattern read", ""},
      {{"--check-rules", clean, "--level", "6", "--list"}, 1, ":3: FSP (0): sequence pattern 0", ""},
      {{"--check-rules", typo}, 1, "typo.kvt:2:17: error:", ""},
      {{"--format", "json", "--check-rules", typo}, 1, "\"kind\":\"inst-colour\"", ""},
      {{"--check-rules", clean, "--database", db}, 0, "checked against the 3 instructions", ""},
      {{"--check-rules", dir.file("missing.kvt")}, 2, "", "glimra-host: "},
      {{"--check-rules", dir.path()}, 2, "", "not a regular file"},
      {{"--check-rules", clean, "--level", "5"}, 2, "", "--level: \"5\" is not one of 6, 7"},
      {{"--check-rules", typo, "--format", "sarif"}, 1, "\"ruleId\":\"E016\"", ""},
      {{"--check-rules", clean, "--format", "xml"},
       2,
       "",
       "--format: \"xml\" is not one of text, json, sarif"},
      {{"--check-rules", clean, "--format", "sarif", "--list"},
       2,
       "",
       "--list cannot be given with --format sarif"},
      {{"--check-rules", clean, "--database", bad_db}, 2, "", "bad.lst"},
      {{"--check-rules"}, 2, "", "needs a value"},
      {{"--check-rules", clean, "--plugin", "x"}, 2, "", "--plugin is not an option of --check-rules"},
      {{"--check-rules", clean, "--lvel", "6"}, 2, "", "unknown option --lvel; did you mean --level?"},
      {{"--check-rules", clean, "other.kvt"}, 2, "", "unexpected argument \"other.kvt\""},
      {{"--check-rules", clean, "--", "3"}, 2, "", "--check-rules takes no run codes"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const auto run = run_host(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // find returns 0 for an empty string, so a row with "" in this place passes whatever the
    // stream holds.
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // That is why a finished check, with status 0 or 1, is tested separately for an empty error
    // stream: findings belong on standard output.
    if (c.status != 2) {
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(RuleCheckProgram, GapsAreJudgedAgainstTheDatabaseAsThePluginWould) {
  TempDir dir;
  const std::string rules = dir.write("r.kvt",
                                      "<BEGIN PROCESS INSTRUCTIONS>\n"
                                      " INSTS = [:$:push:$:SKIP(4):$:call];\n"
                                      "<END PROCESS INSTRUCTIONS>\n");
  const std::string db = dir.write("db.lst", listing);
  const auto run = run_host({"--check-rules", rules, "--database", db});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("r.kvt:2:21: error: FSP (0) skipped: the plug-in prints \"Number of "
                         "instructions to be skipped in FSP (0) is greater than the total number "
                         "of instructions in the program.\""),
            std::string::npos)
      << run.out;
}

TEST(RuleCheckProgram, OptionsAreListedOnceEach) {
  const auto& table = glimra_check::check_option_table();
  // Asserted first because front() on an empty table is undefined.
  ASSERT_FALSE(table.empty());
  EXPECT_STREQ(table.front().name, "--check-rules");
  for (const auto& option : table) EXPECT_NE(option.help, nullptr);
  glimra_check::CheckOptions options;
  std::string error;
  // The repeated --list must make the parser fail and say so in `error`.
  EXPECT_FALSE(glimra_check::parse_check_options({"--check-rules", "a", "--list", "--list"}, options, error));
  EXPECT_NE(error.find("twice"), std::string::npos);
  // What follows "--" is not read as an option, so --check-rules there must not switch the program
  // to checking.
  EXPECT_FALSE(glimra_check::wants_rule_check({"db.lst", "--", "--check-rules"}));
}

}  // namespace
