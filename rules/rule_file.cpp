#include "rules/rule_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "rules/rule_text.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {
namespace {

constexpr const char* rule_file_name = "Glimra.kvt";
#if defined(_WIN32)
constexpr char path_separator = '\\';
#else
constexpr char path_separator = '/';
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
  // Only a regular file is read: a FIFO or a device in its place could block
  // the read or never end.
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::status(path, error)) || error) return false;
  // Bytes as they are: CR LF becomes LF below, and 0x1A stays text.
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string raw;
  // Room for the whole file at once, so that reading a large file does not
  // hold its old and its grown copy together (a file that grows meanwhile
  // still reads to its end).
  const auto size = std::filesystem::file_size(path, error);
  if (!error) raw.reserve(static_cast<std::size_t>(size));
  std::vector<char> buffer(1 << 16);
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0)
    raw.append(buffer.data(), static_cast<std::size_t>(file.gcount()));
  if (file.bad()) return false;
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

void check_section_markers(std::string_view text) {
  if (!section_markers_conform(text)) host_message("+ Configuration file format is not conformant.\n");
}

}  // namespace glimra
