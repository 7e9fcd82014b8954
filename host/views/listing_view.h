// The text view: the whole database as a listing, function by function, one
// item a line, under a summary of how many items carry each colour.
#pragma once

#include <ostream>

#include "host/kernel/database.h"
#include "host/views/views.h"

namespace glimra_host {

// Writes the listing. With `terminal`, a coloured item's line is drawn on its
// colour with 24-bit terminal escapes; without, each item line carries a
// colour column ("0x0000ff", or "-" for none) after the address. Texts from
// the database go through visible_text(), so they cannot send escapes of their
// own to a terminal.
// With a scope, only its items and the functions that overlap it, and the
// summary says what the view covers.
void render_listing_view(const Database& db, std::ostream& out, bool terminal, const ViewScope& scope = {});

}  // namespace glimra_host
