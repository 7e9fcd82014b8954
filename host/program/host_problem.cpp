#include "host/program/host_problem.h"

#include <cstdio>

namespace glimra_host {

int host_problem(const std::string& message) {
  std::fflush(stdout);
  std::string line = "glimra-host: ";
  for (char c : message) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 2;
}

}  // namespace glimra_host
