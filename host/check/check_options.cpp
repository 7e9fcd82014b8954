#include "host/check/check_options.h"

#include <algorithm>
#include <cstring>

namespace glimra_check {

const std::vector<CheckOptionInfo>& check_option_table() {
  static const std::vector<CheckOptionInfo> table = {
      {"--check-rules", "FILE",
       "check a rule file: say what the plug-in reads from it and why a line is skipped"},
      {"--level", "6|7", "with --check-rules: the interface level whose rule level to check (default 7)"},
      {"--format", "text|json", "with --check-rules: compiler-style text (default) or one JSON document"},
      {"--list", nullptr, "with --check-rules: also say, for every line, what the plug-in reads from it"},
      {"--database", "DB", "with --check-rules: judge gap tokens and mnemonics against this database"},
  };
  return table;
}

bool wants_rule_check(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--") return false;
    if (arg == "--check-rules") return true;
  }
  return false;
}

bool parse_check_options(const std::vector<std::string>& args, CheckOptions& options, std::string& error) {
  const auto& table = check_option_table();
  std::vector<std::string> seen;
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto info =
        std::find_if(table.begin(), table.end(), [&](const CheckOptionInfo& o) { return arg == o.name; });
    if (info == table.end()) {
      error = arg.rfind("-", 0) == 0 ? "unknown option for --check-rules: " + arg
                                     : "unexpected argument for --check-rules: " + arg;
      return false;
    }
    if (std::find(seen.begin(), seen.end(), arg) != seen.end()) {
      error = "option given twice: " + arg;
      return false;
    }
    seen.push_back(arg);
    std::string value;
    if (info->argument != nullptr) {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value (" + info->argument + ")";
        return false;
      }
      value = args[++i];
    }
    if (arg == "--check-rules") {
      options.rule_file = value;
      have_file = true;
    } else if (arg == "--level") {
      if (value != "6" && value != "7") {
        error = "--level must be 6 or 7, not " + value;
        return false;
      }
      options.level = value == "6" ? glimra::RuleLevel::Legacy : glimra::RuleLevel::Current;
    } else if (arg == "--format") {
      if (value != "text" && value != "json") {
        error = "--format must be text or json, not " + value;
        return false;
      }
      options.json = value == "json";
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--database") {
      options.database = value;
    }
  }
  if (!have_file || options.rule_file.empty()) {
    error = "--check-rules needs a rule file";
    return false;
  }
  return true;
}

}  // namespace glimra_check
