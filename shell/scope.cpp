#include "shell/scope.h"

#include "highlight/highlight_scan.h"
#include "sequence/sequence_matcher.h"
#include "shell/host_binding/address_format.h"
#include "shell/host_binding/host_calls.h"
#include "tools/mnemonic_statistics.h"

namespace glimra {

void run_mode(PatternList& list, ScanMode mode, ea_t start, ea_t end) {
  switch (mode) {
    case ScanMode::Highlight: scan_highlight_rules(list, start, end); break;
    case ScanMode::Sequence: find_sequence_matches(list, start, end); break;
    case ScanMode::Statistics: run_mnemonic_statistics(start, end); break;
  }
}

void run_in_function(PatternList& list, ScanMode mode) {
  const auto function = function_at(screen_address());
  if (!function) {
    host_message("+ Function selection is wrong.\n");
    return;
  }
  run_mode(list, mode, function->start, function->end);
}

void run_in_selection(PatternList& list, ScanMode mode) {
  const auto selection = selected_range();
  if (!selection) {
    host_message("+ Nothing has been selected.\n\n");
    return;
  }
  print_selected_area(selection->start, selection->end);
  run_mode(list, mode, selection->start, selection->end);
}

ea_t database_first_item() {
  const AddressRange range = database_range();
  // An item starts at the lowest address when its flags carry a class bit
  // other than the one that marks the inside of an item.
  if ((item_flags(range.start) & FF_DATA) != 0) return range.start;
  const ea_t first = next_item(range.start, range.end);
  return first == BADADDR ? range.start : first;
}

void run_in_database(PatternList& list, ScanMode mode) {
  // Real programs often begin with unexplored bytes; starting the walk at
  // the lowest address would then find no item at all.
  run_mode(list, mode, database_first_item(), database_range().end);
}

}  // namespace glimra
