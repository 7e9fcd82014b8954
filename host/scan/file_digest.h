// The SHA-256 digest of a file's bytes, read from an open descriptor.
#pragma once

#include <nettle/sha2.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace glimra_host::scan {

// Lower-case hexadecimal digest of everything readable from fd (read from
// its current offset to the end). False with error set to the reason
// (strerror text) when a read fails.
bool sha256_of_descriptor(int fd, std::string& digest, std::string& error);

// A SHA-256 digest taken piece by piece, for bytes that are never held whole.
class Sha256 {
 public:
  Sha256() { sha256_init(&context_); }
  void add(std::string_view bytes) {
    sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  }
  // Lower-case hexadecimal digest of every piece added.
  std::string hex();

 private:
  sha256_ctx context_;
};

}  // namespace glimra_host::scan
