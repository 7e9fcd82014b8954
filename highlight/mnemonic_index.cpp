#include "highlight/mnemonic_index.h"

#include <cstdint>

namespace glimra {
namespace {

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash ^ (hash >> 32);
}

constexpr std::size_t few_mnemonics = 4;

}  // namespace

MnemonicIndex::MnemonicIndex(const PatternList& list) {
  std::size_t size = 16;
  while (size < 2 * list.size()) size *= 2;
  slots_.resize(size);
  mask_ = size - 1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& mnemonic = list[i].mnemonic;
    if (mnemonic.empty()) continue;
    Slot& slot = slots_[slot_of(mnemonic)];
    if (!slot.used) {
      slot.used = true;
      slot.mnemonic = mnemonic;
      used_.push_back(static_cast<std::size_t>(&slot - slots_.data()));
      ++count_;
    }
    slot.rules.push_back(i);
  }
}

// The slot that holds text, or the free slot where it would go. The table is
// at most half full, so a free slot is always found.
std::size_t MnemonicIndex::slot_of(std::string_view text) const {
  std::size_t at = fnv1a(text) & mask_;
  while (slots_[at].used && slots_[at].mnemonic != text) at = (at + 1) & mask_;
  return at;
}

const std::vector<std::size_t>* MnemonicIndex::find(std::string_view text) const {
  // With a few mnemonics, comparing (lengths first) beats hashing.
  if (count_ <= few_mnemonics) {
    for (std::size_t at : used_) {
      if (slots_[at].mnemonic == text) return &slots_[at].rules;
    }
    return nullptr;
  }
  const Slot& slot = slots_[slot_of(text)];
  return slot.used ? &slot.rules : nullptr;
}

}  // namespace glimra
