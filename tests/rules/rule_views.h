// Short texts of parsed records, so that tests compare and print them
// plainly.
#pragma once

#include <string>
#include <vector>

#include "rules/pattern_record.h"

namespace glimra_test {

// "mnemonic|colour|a,b,c" for each highlight rule.
inline std::vector<std::string> rule_texts(const glimra::PatternList& list) {
  std::vector<std::string> texts;
  for (const auto& record : list) {
    std::string text = record.mnemonic + "|" + record.colour + "|";
    for (std::size_t i = 0; i < record.actions.size(); ++i) {
      text += (i ? "," : "") + record.actions[i];
    }
    texts.push_back(text);
  }
  return texts;
}

inline std::vector<std::vector<std::string>> token_lists(const glimra::PatternList& list) {
  std::vector<std::vector<std::string>> lists;
  for (const auto& record : list) lists.push_back(record.tokens);
  return lists;
}

}  // namespace glimra_test
