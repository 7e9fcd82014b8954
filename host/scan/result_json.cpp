#include "host/scan/result_json.h"

#include <cstdio>

namespace glimra_host::scan {

std::string hex_address(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
  return text;
}

std::string hex_colour(std::uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06x", static_cast<unsigned>(colour));
  return text;
}

std::string result_line(const Json& result) {
  return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string failure_line(const std::string& path, const std::string& reason) {
  Json result;
  result["version"] = result_version;
  result["path"] = path;
  result["error"] = reason;
  return result_line(result);
}

}  // namespace glimra_host::scan
