// A set of addresses in the executable ranges with file bytes that threads
// mark at once and that reads back in address order, sorted and each once:
// millions of call targets and stored code pointers of a large program,
// without a list entry each to sort. Most such addresses start a function
// and are 16-byte aligned; those take a bit each, a bit for every 16 bytes
// of code (2 MB for 236 MB of code, where a bit a byte took 30 MB and as
// many page faults). The others wait in a list, sorted once marking ends.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "host/binary/binary_image.h"

namespace glimra_host {

class CodeMarks {
 public:
  CodeMarks() = default;
  // `ranges` sorted and disjoint, kept by reference.
  explicit CodeMarks(const std::vector<ImageRange>& ranges);

  bool empty() const { return words_ == nullptr; }

  // Marks an address; one outside those ranges is left out. Safe on
  // several threads at once, as are the two below.
  void mark(std::uint64_t address);
  // Marks an address inside ranges[range] (with file bytes).
  void mark_in(std::size_t range, std::uint64_t address) {
    if (mark_on_grid(range, address)) return;
    std::lock_guard<std::mutex> lock(*others_mutex_);
    others_.push_back(address);
  }
  // Marks an address inside ranges[range] (with file bytes) when it lies
  // on the grid, without a lock; false, and nothing marked, when not.
  bool mark_on_grid(std::size_t range, std::uint64_t address) {
    if (address % unit != 0) return false;
    mark_bit(first_[range] + (address - base(range)) / unit);
    return true;
  }
  // Marks address_of(e) for each element e of `list`, taking the lock once
  // for those off the grid.
  template <typename T, typename AddressOf>
  void mark_all(const std::vector<T>& list, AddressOf address_of);

  // Sorts what waits in the list; once marking is done, before reading.
  void finish();

  // The places the marks read back in, ascending, for splitting the
  // reading among threads: [0, places()).
  std::uint64_t places() const { return bits_; }
  // Calls visit(range index, address) for each marked address at places
  // [from, to), ascending, until visit returns false. After finish(); safe
  // on several threads at once.
  template <typename Visit>
  void visit(std::uint64_t from, std::uint64_t to, Visit visit) const;

 private:
  static constexpr std::uint64_t unit = 16;
  // Range r's bits count `unit`-byte steps from its address rounded down.
  std::uint64_t base(std::size_t range) const { return (*ranges_)[range].address / unit * unit; }
  void mark_bit(std::uint64_t bit) {
    const std::uint64_t one = std::uint64_t{1} << (bit % 64);
    std::atomic_ref<std::uint64_t> word(words_[bit / 64]);
    // Looked at first: the calls of every thread mark the same few popular
    // targets again and again, and a write each time would pass the word's
    // cache line from core to core.
    if ((word.load(std::memory_order_relaxed) & one) == 0) word.fetch_or(one, std::memory_order_relaxed);
  }
  std::uint64_t word(std::uint64_t index) const {
    return std::atomic_ref<std::uint64_t>(words_[index]).load(std::memory_order_relaxed);
  }

  const std::vector<ImageRange>* ranges_ = nullptr;
  std::vector<std::uint64_t> first_;  // each range's first bit
  std::uint64_t bits_ = 0;
  struct Free {
    void operator()(std::uint64_t* words) const { std::free(words); }
  };
  std::unique_ptr<std::uint64_t[], Free> words_;
  std::unique_ptr<std::mutex> others_mutex_ = std::make_unique<std::mutex>();
  std::vector<std::uint64_t> others_;  // marked addresses off the grid; ascending, each once after finish()
};

template <typename T, typename AddressOf>
void CodeMarks::mark_all(const std::vector<T>& list, AddressOf address_of) {
  std::vector<std::uint64_t> off_grid;
  std::size_t r = SIZE_MAX;  // where the last one lay: most lie near each other
  for (const T& element : list) {
    const std::uint64_t address = address_of(element);
    if (r == SIZE_MAX || address < (*ranges_)[r].address ||
        address - (*ranges_)[r].address >= (*ranges_)[r].file_size) {
      const ImageRange* range = code_range_at(*ranges_, address);
      if (range == nullptr) continue;
      r = static_cast<std::size_t>(range - ranges_->data());
    }
    if (!mark_on_grid(r, address)) off_grid.push_back(address);
  }
  if (off_grid.empty()) return;
  std::lock_guard<std::mutex> lock(*others_mutex_);
  others_.insert(others_.end(), off_grid.begin(), off_grid.end());
}

template <typename Visit>
void CodeMarks::visit(std::uint64_t from, std::uint64_t to, Visit visit) const {
  const std::vector<ImageRange>& ranges = *ranges_;
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    const ImageRange& range = ranges[r];
    if (!range.executable || range.file_size == 0) continue;
    const std::uint64_t first = first_[r];
    const std::uint64_t range_bits = (range.address + range.file_size - base(r) + unit - 1) / unit;
    std::uint64_t bit = std::max(from, first);
    const std::uint64_t end = std::min(to, first + range_bits);
    if (bit >= end) continue;
    // The list's addresses among those places, merged in as the bits pass
    // them.
    const std::uint64_t low = std::max(range.address, base(r) + (bit - first) * unit);
    const std::uint64_t high = std::min(range.address + range.file_size, base(r) + (end - first) * unit);
    auto other = std::lower_bound(others_.begin(), others_.end(), low);
    auto others_before = [&](std::uint64_t limit) {
      for (; other != others_.end() && *other < limit; ++other)
        if (!visit(r, *other)) return false;
      return true;
    };
    while (bit < end) {
      const std::uint64_t word_bits = word(bit / 64) >> (bit % 64);
      if (word_bits == 0) {
        bit = (bit / 64 + 1) * 64;
        continue;
      }
      bit += static_cast<std::uint64_t>(__builtin_ctzll(word_bits));
      if (bit >= end) break;
      const std::uint64_t address = base(r) + (bit - first) * unit;
      if (!others_before(address) || !visit(r, address)) return;
      ++bit;
    }
    if (!others_before(high)) return;
  }
}

}  // namespace glimra_host
