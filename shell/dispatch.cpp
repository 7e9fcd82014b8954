#include "shell/dispatch.h"

#include <string>
#include <utility>

#include "highlight/highlight_actions.h"
#include "rules/highlight_rules.h"
#include "rules/pattern_record.h"
#include "rules/rule_file.h"
#include "rules/sequence_patterns.h"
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

}  // namespace

void dispatch_command(RunCode code) {
  std::string rule_text = load_rule_file();
  check_section_markers(rule_text);
  PatternList list;

  // The code is read as an unsigned number less one: 1 to 11 name a command,
  // everything else (0, 12 and above, negative codes) names none.
  using Unsigned = std::make_unsigned_t<RunCode>;
  switch (static_cast<Unsigned>(code) - 1u) {
    case 0: run_highlight_command(list, rule_text, run_in_function); break;
    case 1: run_highlight_command(list, rule_text, run_in_selection); break;
    case 2: run_highlight_command(list, rule_text, run_in_database); break;
    case 3: run_sequence_command(list, rule_text, run_in_function); break;
    case 4: run_sequence_command(list, rule_text, run_in_selection); break;
    case 5: run_sequence_command(list, rule_text, run_in_database); break;
    case 6:
      generate_sequence_pattern(list);
      print_generated_pattern(list);
      run_in_database(list, ScanMode::Sequence);
      print_sequence_matches(list);
      break;
    case 8: run_in_function(list, ScanMode::Statistics); break;
    case 9: run_in_selection(list, ScanMode::Statistics); break;
    case 10: run_in_database(list, ScanMode::Statistics); break;
    default: host_message("+ %s - Not a valid menu item option.\n\n", product_name); break;
  }
  // The list (with its records) goes first, then the rule text.
  list.clear();
  list.shrink_to_fit();
}

}  // namespace glimra
