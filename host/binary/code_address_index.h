// A set of addresses in the executable ranges with file bytes, fixed once
// made, that answers whether it holds an address in a look or two: the
// addresses in order, and for each 4 KiB of those ranges' bytes where its
// addresses begin among them. For the function starts that every direct
// branch of a large program asks about: a bit a byte of code (CodeMarks)
// takes 30 MB there, this under 1, and its looks stay in the cache. Within
// its 4 KiB an address is kept as two bytes, its place there.
#pragma once

#include <cstdint>
#include <vector>

#include "host/binary/binary_image.h"

namespace glimra_host {

class CodeAddressIndex {
 public:
  CodeAddressIndex() = default;
  // `addresses` ascending; those outside the ranges (sorted and disjoint)
  // are left out.
  CodeAddressIndex(const std::vector<ImageRange>& ranges, const std::vector<std::uint64_t>& addresses);

  // Whether it holds an address inside ranges[range] (with file bytes).
  bool contains(std::size_t range, std::uint64_t address) const {
    const std::uint64_t offset = first_[range] + (address - ranges_[range].address);
    const std::uint64_t bucket = offset >> bucket_shift;
    const auto place = static_cast<std::uint16_t>(offset & bucket_mask);
    for (std::uint32_t i = bucket_first_[bucket]; i < bucket_first_[bucket + 1]; ++i) {
      if (places_[i] >= place) return places_[i] == place;
    }
    return false;
  }

 private:
  static constexpr unsigned bucket_shift = 12;
  static constexpr std::uint64_t bucket_mask = (std::uint64_t{1} << bucket_shift) - 1;
  std::vector<ImageRange> ranges_;
  std::vector<std::uint64_t> first_;         // each range's first offset
  std::vector<std::uint16_t> places_;        // the addresses' offsets within their bucket, in address order
  std::vector<std::uint32_t> bucket_first_;  // by bucket: its first index in offsets_; one past the last
};

}  // namespace glimra_host
