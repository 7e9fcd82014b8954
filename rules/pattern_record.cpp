#include "rules/pattern_record.h"

#include <utility>

namespace glimra {

PatternRecord make_highlight_rule(std::string mnemonic, std::string colour,
                                  std::vector<std::string> actions) {
  PatternRecord record;
  record.mnemonic = std::move(mnemonic);
  record.colour = std::move(colour);
  record.actions = std::move(actions);
  return record;
}

PatternRecord make_sequence_pattern(std::vector<std::string> tokens) {
  PatternRecord record;
  record.tokens = std::move(tokens);
  return record;
}

}  // namespace glimra
