/*
 * Turns each address into an offset into the executable bytes laid end to end, then splits the
 * offsets into 4 KiB buckets and two-byte places for contains() to search.
 */
#include "host/binary/code_address_index.h"

#include <algorithm>

namespace glimra_host {

CodeAddressIndex::CodeAddressIndex(const std::vector<ImageRange>& ranges,
                                   const std::vector<std::uint64_t>& addresses)
    : ranges_(ranges), first_(ranges.size(), 0) {
  // Offsets count the bytes of the executable ranges with file bytes, one
  // after the other, so that gaps between ranges take no buckets.
  std::uint64_t total = 0;
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    first_[r] = total;
    if (ranges[r].executable) total += ranges[r].file_size;
  }
  std::vector<std::uint64_t> offsets;
  std::size_t r = 0;
  // The range cursor r only moves forward, so the addresses must ascend; equal ones then also lie
  // side by side and are kept once.
  for (std::uint64_t address : addresses) {
    while (r < ranges.size() && ranges[r].address + ranges[r].file_size <= address) ++r;
    if (r == ranges.size()) break;
    if (!ranges[r].executable || address < ranges[r].address) continue;
    const std::uint64_t offset = first_[r] + (address - ranges[r].address);
    if (offsets.empty() || offsets.back() != offset) offsets.push_back(offset);
  }
  const std::uint64_t buckets = (total >> bucket_shift) + 1;
  bucket_first_.assign(buckets + 1, 0);
  std::size_t i = 0;
  // Offsets 0x10 and 0x1004 with total 0x1800 give bucket_first_ 0, 1, 2; the last entry closes
  // the final bucket for contains().
  for (std::uint64_t b = 0; b <= buckets; ++b) {
    while (i < offsets.size() && (offsets[i] >> bucket_shift) < b) ++i;
    bucket_first_[b] = static_cast<std::uint32_t>(i);
  }
  places_.reserve(offsets.size());
  for (const std::uint64_t offset : offsets)
    places_.push_back(static_cast<std::uint16_t>(offset & bucket_mask));
}

}  // namespace glimra_host
