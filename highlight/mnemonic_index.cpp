/*
 * Groups rule positions by mnemonic id, so a lookup is one id search and one vector access.
 */
#include "highlight/mnemonic_index.h"

namespace glimra {

MnemonicIndex::MnemonicIndex(const PatternList& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view mnemonic = list.mnemonic(i);
    if (mnemonic.empty()) continue;
    const std::uint32_t id = mnemonics_.intern(mnemonic);
    // A new mnemonic's id must equal rules_.size(): mov, add, mov gives {0, 2} and {1}.
    if (id == rules_.size()) rules_.emplace_back();
    rules_[id].push_back(i);
  }
}

const std::vector<std::size_t>* MnemonicIndex::find(std::string_view text) const {
  const std::uint32_t id = mnemonics_.find(text);
  return id == TextIds::none ? nullptr : &rules_[id];
}

}  // namespace glimra
