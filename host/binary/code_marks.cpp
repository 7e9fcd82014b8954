/*
 * Sizes and allocates the bitmap, passes single addresses to it or to the locked list, and readies
 * that list for visit().
 */
#include "host/binary/code_marks.h"

#include <algorithm>
#include <new>

namespace glimra_host {

CodeMarks::CodeMarks(const std::vector<ImageRange>& ranges) : ranges_(&ranges), first_(ranges.size(), 0) {
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    first_[r] = bits_;
    // A range at 0x1008 of 0x20 bytes counts from 0x1000 and takes (0x28 + 15) / 16 = 3 bits.
    if (ranges[r].executable && ranges[r].file_size > 0)
      bits_ += (ranges[r].address + ranges[r].file_size - base(r) + unit - 1) / unit;
  }
  // Zeroed by the system as pages are first touched (calloc), not all at
  // once when made.
  words_.reset(static_cast<std::uint64_t*>(std::calloc(bits_ / 64 + 1, sizeof(std::uint64_t))));
  if (!words_) throw std::bad_alloc();
}

void CodeMarks::mark(std::uint64_t address) {
  if (const ImageRange* range = code_range_at(*ranges_, address))
    mark_in(static_cast<std::size_t>(range - ranges_->data()), address);
}

void CodeMarks::finish() {
  std::sort(others_.begin(), others_.end());
  // unique drops only equal neighbours, so the sort must come first.
  others_.erase(std::unique(others_.begin(), others_.end()), others_.end());
}

}  // namespace glimra_host
