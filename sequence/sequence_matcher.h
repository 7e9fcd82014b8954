// The sequence matcher: finds every place in a scope where a sequence
// pattern's tokens occur and records where each occurrence begins.
#pragma once

#include "rules/pattern_record.h"
#include "shell/host_binding/build_config.h"

namespace glimra {

// Appends to each record's `matches` the start address of every match of its
// tokens in [start, end), in ascending order. Asks the host for each item's
// flags and mnemonic at most once per call, whatever the number of patterns.
void find_sequence_matches(PatternList& list, ea_t start, ea_t end);

}  // namespace glimra
