// Finding the sequence pattern (INSTS) lines of the rule text and their
// token texts.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule_level.h"
#include "rules/skip_reasons.h"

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

// The scanner behind find_sequence_lines, one line at a time. Lines are read
// in text order (any of them may be passed over); then each part of the text
// is walked about once, however many lines lacking "];" reach into it.
class SequenceLineScanner {
 public:
  SequenceLineScanner(std::string_view text, RuleLevel level);

  // Reads the line that starts at offset `start` of the text. True when it
  // is a sequence pattern line; else skip says why not, its column counted
  // from `start`.
  bool read_line(std::size_t start, LineSkip& skip);

  // Of the line last read: its tokens, and their number. With last_use the
  // scanner gives them up (no later line may then share them).
  std::size_t token_count() const;
  std::vector<std::string> tokens(bool last_use);

  // Of the line last read, once its head was read: the unit starts from its
  // first unit to the last one walked (the one that closed the list or that
  // failed), and the unit of each token. Offsets in the text.
  std::span<const std::size_t> units() const;
  std::span<const std::size_t> token_units() const;
  // The "];" that closed its list, when it did.
  std::size_t list_close() const { return chain_.close; }
  // The last unit start that the current walk reached: a line starting
  // after it cannot share the walk's tokens.
  std::size_t walk_last() const { return chain_.last; }

 private:
  // The walk over a token list: from one unit start, each unit runs to the
  // first "];" or ":$:" after its mark; ":$:" starts the next unit, "];"
  // closes the list. Every step is forced, so the walks of all lines that
  // reach one unit start go on identically from there. The scanner keeps the
  // last walk, a chain: a later line whose first unit lies between the
  // chain's first and last unit start is one of the chain's units (no other
  // ":$:" that a line can open with lies in that stretch), and its tokens
  // are a suffix of the chain's.
  //
  // Each unit gives at most one token: the start of its text up to 32
  // characters and the first line break. (Searching the list for ":$:" and
  // taking the run behind each finds exactly the unit marks: a unit's text
  // holds no ":$:", and the only other place a ":$:" can begin, two
  // characters into a mark, lies inside the token behind that mark or cannot
  // occur when that token is empty.)
  struct Chain {
    std::size_t first = 1;                      // the unit the walk began with
    std::size_t last = 0;                       // the unit that closed the list, or that failed
    SkipReason failure = SkipReason::Unclosed;  // when not closed
    bool closed = false;                        // ended at "];" with every unit 1..256 long
    std::size_t close = 0;                      // when closed: the "];"
    std::vector<std::size_t> units;             // every unit start, first to last
    std::vector<std::size_t> token_units;       // the unit of each token
    std::vector<std::string> tokens;            // the tokens in order
  };

  // read_line, inlined into find_sequence_lines.
  friend SequenceLines find_sequence_lines(std::string_view text, RuleLevel level, std::size_t token_budget);
  bool scan_line(std::size_t start, LineSkip& skip);

  void walk(std::size_t unit);
  bool delimiter_at(std::size_t i) const;
  std::size_t first_token() const;
  std::size_t first_unit_index() const;

  std::string_view text_;
  RuleLevel level_;
  std::size_t unit_ = 0;  // the first unit of the line last read
  Chain chain_;           // starts empty: first > last, so it holds no unit
};

}  // namespace glimra
