// What one thread's decoder answered for the instructions it met last, by
// their bytes: most instructions of a large program repeat one met shortly
// before (a register move, a push, a call's set-up), and such an
// instruction is then swept without the decoder, at a fraction of its cost.
//
// Only for a decoder whose answer for an instruction depends on its own
// bytes alone (InstructionDecoder::answers_from_bytes_alone): the same bytes
// then decode to the same length and text wherever they lie, and since a
// decoder reads an instruction front to back and stops at its end, bytes
// that start with a remembered instruction's bytes are that instruction.
// Instructions of up to eight bytes are remembered, and looked up only where
// eight bytes are at hand, so one 8-byte load compares them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace glimra_host {

class DecodeMemo {
 public:
  static constexpr std::uint32_t window = 8;  // bytes read at an instruction

  DecodeMemo() = default;
  DecodeMemo(const DecodeMemo&) = delete;
  DecodeMemo& operator=(const DecodeMemo&) = delete;
  DecodeMemo(DecodeMemo&&) = default;
  DecodeMemo& operator=(DecodeMemo&&) = default;
  ~DecodeMemo() { give_back(); }

  // The `window` bytes at `at`, as one number.
  static std::uint64_t word_at(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  struct Answer {
    std::uint32_t size = 0;  // 0: not remembered
    std::uint32_t text = 0;
  };

  // The answer for the instruction whose bytes start `word`, if remembered.
  Answer find(std::uint64_t word) {
    if (entries_.empty()) return {};
    Entry* set = &entries_[set_of(word)];
    for (std::size_t way = 0; way < ways; ++way) {
      const Entry& e = set[way];
      if (e.size != 0 && (word & mask_of(e.size)) == e.bytes) {
        // The way last met comes first, so that a pair of instructions
        // sharing a set both stay.
        if (way != 0) std::swap(set[0], set[way]);
        return {set[0].size, set[0].text};
      }
    }
    return {};
  }

  // Remembers an instruction of `size` bytes (1 to `window`) that starts
  // `word`, in place of the one of its set met longest ago.
  void put(std::uint64_t word, std::uint32_t size, std::uint32_t text) {
    if (entries_.empty()) take();
    Entry* set = &entries_[set_of(word)];
    for (std::size_t way = ways - 1; way > 0; --way) set[way] = set[way - 1];
    set[0] = Entry{word & mask_of(size), text, size};
  }

  // Forgets every instruction (another decoder's answers are to come).
  void clear() { give_back(); }

 private:
  struct Entry {
    std::uint64_t bytes = 0;  // the instruction's bytes, the rest of the window zero
    std::uint32_t text = 0;
    std::uint32_t size = 0;
  };
  // 2^14 sets of two: 512 KiB, which fits a core's second-level cache on
  // the machines measured, and answers for 69% of a browser's instructions
  // (59% of a compiler library's).
  static constexpr std::size_t set_bits = 14;
  static constexpr std::size_t sets = std::size_t{1} << set_bits;
  static constexpr std::size_t ways = 2;

  // The first `size` bytes of a word in memory order.
  static std::uint64_t mask_of(std::uint32_t size) {
    const std::uint64_t ones = size >= window ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    if constexpr (std::endian::native == std::endian::little) return ones;
    else return size >= window ? ones : ones << (8 * (window - size));
  }

  // The set picked by the first four bytes. An instruction shorter than that
  // is remembered once for each run of bytes met after it, and found again
  // only before the same bytes: fewer hits, never a wrong one.
  static std::size_t set_of(std::uint64_t word) {
    const std::uint64_t head = word & mask_of(4);
    return static_cast<std::size_t>((head * 0x9E3779B97F4A7C15ull) >> (64 - set_bits)) * ways;
  }

  // The table of the last memo this thread let go, kept for its next one:
  // a process that sweeps one small file after another (a scan's worker)
  // then neither maps nor faults in the table's pages again for every file,
  // which cost a tiny file more than its sweep.
  static std::vector<Entry>& kept() {
    thread_local std::vector<Entry> table;
    return table;
  }
  void take() {
    entries_.swap(kept());
    if (entries_.empty()) entries_.resize(sets * ways);
    else std::fill(entries_.begin(), entries_.end(), Entry{});
  }
  void give_back() {
    if (entries_.empty()) return;
    if (kept().empty()) kept().swap(entries_);
    entries_ = std::vector<Entry>();
  }

  std::vector<Entry> entries_;
};

}  // namespace glimra_host
