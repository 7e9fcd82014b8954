#include "rules/rule_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rules/rule_text.h"
#include "shell/host_calls.h"

namespace glimra {
namespace {

constexpr const char* rule_file_name = "Glimra.kvt";
#if defined(_WIN32)
constexpr char path_separator = '\\';
// Bytes as they are: CR LF becomes LF below, and 0x1A stays text.
constexpr int open_flags = O_RDONLY | O_BINARY;
#else
constexpr char path_separator = '/';
constexpr int open_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

constexpr std::string_view begin_marker = "<BEGIN PROCESS INSTRUCTIONS>";
constexpr std::string_view end_marker = "<END PROCESS INSTRUCTIONS>";

// Offset of the first line start (start of text or after a line feed) where
// the text continues with marker; npos when there is none.
std::size_t find_at_line_start(std::string_view text, std::string_view marker) {
  for (std::size_t line = 0; line < text.size();) {
    if (text.compare(line, marker.size(), marker) == 0) return line;
    const std::size_t feed = text.find('\n', line);
    if (feed == std::string_view::npos) break;
    line = feed + 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool read_rule_text(const std::string& path, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), open_flags);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::string raw;
  if (ok) {
    raw.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        raw.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        ok = false;
        break;
      }
    }
  }
  close(fd);
  if (!ok) return false;
  text = crlf_to_lf(std::move(raw));
  return true;
}

std::string load_rule_file() {
  const std::string path = plugins_directory() + path_separator + rule_file_name;
  std::string text;
  if (!read_rule_text(path, text)) {
    host_message("+ Configuration file \"%s\" could not be opened.\n", rule_file_name);
    text.clear();
  }
  return text;
}

bool section_markers_conform(std::string_view text) {
  const std::size_t begin = find_at_line_start(text, begin_marker);
  const std::size_t end = find_at_line_start(text, end_marker);
  return begin != std::string_view::npos && end != std::string_view::npos && end >= begin;
}

void check_section_markers(std::string text) {
  if (!section_markers_conform(text)) host_message("+ Configuration file format is not conformant.\n");
}

}  // namespace glimra
