/*
 * Skips leading blanks, matches INST or INSTS letter by letter in either case, and accepts the
 * word only when "=" or "[" follows after further blanks.
 */
#include "host/check/rule_keyword.h"

namespace glimra_check {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool same_letters(std::string_view text, std::string_view upper) {
  if (text.size() < upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const char c = text[i];
    const char lower = static_cast<char>(upper[i] - 'A' + 'a');
    if (c != upper[i] && c != lower) return false;
  }
  return true;
}

}  // namespace

std::optional<RuleKeyword> rule_keyword(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (!same_letters(line.substr(i), "INST")) return std::nullopt;
  RuleKeyword keyword{false, i, 4};
  // INST is a prefix of INSTS, so the longer word must override the shorter match; otherwise
  // "INSTS =" would meet its S at the check below and be refused.
  if (same_letters(line.substr(i), "INSTS")) keyword = {true, i, 5};
  std::size_t j = i + keyword.length;
  while (j < line.size() && is_blank(line[j])) ++j;
  if (j >= line.size() || (line[j] != '=' && line[j] != '[')) return std::nullopt;
  return keyword;
}

}  // namespace glimra_check
