// The function-start index keeps an address as its place within a 4 KiB
// bucket of the code: addresses at a bucket's edges, the same place in
// neighbouring buckets, empty buckets and ranges after a gap or a data
// range must each answer as a plain set of the addresses does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "host/binary/code_address_index.h"

namespace {

using glimra_host::CodeAddressIndex;
using glimra_host::ImageRange;

constexpr std::uint64_t a = 0x400000, data = 0x410000, b = 0x800000;

std::vector<ImageRange> test_ranges() {
  // Code of 0x10000 bytes, a data range, then code whose file bytes end
  // before its size (0x3001 bytes: a bucket and one byte past three).
  return {ImageRange{"a", a, 0x10000, 0, 0x10000, true},
          ImageRange{"data", data, 0x1000, 0x10000, 0x1000, false},
          ImageRange{"b", b, 0x4000, 0x11000, 0x3001, true}};
}

TEST(CodeAddressIndex, AnswersAsTheSetOfItsAddressesInTheCode) {
  const std::vector<ImageRange> ranges = test_ranges();
  // Sorted: bucket edges, the same place (0x123) in buckets 0, 1 and 3 of
  // range a, buckets 4-15 of a left empty, range b from its first byte to
  // its last with file bytes; and addresses outside the code.
  const std::vector<std::uint64_t> held = {a,          a + 0x123,  a + 0xFFF,  a + 0x1000,
                                           a + 0x1123, a + 0x3123, a + 0xFFFF, b,
                                           b + 0xFFF,  b + 0x1000, b + 0x3000};
  std::vector<std::uint64_t> given = {a - 1, data, data + 0x10};
  given.insert(given.end(), held.begin(), held.end());
  given.push_back(b + 0x3001);  // past the file bytes
  std::sort(given.begin(), given.end());
  const CodeAddressIndex index(ranges, given);
  const std::set<std::uint64_t> expected(held.begin(), held.end());
  for (std::size_t r : {std::size_t{0}, std::size_t{2}}) {
    const ImageRange& range = ranges[r];
    for (std::uint64_t address = range.address; address < range.address + range.file_size; ++address)
      ASSERT_EQ(index.contains(r, address), expected.count(address) == 1) << std::hex << address;
  }
}

TEST(CodeAddressIndex, EmptyHoldsNothing) {
  const std::vector<ImageRange> ranges = test_ranges();
  const CodeAddressIndex index(ranges, {});
  EXPECT_FALSE(index.contains(0, a));
  EXPECT_FALSE(index.contains(2, b + 0x3000));
}

}  // namespace
