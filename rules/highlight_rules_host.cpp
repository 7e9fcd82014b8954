// The plug-in's entry to the highlight rule parser: its own rule level.

#include "rules/highlight_rules.h"
#include "rules/plugin_rule_level.h"

namespace glimra {

void parse_highlight_rules(PatternList& list, std::string text) {
  parse_highlight_lines(text, rule_level, list);
}

}  // namespace glimra
