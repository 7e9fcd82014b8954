/*
 * Measures how far apart two words are and picks the closest candidate within a limit;
 * nearest_word runs edit_distance once per candidate.
 */
#include "host/program/nearest_word.h"

#include <algorithm>

namespace glimra_host {

std::size_t edit_distance(const std::string& a, const std::string& b) {
  // Optimal string alignment distance over three rows of the usual table.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // A swap costs one edit on top of the table two rows up: "--hlep" is 1 from "--help", not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // Rotates the rows: the finished one ends up in previous, and the stale one is overwritten
    // next.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> nearest_word(const std::string& word, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& candidate : candidates) {
    std::size_t distance = edit_distance(word, candidate);
    // A four-letter word allows one edit, since 2 * 2 >= 4.
    if (distance > 2 || 2 * distance >= word.size()) continue;
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace glimra_host
