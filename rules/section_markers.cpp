#include "rules/section_markers.h"

namespace glimra {
namespace {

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

SectionMarkers find_section_markers(std::string_view text) {
  return {find_at_line_start(text, begin_marker), find_at_line_start(text, end_marker)};
}

bool section_markers_conform(std::string_view text) { return find_section_markers(text).conform(); }

}  // namespace glimra
