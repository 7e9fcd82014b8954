// The three ways a command chooses its range, and what runs over it.
#pragma once

#include "rules/pattern_record.h"
#include "shell/host_binding/build_config.h"

namespace glimra {

enum class ScanMode { Highlight = 0, Sequence = 1, Statistics = 2 };

// The function at the cursor; "+ Function selection is wrong.\n" without one.
void run_in_function(PatternList& list, ScanMode mode);
// The selection; "+ Nothing has been selected.\n\n" without one, otherwise
// the selected-area line before the scan.
void run_in_selection(PatternList& list, ScanMode mode);
// The whole database, from its first item to its end address.
void run_in_database(PatternList& list, ScanMode mode);

// Runs the mode over [start, end).
void run_mode(PatternList& list, ScanMode mode, ea_t start, ea_t end);

// The first item start at or above the database's lowest address (the lowest
// address itself when it starts an item or when there is no item at all).
ea_t database_first_item();

}  // namespace glimra
