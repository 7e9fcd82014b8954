#include "rules/highlight_rules.h"

#include <cstdlib>

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rules/rule_head.h"

namespace glimra {
namespace {

constexpr std::size_t max_mnemonic_length = 32;
constexpr std::size_t max_action_groups = 5;
constexpr std::string_view separator = ":$:";

bool is_line_break(char c) { return c == '\n' || c == '\r'; }
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The grammar never crosses a line feed, so a line is all the scanner needs
// to see. The reasons are worked out only once the line has failed, so an
// accepted line costs what it did without them. Inlined into the loop over
// the lines, which runs for every line of the rule text.
// The fields of an accepted line, as views into it.
struct RuleFields {
  std::string_view mnemonic;
  std::string_view colour;
  std::string_view actions[max_action_groups];
  std::size_t action_count = 0;
  std::span<const std::string_view> action_list() const { return {actions, action_count}; }
};

[[gnu::always_inline]] inline bool read_rule(std::string_view line, RuleLevel level, LineSkip& skip,
                                             RuleFields& fields) {
  auto skipped = [&](SkipReason reason, std::size_t column) {
    skip = {reason, column};
    return false;
  };
  const std::size_t open = rule_head_open(line, "INST", level, skip);
  if (open == std::string_view::npos) return false;
  std::size_t i = open + 1;
  auto take = [&](std::string_view word) {
    if (line.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };

  // The mnemonic ends right before the first ":$:"; a carriage return, or
  // reaching 33 characters first, means this line holds no rule.
  const std::size_t mnemonic_start = i;
  while (i < line.size() && i - mnemonic_start <= max_mnemonic_length && !is_line_break(line[i]) &&
         line.substr(i, 3) != separator) {
    ++i;
  }
  const std::size_t mnemonic_length = i - mnemonic_start;
  if (mnemonic_length > max_mnemonic_length) {
    return skipped(line.find(separator, i) != std::string_view::npos ? SkipReason::MnemonicTooLong
                                                                     : SkipReason::MnemonicUnended,
                   mnemonic_start);
  }
  if (i < line.size() && is_line_break(line[i])) return skipped(SkipReason::MnemonicLineBreak, i);
  if (i >= line.size()) return skipped(SkipReason::NoMnemonicSeparator, mnemonic_start);
  if (mnemonic_length == 0) return skipped(SkipReason::EmptyMnemonic, mnemonic_start);
  fields.mnemonic = line.substr(mnemonic_start, mnemonic_length);
  i += separator.size();

  const std::size_t colour_start = i;
  bool six_digits = line.size() - i >= 6;
  for (std::size_t k = 0; six_digits && k < 6; ++k) six_digits = is_hex_digit(line[i + k]);
  if (!six_digits) return skipped(SkipReason::BadColour, colour_start);
  fields.colour = line.substr(i, 6);
  i += 6;
  if (!take(":$")) {
    // Six digits and more of the colour's text: the colour is what is wrong.
    const bool runs_on = i < line.size() && line[i] != ':' && line[i] != ']';
    return skipped(runs_on ? SkipReason::BadColour : SkipReason::NoActionSeparator,
                   runs_on ? colour_start : i);
  }

  // One group past the fifth is looked at, so that six or more are told apart.
  std::size_t groups = 0;
  while (groups <= max_action_groups && i + 1 < line.size() && line[i] == ':' && line[i + 1] >= '0' &&
         line[i + 1] <= '4') {
    if (groups < max_action_groups) fields.actions[groups] = line.substr(i + 1, 1);
    ++groups;
    i += 2;
  }
  if (groups > max_action_groups) return skipped(SkipReason::TooManyActions, i - 2);
  fields.action_count = groups;
  if (i < line.size() && line[i] == ':') {
    if (i + 1 < line.size() && is_digit(line[i + 1])) return skipped(SkipReason::ActionOutOfRange, i + 1);
    return skipped(SkipReason::NoActionCode, i);
  }
  if (groups == 0) return skipped(SkipReason::NoActions, i);
  if (!take("];")) {
    if (i < line.size() && line[i] == ']') return skipped(SkipReason::NoSemicolon, i + 1);
    if (i < line.size() && is_digit(line[i])) return skipped(SkipReason::ActionTooLong, i);
    return skipped(SkipReason::NoClose, i);
  }
  return true;
}

}  // namespace

std::optional<PatternRecord> read_highlight_line(std::string_view line, RuleLevel level, LineSkip& skip) {
  RuleFields fields;
  if (!read_rule(line, level, skip, fields)) return std::nullopt;
  std::vector<std::string> actions;
  for (std::string_view action : fields.action_list()) actions.emplace_back(action);
  return make_highlight_rule(std::string(fields.mnemonic), std::string(fields.colour), std::move(actions));
}

void parse_highlight_lines(std::string_view text, RuleLevel level, PatternList& list) {
  LineSkip skip;  // why a line is no rule: nothing the plug-in reports
  RuleFields fields;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (read_rule(text.substr(start, end - start), level, skip, fields)) {
      list.add_highlight_rule(fields.mnemonic, fields.colour, fields.action_list());
    }
    start = end + 1;
  }
}

std::uint32_t rule_colour(std::string_view colour) {
  return static_cast<std::uint32_t>(std::strtoul(std::string(colour).c_str(), nullptr, 16));
}

int rule_action_code(std::string_view action) { return action.empty() ? -1 : action[0] - '0'; }

}  // namespace glimra
