/*
 * Turns random system bytes into a hexadecimal token and compares secrets over their full length.
 */
#include "host/serve/access_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace glimra_host {

std::optional<std::string> make_access_token() {
  std::uint8_t bytes[16];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    // May return fewer bytes than asked, so the loop fills the rest.
    const ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    have += static_cast<std::size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t byte : bytes) {
    // High half first: 0xa7 becomes "a7".
    token += digits[byte >> 4];
    token += digits[byte & 15];
  }
  return token;
}

bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Differences accumulate instead of ending the loop, which would reveal the first mismatch's
  // position.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace glimra_host
