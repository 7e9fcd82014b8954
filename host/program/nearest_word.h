// Suggestions for misspelt words on the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace glimra_host {

// The number of single-character insertions, deletions, substitutions and
// swaps of two neighbouring characters that turn a into b.
std::size_t edit_distance(const std::string& a, const std::string& b);

// The candidate nearest to word, when it is near enough to be a likely
// misspelling (at most two edits, and fewer than half of the word's
// characters); the first of equally near candidates.
std::optional<std::string> nearest_word(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace glimra_host
