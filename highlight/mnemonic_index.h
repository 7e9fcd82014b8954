// The highlight rules of each mnemonic, found with one cheap hash per item:
// FNV-1a over the text and an open-addressing table whose size is a power of
// two, so that a scan over millions of items costs about the same whatever
// the number of rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rules/pattern_record.h"

namespace glimra {

class MnemonicIndex {
 public:
  // Indexes every rule of the list with a non-empty mnemonic (an empty one
  // never makes a hit).
  explicit MnemonicIndex(const PatternList& list);

  bool empty() const { return count_ == 0; }
  // The list positions of the rules whose mnemonic equals text, in list
  // order; null when there are none.
  const std::vector<std::size_t>* find(std::string_view text) const;

 private:
  struct Slot {
    bool used = false;
    std::string mnemonic;
    std::vector<std::size_t> rules;
  };
  std::size_t slot_of(std::string_view text) const;

  std::vector<Slot> slots_;
  std::vector<std::size_t> used_;  // the used slots, for the few-rules path
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

}  // namespace glimra
