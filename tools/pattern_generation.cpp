/*
 * Turns the mnemonics of the selected instructions into a sequence pattern and prints it as a
 * rule-file line. The two steps share only the PatternList: generating appends a record, while
 * printing reads record 0, so the new pattern is the one shown only if the list was empty before.
 */
#include "tools/pattern_generation.h"

#include <string>
#include <utility>
#include <vector>

#include "rules/plugin_rule_level.h"
#include "shell/host_binding/address_format.h"
#include "shell/host_binding/host_calls.h"
#include "shell/host_binding/item_walk.h"

namespace glimra {

void generate_sequence_pattern(PatternList& list) {
  const std::optional<AddressRange> selection = selected_range();
  if (!selection) {
    host_message("+ Nothing has been selected.\n\n");
    return;
  }
  const auto [start, end] = *selection;
  print_selected_area(start, end);
  std::vector<std::string> tokens;
  // Below leaves out an item that starts exactly at end; AtMost, used at every level other than
  // Current, takes it in.
  const WalkEnd rule = rule_level == RuleLevel::Current ? WalkEnd::Below : WalkEnd::AtMost;
  MnemonicReader reader;
  walk_items(start, end, rule, [&](ea_t item) {
    // Only instructions give a token, so only they are asked for a mnemonic.
    if (is_code(item_flags(item))) tokens.emplace_back(reader.read(item));
  });
  // A selection without instructions still appends a pattern, one with no tokens, which the size
  // test in print_generated_pattern turns away.
  list.add_sequence_pattern(tokens);
}

void print_generated_pattern(const PatternList& list) {
  // empty() is tested first because tokens(0) needs a first record.
  if (list.empty() || list.tokens(0).size() < 2) {
    host_message("+ A minimum of two instructions have to be selected.\n\n");
    return;
  }
  const TextList tokens = list.tokens(0);
  host_message("+ The following FSP is auto-generated, and it consists of %d mnemonics.\n\n",
               static_cast<int>(tokens.size()));
  // The tokens push and mov give " INSTS = [:$:push:$:mov];".
  host_message(" INSTS = [");
  // Each token is followed by a NUL in the list's store.
  for (std::string_view token : tokens) host_message(":$:%s", token.data());
  host_message("];\n\n");
}

}  // namespace glimra
