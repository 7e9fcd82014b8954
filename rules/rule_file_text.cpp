// Reading the rule text from a file and testing its section markers: the
// parts of the rule file that need no host call, so that the rule check of
// glimra-host reads the text exactly as the plug-in does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rules/rule_file.h"
#include "rules/rule_text.h"

namespace glimra {
namespace {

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
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

bool section_markers_conform(std::string_view text) {
  const std::size_t begin = find_at_line_start(text, begin_marker);
  const std::size_t end = find_at_line_start(text, end_marker);
  return begin != std::string_view::npos && end != std::string_view::npos && end >= begin;
}

}  // namespace glimra
