#include "shell/host_binding/text_ids.h"

#include <cstring>

namespace glimra {
namespace {

constexpr std::uint64_t mix = 0x9E3779B97F4A7C15ull;

std::uint64_t load(const char* at, std::size_t bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, bytes);
  return word;
}

// Eight bytes at a time; a text of fewer bytes is read in two overlapping
// loads (four to seven bytes) or three single bytes, never past its end.
std::uint64_t text_hash(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t hash = n * mix;
  auto add = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * mix;
    hash ^= hash >> 29;
  };
  if (n >= 8) {
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) add(load(p + at, 8));
    if (at < n) add(load(p + n - 8, 8));
  } else if (n >= 4) {
    add(load(p, 4) | load(p + n - 4, 4) << 32);
  } else if (n > 0) {
    add(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
        static_cast<unsigned char>(p[n - 1]) << 16);
  }
  return hash;
}

std::uint32_t check_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Texts such as mnemonics are a few bytes long: comparing them in place is
// cheaper than a call to memcmp.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// The slot that holds text, or the free slot where it would go. The table is
// kept at most half full, so a free slot is always found.
std::size_t TextIds::slot_of(std::string_view text, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t check = check_of(hash);
  std::size_t at = hash & mask;
  for (;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.id == none) return at;
    if (slot.check == check && same_text(texts_[slot.id], text)) return at;
  }
}

void TextIds::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id == none) continue;
    std::size_t at = hashes_[slot.id] & mask;
    while (slots_[at].id != none) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

std::uint32_t TextIds::intern(std::string_view text) {
  if (2 * (texts_.size() + 1) > slots_.size()) grow();
  const std::uint64_t hash = text_hash(text);
  Slot& slot = slots_[slot_of(text, hash)];
  if (slot.id != none) return slot.id;
  slot.id = static_cast<std::uint32_t>(texts_.size());
  slot.check = check_of(hash);
  texts_.emplace_back(text);
  hashes_.push_back(hash);
  return slot.id;
}

std::uint32_t TextIds::find(std::string_view text) const {
  if (slots_.empty()) return none;
  return slots_[slot_of(text, text_hash(text))].id;
}

}  // namespace glimra
