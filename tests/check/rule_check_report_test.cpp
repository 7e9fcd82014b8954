// The check's output: compiler-style text and JSON, escaped and bounded
// whatever the rule text holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/check/report.h"
#include "host/check/rule_check.h"
#include "host/check/sarif_report.h"

namespace {

using glimra::RuleLevel;

const std::string markers_begin = "<BEGIN PROCESS INSTRUCTIONS>\n";
const std::string markers_end = "<END PROCESS INSTRUCTIONS>\n";

enum Format { text_format, json_format, sarif_format };

// The same text goes to the check and into the context, because the report quotes source lines
// that the findings point at. The null argument means no instruction total is known, which the
// text report words as "no --database" and the JSON as a null total.
std::string report(const std::string& text, Format format, bool list = false,
                   RuleLevel level = RuleLevel::Current, const std::string& file_name = "r.kvt") {
  const auto result = glimra_check::check_rule_text(text, level, nullptr);
  glimra_check::ReportContext context;
  context.file_name = file_name;
  context.tool_version = "9.9";
  context.text = text;
  context.level = level;
  context.list = list;
  char* buffer = nullptr;
  std::size_t size = 0;
  // The writers want a FILE, so they write to a stream that grows in memory. Its buffer and size
  // can be relied on after the close below, so the string must be built after fclose and before
  // free.
  std::FILE* out = open_memstream(&buffer, &size);
  if (format == json_format) glimra_check::write_json_report(out, context, result);
  else if (format == sarif_format) glimra_check::write_sarif_report(out, context, result);
  else glimra_check::write_text_report(out, context, result);
  std::fclose(out);
  // Built with the size, not up to a zero byte, so a zero byte in the output would not cut the
  // string short.
  std::string written(buffer, size);
  std::free(buffer);
  return written;
}

TEST(RuleCheckReport, CompilerStyleWithSourceAndCaret) {
  // The colour has five digits. It begins at column 17: nine characters up to the bracket, four
  // for "call" and three for ":$:". The caret line therefore has 16 blanks and a mark five wide.
  const std::string text = markers_begin + " INST = [call:$:00FF0:$:1:2];\n" + markers_end;
  EXPECT_EQ(report(text, text_format),
            "r.kvt:2:17: error: INST line skipped: the colour \"00FF0\" is not six hexadecimal "
            "digits [E016]\n"
            " INST = [call:$:00FF0:$:1:2];\n"
            "                ^~~~~\n"
            "r.kvt: 0 highlight rules and 0 sequence patterns read at the current level; 1 line "
            "skipped; 1 error, 0 warnings; gap tokens not checked against an instruction total "
            "(no --database)\n");
}

TEST(RuleCheckReport, LongLinesAreCutAroundTheCaretAndBytesEscaped) {
  // Both lines are far longer than a report line may be: 5000 bytes follow the first rule and five
  // million the second. The bad action 9 in the first gives the finding whose surroundings must
  // still be shown.
  const std::string text = markers_begin + " INST = [call:$:00FF00:$:1:9];" + std::string(5000, 'c') +
                           "\n\x01INST = [\x1b\xff:$:zz:$:1];" + std::string(5'000'000, 'z') + "\n" +
                           markers_end;
  const std::string out = report(text, text_format);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_LT(line.size(), 300u) << line.substr(0, 300);
    // Holds for signed and unsigned char alike: a byte of 0x80 or more is either negative or above
    // 0x7F, and fails both ways. Tabs fail too; getline has already taken the newline away.
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
  }
  EXPECT_NE(out.find("[call:$:00FF00:$:1:9];ccc"), std::string::npos);
  EXPECT_NE(out.find("cc..."), std::string::npos);
  // The second line is not rule-like (a control byte before the keyword).
  EXPECT_EQ(out.find("\\x1b"), std::string::npos);
}

TEST(RuleCheckReport, EscapesWhatTheLineHolds) {
  // Unlike the line in the test before, this one starts with a blank and so is read as a rule,
  // which brings its raw bytes into the quoted source.
  const std::string text = markers_begin + " INST = [\x1b\xff:$:zz:$:1];\n" + markers_end;
  const std::string out = report(text, text_format);
  EXPECT_NE(out.find(" INST = [\\x1b\\xff:$:zz:$:1];\n"), std::string::npos) << out;
  EXPECT_NE(out.find("^~\n"), std::string::npos) << out;  // under "zz"
}

TEST(RuleCheckReport, FindingsBeyondAThousandOfAKindAreCounted) {
  std::string text = markers_begin;
  for (int i = 0; i < 3000; ++i) text += " INST = [call:$:00FF0:$:1];\n";
  text += markers_end;
  const std::string out = report(text, text_format);
  std::size_t printed = 0;
  // Counts the printed findings by their severity label. The summary's "3000 errors" lacks the
  // colons, so it does not add to the count.
  for (std::size_t at = out.find(": error: "); at != std::string::npos; at = out.find(": error: ", at + 1))
    ++printed;
  EXPECT_EQ(printed, 1000u);
  EXPECT_NE(out.find("r.kvt: 2000 more findings of kind inst-colour not shown\n"), std::string::npos);
  // The totals cover all findings, printed or not: 3000 errors, of which 1000 are printed and 2000
  // are not.
  EXPECT_NE(out.find("3000 lines skipped; 3000 errors, 0 warnings (2000 not shown)"), std::string::npos);
}

TEST(RuleCheckReport, JsonHoldsTheSameFindingsAndTheListing) {
  const std::string text = markers_begin + " INST = [call:$:00FF00:$:1];\n" +
                           " INSTS = [:$:mov:$:push]\n INSTS = [:$:a:$:b];\n" + "\tINST = [x\xff:$:1];\n" +
                           markers_end;
  const auto doc = nlohmann::json::parse(report(text, json_format, true));
  EXPECT_EQ(doc["file"], "r.kvt");
  EXPECT_EQ(doc["level"], "current");
  ASSERT_EQ(doc["findings"].size(), 2u);
  EXPECT_EQ(doc["findings"][0]["kind"], "insts-runs-on");
  EXPECT_EQ(doc["findings"][0]["line"], 3);
  EXPECT_EQ(doc["findings"][0]["severity"], "warning");
  EXPECT_EQ(doc["findings"][0]["code"], "W010");
  EXPECT_EQ(doc["findings"][1]["kind"], "inst-colour");
  EXPECT_EQ(doc["findings"][1]["code"], "E016");
  // Compared after parsing, so the backslashes are part of the string itself: the source is made
  // printable before it becomes JSON. The raw byte 0xFF alone would not be valid UTF-8.
  EXPECT_EQ(doc["findings"][1]["source"], "\\tINST = [x\\xff:$:1];");
  EXPECT_EQ(doc["summary"]["highlight_rules"], 1);
  EXPECT_EQ(doc["summary"]["sequence_patterns"], 2);
  // The line that runs on gets a warning but still gives its pattern; the line with the bad colour
  // is the one skipped.
  EXPECT_EQ(doc["summary"]["lines_skipped"], 1);
  EXPECT_TRUE(doc["summary"]["instruction_total"].is_null());
  ASSERT_EQ(doc["lines"].size(), 6u);
  EXPECT_EQ(doc["lines"][1]["reads"][0], "highlight rule 0: \"call\", colour 00FF00, actions 1");
  EXPECT_EQ(doc["lines"][3]["reads"][0], "in FSP (0)");
  EXPECT_EQ(doc["lines"][3]["reads"][1], "FSP (1): sequence pattern 1: \"a\" \"b\"");
}

TEST(RuleCheckReport, ListSaysWhatEveryLineGives) {
  const std::string text = markers_begin + " INST = [call:$:00FF00:$:1];\n" +
                           "INST = [call:$:00FF00:$:1];\n" + " INSTS = [:$:mov\n :$:push];\n" + markers_end;
  EXPECT_EQ(report(text, text_format, true, RuleLevel::Legacy),
            "r.kvt:3:1: error: INST line skipped: the legacy level needs exactly one blank before "
            "INST (the layout is \" INST = [\") [E006]\n"
            "INST = [call:$:00FF00:$:1];\n"
            "^\n"
            "r.kvt:1: not read\n"
            "r.kvt:2: highlight rule 0: \"call\", colour 00FF00, actions 1\n"
            "r.kvt:3: skipped (starts like a rule, gives no record)\n"
            "r.kvt:4: FSP (0): sequence pattern 0: \"mov\" \"push\"\n"
            "r.kvt:5: in FSP (0)\n"
            "r.kvt:6: not read\n"
            "r.kvt: 1 highlight rule and 1 sequence pattern read at the legacy level; 1 line "
            "skipped; 1 error, 0 warnings; the legacy level has no gap tokens\n");
}

// What code-scanning tools need of a SARIF log: the schema and version, one
// run with its driver, results whose rule ids are the driver's rules, and
// regions where the text report places the findings.
TEST(RuleCheckReport, SarifHoldsTheFindingsWithTheirRulesAndRegions) {
  // A non-ASCII byte before the colour: SARIF counts code points, the text
  // report bytes. "call" in two rules gives a finding with a related line.
  const std::string text = markers_begin + " INST = [call:$:00FF00:$:1];\n" +
                           " INST = [\xc3\xa9t\xc3\xa9:$:00FF0:$:1];\n INST = [call:$:0000FF:$:2];\n" +
                           " INSTS = [:$:push:$:JE];\n" + markers_end;
  const auto log = nlohmann::json::parse(report(text, sarif_format));
  EXPECT_EQ(log["$schema"], "https://json.schemastore.org/sarif-2.1.0.json");
  EXPECT_EQ(log["version"], "2.1.0");
  ASSERT_EQ(log["runs"].size(), 1u);
  const auto& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "glimra-host");
  EXPECT_EQ(run["tool"]["driver"]["version"], "9.9");
  const auto& rules = run["tool"]["driver"]["rules"];
  // The rules are the codes of the results, each once.
  std::set<std::string> ids;
  for (const auto& rule : rules) {
    // The insert reports false for an id already in the set, which is how a rule listed twice
    // shows.
    EXPECT_TRUE(ids.insert(rule["id"].get<std::string>()).second) << rule["id"];
    EXPECT_FALSE(rule["shortDescription"]["text"].get<std::string>().empty()) << rule["id"];
  }
  // Compares the whole set, so a rule that no result uses fails as well as a missing one.
  EXPECT_EQ(ids, (std::set<std::string>{"E016", "W003", "W004"}));

  // Line and column of each finding as the text report gives them.
  const struct {
    const char* rule;
    const char* level;
    // The end column is the one after the last character: the five digits at 16 end at 21, and
    // "JE" at 21 ends at 23. An end column of 0 means that it is not checked.
    int line, column, end_column;
  } expected[] = {{"E016", "error", 3, 16, 21}, {"W004", "warning", 4, 1, 0}, {"W003", "warning", 5, 21, 23}};
  const auto& results = run["results"];
  // Must stop the test on a mismatch, since the loop below indexes the expected array by the
  // result's number.
  ASSERT_EQ(results.size(), std::size(expected)) << results.dump(1);
  for (std::size_t r = 0; r < results.size(); ++r) {
    const auto& result = results[r];
    SCOPED_TRACE(expected[r].rule);
    EXPECT_EQ(result["ruleId"], expected[r].rule);
    // The index has to lead to the same rule as the id, so the order of the driver's rules matters
    // to the results.
    EXPECT_EQ(rules[result["ruleIndex"].get<std::size_t>()]["id"], result["ruleId"]);
    EXPECT_EQ(result["level"], expected[r].level);
    EXPECT_FALSE(result["message"]["text"].get<std::string>().empty());
    ASSERT_EQ(result["locations"].size(), 1u);
    const auto& location = result["locations"][0]["physicalLocation"];
    EXPECT_EQ(location["artifactLocation"]["uri"], "r.kvt");
    EXPECT_EQ(location["region"]["startLine"], expected[r].line);
    EXPECT_EQ(location["region"]["startColumn"], expected[r].column);
    if (expected[r].end_column) {
      EXPECT_EQ(location["region"]["endColumn"], expected[r].end_column);
    }
  }
  // The same finding as column 16 above: each of the two accented letters takes two bytes but is
  // one code point, which puts the byte column two further on.
  EXPECT_NE(report(text, text_format).find("r.kvt:3:18: error:"), std::string::npos);
  // The repeated rule's first line, which its message names.
  EXPECT_EQ(results[1]["relatedLocations"][0]["physicalLocation"]["region"]["startLine"], 2);
  EXPECT_NE(results[1]["message"]["text"].get<std::string>().find("(lines 2, 4)"), std::string::npos);

  // An absolute name becomes a file URI, its bytes percent-encoded.
  const auto absolute =
      nlohmann::json::parse(report(text, sarif_format, false, RuleLevel::Current, "/tmp/a b%.kvt"));
  // The blank becomes %20 and the percent sign itself %25, while the slashes stay as they are.
  EXPECT_EQ(absolute["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
            "file:///tmp/a%20b%25.kvt");
}

}  // namespace
