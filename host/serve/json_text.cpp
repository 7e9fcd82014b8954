/*
 * Writes bytes as a JSON string that is valid UTF-8 whatever the input. Bytes below 0x80 are
 * copied or escaped one at a time; from 0x80 on, utf8_length() decides whether a whole sequence is
 * copied or a single byte is escaped.
 */
#include "host/serve/json_text.h"

#include <cstdint>
#include <cstdio>

namespace glimra_host {

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t value = 0;
  // C0 and C1 could only begin overlong forms, and F5 and above lie past U+10FFFF, so none of them
  // is accepted as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses forms that decode but are not valid: E0 80 80 gives 0 in three bytes, and ED A0 80
  // gives the surrogate 0xD800.
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

void append_escape(std::string& out, unsigned value) {
  // Room for the six characters of the escape and the NUL; callers pass one byte's value, so four
  // digits are enough.
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", value);
  out += escape;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c >= 0x80) {
      if (std::size_t length = utf8_length(text, i)) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        append_escape(out, c);
        ++i;
      }
      continue;
    }
    // Besides what JSON demands, DEL and the characters <, > and & are escaped, so that the text
    // cannot be read as markup if it lands in HTML.
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') append_escape(out, c);
    else out += static_cast<char>(c);
    ++i;
  }
  out += '"';
}

}  // namespace glimra_host
