#include "highlight/highlight_scan.h"

#include <string>
#include <vector>

#include "highlight/highlight_actions.h"
#include "highlight/mnemonic_index.h"
#include "shell/host_binding/host_calls.h"
#include "shell/host_binding/item_walk.h"

namespace glimra {

void scan_highlight_rules(PatternList& list, ea_t start, ea_t end) {
  if (list.empty()) return;
  const MnemonicIndex rules_by_mnemonic(list);
  if (rules_by_mnemonic.empty()) return;
  HighlightActions actions(list);
  MnemonicReader reader;
  walk_items(start, end, WalkEnd::AtMost, [&](ea_t item) {
    // The text first: most items are no rule's mnemonic, and only those that
    // are need their flags asked.
    const std::string_view mnemonic = reader.read(item);
    if (mnemonic.empty()) return;
    const std::vector<std::size_t>* rules = rules_by_mnemonic.find_padded(mnemonic);
    if (rules == nullptr || !is_code(item_flags(item))) return;
    actions.hit(item, *rules);
  });
}

}  // namespace glimra
