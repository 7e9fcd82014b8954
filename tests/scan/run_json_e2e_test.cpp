// --json: a one-database run writes its results as the scan's result line
// for the same file, by the same code, while its standard output stays the
// plug-in's bytes; a results file that cannot be written is one line and
// status 2.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/two_function_listing.h"

namespace {

using glimra_test::HostResult;
using glimra_test::read_file;
using glimra_test::run_host;
using glimra_test::TempDir;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Runs glimra-host as a child process and compares its --json results file with what --scan prints
// for the same database. Every test starts from a temporary folder holding the rules below, the
// listing and a copy of /bin/true; the results file goes into that folder too, and is read back
// either as raw bytes or as parsed JSON. The last test turns to refused options and failed writes,
// checking status, standard error, standard output and what is left on disk.
constexpr const char* rule_file =
    "<BEGIN PROCESS INSTRUCTIONS>\n"
    " INST = [call:$:99CCFF:$:1:2];\n"
    " INST = [xor:$:FFCC99:$:3:4];\n"
    " INST = [mov:$:00FF00:$:1];\n"
    " INSTS = [:$:push:$:SKIP(0):$:mov];\n"
    " INSTS = [:$:push:$:SKIP(1):$:SKIP(1):$:call];\n"
    "<END PROCESS INSTRUCTIONS>\n";

constexpr const char* listing = glimra_test::two_function_listing;

// Each test gets a fixture object of its own, so r.json does not exist until that test's first run
// writes it.
class RunJson : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.file("plugins"));
    dir.write("plugins/Glimra.kvt", rule_file);
    dir.write("a.lst", listing);
    fs::copy_file("/bin/true", dir.file("true"));
  }
  TempDir dir;
};

TEST_F(RunJson, IsTheScansLineForTheSameFile) {
  // The second set adds optional fields to the result, so the byte comparison covers both the lean
  // and the full line.
  const std::vector<std::vector<std::string>> option_sets = {{}, {"--with-output", "--with-colours"}};
  for (const char* name : {"a.lst", "true"}) {
    for (const auto& options : option_sets) {
      SCOPED_TRACE(std::string(name) + (options.empty() ? "" : " with output and colours"));
      const std::string path = dir.file(name);
      // All four passes write the same r.json, so it has to be compared before the next pass
      // replaces it.
      std::vector<std::string> run_args = {path, "--plugins-dir", dir.file("plugins"), "--json",
                                           dir.file("r.json")};
      run_args.insert(run_args.end(), options.begin(), options.end());
      // Options must be in place before this, because what follows "--" is read as run codes.
      run_args.insert(run_args.end(), {"--", "3", "6", "11", "0"});
      const HostResult with_json = run_host(run_args);
      ASSERT_EQ(with_json.status, 0) << with_json.err;
      EXPECT_EQ(with_json.err, "");
      // Standard output is the plug-in's bytes, as without --json.
      const HostResult plain =
          run_host({path, "--plugins-dir", dir.file("plugins"), "--", "3", "6", "11", "0"});
      // The plain run leaves out --with-output and --with-colours, which are refused without
      // --json; equality therefore also shows that they change only the results file.
      EXPECT_EQ(with_json.out, plain.out);

      std::vector<std::string> scan_args = {"--scan", path, "--plugins-dir", dir.file("plugins")};
      scan_args.insert(scan_args.end(), options.begin(), options.end());
      scan_args.insert(scan_args.end(), {"--", "3", "6", "11", "0"});
      const HostResult scan = run_host(scan_args);
      ASSERT_EQ(scan.status, 0) << scan.err;
      // The comparison is of raw bytes, so field order, spacing and the final newline count as
      // well as the values.
      EXPECT_EQ(read_file(dir.file("r.json")), scan.out);
    }
  }
  // The line of the listing, read back: the rules with what they did, the
  // patterns as the plug-in searched them.
  run_host({dir.file("a.lst"), "--plugins-dir", dir.file("plugins"), "--json", dir.file("r.json"), "--", "3",
            "6"});
  const Json line = Json::parse(read_file(dir.file("r.json")));
  // Runs keep the order of the codes, so runs[0] is code 3, and index 2 is the third INST rule:
  // 00FF00 in the rule file comes back as "0x00ff00".
  EXPECT_EQ(line["runs"][0]["highlight"][2], Json::parse(R"({"mnemonic":"mov","colour":"0x00ff00",
                                             "actions":[1],"colour_changes":2})"));
  // SKIP(0) skips nothing and drops out of the tokens, leaving push directly before mov.
  EXPECT_EQ(line["runs"][1]["sequences"][0]["tokens"], Json::parse(R"(["push","mov"])"));
  // Neighbouring skips are added up: SKIP(1) and SKIP(1) become SKIP(2).
  EXPECT_EQ(line["runs"][1]["sequences"][1]["tokens"], Json::parse(R"j(["push","SKIP(2)","call"])j"));
  // A match is the function's index in the function table followed by start addresses, here
  // function 0 at 0x1000.
  EXPECT_EQ(line["runs"][1]["sequences"][1]["matches"], Json::parse(R"([[0,["0x1000"]]])"));
}

TEST_F(RunJson, DatabaseFromAPipeIsReadOnce) {
  // The arguments after the script become $0 to $3, so the shell never parses the paths as script
  // text.
  const HostResult piped = glimra_test::run_program(
      "/bin/sh", {"-c", "\"$0\" /dev/stdin --plugins-dir \"$1\" --json \"$2\" -- 3 < \"$3\"",
                  glimra_test::host_program(), dir.file("plugins"), dir.file("r.json"), dir.file("a.lst")});
  ASSERT_EQ(piped.status, 0) << piped.err;
  const HostResult scan =
      run_host({"--scan", dir.file("a.lst"), "--plugins-dir", dir.file("plugins"), "--", "3"});
  Json from_pipe = Json::parse(read_file(dir.file("r.json")));
  Json scanned = Json::parse(scan.out);
  // The path is recorded as it was given on the command line. It has to differ from the scan's, so
  // it is checked here and then erased from both sides before the rest is compared.
  EXPECT_EQ(from_pipe["path"], "/dev/stdin");
  from_pipe.erase("path");
  scanned.erase("path");
  EXPECT_EQ(from_pipe, scanned);
}

TEST_F(RunJson, PatternFromTheSelectionHasItsTokens) {
  // Run code 7 searches the pattern it prints: the result gives its tokens,
  // also for a selection of one instruction, which prints none.
  const struct {
    const char* selection;
    Json tokens;
  } cases[] = {
      {"0x1000-0x1006", Json::parse(R"(["push","mov","xor"])")},
      {"0x2005-0x2008", Json::parse(R"(["mov"])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection);
    const HostResult run = run_host({dir.file("a.lst"), "--plugins-dir", dir.file("plugins"), "--select",
                                     c.selection, "--json", dir.file("r.json"), "--", "7"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json sequences = Json::parse(read_file(dir.file("r.json")))["runs"][0]["sequences"];
    // Stops the case before sequences[0] is read, since indexing past the end of a const JSON
    // array is undefined.
    ASSERT_EQ(sequences.size(), 1u);
    EXPECT_EQ(sequences[0]["tokens"], c.tokens);
  }
  // The same selection without --json prints the pattern as a rule line, whose push, mov, xor are
  // the tokens expected in the first case.
  EXPECT_NE(run_host({dir.file("a.lst"), "--plugins-dir", dir.file("plugins"), "--select", "0x1000-0x1006",
                      "--", "7"})
                .out.find(" INSTS = [:$:push:$:mov:$:xor];"),
            std::string::npos);
}

TEST_F(RunJson, BadOptionsAndUnwritableFilesAreOneLine) {
  // The parent folder is never created, so opening the results file fails with "No such file or
  // directory".
  const std::string missing = dir.file("missing/r.json");
  const struct {
    std::vector<std::string> args;
    // The expected start of the line after "glimra-host: "; a row may stop early, as the one for a
    // directory does by leaving the system's reason open.
    std::string message;
    bool plugin_ran;  // the failure comes after the run: its bytes are on standard output
  } cases[] = {
      {{"--json", missing}, missing + ": cannot write the results: No such file or directory", false},
      {{"--json", dir.path()}, dir.path() + ": cannot write the results: ", false},
      {{"--json", dir.file("a.lst")},
       dir.file("a.lst") + ": cannot write the results: it is the database",
       false},
      {{"--json", "/dev/full"}, "/dev/full: cannot write the results: No space left on device", true},
      {{"--with-output"}, "--with-output needs --json", false},
      {{"--with-colours", "--save", dir.file("s.lst")}, "--with-colours needs --json", false},
      {{"--json", ""}, "--json needs a non-empty value", false},
      {{"--json", dir.file("r.json"), "--json", dir.file("q.json")}, "--json is given twice", false},
      {{"--json", dir.file("r.json"), "--serve"}, "--json cannot be given with --serve", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {dir.file("a.lst"), "--plugins-dir", dir.file("plugins")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The --serve row is run without run codes; every other row gets code 3, which prints the text
    // looked for below.
    if (std::find(c.args.begin(), c.args.end(), "--serve") == c.args.end())
      args.insert(args.end(), {"--", "3"});
    const HostResult run = run_host(args);
    EXPECT_EQ(run.status, 2);
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(run.err.rfind("glimra-host: " + c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    if (c.plugin_ran) {
      // /dev/full can be opened and fails only when written to, so the highlight report with its
      // two call hits is already out.
      EXPECT_NE(run.out.find("+ call[2]"), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
  // The rows share one folder, so these checks after the loop cover them all: the database named
  // as its own results file is intact, no parent folder was made, and the refused rows that name
  // r.json left none behind.
  EXPECT_EQ(read_file(dir.file("a.lst")), listing);
  EXPECT_FALSE(fs::exists(dir.file("missing")));
  EXPECT_FALSE(fs::exists(dir.file("r.json")));
}

}  // namespace
