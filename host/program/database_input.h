// DATABASE, opened once and read once. A regular file stays open for its
// loader, which maps or reads it; anything else (a pipe, a process
// substitution, a device) is read as a stream into memory up to a limit, so
// that its bytes are never asked for a second time and an input without end
// stops with a message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

// Takes the next piece of an input as it is read; false (with reason set)
// stops the reading.
using InputSink = std::function<bool(std::string_view piece, std::string& reason)>;

// The one reader of every input that may be a stream (DATABASE, --rules,
// results to merge, a list of paths): reads fd to its end, handing each
// piece to sink. A regular file is read to its end; anything else stops
// once it passes stream_input_limit(), so that an endless input (/dev/zero)
// ends with a reason instead of filling memory or a disk. On a problem
// returns false with reason set ("cannot read: ..." or the limit's text).
bool read_input(int fd, bool regular, const InputSink& sink, std::string& reason);

// Opens path and reads all of it into text through read_input. A directory
// is refused; a FIFO is waited on until a process writes to it, as DATABASE
// is. On a problem returns false with reason set to the system's error text
// or the limit's text, without the path.
bool read_whole_input(const std::string& path, std::string& text, std::string& reason);

// Opens path and reads what tells its format (for a stream: all of it).
// On a problem returns false with error set to one line "PATH: ...".
bool open_database_input(const std::string& path, DatabaseInput& input, std::string& error);

}  // namespace glimra_host
