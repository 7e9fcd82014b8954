// The SHA-256 digest of a file's bytes, read from an open descriptor.
#pragma once

#include <string>

namespace glimra_host::scan {

// Lower-case hexadecimal digest of everything readable from fd (read from
// its current offset to the end). False with error set to the reason
// (strerror text) when a read fails.
bool sha256_of_descriptor(int fd, std::string& digest, std::string& error);

}  // namespace glimra_host::scan
