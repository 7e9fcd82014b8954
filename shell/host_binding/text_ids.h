// Small dense ids for the texts a walk meets, such as mnemonics: one cheap
// hash per lookup in an open-addressing table whose size is a power of two,
// and no allocation once a text is known. A walk over millions of items asks
// it once an item, so it must cost a few nanoseconds, not a std::string and a
// std::hash.
#pragma once

#include <cstdint>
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
  static Key key_of_padded(std::string_view text);
  static Key key_of(std::string_view text);
  std::size_t slot_of(std::string_view text, const Key& key) const;
  std::uint32_t intern(std::string_view text, const Key& key);
  std::uint32_t find(std::string_view text, const Key& key) const;
  void grow();

  std::vector<std::string> texts_;
  std::vector<std::uint64_t> hashes_;  // one per id
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;  // slots_.size() - 1
};

}  // namespace glimra
