// Suggesting a known name for a misspelt one, as compilers do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra_check {

// The first of `known` (in their order) at the smallest edit distance from
// name (insertions, deletions, substitutions of one byte each), when that
// distance is 1 or 2. Each comparison stops as soon as the distance must
// exceed 2, so a call costs O(known.size() * name.size()).
std::optional<std::string> closest_name(std::string_view name, const std::vector<std::string>& known);

// The edit distance of a and b when it is at most `limit`, else limit + 1.
std::size_t bounded_edit_distance(std::string_view a, std::string_view b, std::size_t limit);

}  // namespace glimra_check
