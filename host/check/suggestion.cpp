#include "host/check/suggestion.h"

#include <algorithm>
#include <vector>

namespace glimra_check {

std::size_t bounded_edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
  const std::size_t over = limit + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return over;
  // Only cells within `limit` of the diagonal can stay within the limit.
  std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = std::min(j, over);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    const std::size_t from = i > limit ? i - limit : 1;
    const std::size_t to = std::min(b.size(), i + limit);
    current[0] = std::min(i, over);
    if (from > 1) current[from - 1] = over;
    std::size_t row_best = current[0];
    for (std::size_t j = from; j <= to; ++j) {
      std::size_t best = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      best = std::min(best, previous[j] + 1);
      best = std::min(best, current[j - 1] + 1);
      current[j] = std::min(best, over);
      row_best = std::min(row_best, current[j]);
    }
    if (to < b.size()) current[to + 1] = over;
    if (row_best >= over) return over;
    std::swap(previous, current);
  }
  return std::min(previous[b.size()], over);
}

std::optional<std::string> closest_name(std::string_view name, const std::vector<std::string>& known) {
  std::optional<std::string> best;
  std::size_t best_distance = 3;
  for (const auto& candidate : known) {
    const std::size_t distance = bounded_edit_distance(name, candidate, best_distance - 1);
    if (distance >= 1 && distance < best_distance) {
      best = candidate;
      best_distance = distance;
      if (distance == 1) break;
    }
  }
  return best;
}

}  // namespace glimra_check
