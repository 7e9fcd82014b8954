/*
 * Drops carriage returns before line feeds in place; out never passes in, so unread bytes survive.
 */
#include "rules/rule_text.h"

namespace glimra {

std::string crlf_to_lf(std::string text) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size(); ++in) {
    if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') continue;
    text[out++] = text[in];
  }
  text.resize(out);
  return text;
}

}  // namespace glimra
