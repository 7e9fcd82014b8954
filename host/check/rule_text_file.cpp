/*
 * Loads a regular file whole and passes its bytes through crlf_to_lf; text is emptied first and
 * filled at the end, so a failed call leaves it empty.
 */
#include "host/check/rule_text_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "rules/rule_text.h"

namespace glimra_check {

bool read_rule_file(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  std::error_code failure;
  const auto status = std::filesystem::status(path, failure);
  if (failure) {
    error = failure.message();
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "not a regular file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  std::string raw;
  std::vector<char> buffer(1 << 16);
  // The last block is usually short, which makes read fail although gcount still reports its
  // bytes; the second condition keeps that tail.
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0)
    raw.append(buffer.data(), static_cast<std::size_t>(file.gcount()));
  if (file.bad()) {
    error = "read error";
    return false;
  }
  text = glimra::crlf_to_lf(std::move(raw));
  return true;
}

}  // namespace glimra_check
