#include "shell/dispatch.h"

#include <string>
#include <utility>

#include "highlight/highlight_actions.h"
#include "rules/highlight_rules.h"
#include "rules/pattern_record.h"
#include "rules/rule_file.h"
#include "rules/sequence_patterns.h"
#include "sdk/run_codes.h"
#include "sequence/sequence_report.h"
#include "shell/banner.h"
#include "shell/host_binding/host_calls.h"
#include "shell/scope.h"
#include "tools/pattern_generation.h"

namespace glimra {
namespace {

// The parsers take the rule text itself: the command needs it no more, and
// a large rule file is then held once, not twice.
void run_highlight_command(PatternList& list, std::string& rule_text,
                           void (*run_in_scope)(PatternList&, ScanMode)) {
  parse_highlight_rules(list, std::move(rule_text));
  host_message("+ Number of HLP patterns: %d\n\n", static_cast<int>(list.size()));
  run_in_scope(list, ScanMode::Highlight);
  report_highlight_actions(list);
}

void run_sequence_command(PatternList& list, std::string& rule_text,
                          void (*run_in_scope)(PatternList&, ScanMode)) {
  parse_sequence_patterns(std::move(rule_text), list);
  host_message("+ Number of FSP patterns: %d\n\n", static_cast<int>(list.size()));
  run_in_scope(list, ScanMode::Sequence);
  print_sequence_matches(list);
}

// Carries out a command of the dispatcher; false for the two colour
// commands, which the entry carries out before a rule file is read.
bool run_command(RunCommand command, PatternList& list, std::string& rule_text) {
  switch (command) {
    case RunCommand::HighlightFunction: run_highlight_command(list, rule_text, run_in_function); break;
    case RunCommand::HighlightSelection: run_highlight_command(list, rule_text, run_in_selection); break;
    case RunCommand::HighlightDatabase: run_highlight_command(list, rule_text, run_in_database); break;
    case RunCommand::SequenceFunction: run_sequence_command(list, rule_text, run_in_function); break;
    case RunCommand::SequenceSelection: run_sequence_command(list, rule_text, run_in_selection); break;
    case RunCommand::SequenceDatabase: run_sequence_command(list, rule_text, run_in_database); break;
    case RunCommand::PatternFromSelection:
      generate_sequence_pattern(list);
      print_generated_pattern(list);
      run_in_database(list, ScanMode::Sequence);
      print_sequence_matches(list);
      break;
    case RunCommand::StatisticsFunction: run_in_function(list, ScanMode::Statistics); break;
    case RunCommand::StatisticsSelection: run_in_selection(list, ScanMode::Statistics); break;
    case RunCommand::StatisticsDatabase: run_in_database(list, ScanMode::Statistics); break;
    case RunCommand::ToggleColour:
    case RunCommand::ClearColours: return false;
  }
  return true;
}

}  // namespace

void dispatch_command(RunCode code) {
  std::string rule_text = load_rule_file();
  check_section_markers(rule_text);
  PatternList list;

  // The code is read as an unsigned number, so negative codes name no
  // command either.
  const auto number = static_cast<std::make_unsigned_t<RunCode>>(code);
  if (!names_a_command(number) || !run_command(static_cast<RunCommand>(number), list, rule_text))
    host_message("+ %s - Not a valid menu item option.\n\n", product_name);
  // The list (with its records) goes first, then the rule text.
  list.clear();
  list.shrink_to_fit();
}

}  // namespace glimra
