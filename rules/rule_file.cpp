#include "rules/rule_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "rules/rule_messages.h"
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
    host_message("%s", rule_message(RuleMessage::FileNotOpened, 0, rule_file_name).c_str());
    text.clear();
  }
  return text;
}

void check_section_markers(std::string_view text) {
  if (!section_markers_conform(text))
    host_message("%s", rule_message_format(RuleMessage::FormatNotConformant));
}

}  // namespace glimra
