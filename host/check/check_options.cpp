/*
 * Turns the command line into CheckOptions. The shared argument parser walks the arguments by the
 * option table and calls back here for each value, while rules that involve more than one option
 * wait until it has finished.
 */
#include "host/check/check_options.h"

namespace glimra_check {

using glimra_host::Mode;
using glimra_host::Option;

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid.
const std::vector<glimra_host::OptionInfo>& check_option_table() {
  static const std::vector<glimra_host::OptionInfo> table = glimra_host::options_of(Mode::Check);
  return table;
}

bool wants_rule_check(const std::vector<std::string>& args) {
  return glimra_host::mode_of(args) == Mode::Check;
}

bool parse_check_options(const std::vector<std::string>& args, CheckOptions& options, std::string& error) {
  bool have_file = false;
  auto take_option = [&](Option id, const std::string& value, std::string&) {
    switch (id) {
      case Option::CheckRules:
        options.rule_file = value;
        have_file = true;
        break;
      // The table lets through only the values 6, 7, text, json and sarif.
      case Option::Level:
        // Anything but "6" counts as the current level, which is right only because the table has
        // already refused other values; a new level needs a case here too.
        options.level = value == "6" ? glimra::RuleLevel::Legacy : glimra::RuleLevel::Current;
        break;
      case Option::CheckFormat:
        options.format = value == "json"    ? ReportFormat::Json
                         : value == "sarif" ? ReportFormat::Sarif
                                            : ReportFormat::Text;
        break;
      case Option::List: options.list = true; break;
      case Option::Database: options.database = value; break;
      default: break;  // not an option of the rule check: parse_arguments refuses it
    }
    return true;
  };
  // The rule file is the value of --check-rules, so a free-standing argument is always an error.
  auto take_operand = [](const std::string& arg, std::string& problem) {
    problem = "unexpected argument \"" + arg + "\" (the rule file follows --check-rules)";
    return false;
  };
  glimra_host::ModeArguments rest;
  if (!glimra_host::parse_arguments(args, Mode::Check, take_option, take_operand, rest, error)) return false;
  if (!have_file) {
    error = "--check-rules needs a rule file";
    return false;
  }
  // A SARIF log holds findings; what every line gives has no place in it.
  if (options.list && options.format == ReportFormat::Sarif) {
    // Tested after parsing, so the order of the options does not matter: `--list --format sarif`
    // and `--format sarif --list` are both refused.
    error = "--list cannot be given with --format sarif (a SARIF log holds findings only)";
    return false;
  }
  return true;
}

}  // namespace glimra_check
