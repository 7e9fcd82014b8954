// The shape every database must have, however it was loaded: a width of 32
// or 64 bits, items in ascending order without overlaps inside the range,
// known texts, colours that fit 0xBBGGRR, and functions that are not empty
// and do not overlap.
#pragma once

#include "host/kernel/database.h"

namespace glimra_fuzz {

// Aborts with a message naming `target` and the broken rule.
void check_database_shape(const glimra_host::Database& db, const char* target);

}  // namespace glimra_fuzz
