// Small dense ids for the texts a walk meets, such as mnemonics: one cheap
// hash per lookup (eight bytes at a time) in an open-addressing table whose
// size is a power of two, and no allocation once a text is known. A walk
// over millions of items asks it once an item, so it must cost a few
// nanoseconds, not a std::string and a std::hash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimra {

class TextIds {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  // The id of text, 0, 1, 2... in the order texts were first interned.
  std::uint32_t intern(std::string_view text);
  // The id of text, or none when it was never interned.
  std::uint32_t find(std::string_view text) const;

  std::size_t size() const { return texts_.size(); }
  const std::string& text(std::uint32_t id) const { return texts_[id]; }

 private:
  struct Slot {
    std::uint32_t id = none;  // none for a free slot
    std::uint32_t check = 0;  // the upper half of the text's hash
  };
  std::size_t slot_of(std::string_view text, std::uint64_t hash) const;
  void grow();

  std::vector<std::string> texts_;
  std::vector<std::uint64_t> hashes_;  // one per id
  std::vector<Slot> slots_;
};

}  // namespace glimra
