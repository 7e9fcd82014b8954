#include "rules/highlight_rules.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace glimra {
namespace {

constexpr std::size_t max_mnemonic_length = 32;
constexpr std::size_t max_action_groups = 5;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_break(char c) { return c == '\n' || c == '\r'; }
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads one line's text (without its line feed) as a rule. The grammar never
// crosses a line feed, so a line is all the scanner needs to see.
std::optional<PatternRecord> read_rule(std::string_view line, RuleLevel level) {
  std::size_t i = 0;
  auto take = [&](std::string_view word) {
    if (line.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  auto skip_blanks = [&] {
    while (i < line.size() && is_blank(line[i])) ++i;
  };

  if (level == RuleLevel::Legacy) {
    if (!take(" INST = [")) return std::nullopt;
  } else {
    skip_blanks();
    if (!take("INST")) return std::nullopt;
    skip_blanks();
    if (!take("=")) return std::nullopt;
    skip_blanks();
    if (!take("[")) return std::nullopt;
  }

  // The mnemonic ends right before the first ":$:"; a carriage return, or
  // reaching 33 characters first, means this line holds no rule.
  const std::size_t mnemonic_start = i;
  while (i < line.size() && i - mnemonic_start <= max_mnemonic_length && !is_line_break(line[i]) &&
         line.substr(i, 3) != ":$:") {
    ++i;
  }
  const std::size_t mnemonic_length = i - mnemonic_start;
  if (mnemonic_length == 0 || mnemonic_length > max_mnemonic_length) return std::nullopt;
  std::string mnemonic(line.substr(mnemonic_start, mnemonic_length));
  if (!take(":$:")) return std::nullopt;

  if (line.size() - i < 6) return std::nullopt;
  for (std::size_t k = 0; k < 6; ++k) {
    if (!is_hex_digit(line[i + k])) return std::nullopt;
  }
  std::string colour(line.substr(i, 6));
  i += 6;
  if (!take(":$")) return std::nullopt;

  std::vector<std::string> actions;
  while (actions.size() <= max_action_groups && i + 1 < line.size() && line[i] == ':' && line[i + 1] >= '0' &&
         line[i + 1] <= '4') {
    actions.emplace_back(1, line[i + 1]);
    i += 2;
  }
  if (actions.empty() || actions.size() > max_action_groups) return std::nullopt;
  if (!take("];")) return std::nullopt;
  return make_highlight_rule(std::move(mnemonic), std::move(colour), std::move(actions));
}

}  // namespace

void parse_highlight_lines(std::string_view text, RuleLevel level, PatternList& list) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto rule = read_rule(text.substr(start, end - start), level)) {
      list.push_back(std::move(*rule));
    }
    start = end + 1;
  }
}

}  // namespace glimra
