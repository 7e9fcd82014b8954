// Building a Database from a binary: an ELF or PE file (told apart by its
// magic bytes), or with a raw architecture any file as one flat executable
// range at a base address.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/kernel/database.h"

namespace glimra_host {

struct BinaryOptions {
  // --raw ARCH, a name of raw_architectures.h. When set, the file is loaded
  // raw whatever its content.
  std::optional<std::string> raw_arch;
  std::uint64_t base = 0;      // --base: where a raw file starts
  bool show_progress = false;  // a slow load may report progress on stderr
  // Threads that decode the code (0: one per core), the bytes each decodes
  // at a time (0: a default), and whether a decoder's answers are reused for
  // the same bytes. The database does not depend on them; tests set tiny
  // slices to join many, and compare the sweep with the memo and without.
  unsigned sweep_threads = 0;
  std::uint64_t sweep_slice_bytes = 0;
  bool sweep_memo = true;
};

// Loads the binary at path into db. On failure returns false and sets error
// to one line that names the file ("PATH: what went wrong"); the host prints
// it after "glimra-host: ".
bool load_binary_database(const std::string& path, const BinaryOptions& options, Database& db,
                          std::string& error);

// The same from a regular file already open (the descriptor stays open), or
// from the file's bytes already read; path only names the file in messages.
bool load_binary_descriptor(int fd, const std::string& path, const BinaryOptions& options, Database& db,
                            std::string& error);
bool load_binary_bytes(std::shared_ptr<std::vector<std::uint8_t>> bytes, const std::string& path,
                       const BinaryOptions& options, Database& db, std::string& error);

}  // namespace glimra_host
