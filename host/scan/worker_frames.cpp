/*
 * Builds and parses the length-prefixed frames exchanged with scan workers, and repeats partial
 * pipe reads and writes until the whole buffer has moved.
 */
#include "host/scan/worker_frames.h"

#include <cerrno>

#include <unistd.h>

#include <charconv>

namespace glimra_host::scan {

std::string request_frame(const std::string& path) { return std::to_string(path.size()) + "\n" + path; }

std::string frame_header(FrameStatus status, std::size_t size) {
  return static_cast<char>(status) + std::to_string(size) + "\n";
}

bool parse_frame_length(const std::string& text, std::size_t& size) {
  // Eighteen digits stay below 2^63, so the value cannot overflow a 64-bit size.
  if (text.empty() || text.size() > 18) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  // The number must fill the text: "12x" stops at the x and is refused, though size may already
  // hold 12.
  return ec == std::errc() && end == text.data() + text.size();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool read_exactly(int fd, char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A pipe may deliver fewer bytes than asked, so the next read continues after them.
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace glimra_host::scan
