// The head that INST and INSTS lines share: indent, keyword, "=" and "[", in
// the layout of the rule level.
#pragma once

#include <cstddef>
#include <string_view>

#include "rules/rule_level.h"
#include "rules/skip_reasons.h"

namespace glimra {

inline bool is_rule_blank(char c) { return c == ' ' || c == '\t'; }

// The column of the "[" when `line` (from its start) opens with `keyword` in
// the level's layout: current, blanks and tabs anywhere around the keyword
// and "="; legacy, exactly " KEYWORD = [". Otherwise npos, with skip set.
// The legacy layout is tested part by part, after the keyword, so that its
// reason names the spacing that differs. Inlined where it is used: each
// scanner passes its keyword as a constant, and every line of the rule text
// comes this way.
[[gnu::always_inline]] inline std::size_t rule_head_open(std::string_view line, std::string_view keyword,
                                                         RuleLevel level, LineSkip& skip) {
  constexpr std::size_t none = std::string_view::npos;
  std::size_t i = 0;
  while (i < line.size() && is_rule_blank(line[i])) ++i;
  const std::size_t indent = i;
  if (line.substr(i, keyword.size()) != keyword) {
    skip = {SkipReason::NoKeyword, i};
    return none;
  }
  i += keyword.size();
  if (level == RuleLevel::Legacy) {
    if (indent != 1 || line[0] != ' ') {
      skip = {SkipReason::LegacyIndent, 0};
      return none;
    }
    if (line.substr(i, 2) != " =") {
      skip = {SkipReason::LegacyKeywordSpacing, i};
      return none;
    }
    i += 2;
    if (line.substr(i, 2) != " [") {
      skip = {SkipReason::LegacyEqualsSpacing, i};
      return none;
    }
    return i + 1;
  }
  while (i < line.size() && is_rule_blank(line[i])) ++i;
  if (i >= line.size() || line[i] != '=') {
    skip = {SkipReason::NoEquals, i};
    return none;
  }
  ++i;
  while (i < line.size() && is_rule_blank(line[i])) ++i;
  if (i >= line.size() || line[i] != '[') {
    skip = {SkipReason::NoOpen, i};
    return none;
  }
  return i;
}

}  // namespace glimra
