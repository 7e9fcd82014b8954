/*
 * Hashes the rest of a descriptor in pieces of at most 64 KiB, so memory use does not grow with
 * the file; the digest is assigned once a read reports the end.
 */
#include "host/scan/file_digest.h"

#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace glimra_host::scan {

std::string Sha256::hex() {
  std::uint8_t bytes[SHA256_DIGEST_SIZE];
  // nettle resets the context here, so a second call would cover only pieces added after the
  // first.
  sha256_digest(&context_, sizeof bytes, bytes);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof bytes);
  for (std::uint8_t byte : bytes) {
    // High half first: 0xAF becomes "af".
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

bool sha256_of_descriptor(int fd, std::string& digest, std::string& error) {
  Sha256 sha;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal moved no bytes and is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    sha.add(std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n)));
  }
  digest = sha.hex();
  return true;
}

}  // namespace glimra_host::scan
