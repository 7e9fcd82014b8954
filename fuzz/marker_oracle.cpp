/*
 * Tries each marker's expression at the line starts in turn and compares the offsets of the first
 * hits.
 */
#include "fuzz/marker_oracle.h"

#include <cstddef>
#include <optional>
#include <regex>

#include "tests/rules/regex_oracle.h"

namespace glimra_fuzz {
namespace {

std::optional<std::size_t> first_match_at_line_start(const std::string& text, const std::regex& expression) {
  for (std::size_t start : glimra_test::line_starts(text)) {
    // Without match_continuous the search would run on and credit a later marker to this start.
    if (std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), expression,
                          std::regex_constants::match_continuous)) {
      return start;
    }
  }
  return std::nullopt;
}

}  // namespace

bool markers_conform_by_expression(const std::string& text) {
  static const std::regex begin("^<BEGIN PROCESS INSTRUCTIONS>");
  static const std::regex end("^<END PROCESS INSTRUCTIONS>");
  const auto first_begin = first_match_at_line_start(text, begin);
  const auto first_end = first_match_at_line_start(text, end);
  // An END ahead of the first BEGIN fails, even if another END follows.
  return first_begin && first_end && *first_end >= *first_begin;
}

}  // namespace glimra_fuzz
