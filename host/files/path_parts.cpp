#include "host/files/path_parts.h"

namespace glimra_host {
namespace {

// The full paths of the Windows C library use backslashes.
#if defined(_WIN32)
constexpr const char* separators = "/\\";
#else
constexpr const char* separators = "/";
#endif

}  // namespace

std::string directory_part(const std::string& path) {
  std::size_t slash = path.find_last_of(separators);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_part(const std::string& path) {
  std::size_t slash = path.find_last_of(separators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace glimra_host
