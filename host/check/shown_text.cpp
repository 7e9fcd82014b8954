/*
 * Escapes rule bytes for display; quote_text cuts the raw bytes before escaping, so no escape is
 * split and the result may be longer than limit.
 */
#include "host/check/shown_text.h"

#include <cstdio>

namespace glimra_check {

std::string escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Room for the backslash, the x, two digits and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string quote_text(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return "\"" + escaped(bytes) + "\"";
  return "\"" + escaped(bytes.substr(0, limit)) + "...\"";
}

}  // namespace glimra_check
