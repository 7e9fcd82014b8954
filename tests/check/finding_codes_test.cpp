// The finding codes: one per scanner reason, numbered without gaps, and
// listed with their meaning where users look them up.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host/check/finding_codes.h"

namespace {

using glimra_check::CodeInfo;
using glimra_check::finding_codes;
using glimra_check::Severity;

std::string read_source(const std::string& name) {
  std::ifstream in(std::string(GLIMRA_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FindingCodes, NumberedInTurnAndOnePerScannerReason) {
  int next_error = 1, next_warning = 1;
  for (const CodeInfo& info : finding_codes()) {
    const bool error = info.severity == Severity::Error;
    char expected[16];
    std::snprintf(expected, sizeof expected, "%c%03d", error ? 'E' : 'W',
                  error ? next_error++ : next_warning++);
    EXPECT_STREQ(info.id, expected);
    EXPECT_EQ(&glimra_check::code_info(info.code), &info);
  }
  std::set<glimra_check::Code> seen;
  for (int r = 0; r <= static_cast<int>(glimra::SkipReason::OnlyGaps); ++r) {
    const auto code = glimra_check::skip_code(static_cast<glimra::SkipReason>(r));
    EXPECT_TRUE(seen.insert(code).second) << "reason " << r;
    EXPECT_EQ(glimra_check::code_info(code).severity, Severity::Error) << "reason " << r;
    EXPECT_NE(code, glimra_check::Code::LayoutOther) << "reason " << r;
  }
}

// The reference and the README list every code as a table row
// "| `E016` | error | what it means |", as the SARIF rules describe it.
TEST(FindingCodes, EveryCodeIsListedInTheReferenceAndTheReadme) {
  for (const char* document : {"docs/rules.md", "README.md"}) {
    const std::string text = read_source(document);
    for (const CodeInfo& info : finding_codes()) {
      const std::string row = std::string("| `") + info.id + "` | " +
                              (info.severity == Severity::Error ? "error" : "warning") + " | " +
                              info.summary + " |";
      EXPECT_NE(text.find(row), std::string::npos) << document << " has no row\n" << row;
    }
  }
}

}  // namespace
