// Call targets kept as marks over the code and read back in address order:
// the walk over the marks is split among threads by address, so targets
// next to a split, at a 64-bit word's edges and at a range's ends must come
// back exactly once, the same on any number of threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "host/binary/binary_code_targets.h"

namespace {

using glimra_host::CodeMarks;
using glimra_host::DirectBranches;
using glimra_host::ImageRange;
using glimra_host::Item;
using glimra_host::ItemKind;

// Two executable ranges of 9 MiB each (so that the walk splits into several
// parts), a data range between them and a range whose file bytes end early.
constexpr std::uint64_t big = std::uint64_t{9} << 20;
constexpr std::uint64_t a = 0x1000000, data = a + big, b = 0x2000000, c = 0x3000000;

std::vector<ImageRange> test_ranges() {
  return {ImageRange{"a", a, big, 0, big, true}, ImageRange{"data", data, 0x1000, big, 0x1000, false},
          ImageRange{"b", b, big, big + 0x1000, big, true},
          ImageRange{"c", c, 0x2000, 2 * big, 0x1000, true}};
}

std::vector<std::uint64_t> read_back(const std::vector<std::uint64_t>& marked,
                                     const glimra_host::Database& db, unsigned threads) {
  const std::vector<ImageRange> ranges = test_ranges();
  DirectBranches branches;
  branches.call_marks = CodeMarks(ranges);
  for (std::uint64_t address : marked) branches.call_marks.mark(address);
  glimra_host::ModeMap modes;
  std::vector<std::uint64_t> out;
  for (const auto& t : glimra_host::call_targets(branches, ranges, modes, db, threads)) {
    EXPECT_EQ(t.mode, modes.fallback);
    out.push_back(t.address);
  }
  return out;
}

TEST(CallMarks, ReadBackAtCodeItemStartsInOrderOnAnyNumberOfThreads) {
  // Code items of one byte at the edges of words and ranges and on both
  // sides of every place where the walk splits the marks among two, three
  // or four parts; each marked.
  const std::uint64_t total = 2 * big + 0x1000;  // bits: a byte of code with file bytes each
  auto address_of = [](std::uint64_t bit) { return bit < big ? a + bit : b + (bit - big); };
  std::set<std::uint64_t> kept = {a, a + 63, a + 64, a + 127, a + big - 1, b, b + big - 1, c};
  for (std::uint64_t runs : {2, 3, 4})
    for (std::uint64_t k = 1; k < runs; ++k) {
      kept.insert(address_of(total * k / runs - 1));
      kept.insert(address_of(total * k / runs));
    }
  std::map<std::uint64_t, Item> items;
  for (std::uint64_t address : kept) items[address] = Item(address, 1, 0, ItemKind::Code);
  std::vector<std::uint64_t> marked(kept.begin(), kept.end());
  marked.push_back(a);                                 // twice
  items[a + 1] = Item(a + 1, 2, 0, ItemKind::Code);    // not marked
  items[a + 65] = Item(a + 65, 4, 0, ItemKind::Code);  // marked inside
  marked.push_back(a + 66);
  items[a + 200] = Item(a + 200, 8, 0, ItemKind::Data);  // a data item
  marked.push_back(a + 200);
  marked.push_back(data + 4);                                // not code
  marked.push_back(b + big - 3);                             // no item there
  items[c + 0xFFE] = Item(c + 0xFFE, 4, 0, ItemKind::Code);  // runs past the file bytes
  marked.push_back(c + 0xFFE);
  marked.push_back(c + 0x1800);  // past the file bytes
  glimra_host::Database db;
  for (const auto& [address, item] : items) db.items.push_back(item);
  const std::vector<std::uint64_t> expected(kept.begin(), kept.end());
  for (unsigned threads : {1u, 2u, 3u, 4u, 15u})
    EXPECT_EQ(read_back(marked, db, threads), expected) << threads;
}

// Marks read back directly: addresses on the 16-byte grid and off it, in
// two ranges that touch where the second begins off the grid, come back
// once each and in order however the places are split among readers.
TEST(CodeMarks, OnAndOffTheGridReadBackOnceInOrderAcrossSplits) {
  const std::vector<ImageRange> ranges = {ImageRange{"x", 0x10000, 0x5008, 0, 0x5008, true},
                                          ImageRange{"y", 0x15008, 0x3000, 0x5008, 0x3000, true}};
  std::set<std::uint64_t> expected;
  for (std::uint64_t at = 0x10000; at < 0x18008; at += 0x3F7) expected.insert(at);
  for (std::uint64_t at :
       {0x10000, 0x10001, 0x1000F, 0x10010, 0x15000, 0x15007, 0x15008, 0x15009, 0x15010, 0x1500F, 0x18007})
    expected.insert(at);
  CodeMarks marks(ranges);
  std::vector<std::uint64_t> some(expected.begin(), expected.end());
  some.push_back(0x15009);  // twice
  some.push_back(0x18008);  // past the code
  some.push_back(0x0FFFF);  // before it
  marks.mark_all(some, [](std::uint64_t a) { return a; });
  marks.mark(0x10001);
  marks.finish();
  for (std::uint64_t splits : {1u, 2u, 3u, 7u, 64u}) {
    std::vector<std::uint64_t> got;
    for (std::uint64_t k = 0; k < splits; ++k)
      marks.visit(
          marks.places() * k / splits, marks.places() * (k + 1) / splits,
          [&](std::size_t r, std::uint64_t address) {
            EXPECT_TRUE(address >= ranges[r].address && address < ranges[r].address + ranges[r].file_size)
                << std::hex << address;
            got.push_back(address);
            return true;
          });
    EXPECT_EQ(got, std::vector<std::uint64_t>(expected.begin(), expected.end())) << splits << " splits";
  }
}

TEST(CallMarks, NoMarksNoItems) {
  glimra_host::Database db;
  EXPECT_TRUE(read_back({a, b}, db, 4).empty());
  db.items.emplace_back(a, 1, 0, ItemKind::Code);
  EXPECT_TRUE(read_back({}, db, 4).empty());
}

}  // namespace
