// The command line of the rule check:
//   glimra-host --check-rules FILE [--level 6|7] [--format text|json|sarif]
//               [--list] [--database DB]
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/program/option_table.h"
#include "rules/rule_level.h"

namespace glimra_check {

enum class ReportFormat { Text, Json, Sarif };

struct CheckOptions {
  std::string rule_file;
  glimra::RuleLevel level = glimra::RuleLevel::Current;
  ReportFormat format = ReportFormat::Text;
  bool list = false;
  std::optional<std::string> database;
};

// Every option of the rule check, --check-rules first: the rows of the
// host's one option table that the rule check takes.
const std::vector<glimra_host::OptionInfo>& check_option_table();

// True when the arguments ask for the rule check (--check-rules anywhere
// before a "--").
bool wants_rule_check(const std::vector<std::string>& args);

// Parses the arguments after the program name. On a problem returns false
// with error set to one line (without the "glimra-host: " prefix).
bool parse_check_options(const std::vector<std::string>& args, CheckOptions& options, std::string& error);

}  // namespace glimra_check
