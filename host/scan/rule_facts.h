// The rules a run's reports come from, read by the plug-in's own rule
// scanners (glimra_core_common) at its rule level, so that a result can give
// each report its rule: the highlight rules with their colours and actions,
// and the sequence patterns as the plug-in searches them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"
#include "rules/pattern_record.h"
#include "rules/rule_level.h"

namespace glimra_host::scan {

struct RuleFacts {
  glimra::PatternList highlight;  // every INST rule, in the plug-in's order
  // The INSTS lines the plug-in accepts for this database: SKIP(0) dropped,
  // neighbouring gaps joined, in the order of the report's indexes.
  glimra::PatternList sequences;
};

// The rule level of a plug-in of this interface level.
glimra::RuleLevel rule_level_of(int interface_level);

// The rules of the file Glimra.kvt in plugins_dir as a plug-in at `level`
// reads them for db (its gap tokens judged against db's instructions). A
// file that cannot be read gives no rules, as the plug-in finds none (its
// output says why).
RuleFacts read_rule_facts(const std::string& plugins_dir, glimra::RuleLevel level, const Database& db);

// The tokens of the pattern run code 7 writes from a selection: the
// mnemonics of the instructions the plug-in's walk over the selection
// visits, as the host's calls give them to a plug-in at `level`.
std::vector<std::string> selection_tokens(const Database& db, const SelectedRange& selection,
                                          glimra::RuleLevel level);

// The text of the item at db.items[index] as the host's calls give it: cut
// at its first NUL.
std::string_view item_mnemonic(const Database& db, std::size_t index);

}  // namespace glimra_host::scan
