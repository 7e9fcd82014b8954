#include "rules/sequence_lines.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

namespace glimra {
namespace {

constexpr std::size_t max_unit_length = 256;
constexpr std::size_t max_token_length = 32;
constexpr std::string_view unit_mark = ":$:";
constexpr std::string_view list_close = "];";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// The position of the "[" when the line starting at `start` begins with
// "INSTS =" in this level's layout followed by "[".
std::optional<std::size_t> list_open(std::string_view text, std::size_t start, RuleLevel level) {
  std::size_t i = start;
  auto take = [&](std::string_view word) {
    if (text.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  auto skip_blanks = [&] {
    while (i < text.size() && is_blank(text[i])) ++i;
  };
  if (level == RuleLevel::Legacy) {
    if (!take(" INSTS = ")) return std::nullopt;
  } else {
    skip_blanks();
    if (!take("INSTS")) return std::nullopt;
    skip_blanks();
    if (!take("=")) return std::nullopt;
    skip_blanks();
  }
  if (i >= text.size() || text[i] != '[') return std::nullopt;
  return i;
}

// The walk over a token list: from one unit start, each unit runs to the
// first "];" or ":$:" after its mark; ":$:" starts the next unit, "];" closes
// the list. Every step is forced, so the walks of all lines that reach one
// unit start go on identically from there. The walker keeps the last walk, a
// chain: a later line whose first unit lies between the chain's first and
// last unit start is one of the chain's units (no other ":$:" that a line can
// open with lies in that stretch), and its tokens are a suffix of the chain's.
// So each part of the text is walked about once, even when many lines lacking
// "];" reach into the same text.
//
// Each unit gives at most one token: the start of its text up to 32
// characters and the first line break. (Searching the list for ":$:" and
// taking the run behind each finds exactly the unit marks: a unit's text
// holds no ":$:", and the only other place a ":$:" can begin, two characters
// into a mark, lies inside the token behind that mark or cannot occur when
// that token is empty.)
struct Chain {
  std::size_t first = 1;                 // the unit the walk began with
  std::size_t last = 0;                  // the unit that closed the list, or that failed
  bool closed = false;                   // ended at "];" with every unit 1..256 long
  std::vector<std::size_t> token_units;  // when closed: the unit of each token
  std::vector<std::string> tokens;       // when closed: the tokens in order
};

class ListWalker {
 public:
  explicit ListWalker(std::string_view text) : text_(text) {}

  // Whether the list whose first unit starts at `unit` is well formed with
  // at least two units; then tokens(unit, ...) gives its tokens.
  bool well_formed(std::size_t unit) {
    if (text_.substr(unit, unit_mark.size()) != unit_mark) return false;
    if (unit < chain_.first || unit > chain_.last) walk(unit);
    return chain_.closed && unit != chain_.last;
  }

  std::size_t token_count(std::size_t unit) const { return chain_.tokens.size() - first_token(unit); }

  // The tokens of the list starting at `unit`. With last_use the chain
  // gives them up, as no later line can share them.
  std::vector<std::string> tokens(std::size_t unit, bool last_use) {
    const auto from = chain_.tokens.begin() + static_cast<std::ptrdiff_t>(first_token(unit));
    if (last_use && from == chain_.tokens.begin()) return std::move(chain_.tokens);
    return {from, chain_.tokens.end()};
  }

  // The last unit start of the current chain: lines starting after it cannot
  // share it.
  std::size_t chain_last() const { return chain_.last; }

 private:
  std::size_t first_token(std::size_t unit) const {
    return static_cast<std::size_t>(
        std::lower_bound(chain_.token_units.begin(), chain_.token_units.end(), unit) -
        chain_.token_units.begin());
  }

  bool delimiter_at(std::size_t i) const {
    return text_.substr(i, list_close.size()) == list_close || text_.substr(i, unit_mark.size()) == unit_mark;
  }

  void walk(std::size_t unit) {
    chain_ = Chain{};
    chain_.first = unit;
    for (;;) {
      chain_.last = unit;
      const std::size_t content = unit + unit_mark.size();
      std::size_t i = content;
      while (i < text_.size() && i - content <= max_unit_length && !delimiter_at(i)) ++i;
      const std::size_t length = i - content;
      if (i >= text_.size() || !delimiter_at(i) || length == 0 || length > max_unit_length) {
        chain_.token_units.clear();
        chain_.tokens.clear();
        return;
      }
      std::size_t token_length = 0;
      while (token_length < std::min(length, max_token_length) &&
             !is_line_break(text_[content + token_length])) {
        ++token_length;
      }
      if (token_length > 0) {
        chain_.token_units.push_back(unit);
        chain_.tokens.emplace_back(text_.substr(content, token_length));
      }
      if (text_[i] == ']') {
        chain_.closed = true;
        return;
      }
      unit = i;
    }
  }

  std::string_view text_;
  Chain chain_;  // starts empty: first > last, so it holds no unit
};

}  // namespace

std::size_t sequence_token_budget(std::size_t text_size) { return text_size / 2 + 1'000'000; }

SequenceLines find_sequence_lines(std::string_view text, RuleLevel level) {
  return find_sequence_lines(text, level, sequence_token_budget(text.size()));
}

SequenceLines find_sequence_lines(std::string_view text, RuleLevel level, std::size_t token_budget) {
  SequenceLines found;
  ListWalker walker(text);
  std::size_t tokens_held = 0;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t line_feed = text.find('\n', start);
    const std::size_t next_start =
        line_feed == std::string_view::npos ? std::string_view::npos : line_feed + 1;
    if (const auto open = list_open(text, start, level)) {
      const std::size_t first_unit = *open + 1;
      if (walker.well_formed(first_unit)) {
        if (walker.token_count(first_unit) > token_budget - tokens_held) {
          found.truncated = true;
          break;
        }
        tokens_held += walker.token_count(first_unit);
        found.lines.push_back(walker.tokens(first_unit, next_start > walker.chain_last()));
        found.starts.push_back(start);
      }
    }
    start = next_start;
  }
  return found;
}

}  // namespace glimra
