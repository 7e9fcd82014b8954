#include "highlight/highlight_scan.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "shell/host_calls.h"
#include "shell/item_walk.h"

namespace glimra {

void scan_highlight_rules(PatternList& list, ea_t start, ea_t end) {
  if (list.empty()) return;
  std::unordered_map<std::string, std::vector<std::size_t>> rules_by_mnemonic;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // An empty mnemonic never makes a hit; the rule grammar admits none anyway.
    if (!list[i].mnemonic.empty()) rules_by_mnemonic[list[i].mnemonic].push_back(i);
  }
  if (rules_by_mnemonic.empty()) return;
  MnemonicReader reader;
  walk_items(start, end, WalkEnd::AtMost, [&](ea_t item) {
    if (!is_code(item_flags(item))) return;
    const std::string& mnemonic = reader.read(item);
    if (mnemonic.empty()) return;
    const auto rules = rules_by_mnemonic.find(mnemonic);
    if (rules == rules_by_mnemonic.end()) return;
    for (std::size_t index : rules->second) list[index].hits.push_back(item);
  });
}

}  // namespace glimra
