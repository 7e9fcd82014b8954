#include "host/kernel/item_search.h"

#include <algorithm>

namespace glimra_host {

void first_items_at_or_after(std::span<const Item> items, std::span<const std::uint64_t> addresses,
                             std::span<std::size_t> out) {
  // Sixteen searches at a time keep about as many reads under way as a
  // core can wait on at once.
  constexpr std::size_t group = 16;
  const Item* const table = items.data();
  for (std::size_t g = 0; g < addresses.size(); g += group) {
    const std::size_t m = std::min(group, addresses.size() - g);
    const std::uint64_t* const address = addresses.data() + g;
    if (items.empty()) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(g), m, 0);
      continue;
    }
    // Each answer lies in [base, base + length]; all of a group's searches
    // have the same length at each step, and a step keeps no branch on
    // what it read.
    std::size_t base[group] = {};
    std::size_t length = items.size();
    while (length > 1) {
      const std::size_t half = length / 2;
      const std::size_t next_half = (length - half) / 2;
      for (std::size_t i = 0; i < m; ++i) {
        __builtin_prefetch(table + base[i] + next_half);
        __builtin_prefetch(table + base[i] + half + next_half);
      }
      for (std::size_t i = 0; i < m; ++i) base[i] += table[base[i] + half].start < address[i] ? half : 0;
      length -= half;
    }
    for (std::size_t i = 0; i < m; ++i) out[g + i] = base[i] + (table[base[i]].start < address[i] ? 1 : 0);
  }
}

}  // namespace glimra_host
