/*
 * Turns a list of address ranges into a sorted, disjoint one and finds the range that holds an
 * address by binary search. The lookups need that order: they test only the last range starting at
 * or before the address.
 */
#include "host/binary/binary_image.h"

#include <algorithm>
#include <cstdio>

namespace glimra_host {

void normalise_ranges(std::vector<ImageRange>& ranges) {
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const ImageRange& a, const ImageRange& b) { return a.address < b.address; });
  std::vector<ImageRange> kept;
  kept.reserve(ranges.size());
  std::uint64_t covered_end = 0;
  bool any = false;
  for (ImageRange range : ranges) {
    if (range.size == 0) continue;
    if (any && range.address < covered_end) {
      std::uint64_t range_end = range.address + range.size;
      if (range_end <= covered_end) continue;
      // With 0x1000 to 0x3000 covered, a range at 0x2000 of size 0x3000 and file_size 0x800 loses
      // 0x1000: it now starts at 0x3000 with size 0x2000. The cap stops file_size at 0 instead of
      // wrapping.
      std::uint64_t cut = covered_end - range.address;
      range.address += cut;
      range.size -= cut;
      range.file_offset += std::min(cut, range.file_size);
      range.file_size -= std::min(cut, range.file_size);
    }
    covered_end = range.address + range.size;
    any = true;
    kept.push_back(std::move(range));
  }
  ranges = std::move(kept);
}

const ImageRange* executable_range_at(const std::vector<ImageRange>& ranges, std::uint64_t address) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                             [](std::uint64_t a, const ImageRange& r) { return a < r.address; });
  if (it == ranges.begin()) return nullptr;
  --it;
  // The range starts at or before address, so the subtraction cannot wrap, and no end address is
  // computed that could overflow.
  if (!it->executable || address - it->address >= it->size) return nullptr;
  return &*it;
}

const ImageRange* code_range_at(const std::vector<ImageRange>& ranges, std::uint64_t address) {
  const ImageRange* range = executable_range_at(ranges, address);
  return range != nullptr && address - range->address < range->file_size ? range : nullptr;
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace glimra_host
