// Finding the sequence pattern (INSTS) lines of the rule text and their
// token texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule_level.h"

namespace glimra {

struct SequenceLines {
  // The token texts of every matched line, in text order; the position in
  // this list is the line index that messages print.
  std::vector<std::vector<std::string>> lines;
  // The offset of each matched line's start in the text, parallel to lines.
  std::vector<std::size_t> starts;
  // Set when the token budget ran out: the line whose index is lines.size()
  // and all lines after it were not read.
  bool truncated = false;
};

// How many tokens find_sequence_lines holds at most for a text of this size:
// text_size / 2 + 1,000,000. A token takes at least four characters (":$:x"),
// so lines that do not overlap hold at most text_size / 4 tokens; the budget
// leaves room for twice that plus a million, and is only reached when many
// lines lacking "];" reach into the same following lines.
std::size_t sequence_token_budget(std::size_t text_size);

// A line matches, at a line start (the text's start or right after a line
// feed), when it begins with "INSTS =" in the level's layout (current: blanks
// and tabs allowed around each part; legacy: exactly " INSTS = ") followed by
// "[", two or more units and "];". A unit is ":$:" and 1 to 256 characters,
// line breaks included, none of which begins "];" or ":$:". The list may run
// over following lines, which are still matched on their own.
// The tokens of a line: after each ":$:" of its list, the longest run of at
// most 32 characters holding no line break and no ":$:"; an empty run gives
// no token.
// Linear in the text size plus the number of tokens returned.
SequenceLines find_sequence_lines(std::string_view text, RuleLevel level);
SequenceLines find_sequence_lines(std::string_view text, RuleLevel level, std::size_t token_budget);

}  // namespace glimra
