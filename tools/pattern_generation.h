// Run code 7's first half: a sequence pattern written from the mnemonics of
// the selected instructions, and the line that shows it.
#pragma once

#include "rules/pattern_record.h"

namespace glimra {

// Reads the selection. Without one, prints "+ Nothing has been selected.\n\n"
// and leaves the list alone. Otherwise prints the selected-area line, walks
// the selected items and appends one sequence pattern whose tokens are the
// instructions' mnemonics in address order (no gap tokens, possibly none).
void generate_sequence_pattern(PatternList& list);

// Prints the generated pattern as a rule-file line (" INSTS = [:$:a:$:b];")
// after a line that counts its mnemonics, when the first record has at least
// two tokens; otherwise the message that two instructions are needed.
void print_generated_pattern(const PatternList& list);

}  // namespace glimra
