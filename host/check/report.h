// Writing the rule check's result: compiler-style text or one JSON document.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/check/rule_check.h"
#include "rules/rule_level.h"

namespace glimra_check {

struct ReportContext {
  std::string file_name;  // as given on the command line
  std::string_view text;  // the rule text checked
  glimra::RuleLevel level = glimra::RuleLevel::Current;
  bool list = false;                    // say for every line what the plug-in reads
  std::optional<std::string> database;  // the --database file
  std::uint64_t instruction_total = 0;  // of that database
  std::string tool_version;             // the host's, for SARIF's tool
};

// "FILE:LINE:COL: error: ... [E016]", the source line (escaped, cut around the
// caret when long) and a caret line for each kept finding; with list, one
// line for every line of the text; then the summary line.
void write_text_report(std::FILE* out, const ReportContext& context, const CheckResult& result);

// The same as one JSON document.
void write_json_report(std::FILE* out, const ReportContext& context, const CheckResult& result);

// The summary line without its file name, e.g. "3 highlight rules and ...".
std::string summary_text(const ReportContext& context, const CheckResult& result);

}  // namespace glimra_check
