#include "host/scan/worker_frames.h"

#include <charconv>

namespace glimra_host::scan {

std::string request_frame(const std::string& path) { return std::to_string(path.size()) + "\n" + path; }

std::string frame_header(FrameStatus status, std::size_t size) {
  return static_cast<char>(status) + std::to_string(size) + "\n";
}

bool parse_frame_length(const std::string& text, std::size_t& size) {
  if (text.empty() || text.size() > 18) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace glimra_host::scan
