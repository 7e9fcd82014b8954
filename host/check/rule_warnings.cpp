/*
 * Builds the warnings for rules that were read but may not work as written. One function looks at
 * a highlight rule's mnemonic and the order of its actions, the other at the token of one sequence
 * unit, and the latter asks reads_like_gap whether the token resembles a gap. Several warnings may
 * come out for the same text, in the order of the checks.
 */
#include "host/check/rule_warnings.h"

#include <string>

#include "host/check/shown_text.h"
#include "rules/gap_tokens.h"

namespace glimra_check {
namespace {

constexpr std::size_t max_mnemonic = 32;
constexpr std::size_t max_token = 32;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Takes an offset counted from the start of the rule text, unlike the warn lambda below, which
// adds base to an offset in the line.
Finding warning(Code code, std::string kind, std::size_t offset, std::size_t length, std::string text) {
  return make_finding(code, std::move(kind), offset, length, std::move(text));
}

}  // namespace

std::vector<Finding> highlight_rule_warnings(std::string_view line, std::size_t base,
                                             const glimra::PatternRecord& rule, glimra::RuleLevel level) {
  std::vector<Finding> found;
  const std::size_t mnemonic = line.find('[') + 1;
  auto warn = [&](Code code, std::string kind, std::size_t offset, std::size_t length, std::string text) {
    found.push_back(make_finding(code, std::move(kind), base + offset, length, std::move(text)));
  };
  const std::string& m = rule.mnemonic;
  // The mnemonic must not be empty here: front and back are undefined on an empty string.
  if (is_blank(m.front()) || is_blank(m.back()))
    warn(Code::BlankEdge, "blank-edge", mnemonic, m.size(),
         "the mnemonic " + quote_text(m) + " has blanks at its " +
             (is_blank(m.front()) && is_blank(m.back()) ? "start and end"
              : is_blank(m.front())                     ? "start"
                                                        : "end") +
             "; it is taken verbatim and matches no instruction");
  if (level == glimra::RuleLevel::Legacy && m.size() == max_mnemonic)
    warn(Code::Legacy32, "legacy-32", mnemonic, m.size(),
         "the mnemonic has 32 characters: at the legacy level the host's mnemonic text is cut "
         "to 31, so this rule never matches");
  // Action 0 removes the colour that an earlier 1 or 3 gave.
  bool coloured = false;
  // Order matters: 0 then 1 gives no warning, since the 0 has nothing to undo yet, while 1 then 0
  // gives one.
  for (const auto& action : rule.actions) {
    if (action == "1" || action == "3") coloured = true;
    if (action == "0" && coloured) {
      // The search starts behind the mnemonic, its ":$:" (3) and the six colour digits, or it
      // would stop at the separator before the colour. In " INST = [mov:$:FF0000:$:1:0];" the
      // mnemonic is at 9, so the search starts at 9 + 3 + 9 = 21, where the ":$" before the
      // actions stands.
      warn(Code::ActionsUndo, "actions-undo", line.find(":$", mnemonic + m.size() + 3 + 6), 1,
           "the action 0 after a colouring action (1 or 3) removes that colour again: the rule "
           "leaves no colour");
      break;
    }
  }
  return found;
}

// Each letter may be in either case, so "Skip (3)" has the shape too. At the legacy level the
// shape alone is enough; at other levels a token for which gap_token_count gives a count is a real
// gap and yields false.
bool reads_like_gap(std::string_view token, glimra::RuleLevel level) {
  std::size_t i = 0;
  while (i < token.size() && is_blank(token[i])) ++i;
  if (token.size() - i < 4) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    const char c = token[i + k];
    if (c != "SKIP"[k] && c != "skip"[k]) return false;
  }
  i += 4;
  while (i < token.size() && is_blank(token[i])) ++i;
  if (i >= token.size() || token[i] != '(') return false;
  if (token.find(')', i) == std::string_view::npos) return false;
  return level == glimra::RuleLevel::Legacy || !glimra::gap_token_count(token).has_value();
}

std::vector<Finding> unit_token_warnings(std::size_t unit, std::string_view unit_text, std::string_view token,
                                         glimra::RuleLevel level) {
  std::vector<Finding> found;
  if (token.empty()) return found;
  const std::size_t at = unit + 3;
  // The token is already cut, so the length as written is measured on the unit's text up to its
  // first line break.
  std::size_t written = 0;
  while (written < unit_text.size() && !is_line_break(unit_text[written])) ++written;
  // A cut token is itself 32 characters long; the else below keeps it from also getting the legacy
  // warning.
  if (written > max_token)
    found.push_back(warning(Code::TokenCut, "token-long", at, written,
                            "the token " + quote_text(unit_text.substr(0, written)) + " has " +
                                std::to_string(written) + " characters; it is cut to its first 32, " +
                                quote_text(token)));
  else if (level == glimra::RuleLevel::Legacy && token.size() == max_token)
    found.push_back(warning(Code::Legacy32, "legacy-32", at, token.size(),
                            "the token has 32 characters: at the legacy level the host's "
                            "mnemonic text is cut to 31, so it never matches"));
  if (is_blank(token.front()) || is_blank(token.back()))
    found.push_back(warning(Code::BlankEdge, "blank-edge", at, token.size(),
                            "the token " + quote_text(token) +
                                " has blanks at its ends; it is taken verbatim and matches no "
                                "instruction"));
  if (reads_like_gap(token, level)) {
    std::string why = level == glimra::RuleLevel::Legacy
                          ? "the legacy level has no gap tokens"
                          : "a gap is written SKIP(n): capitals, no blanks or signs, 1 to 20 digits";
    found.push_back(
        warning(Code::GapAsMnemonic, "gap-as-mnemonic", at, token.size(),
                "the token " + quote_text(token) + " is read as a mnemonic, not as a gap (" + why + ")"));
  }
  return found;
}

}  // namespace glimra_check
