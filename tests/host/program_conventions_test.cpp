// The conventions of the command line that people type without thinking:
// --help, --version, misspelt options, run codes by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "host/program/command_line.h"
#include "host/program/nearest_word.h"
#include "host/program/option_table.h"
#include "host/program/run_code_names.h"
#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::CommandLine;
using glimra_host::parse_command_line;

// Checks the command line at two depths: the parser, the option and run code tables and the word
// matching are called directly, then the built program is run for its help and version text. The
// tables are the reference: tests walk them and require the parser and the help to agree with each
// entry, so an option or run code added to a table is covered without being listed here. Messages
// are mostly compared whole, so a change of wording shows up as a failure.
const std::string probe_dir = GLIMRA_PROBE_DIR;

TEST(RunCodeNames, StandBesideTheNumbers) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse_command_line(
      {"db.lst", "--", "highlight-database", "10", "statistics-selection", "toggle-colour", "-1", "12"}, line,
      error))
      << error;
  // A name and its number may be mixed freely and repeated: statistics-selection and 10 both give
  // 10. The order is kept, and -1 wraps to the largest 64-bit value.
  EXPECT_EQ(line.run_codes, (std::vector<std::uint64_t>{3, 10, 10, 0, UINT64_MAX, 12}));

  // Every name gives its own number, and no two names share one.
  std::vector<std::uint64_t> seen;
  for (const auto& entry : glimra_host::run_code_names()) {
    EXPECT_EQ(glimra_host::run_code_by_name(entry.name), entry.code) << entry.name;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), entry.code), 0) << entry.name;
    seen.push_back(entry.code);
  }
  // A fixed count, so adding or removing a run code name means changing this number too.
  EXPECT_EQ(seen.size(), 12u);
  // Names are matched with their case.
  EXPECT_FALSE(glimra_host::run_code_by_name("Highlight-Database").has_value());
}

TEST(RunCodeNames, AMisspeltNameSuggestsTheNearest) {
  // An empty suggestion means that the message must end after the plain refusal. "0x3" is refused
  // because run codes are decimal, unlike the addresses other options take.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"highlight-databse", "; did you mean highlight-database?"},
      {"statistic-selection", "; did you mean statistics-selection?"},
      {"clear-colors", "; did you mean clear-colours?"},
      {"x", ""},
      {"0x3", ""},
  };
  for (const auto& [text, suggestion] : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse_command_line({"db.lst", "--", text}, line, error)) << text;
    EXPECT_EQ(error, "run code \"" + text + "\" is not a decimal integer within 64 bits or a run code name" +
                         suggestion);
  }
}

TEST(OptionTable, EveryOptionIsOneTheParserAccepts) {
  for (const auto& option : glimra_host::host_options()) {
    std::vector<std::string> args = {"db.lst", option.name};
    const std::string name = option.name;
    // An empty value text in the table marks an option without an argument. The others get "1",
    // except the two given a value of their own kind, so a new option that cannot take "1" needs a
    // case here.
    if (*option.value != '\0') args.push_back(name == "--raw" ? "x86" : name == "--select" ? "1-2" : "1");
    // These options are parsed together with a companion: --base with --raw, --view with --html,
    // --port with --serve. A new option that is accepted only beside another needs a line here as
    // well.
    if (name == "--base") args.insert(args.end(), {"--raw", "x86"});
    if (name == "--view") args.insert(args.end(), {"--html", "v.html"});
    if (name == "--port") args.push_back("--serve");
    if (name == "--with-output" || name == "--with-colours") args.insert(args.end(), {"--json", "r.json"});
    CommandLine line;
    std::string error;
    EXPECT_TRUE(parse_command_line(args, line, error)) << option.name << ": " << error;
  }
}

TEST(OptionTable, AMisspeltOptionSuggestsTheNearest) {
  // "--verison" is one swap away from --version, while "--verbose" is four replacements away and
  // gets no suggestion. For "--plugin=x.so" the part before the equals sign is recognised, and the
  // suggestion repeats the value as a separate argument.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--plugn", "unknown option --plugn; did you mean --plugin?"},
      {"--plugins-dri", "unknown option --plugins-dri; did you mean --plugins-dir?"},
      {"--verison", "unknown option --verison; did you mean --version?"},
      {"-help", "unknown option -help; did you mean --help?"},
      {"--rule", "unknown option --rule; did you mean --rules?"},
      {"--plugin=x.so", "unknown option --plugin=x.so; did you mean --plugin x.so?"},
      {"--verbose", "unknown option --verbose"},
      {"--bogus", "unknown option --bogus"},
      {"-x", "unknown option -x"},
  };
  for (const auto& [arg, message] : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse_command_line({"db.lst", arg}, line, error)) << arg;
    EXPECT_EQ(error, message);
  }
  // Through the program: still a bad option, status 2.
  glimra_test::HostResult result = glimra_test::run_host({"db.lst", "--plugn", "p.so"});
  EXPECT_EQ(result.status, 2);
  // Nothing on standard output: the refusal comes before any plug-in has printed.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "glimra-host: unknown option --plugn; did you mean --plugin?\n");
}

TEST(NearestWord, CountsEditsAndSwaps) {
  EXPECT_EQ(glimra_host::edit_distance("", ""), 0u);
  EXPECT_EQ(glimra_host::edit_distance("abc", ""), 3u);
  EXPECT_EQ(glimra_host::edit_distance("plugin", "plugn"), 1u);
  // Two neighbouring letters swapped count as one edit; with only insertions, deletions and
  // replacements this would be 2.
  EXPECT_EQ(glimra_host::edit_distance("version", "verison"), 1u);
  // Replace k by s, replace e by i, append g.
  EXPECT_EQ(glimra_host::edit_distance("kitten", "sitting"), 3u);
  // Equally near: the first candidate wins; too far: none.
  EXPECT_EQ(glimra_host::nearest_word("--sav", {"--save", "--raw"}), "--save");
  EXPECT_EQ(glimra_host::nearest_word("--bas", {"--base", "--bass"}), "--base");
  // Two edits would replace the whole two-letter word, which is too far to be a suggestion.
  EXPECT_FALSE(glimra_host::nearest_word("ab", {"xy"}).has_value());
}

TEST(HostProgram, HelpListsOptionsRunCodesAndExitStatuses) {
  for (std::string flag : {"--help", "-h"}) {
    // --help needs no database and wins over the rest of the line.
    glimra_test::HostResult result = glimra_test::run_host({flag, "--cursor", "0x10"});
    EXPECT_EQ(result.status, 0) << flag;
    EXPECT_EQ(result.err, "");
    const std::string& help = result.out;
    // A search backwards from position 0 can match only at the start, so the usage line must come
    // first.
    EXPECT_EQ(help.rfind("Usage: glimra-host [OPTIONS] DATABASE [OPTIONS] [-- RUN_CODE ...]\n", 0), 0u);
    for (const auto& option : glimra_host::host_options())
      EXPECT_NE(help.find(std::string("  ") + option.name), std::string::npos) << option.name;
    for (const auto& entry : glimra_host::run_code_names()) {
      std::string number = std::to_string(entry.code);
      // Numbers are right-aligned in two columns after a two-space indent: code 3 has three spaces
      // before it, code 10 has two.
      std::string row = (number.size() < 2 ? "   " : "  ") + number + "  " + entry.name;
      EXPECT_NE(help.find(row), std::string::npos) << row;
    }
    EXPECT_NE(help.find("Exit status:\n  0 "), std::string::npos);
    EXPECT_NE(help.find("\n  2 "), std::string::npos);
    std::istringstream lines(help);
    // Each line has to fit an 80-column terminal with a column to spare. The size is in bytes, so
    // a character outside ASCII would count more than once.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  }
}

// The banner line a plug-in prints when the host starts it on a database.
std::string banner_of_a_run(const std::string& plugin, bool is_64) {
  glimra_test::TempDir dir;
  // The bits line has to follow the plug-in's width, or the run would not be one that this plug-in
  // is meant for.
  const std::string db =
      dir.write("db.lst", std::string("bits ") + (is_64 ? "64" : "32") + "\ncode 0x1000 1 nop\n");
  glimra_test::HostResult result = glimra_test::run_host({db, "--plugin", plugin});
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  // Blank lines ahead of the banner are skipped. If nothing but blanks was printed the result is
  // empty, and the caller's search for the name then fails.
  for (std::string line; std::getline(lines, line);)
    if (line.find_first_not_of(" \t") != std::string::npos) return line;
  return "";
}

TEST(HostProgram, VersionNamesTheHostAndThePlugInsBanner) {
  for (const std::string& name : glimra_test::plugin_names()) {
    const std::string plugin = glimra_test::plugin_path(name);
    glimra_test::HostResult result = glimra_test::run_host({"--version", "--plugin", plugin});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The expected banner is taken from an ordinary run, so the plug-in's own version is not
    // written down here. The host's version is, and a new one has to be entered at each
    // "glimra-host 0.4" in this test.
    const std::string banner = banner_of_a_run(plugin, glimra_test::plugin_is_64(name));
    EXPECT_NE(banner.find("Glimra"), std::string::npos) << banner;
    EXPECT_EQ(result.out, "glimra-host 0.4\n" + plugin + ": " + banner + "\n");
  }

  // Without --plugin: the default plug-in of each address width.
  glimra_test::HostResult result = glimra_test::run_host({"--version"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "glimra-host 0.4");
  // The order is part of the check: the 32-bit plug-in is listed first. Only the end of the path
  // is compared, since the directory in front depends on where the host stands.
  for (const char* suffix : {"/plugins/Glimra.so: ", "/plugins/Glimra64.so: "}) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_NE(line.find(suffix), std::string::npos) << line;
    EXPECT_NE(line.find("+ Glimra "), std::string::npos) << line;
  }
  // The listing ends here: one line for the host and one for each width.
  EXPECT_FALSE(std::getline(lines, line));

  // A plug-in that prints no banner, and one that does not load.
  result = glimra_test::run_host({"--version", "--plugin", probe_dir + "/Probe.so"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The first line the plug-in prints stands in for a banner; its "probe stop" must not appear.
  EXPECT_EQ(result.out, "glimra-host 0.4\n" + probe_dir + "/Probe.so: probe start\n");
  result = glimra_test::run_host({"--version", "--plugin", probe_dir + "/NoPlugin.so"});
  EXPECT_EQ(result.status, 2);
  // The host's own line is still printed when the plug-in cannot be loaded; the failure shows in
  // the status and on standard error.
  EXPECT_EQ(result.out, "glimra-host 0.4\n");
  EXPECT_EQ(result.err, "glimra-host: " + probe_dir + "/NoPlugin.so: the plug-in exports no PLUGIN\n");
}

}  // namespace
