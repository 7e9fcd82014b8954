// The HTML view: one self-contained page (no network, no external file) that
// lists the database function by function with every item's colour, under a
// summary of how many items carry each colour.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "host/kernel/database.h"
#include "host/views/views.h"

namespace glimra_host {

// How much of a large database the page lists, so that a browser stays usable.
// The colour summary always covers the whole database.
struct HtmlLimits {
  std::size_t first_items = 20000;     // the listing starts with this many items
  std::size_t coloured_items = 30000;  // then shows only coloured items, this many more
  std::size_t summary_colours = 256;   // rows of the colour summary
};

// Escapes the five characters that HTML gives meaning to. Expects text that
// visible_text() has already made valid UTF-8.
std::string html_escape(std::string_view text);

// Writes the page. Items left out are counted in notes on the page, which
// point to the text listing (--listing) for the whole database.
// With a scope, the page covers only its items and functions, with the same
// limits, and says what it covers.
void render_html_view(const Database& db, std::ostream& out, const HtmlLimits& limits = {},
                      const ViewScope& scope = {});

}  // namespace glimra_host
