// Small dense ids for the texts a walk meets, such as mnemonics: one cheap
// hash per lookup in an open-addressing table whose size is a power of two,
// and no allocation once a text is known. A walk over millions of items asks
// it once an item, so it must cost a few nanoseconds, not a std::string and a
// std::hash.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace glimra {

class TextIds {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;
  // Texts of up to this many bytes are hashed and compared as two words.
  static constexpr std::size_t short_text = 16;

  // The id of text, 0, 1, 2... in the order texts were first interned.
  std::uint32_t intern(std::string_view text);
  // The id of text, or none when it was never interned.
  std::uint32_t find(std::string_view text) const;

  // The same for a text after which its buffer goes on: at least short_text
  // bytes may be read from text.data(), whatever text.size(). A short text
  // is then read in two fixed loads, without a branch on its length.
  std::uint32_t intern_padded(std::string_view text);
  std::uint32_t find_padded(std::string_view text) const;

  std::size_t size() const { return texts_.size(); }
  const std::string& text(std::uint32_t id) const { return texts_[id]; }

 private:
  // A text's first short_text bytes (zero beyond its end) and its length:
  // for a short text, the whole text. Beside it in a slot, the text's id.
  struct Slot {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint32_t size = 0;
    std::uint32_t id = none;  // none for a free slot
  };
  struct Key {
    Slot slot;  // id unset
    std::uint64_t hash = 0;
  };
  // The key of a short text (n <= short_text) read from p, where
  // short_text bytes may be read.
  static Key short_key(const char* p, std::size_t n);
  static Key key_of_padded(std::string_view text);
  std::uint32_t find_long(std::string_view text) const;
  static Key key_of(std::string_view text);
  std::size_t slot_of(std::string_view text, const Key& key) const;
  std::uint32_t intern(std::string_view text, const Key& key);
  std::uint32_t find(std::string_view text, const Key& key) const;
  void grow();

  std::vector<std::string> texts_;
  std::vector<std::uint64_t> hashes_;  // one per id
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;  // slots_.size() - 1
  unsigned shift_ = 63;   // 64 less the bits of mask_: a hash's top bits pick its first slot
  std::size_t home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }
  // Whether a slot is free or holds a text with the key's first bytes and
  // length (for a short text: the key's own text). One branch for both
  // common answers, a hit or a free slot: a walk meets them in no order a
  // predictor could learn. A free slot's difference is masked away, and the
  // caller tells it from a hit by the id.
  static bool free_or_alike(const Slot& slot, const Key& key) {
    const std::uint64_t differs =
        (slot.low ^ key.slot.low) | (slot.high ^ key.slot.high) | (slot.size ^ key.slot.size);
    const std::uint64_t occupied = std::uint64_t{0} - static_cast<std::uint64_t>(slot.id != none);
    return (differs & occupied) == 0;
  }
};

// The odd multipliers the hashes mix a text's words with.
inline constexpr std::uint64_t text_ids_mix = 0x9E3779B97F4A7C15ull;
inline constexpr std::uint64_t text_ids_other_mix = 0xC2B2AE3D27D4EB4Full;

// Sixteen 0xFF bytes, then sixteen zeros: the sixteen bytes at 16 - n keep
// the first n bytes of a text and clear the rest, whatever the machine's
// byte order.
inline constexpr unsigned char text_ids_keep[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline TextIds::Key TextIds::short_key(const char* p, std::size_t n) {
  // The text in one 16-byte load, masked in one step. The host has just
  // written it with one 16-byte store, and two 8-byte loads of its halves
  // would wait for that store to reach the cache instead of taking its
  // bytes straight from it.
  using Words = std::uint64_t __attribute__((vector_size(16)));
  Words text_words;
  Words mask_words;
  std::memcpy(&text_words, p, sizeof text_words);
  std::memcpy(&mask_words, text_ids_keep + 16 - n, sizeof mask_words);
  text_words &= mask_words;
  Key key;
  key.slot.low = text_words[0];
  key.slot.high = text_words[1];
  key.slot.size = static_cast<std::uint32_t>(n);
  // Two independent products, so that the hash costs one multiply's latency;
  // their top bits, which every bit of the text reaches, pick the slot.
  key.hash = key.slot.low * text_ids_mix ^ (key.slot.high + n) * text_ids_other_mix;
  return key;
}

// Inline for short texts: a walk asks at every item, and a call's own
// cost is a fair share of the lookup's.
inline std::uint32_t TextIds::find_padded(std::string_view text) const {
  if (text.size() > short_text || slots_.empty()) return find_long(text);
  const Key key = short_key(text.data(), text.size());
  // A short text is all in its key: a slot that holds it, or a free slot,
  // ends the probe.
  for (std::size_t at = home(key.hash);; at = (at + 1) & mask_) {
    if (free_or_alike(slots_[at], key)) return slots_[at].id;
  }
}

}  // namespace glimra
