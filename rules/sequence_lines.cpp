/*
 * Goes through the text one line start at a time and collects the token lists of the lines that
 * match. scan_line tests the head and the first unit, and walk follows the units into chain_
 * unless the chain already covers that first unit. The accessors find the line's share of the
 * chain by binary search for unit_, so they answer for the line last read.
 */
#include "rules/sequence_lines.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "rules/rule_head.h"

namespace glimra {
namespace {

constexpr std::size_t max_unit_length = 256;
constexpr std::size_t max_token_length = 32;
constexpr std::string_view unit_mark = ":$:";
constexpr std::string_view close_mark = "];";

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

}  // namespace

SequenceLineScanner::SequenceLineScanner(std::string_view text, RuleLevel level)
    : text_(text), level_(level) {}

// Close to the end of the text substr gives a shorter piece, which compares unequal; i must not
// exceed the text size, or substr throws.
bool SequenceLineScanner::delimiter_at(std::size_t i) const {
  return text_.substr(i, close_mark.size()) == close_mark || text_.substr(i, unit_mark.size()) == unit_mark;
}

// Expects a ":$:" at unit. For ":$:push:$:pop];" walked from offset 0, units and token_units both
// become 0 and 7, the tokens are push and pop, and close is 13.
void SequenceLineScanner::walk(std::size_t unit) {
  chain_.first = unit;
  chain_.closed = false;
  chain_.units.clear();
  chain_.token_units.clear();
  chain_.tokens.clear();
  for (;;) {
    chain_.last = unit;
    chain_.units.push_back(unit);
    const std::size_t content = unit + unit_mark.size();
    // The scan below may go one character past the limit: 256 characters before a delimiter pass,
    // while a length of 257 marks the unit as too long.
    std::size_t i = content;
    while (i < text_.size() && i - content <= max_unit_length && !delimiter_at(i)) ++i;
    const std::size_t length = i - content;
    if (length > max_unit_length || i >= text_.size() || length == 0) {
      chain_.failure = length > max_unit_length ? SkipReason::LongUnit
                       : i >= text_.size()      ? SkipReason::Unclosed
                                                : SkipReason::EmptyUnit;
      // The units, last and failure stay, so a later line that opens inside this failed chain gets
      // its answer without another walk.
      chain_.token_units.clear();
      chain_.tokens.clear();
      return;
    }
    std::size_t token_length = 0;
    while (token_length < std::min(length, max_token_length) &&
           !is_line_break(text_[content + token_length])) {
      ++token_length;
    }
    // A unit that starts with a line break gives no token but still counts as a unit, which is why
    // token_units is kept apart from units.
    if (token_length > 0) {
      chain_.token_units.push_back(unit);
      chain_.tokens.emplace_back(text_.substr(content, token_length));
    }
    // The scan stopped at a delimiter, so "]" here can only begin "];"; otherwise the next unit
    // starts at i.
    if (text_[i] == ']') {
      chain_.closed = true;
      chain_.close = i;
      return;
    }
    unit = i;
  }
}

// Inlined into find_sequence_lines, which calls it for every line of the
// rule text; most lines end at the head.
[[gnu::always_inline]] inline bool SequenceLineScanner::scan_line(std::size_t start, LineSkip& skip) {
  const std::size_t open = rule_head_open(text_.substr(start), "INSTS", level_, skip);
  if (open == std::string_view::npos) return false;
  const std::size_t unit = start + open + 1;
  unit_ = unit;
  if (text_.substr(unit, unit_mark.size()) != unit_mark) {
    const bool blank = unit < text_.size() && is_rule_blank(text_[unit]);
    skip = {blank ? SkipReason::FirstUnitBlank : SkipReason::NoFirstUnit, open + 1};
    return false;
  }
  if (unit < chain_.first || unit > chain_.last) walk(unit);
  if (!chain_.closed) {
    // An unclosed list is reported at the line's own "[", the other failures at the unit that
    // failed.
    skip = {chain_.failure, chain_.failure == SkipReason::Unclosed ? open : chain_.last - start};
    return false;
  }
  if (unit == chain_.last) {
    skip = {SkipReason::OneUnit, open};
    return false;
  }
  return true;
}

bool SequenceLineScanner::read_line(std::size_t start, LineSkip& skip) { return scan_line(start, skip); }

// The line's first unit may have no token, so this finds the first token at or after it:
// token_units 5 and 30 with unit_ 20 give index 1.
std::size_t SequenceLineScanner::first_token() const {
  return static_cast<std::size_t>(
      std::lower_bound(chain_.token_units.begin(), chain_.token_units.end(), unit_) -
      chain_.token_units.begin());
}

std::size_t SequenceLineScanner::first_unit_index() const {
  return static_cast<std::size_t>(std::lower_bound(chain_.units.begin(), chain_.units.end(), unit_) -
                                  chain_.units.begin());
}

std::size_t SequenceLineScanner::token_count() const { return chain_.tokens.size() - first_token(); }

std::vector<std::string> SequenceLineScanner::tokens(bool last_use) {
  const auto from = chain_.tokens.begin() + static_cast<std::ptrdiff_t>(first_token());
  // Moving empties chain_.tokens but not token_units, so token_count() has to be asked before this
  // call.
  if (last_use && from == chain_.tokens.begin()) return std::move(chain_.tokens);
  return {from, chain_.tokens.end()};
}

std::span<const std::size_t> SequenceLineScanner::units() const {
  return std::span<const std::size_t>(chain_.units).subspan(first_unit_index());
}

std::span<const std::size_t> SequenceLineScanner::token_units() const {
  return std::span<const std::size_t>(chain_.token_units).subspan(first_token());
}

std::size_t sequence_token_budget(std::size_t text_size) { return text_size / 2 + 1'000'000; }

SequenceLines find_sequence_lines(std::string_view text, RuleLevel level) {
  return find_sequence_lines(text, level, sequence_token_budget(text.size()));
}

SequenceLines find_sequence_lines(std::string_view text, RuleLevel level, std::size_t token_budget) {
  SequenceLines found;
  SequenceLineScanner scanner(text, level);
  LineSkip skip;  // why a line is no pattern line: nothing the plug-in reports
  std::size_t tokens_held = 0;
  // The pass with start equal to the size reads the empty line after a final line feed; npos is
  // larger than the size and ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t line_feed = text.find('\n', start);
    const std::size_t next_start =
        line_feed == std::string_view::npos ? std::string_view::npos : line_feed + 1;
    if (scanner.scan_line(start, skip)) {
      const std::size_t count = scanner.token_count();
      // tokens_held never exceeds token_budget, so the subtraction cannot wrap. The test comes
      // before the tokens are copied.
      if (count > token_budget - tokens_held) {
        found.truncated = true;
        break;
      }
      tokens_held += count;
      // A next line starting at or before the last unit walked may still open inside this chain,
      // so the tokens are then copied. After the last line next_start is npos, which compares
      // larger.
      found.lines.push_back(scanner.tokens(next_start > scanner.walk_last()));
      found.starts.push_back(start);
    }
    start = next_start;
  }
  return found;
}

}  // namespace glimra
