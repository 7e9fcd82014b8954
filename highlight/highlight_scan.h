// The highlight scan: for every highlight rule, the instructions of a range
// whose mnemonic is exactly the rule's.
#pragma once

#include "rules/pattern_record.h"
#include "shell/host_binding/build_config.h"

namespace glimra {

// Fills each rule's `hits` with the code items of [start, end) whose
// mnemonic equals the rule's mnemonic byte for byte, in ascending order,
// and applies the rules' colour actions to each hit as it is found
// (HighlightActions). The range is walked once for all rules: each item's
// mnemonic is asked once, its flags only when it is a rule's mnemonic, and
// a hit goes to every rule with that mnemonic.
void scan_highlight_rules(PatternList& list, ea_t start, ea_t end);

}  // namespace glimra
