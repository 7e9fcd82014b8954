// What crosses a scan worker's pipes. The scan writes a request per file on
// the worker's standard input: the path's length in decimal, a line feed and
// the path's bytes (a name may hold any byte but NUL). The worker answers on
// its standard output, once the file is done: a status letter, the payload's
// length in decimal, a line feed and the payload (the result, or the one-line
// reason the file was not scanned). The lengths come first so that no byte
// of a payload is ever read as framing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glimra_host::scan {

enum class FrameStatus : char { Result = 'R', Failed = 'F' };

std::string request_frame(const std::string& path);
std::string frame_header(FrameStatus status, std::size_t size);

// A length as the frames write it: decimal digits, at most 18 of them.
bool parse_frame_length(const std::string& text, std::size_t& size);

// Writes all of bytes to the pipe, going on after interruptions; false when
// the other end has gone or a write fails.
bool write_all(int fd, std::string_view bytes);

// Reads exactly size bytes; false at the end of the input or on an error.
bool read_exactly(int fd, char* bytes, std::size_t size);

}  // namespace glimra_host::scan
