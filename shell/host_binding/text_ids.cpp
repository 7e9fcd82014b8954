#include "shell/host_binding/text_ids.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace glimra {
namespace {

std::uint64_t load(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  return word;
}

std::uint64_t add(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * text_ids_mix;
  return hash ^ (hash >> 29);
}

}  // namespace

[[gnu::always_inline]] inline TextIds::Key TextIds::key_of_padded(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  Key key;
  key.slot.size = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
  if (n <= short_text) return short_key(p, n);
  key.slot.low = load(p);
  key.slot.high = load(p + 8);
  std::uint64_t hash = n * text_ids_mix;
  std::size_t at = 0;
  for (; at + 8 <= n; at += 8) hash = add(hash, load(p + at));
  if (at < n) hash = add(hash, load(p + n - 8));
  key.hash = hash;
  return key;
}

TextIds::Key TextIds::key_of(std::string_view text) {
  if (text.size() > short_text) return key_of_padded(text);
  char padded[short_text] = {};
  std::copy(text.begin(), text.end(), padded);
  return key_of_padded(std::string_view(padded, text.size()));
}

// The slot that holds text, or the free slot where it would go. The table is
// kept at most a quarter full, so a free slot is always found, and mostly
// at the first place looked at.
[[gnu::always_inline]] inline std::size_t TextIds::slot_of(std::string_view text, const Key& key) const {
  for (std::size_t at = home(key.hash);; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    // A long text alike in its first bytes and length is compared whole.
    if (free_or_alike(slot, key) &&
        (key.slot.size <= short_text || slot.id == none || texts_[slot.id] == text))
      return at;
  }
}

void TextIds::grow() {
  // At least 512 slots (12 KiB). A walk mostly asks a small table for texts
  // it does not hold (a few pattern mnemonics among all of a program's),
  // and each such text that lands on a taken slot costs a second probe and
  // a mispredicted branch: six texts in 512 slots send one lookup in
  // eighty-five there, in 64 slots one in eleven.
  constexpr std::size_t fewest_slots = 512;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? fewest_slots : 2 * old.size(), Slot{});
  mask_ = slots_.size() - 1;
  shift_ = 64 - static_cast<unsigned>(std::bit_width(mask_));
  for (const Slot& slot : old) {
    if (slot.id == none) continue;
    std::size_t at = home(hashes_[slot.id]);
    while (slots_[at].id != none) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
}

[[gnu::always_inline]] inline std::uint32_t TextIds::intern(std::string_view text, const Key& key) {
  if (4 * (texts_.size() + 1) > slots_.size()) grow();
  Slot& slot = slots_[slot_of(text, key)];
  if (slot.id != none) return slot.id;
  slot = key.slot;
  slot.id = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(text);
  hashes_.push_back(key.hash);
  return slot.id;
}

[[gnu::always_inline]] inline std::uint32_t TextIds::find(std::string_view text, const Key& key) const {
  if (slots_.empty()) return none;
  return slots_[slot_of(text, key)].id;
}

std::uint32_t TextIds::intern(std::string_view text) { return intern(text, key_of(text)); }
std::uint32_t TextIds::find(std::string_view text) const { return find(text, key_of(text)); }
std::uint32_t TextIds::intern_padded(std::string_view text) { return intern(text, key_of_padded(text)); }
std::uint32_t TextIds::find_long(std::string_view text) const { return find(text, key_of_padded(text)); }

}  // namespace glimra
