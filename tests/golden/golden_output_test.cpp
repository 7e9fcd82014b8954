// The README's outputs as golden files: the main job on the shipped listing
// of Debian 12's /bin/ls and the rule check's example, each compared byte for
// byte with what this build prints, and the README's blocks cut from them.
// After a deliberate change of either output, scripts/update-golden.sh
// writes the golden files anew; commit them with the change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::read_file;
using glimra_test::run_host;

const std::string source = GLIMRA_SOURCE_DIR;
const std::string golden = source + "/tests/golden";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string without_trailing_blanks(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The indented code block after the README line "<!-- KIND: NAME -->",
// its lines without the four-blank indent (and without trailing blanks,
// which the README need not keep).
std::vector<std::string> readme_block(const std::string& name, const std::string& kind = "golden") {
  const std::vector<std::string> readme = lines_of(read_file(source + "/README.md"));
  const std::string mark = "<!-- " + kind + ": " + name + " -->";
  std::size_t i = 0;
  while (i < readme.size() && readme[i] != mark) ++i;
  EXPECT_LT(i, readme.size()) << "the README has no line " << mark;
  for (++i; i < readme.size() && readme[i].empty(); ++i) {
  }
  std::vector<std::string> block;
  for (; i < readme.size() && (readme[i].empty() || readme[i].rfind("    ", 0) == 0); ++i)
    block.push_back(without_trailing_blanks(readme[i].empty() ? "" : readme[i].substr(4)));
  while (!block.empty() && block.back().empty()) block.pop_back();
  EXPECT_FALSE(block.empty()) << "no code block after " << mark;
  return block;
}

TEST(GoldenOutput, MainJobOnTheShippedListing) {
  // What scripts/demo.sh runs, on the listing that --save wrote for /bin/ls.
  const auto run = run_host({source + "/examples/ls-debian12.lst", "--", "highlight-database",
                             "sequence-database", "statistics-database"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out == read_file(golden + "/ls-debian12.main-job.txt"))
      << "the main job's output differs from tests/golden/ls-debian12.main-job.txt; if the change is "
         "meant, run scripts/update-golden.sh";
}

TEST(GoldenOutput, RuleCheckExample) {
  // The README runs the check on "Glimra.kvt" in the current directory, and
  // the report names the file as given.
  const auto run = glimra_test::run_program(glimra_test::host_program(), {"--check-rules", "Glimra.kvt"}, [] {
    if (chdir((golden + "/check-rules").c_str()) != 0) std::_Exit(126);
  });
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, read_file(golden + "/check-rules/check-rules.txt"))
      << "if the change is meant, run scripts/update-golden.sh";
}

// Runs in the source folder, as the README's commands do.
void in_source_folder() {
  if (chdir(source.c_str()) != 0) std::_Exit(126);
}

TEST(GoldenOutput, ScanResultOfTheDemoListing) {
  const auto run = glimra_test::run_program(glimra_test::host_program(),
                                            {"--scan", "examples/demo.lst", "--plugins-dir", "examples"},
                                            in_source_folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == read_file(golden + "/demo.scan.jsonl"))
      << "the demo listing's result line differs from tests/golden/demo.scan.jsonl; if the change is meant, "
         "run scripts/update-golden.sh and show the line in the README again";
}

TEST(GoldenOutput, ReadmeQuickStartJsonRuns) {
  // The README's command as written, with this build's host and the
  // results in a folder of the test's own.
  std::vector<std::string> args;
  std::istringstream words(readme_block("run-json", "example").at(0));
  for (std::string word; words >> word;) args.push_back(word);
  ASSERT_GE(args.size(), 4u);
  ASSERT_EQ(args[0], "build/glimra-host");
  args.erase(args.begin());
  glimra_test::TempDir dir;
  auto json = std::find(args.begin(), args.end(), "--json");
  ASSERT_NE(json, args.end());
  ASSERT_NE(json + 1, args.end());
  json[1] = dir.file("results.json");
  const auto run = glimra_test::run_host(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("+ Number of HLP patterns"), std::string::npos);
  const auto line = nlohmann::json::parse(read_file(dir.file("results.json")));
  EXPECT_EQ(line["outcome"], "scanned");
  // Each hit names a function of the table.
  const auto& hits = line["runs"][0]["highlight"][0]["hits"];
  ASSERT_FALSE(hits.empty());
  EXPECT_LT(hits[0][0].get<std::size_t>(), line["function_table"].size());
}

TEST(GoldenOutput, ReadmeBlocksAreCutFromTheGoldenFiles) {
  // The main job's excerpt: golden lines in their order, "..." where lines
  // are left out.
  std::vector<std::string> main_job;
  for (const auto& line : lines_of(read_file(golden + "/ls-debian12.main-job.txt")))
    main_job.push_back(without_trailing_blanks(line));
  std::size_t at = 0;
  for (const std::string& line : readme_block("ls-debian12.main-job.txt")) {
    if (line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')) == "...")
      continue;
    while (at < main_job.size() && main_job[at] != line) ++at;
    ASSERT_LT(at, main_job.size()) << "the README's main job shows a line that is not in its golden file, or "
                                      "not in that order: \""
                                   << line << "\"";
    ++at;
  }

  // The check's example: its rule lines (those between the markers) and
  // its whole report.
  std::vector<std::string> rule_lines = lines_of(read_file(golden + "/check-rules/Glimra.kvt"));
  ASSERT_GE(rule_lines.size(), 2u);
  rule_lines.erase(rule_lines.begin());
  rule_lines.pop_back();
  EXPECT_EQ(readme_block("check-rules/Glimra.kvt"), rule_lines);
  std::vector<std::string> report;
  for (const auto& line : lines_of(read_file(golden + "/check-rules/check-rules.txt")))
    report.push_back(without_trailing_blanks(line));
  EXPECT_EQ(readme_block("check-rules/check-rules.txt"), report);

  // The result line, laid out for reading: the same JSON, keys in order.
  std::string shown;
  for (const std::string& line : readme_block("demo.scan.jsonl", "golden-json")) shown += line + "\n";
  EXPECT_EQ(nlohmann::ordered_json::parse(shown),
            nlohmann::ordered_json::parse(read_file(golden + "/demo.scan.jsonl")));
}

}  // namespace
