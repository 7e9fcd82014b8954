/*
 * Turns a message into a single line on standard error, escaping control bytes before it is
 * written.
 */
#include "host/program/host_problem.h"

#include <cstdio>

namespace glimra_host {

std::string shown_in_line(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // Backslash, x, two digits and the terminator: a newline becomes \x0a.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

int host_problem(const std::string& message) {
  // Puts earlier output ahead of the message when both streams share a destination.
  std::fflush(stdout);
  std::string line = "glimra-host: " + shown_in_line(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 2;
}

}  // namespace glimra_host
