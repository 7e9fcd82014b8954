// The section markers of the rule text: "<BEGIN PROCESS INSTRUCTIONS>" and
// "<END PROCESS INSTRUCTIONS>", each the first thing on its line.
#pragma once

#include <cstddef>
#include <string_view>

namespace glimra {

inline constexpr std::string_view begin_marker = "<BEGIN PROCESS INSTRUCTIONS>";
inline constexpr std::string_view end_marker = "<END PROCESS INSTRUCTIONS>";

struct SectionMarkers {
  // The offset of the first line that begins with each marker; npos when no
  // line does.
  std::size_t begin = std::string_view::npos;
  std::size_t end = std::string_view::npos;

  // Both found, and the first END marker does not start before the first
  // BEGIN marker.
  bool conform() const {
    return begin != std::string_view::npos && end != std::string_view::npos && end >= begin;
  }
};

SectionMarkers find_section_markers(std::string_view text);

// find_section_markers(text).conform().
bool section_markers_conform(std::string_view text);

}  // namespace glimra
