// Items found for many addresses at once: the searches run side by side in
// groups, so answers must match a plain lower bound for every table size
// (empty, shorter than a group, not a power of two), at the table's ends,
// between items, and for address lists of any length and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "host/kernel/item_search.h"

namespace {

using glimra_host::first_items_at_or_after;
using glimra_host::Item;
using glimra_host::ItemKind;

// `count` items, each 1 to 7 bytes long, with gaps of up to 3 bytes
// between them, from 0x1000 on.
std::vector<Item> items_of(std::size_t count, std::mt19937_64& random) {
  std::vector<Item> items;
  std::uint64_t at = 0x1000;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t size = 1 + random() % 7;
    items.emplace_back(at, size, 0, ItemKind::Code);
    at += size + random() % 4;
  }
  return items;
}

std::size_t plain_answer(const std::vector<Item>& items, std::uint64_t address) {
  return static_cast<std::size_t>(
      std::lower_bound(items.begin(), items.end(), address,
                       [](const Item& item, std::uint64_t a) { return item.start < a; }) -
      items.begin());
}

TEST(ItemSearch, AnswersAsAPlainLowerBound) {
  std::mt19937_64 random(7);
  for (const std::size_t count : {0, 1, 2, 3, 15, 16, 17, 1000, 4099}) {
    const std::vector<Item> items = items_of(count, random);
    const std::uint64_t end = items.empty() ? 0x1000 : items.back().start + items.back().size;
    // Every item's start, the byte before it and after it, the table's
    // ends and the extremes, in a shuffled order; then lists of every
    // length up to a few groups.
    std::vector<std::uint64_t> addresses = {0, 0x1000, end, end + 1, UINT64_MAX};
    for (const Item& item : items) {
      addresses.push_back(item.start);
      addresses.push_back(item.start - 1);
      addresses.push_back(item.start + 1);
    }
    std::shuffle(addresses.begin(), addresses.end(), random);
    for (std::size_t length = 0; length <= std::min<std::size_t>(addresses.size(), 50); ++length) {
      std::vector<std::size_t> out(length, 12345);
      first_items_at_or_after(items, std::span(addresses.data(), length), out);
      for (std::size_t i = 0; i < length; ++i)
        ASSERT_EQ(out[i], plain_answer(items, addresses[i]))
            << count << " items, address " << addresses[i] << ", " << i << " of " << length;
    }
    std::vector<std::size_t> out(addresses.size());
    first_items_at_or_after(items, addresses, out);
    for (std::size_t i = 0; i < addresses.size(); ++i)
      ASSERT_EQ(out[i], plain_answer(items, addresses[i])) << count << " items, address " << addresses[i];
  }
}

}  // namespace
