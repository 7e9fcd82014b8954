// DATABASE, opened once and read once. A regular file stays open for its
// loader, which maps or reads it; anything else (a pipe, a process
// substitution, a device) is read as a stream into memory up to a limit, so
// that its bytes are never asked for a second time and an input without end
// stops with a message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace glimra_host {

struct DatabaseInput {
  int fd = -1;                                        // a regular file, open for reading; -1 for a stream
  std::shared_ptr<std::vector<std::uint8_t>> stream;  // a stream's bytes
  std::string magic;                                  // the first bytes (at most 4), which tell the format
  ~DatabaseInput();
};

// The most bytes a stream may hold: a quarter of the machine's memory, or of
// the address space this process may use when that is less.
std::uint64_t stream_input_limit();

// Opens path and reads what tells its format (for a stream: all of it).
// On a problem returns false with error set to one line "PATH: ...".
bool open_database_input(const std::string& path, DatabaseInput& input, std::string& error);

}  // namespace glimra_host
