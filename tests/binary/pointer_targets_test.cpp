// Code pointers the file stores, judged table by table: a table of labels
// inside one function gives no start, a table of functions gives each. A
// large program's pointers are judged on threads, each taking the tables
// that begin in its part of the list, so a table cut by a part's edge must
// still be judged whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "host/binary/binary_code_targets.h"

namespace {

using glimra_host::BinaryImage;
using glimra_host::CodeMode;
using glimra_host::ImageRange;
using glimra_host::StoredPointer;

constexpr std::uint64_t code = 0x100000, code_size = 0x400000, data = 0x800000;

// Known starts every 0x100 bytes of code: a region is the 0x100 bytes
// after one.
std::vector<std::uint64_t> known_starts() {
  std::vector<std::uint64_t> known;
  for (std::uint64_t at = code; at < code + code_size; at += 0x100) known.push_back(at);
  return known;
}

TEST(PointerTargets, TablesAreJudgedWholeOnAnyNumberOfThreads) {
  BinaryImage image;
  image.mode = CodeMode::X86_64;
  image.bits = 64;
  image.ranges = {ImageRange{"code", code, code_size, 0, code_size, true},
                  ImageRange{"data", data, 0x100000, code_size, 0x100000, false}};
  std::set<std::uint64_t> expected;
  std::uint64_t place = data;
  std::uint64_t region = code;
  // Tables of 1 to 40 pointers one after the other. A table of functions
  // has its first target in one region and the rest in the next, so that
  // any part of it without its first entry would look like labels. A table
  // of labels lies in one region; one of two labels, cut in two, would
  // give two single pointers, each a start. A pointer into data ends a
  // table.
  for (int t = 0; t < 3000; ++t) {
    const int kind = t % 4;  // 0: functions; 1: two labels; 2: labels; 3: a pointer to data, then functions
    const std::uint64_t length = kind == 1 ? 2 : 1 + static_cast<std::uint64_t>(t * 7) % 40;
    if (kind == 3) {
      image.code_pointers.push_back({data + 8, place});
      place += 8;
    }
    for (std::uint64_t e = 0; e < length; ++e) {
      std::uint64_t target = region + 0x10 + e;
      const bool labels = kind == 1 || kind == 2;
      if (!labels && e > 0) target = region + 0x100 + 0x10 + e;  // the next region
      image.code_pointers.push_back({target, place});
      place += 8;
      if (!labels || length == 1) expected.insert(target);
    }
    place += 8;  // a gap: the next table is another
    region += 0x200;
    if (region + 0x200 > code + code_size) region = code;
  }
  image.code_pointers.push_back({code + 0x40, 0});  // the entry point: stored nowhere
  expected.insert(code + 0x40);
  const std::vector<std::uint64_t> known = known_starts();
  for (unsigned threads : {1u, 2u, 3u, 5u, 8u, 15u}) {
    std::vector<std::uint64_t> got;
    for (const auto& t : glimra_host::pointer_targets(image, image.ranges, known, nullptr, threads)) {
      EXPECT_EQ(t.mode, CodeMode::X86_64);
      got.push_back(t.address);
    }
    EXPECT_EQ(got, std::vector<std::uint64_t>(expected.begin(), expected.end())) << threads << " threads";
  }
}

}  // namespace
