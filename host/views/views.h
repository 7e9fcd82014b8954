// Views of the database for a user without the real host's window: an HTML
// page and a text listing, both showing every item's background colour as the
// plug-in left it. This header holds the two writers that the command line
// calls and the small pieces both views share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/kernel/database.h"

namespace glimra_host {

// What a view shows: the items whose start lies in [start, end) and the
// functions that overlap it (--view START-END or --view NAME); by default
// the whole database.
struct ViewScope {
  std::uint64_t start = 0;
  std::uint64_t end = ~std::uint64_t{0};
  bool whole = true;  // false for --view, so that the view says what it covers
};

// The indices [first, last) of the items a scope shows.
struct ItemSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t size() const { return last - first; }
};
ItemSpan items_in_scope(const Database& db, const ViewScope& scope);

// Writes the HTML view of `db` to `path` through the host's one file writer
// (host/files/file_replace.h): a regular file is replaced whole or not at all,
// a character device or a FIFO that a process reads is written directly,
// other kinds are refused. On failure returns false and sets `error` to one
// line that names the file.
bool write_html_view(const Database& db, const std::string& path, std::string& error);
bool write_html_view(const Database& db, const ViewScope& scope, const std::string& path, std::string& error);

// Writes the text listing of `db` to `path`, in the same way. When the opened
// file is a terminal, colours are 24-bit terminal background colours;
// otherwise each line carries a colour column.
bool write_listing_view(const Database& db, const std::string& path, std::string& error);
bool write_listing_view(const Database& db, const ViewScope& scope, const std::string& path,
                        std::string& error);

// ---- Shared by both views ----

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The host stores colours as 0xBBGGRR: the low byte is red. Bits above the
// low 24 are ignored.
Rgb screen_colour(std::uint32_t bbggrr);
// "#rrggbb" in lower case.
std::string css_hex(Rgb rgb);
// Whether black text would be hard to read on this background.
bool is_dark(Rgb rgb);
// The stored value as the listing file's colour lines write it: "0x0000ff".
std::string colour_code(std::uint32_t colour);

// Any bytes made into valid UTF-8 that shows every byte: printable ASCII and
// well-formed UTF-8 stay as they are; a backslash becomes "\\"; control bytes,
// DEL and bytes of invalid UTF-8 become "\xHH"; C1 controls and the invisible
// characters that reorder or hide text (bidi controls, zero-width marks, line
// and paragraph separators, BOM) become "\uHHHH". The result holds no byte
// below 0x20.
std::string visible_text(std::string_view bytes);

// An address in the database's width: 8 or 16 lower-case hex digits, no prefix.
std::string listing_address(const Database& db, std::uint64_t address);
// "0x" and lower-case hex digits, no padding.
std::string hex_address(std::uint64_t address);
// 1234567 -> "1,234,567".
std::string group_digits(std::uint64_t n);

struct ColourCount {
  std::uint32_t colour = no_colour;
  std::uint64_t items = 0;
  std::size_t first_item = 0;  // index of the lowest item with this colour
};

struct ColourSummary {
  std::vector<ColourCount> colours;  // most items first; equal counts by colour value
  std::uint64_t uncoloured = 0;
};

// How many items carry each colour, over the whole database or a span of it.
ColourSummary summarise_colours(const Database& db);
ColourSummary summarise_colours(const Database& db, ItemSpan span);

// The functions a scope overlaps, by index [first, last).
std::pair<std::size_t, std::size_t> functions_in_scope(const Database& db, const ViewScope& scope);

}  // namespace glimra_host
