/*
 * Orders two paths by their first differing byte or, when one begins the other, puts the shorter
 * first.
 */
#include "host/scan/path_order.h"

#include <algorithm>
#include <cstring>

namespace glimra_host::scan {

bool path_before(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  // memcmp is not called for an empty path, whose data pointer may be null.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

}  // namespace glimra_host::scan
