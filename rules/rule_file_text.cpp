// Reading the rule text from a file and testing its section markers: the
// parts of the rule file that need no host call, so that the rule check of
// glimra-host reads the text exactly as the plug-in does.
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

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
  // Only a regular file is read: a FIFO or a device in its place could block
  // the read or never end.
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::status(path, error)) || error)
    return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string raw;
  std::vector<char> buffer(1 << 16);
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
         file.gcount() > 0)
    raw.append(buffer.data(), static_cast<std::size_t>(file.gcount()));
  if (file.bad()) return false;
  text = crlf_to_lf(std::move(raw));
  return true;
}

bool section_markers_conform(std::string_view text) {
  const std::size_t begin = find_at_line_start(text, begin_marker);
  const std::size_t end = find_at_line_start(text, end_marker);
  return begin != std::string_view::npos && end != std::string_view::npos && end >= begin;
}

}  // namespace glimra
