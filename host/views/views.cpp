/*
 * Holds the helpers both views share and the functions that write a view to a file. Colours,
 * addresses and raw bytes are turned into printable text here, and a scope is turned into index
 * ranges by binary search, which needs items sorted by start and functions sorted without overlap.
 * summarise_colours then counts over such a range. The public writers wrap a renderer in a
 * callback and hand it to write_view, which turns a failure into a one-line message.
 */
#include "host/views/views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "host/files/output_target.h"
#include "host/files/stream_file.h"
#include "host/views/html_view.h"
#include "host/views/listing_view.h"

namespace glimra_host {

// ---- Colours and texts ----

Rgb screen_colour(std::uint32_t bbggrr) {
  // For example, 0x336699 gives red 0x99, green 0x66 and blue 0x33, which css_hex prints as
  // "#996633".
  Rgb rgb;
  rgb.red = static_cast<std::uint8_t>(bbggrr & 0xFF);
  rgb.green = static_cast<std::uint8_t>((bbggrr >> 8) & 0xFF);
  rgb.blue = static_cast<std::uint8_t>((bbggrr >> 16) & 0xFF);
  return rgb;
}

std::string css_hex(Rgb rgb) {
  // Exactly enough for '#', six digits and the terminating null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
  return text;
}

bool is_dark(Rgb rgb) {
  // Relative luminance as the web's contrast guidelines define it; below
  // about 0.179 white text has the higher contrast ratio, above it black.
  auto linear = [](std::uint8_t channel) {
    double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // Green weighs most and blue least: pure blue scores 0.0722 and counts as dark, while pure red
  // scores 0.2126 and does not.
  double luminance = 0.2126 * linear(rgb.red) + 0.7152 * linear(rgb.green) + 0.0722 * linear(rgb.blue);
  return luminance < 0.179;
}

std::string colour_code(std::uint32_t colour) {
  // Six digits is a minimum width; the buffer also has room for a value that uses all eight.
  char text[16];
  std::snprintf(text, sizeof text, "0x%06x", static_cast<unsigned>(colour));
  return text;
}

namespace {

// Length of the well-formed UTF-8 sequence that starts at s[i] (the byte
// ranges of the Unicode standard's table of well-formed sequences), or 0 when
// the bytes there are not one. Sets `code_point`.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& code_point) {
  // Plain char may be signed, so without the cast bytes from 0x80 up could compare as negative and
  // miss every range below.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  std::size_t length = 0;
  // The default range fits any continuation byte. Only the second byte is ever narrowed further,
  // depending on the lead byte.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  // Lead bytes C0 and C1 are left out because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // no overlong forms
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // This must come before the reads below: a sequence cut off by the end of the text is rejected
  // here instead of being read past its end.
  if (s.size() - i < length) return 0;
  if (byte(i + 1) < second_low || byte(i + 1) > second_high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  // The mask keeps the lead byte's payload bits, and each later byte adds six. For E2 82 AC the
  // mask is 0x0F, and the value goes 0x2, 0x82, 0x20AC.
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(i + k) & 0x3F);
  code_point = value;
  return length;
}

// Characters that are valid but invisible or that reorder the text around
// them: shown as escapes so a name cannot hide or disguise what it holds.
bool is_hidden_character(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::string visible_text(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    // Doubling the backslash keeps the output unambiguous: a name that literally contains \x41
    // comes out as \\x41 and cannot be mistaken for an escaped byte.
    if (byte == '\\') {
      out += "\\\\";
      ++i;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
    } else if (byte < 0x80) {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
      ++i;
    } else {
      char32_t code_point = 0;
      std::size_t length = utf8_sequence(bytes, i, code_point);
      // Only one byte is consumed, so scanning resumes at the very next one: E2 followed by 'A'
      // becomes "\xe2A" and the letter is not lost.
      if (length == 0) {
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
        ++i;
      } else if (is_hidden_character(code_point)) {
        out += "\\u";
        // Four digits are enough because no character that is_hidden_character accepts lies above
        // U+FEFF.
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code_point >> shift) & 0xF];
        i += length;
      } else {
        out.append(bytes.substr(i, length));
        i += length;
      }
    }
  }
  return out;
}

std::string listing_address(const Database& db, std::uint64_t address) {
  char text[24];
  if (db.bits == 32) std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(address));
  else std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(address));
  return text;
}

std::string hex_address(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
  return text;
}

std::string group_digits(std::uint64_t n) {
  std::string plain = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // A comma goes in where the number of digits left is a multiple of three: in "1234567" before
    // the 2 and the 5. The test on i stops "123456" from starting with one.
    if (i > 0 && (plain.size() - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  return out;
}

ItemSpan items_in_scope(const Database& db, const ViewScope& scope) {
  // The bounds are not consulted here: the end is exclusive, so even the default range would drop
  // an item at the highest address.
  if (scope.whole) return {0, db.items.size()};
  auto at_or_after = [&](std::uint64_t address) {
    return static_cast<std::size_t>(
        std::lower_bound(db.items.begin(), db.items.end(), address,
                         [](const Item& item, std::uint64_t ea) { return item.start < ea; }) -
        db.items.begin());
  };
  std::size_t first = at_or_after(scope.start);
  // If the scope ends before it starts, this gives an empty span, so that size() cannot wrap.
  return {first, std::max(first, at_or_after(scope.end))};
}

std::pair<std::size_t, std::size_t> functions_in_scope(const Database& db, const ViewScope& scope) {
  if (scope.whole) return {0, db.functions.size()};
  // The first search skips functions that end at or before the scope, the second stops at the
  // first that starts at or after its end. With functions [0x10, 0x20) and [0x20, 0x30), the scope
  // [0x18, 0x20) yields indices [0, 1).
  auto first = std::lower_bound(db.functions.begin(), db.functions.end(), scope.start,
                                [](const Function& f, std::uint64_t ea) { return f.end <= ea; });
  auto last = std::lower_bound(first, db.functions.end(), scope.end,
                               [](const Function& f, std::uint64_t ea) { return f.start < ea; });
  return {static_cast<std::size_t>(first - db.functions.begin()),
          static_cast<std::size_t>(last - db.functions.begin())};
}

ColourSummary summarise_colours(const Database& db) { return summarise_colours(db, {0, db.items.size()}); }

ColourSummary summarise_colours(const Database& db, ItemSpan span) {
  ColourSummary summary;
  std::unordered_map<std::uint32_t, std::size_t> slot;  // colour -> index in summary.colours
  for (std::size_t i = span.first; i < span.last; ++i) {
    std::uint32_t colour = db.items[i].colour;
    if (colour == no_colour) {
      ++summary.uncoloured;
      continue;
    }
    // A new colour is given the index its entry is about to take; a known one keeps its index.
    // Since items are visited in ascending order, the i stored on first sight is the lowest.
    auto [it, added] = slot.try_emplace(colour, summary.colours.size());
    if (added) summary.colours.push_back({colour, 0, i});
    ++summary.colours[it->second].items;
  }
  // Sorting moves the entries, so the indices in slot no longer hold after this point. Colours are
  // unique here, so the tie-break makes the order fully determined.
  std::sort(summary.colours.begin(), summary.colours.end(), [](const ColourCount& a, const ColourCount& b) {
    if (a.items != b.items) return a.items > b.items;
    return a.colour < b.colour;
  });
  return summary;
}

// ---- Writing a view to its file ----

namespace {

bool write_view(const std::string& path, const StreamRender& render, std::string& error) {
  if (path.empty()) {
    error = "cannot write a view to an empty file name";
    return false;
  }
  std::string reason;
  if (write_stream_file(path, render, reason)) return true;
  // The path is examined for being a directory only after the write has failed, to replace the
  // general reason with a plainer one.
  error = path + ": cannot write the view: " + (plan_output(path).directory ? "it is a directory" : reason);
  return false;
}

}  // namespace

bool write_html_view(const Database& db, const std::string& path, std::string& error) {
  return write_html_view(db, ViewScope{}, path, error);
}

bool write_html_view(const Database& db, const ViewScope& scope, const std::string& path,
                     std::string& error) {
  // The terminal flag is ignored because the page is the same wherever it goes; the empty braces
  // select the default HtmlLimits.
  return write_view(
      path, [&](std::ostream& out, bool) { render_html_view(db, out, {}, scope); }, error);
}

bool write_listing_view(const Database& db, const std::string& path, std::string& error) {
  return write_listing_view(db, ViewScope{}, path, error);
}

bool write_listing_view(const Database& db, const ViewScope& scope, const std::string& path,
                        std::string& error) {
  return write_view(
      path, [&](std::ostream& out, bool terminal) { render_listing_view(db, out, terminal, scope); }, error);
}

}  // namespace glimra_host
