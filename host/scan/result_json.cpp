/*
 * Builds the JSON text of a result and reads a file's name back from it. JSON text is UTF-8 while
 * a path may hold other bytes, so put_path adds the bytes in hexadecimal when the text alone would
 * not give them back, and path_of turns them into the name again.
 */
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
  // The default handler would throw on invalid UTF-8; replace writes U+FFFD for it. Line feeds
  // inside strings are escaped, so the only raw one ends the line.
  return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

std::string shown_json(const std::string& text) {
  return Json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Whether the JSON text of the name gives back every byte of it.
bool survives_json(const std::string& path) {
  return Json::parse(shown_json(path)).get<std::string>() == path;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void put_path(Json& result, const std::string& path) {
  result["path"] = path;
  if (survives_json(path)) return;
  static const char digits[] = "0123456789abcdef";
  std::string bytes;
  bytes.reserve(2 * path.size());
  for (char c : path) {
    // char may be signed, and a negative value would index outside digits. Byte 0xff gives "ff".
    auto byte = static_cast<unsigned char>(c);
    bytes += digits[byte >> 4];
    bytes += digits[byte & 0xF];
  }
  result["path_bytes"] = bytes;
}

std::string path_keys(const std::string& path) {
  Json keys;
  put_path(keys, path);
  std::string text = result_line(keys);  // {...}\n
  // Cuts the opening brace and the closing brace with its line feed: {"path":"a"} becomes
  // "path":"a", with the comma ready for a further key.
  return text.substr(1, text.size() - 3) + ",";
}

bool path_of(const Json& result, std::string& path) {
  auto shown = result.find("path");
  if (shown == result.end() || !shown->is_string()) return false;
  auto bytes = result.find("path_bytes");
  if (bytes == result.end()) {
    path = shown->get<std::string>();
    return true;
  }
  if (!bytes->is_string()) return false;
  const std::string& hex = bytes->get_ref<const std::string&>();
  if (hex.size() % 2 != 0) return false;
  std::string name;
  name.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hex_digit(hex[i]);
    int low = hex_digit(hex[i + 1]);
    // Upper-case digits are refused too, as put_path writes none.
    if (high < 0 || low < 0) return false;
    name += static_cast<char>(high << 4 | low);
  }
  // Only a name that needs its bytes has them, and they must be the name
  // that "path" shows.
  if (survives_json(name) || shown_json(name) != shown->dump()) return false;
  // Set last, so that path is untouched whenever false is returned.
  path = std::move(name);
  return true;
}

std::string failure_line(const std::string& path, Outcome outcome, const std::string& reason, int signal) {
  Json result;
  result["version"] = result_version;
  put_path(result, path);
  result["outcome"] = outcome_name(outcome);
  // For any other outcome the signal argument is ignored.
  if (outcome == Outcome::Crashed) result["signal"] = signal;
  result["error"] = reason;
  return result_line(result);
}

}  // namespace glimra_host::scan
