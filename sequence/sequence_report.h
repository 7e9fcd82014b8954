// The sequence report: one block per sequence pattern with the addresses at
// which its matches begin.
#pragma once

#include "rules/pattern_record.h"

namespace glimra {

// For every record, in list order, prints "+ INDEX[COUNT] = { ", its match
// addresses and "};" with an empty line after it; a record without matches
// is printed too. An empty list prints nothing.
void print_sequence_matches(const PatternList& list);

}  // namespace glimra
