/*
 * Takes the digest, format and architecture from the input already held, an open descriptor or
 * bytes in memory, with at most the first 4096 bytes as the header. Naming a raw architecture
 * skips the detection but not the digest.
 */
#include "host/scan/input_facts.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/scan/file_digest.h"
#include "host/scan/file_kind.h"
#include "host/scan/result_cache.h"

namespace glimra_host::scan {

bool input_facts(const DatabaseInput& input, const std::string& path,
                 const std::optional<std::string>& raw_arch, FileFacts& facts, std::string& error) {
  std::string header;
  if (input.fd >= 0) {
    char bytes[4096];
    ssize_t n;
    do n = pread(input.fd, bytes, sizeof bytes, 0);
    while (n < 0 && errno == EINTR);
    std::string reason;
    // Rewinding first makes the digest start at byte 0 wherever the offset stood. When pread or
    // lseek fails, reason is still empty and errno gives the cause.
    if (n < 0 || lseek(input.fd, 0, SEEK_SET) != 0 || !sha256_of_descriptor(input.fd, facts.sha256, reason)) {
      error = path + ": cannot read: " + (reason.empty() ? std::strerror(errno) : reason);
      return false;
    }
    header.assign(bytes, static_cast<std::size_t>(n));
  } else {
    const auto& bytes = *input.stream;
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    facts.sha256 = sha256_of_bytes(all);
    header = all.substr(0, 4096);
  }
  if (raw_arch) {
    facts.format = "raw";
    facts.architecture = *raw_arch;
    return true;
  }
  FileKind kind = file_kind(header, path);
  // A database that is neither ELF nor PE was read as a listing, whatever
  // its name.
  if (kind == FileKind::Other) kind = FileKind::Listing;
  facts.format = file_kind_name(kind);
  std::string architecture = binary_architecture(kind, header);
  // An unnamed machine leaves the field unset instead of holding an empty string.
  if (!architecture.empty()) facts.architecture = architecture;
  return true;
}

}  // namespace glimra_host::scan
