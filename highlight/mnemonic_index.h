// The highlight rules of each mnemonic, found with one cheap lookup per item
// (TextIds), so that a scan over millions of items costs about the same
// whatever the number of rules.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "rules/pattern_record.h"
#include "shell/host_binding/text_ids.h"

namespace glimra {

class MnemonicIndex {
 public:
  // Indexes every rule of the list with a non-empty mnemonic (an empty one
  // never makes a hit).
  explicit MnemonicIndex(const PatternList& list);

  bool empty() const { return rules_.empty(); }
  // The list positions of the rules whose mnemonic equals text, in list
  // order; null when there are none.
  const std::vector<std::size_t>* find(std::string_view text) const;
  // The same for a text as MnemonicReader::read gives it, with its padding.
  const std::vector<std::size_t>* find_padded(std::string_view text) const {
    const std::uint32_t id = mnemonics_.find_padded(text);
    return id == TextIds::none ? nullptr : &rules_[id];
  }

 private:
  TextIds mnemonics_;
  std::vector<std::vector<std::size_t>> rules_;  // by mnemonic id
};

}  // namespace glimra
