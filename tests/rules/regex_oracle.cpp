/*
 * Finds rule lines with std::regex, giving the scanners' results something independent to be
 * compared with. The plain functions try one expression at each offset from line_starts(), while
 * the multiline ones let a single iterator walk the whole text. Both pass their matches to
 * rule_from() or tokens_from(), which split a repeated group with a second, smaller expression.
 */
#include "regex_oracle.h"

#include <map>
#include <tuple>

// GCC 12 reports a false maybe-uninitialized inside <regex> when built with
// the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace glimra_test {
namespace {

using glimra::RuleLevel;

// Group 3 holds the whole run of codes; group 4, inside the repetition, would keep just the last
// one.
const char* const inst_current =
    R"(^[ \t]*INST[ \t]*=[ \t]*\[((?:(?!:\$:).){1,32}):\$:([0-9a-fA-F]{6}):\$((:[0-4]){1,5})\];)";
const char* const inst_legacy =
    R"(^ INST = \[((?:(?!:\$:).){1,32}):\$:([0-9a-fA-F]{6}):\$((:[0-4]){1,5})\];)";
// The list sits in a look-ahead, so a match ends before the "[" and an INSTS line inside another
// line's unclosed list can still match by itself. The dot refuses line breaks, hence the two extra
// alternatives.
const char* const insts_current =
    R"(^[ \t]*INSTS[ \t]*=[ \t]*(?=\[((:\$:((?!(\];|:\$:)).|\r|\n){1,256}){2,})\];))";
const char* const insts_legacy = R"(^ INSTS = (?=\[((:\$:((?!(\];|:\$:)).|\r|\n){1,256}){2,})\];))";

enum class Grammar { Inst, Insts };

// Built once each: the repetition counts make these slow to compile.
const std::regex& expression(Grammar grammar, RuleLevel level, bool multiline) {
  static std::map<std::tuple<Grammar, RuleLevel, bool>, std::regex> built;
  const auto key = std::make_tuple(grammar, level, multiline);
  auto found = built.find(key);
  if (found == built.end()) {
    const bool current = level == RuleLevel::Current;
    const char* pattern = grammar == Grammar::Inst ? (current ? inst_current : inst_legacy)
                                                   : (current ? insts_current : insts_legacy);
    auto flags = std::regex::ECMAScript;
    if (multiline) flags |= std::regex::multiline;
    found = built.emplace(key, std::regex(pattern, flags)).first;
  }
  // Map nodes stay in place when others are added, so references handed out earlier remain valid.
  return found->second;
}

glimra::PatternRecord rule_from(const std::smatch& m) {
  static const std::regex action(R"(:([0-4]))");
  std::vector<std::string> actions;
  // The iterators point into this string, so it must outlive the loop. ":1:2:2" gives the actions
  // 1, 2, 2, duplicates kept.
  const std::string codes = m[3].str();
  for (std::sregex_iterator it(codes.begin(), codes.end(), action), end; it != end; ++it) {
    actions.push_back((*it)[1].str());
  }
  return glimra::make_highlight_rule(m[1].str(), m[2].str(), std::move(actions));
}

// A token is at most the first 32 characters of a unit and stops at a line break. The rest of a
// longer unit is skipped, because the next match needs a new ":$:"; a unit that begins with a line
// break gives no token.
std::vector<std::string> tokens_from(const std::smatch& m) {
  static const std::regex token(R"(:\$:(((?!:\$:).){1,32}))");
  std::vector<std::string> tokens;
  const std::string list = m[1].str();
  for (std::sregex_iterator it(list.begin(), list.end(), token), end; it != end; ++it) {
    tokens.push_back((*it)[1].str());
  }
  return tokens;
}

}  // namespace

std::vector<std::size_t> line_starts(const std::string& text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A final line feed adds an offset equal to the text's size, an empty range where nothing
    // matches.
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

bool has_lone_carriage_return(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return true;
  }
  return false;
}

glimra::PatternList regex_highlight_rules(const std::string& text, RuleLevel level) {
  const std::regex& re = expression(Grammar::Inst, level, false);
  glimra::PatternList list;
  for (std::size_t start : line_starts(text)) {
    std::smatch m;
    // The range begins at the line start, so "^" holds there, and match_continuous keeps the
    // search from trying later positions.
    if (std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), m, re,
                          std::regex_constants::match_continuous)) {
      list.push_back(rule_from(m));
    }
  }
  return list;
}

glimra::PatternList regex_highlight_rules_multiline(const std::string& text, RuleLevel level) {
  const std::regex& re = expression(Grammar::Inst, level, true);
  glimra::PatternList list;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    list.push_back(rule_from(*it));
  }
  return list;
}

std::vector<std::vector<std::string>> regex_sequence_lines(const std::string& text, RuleLevel level) {
  const std::regex& re = expression(Grammar::Insts, level, false);
  std::vector<std::vector<std::string>> lines;
  for (std::size_t start : line_starts(text)) {
    std::smatch m;
    if (std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), m, re,
                          std::regex_constants::match_continuous)) {
      lines.push_back(tokens_from(m));
    }
  }
  return lines;
}

std::vector<std::vector<std::string>> regex_sequence_lines_multiline(const std::string& text,
                                                                     RuleLevel level) {
  const std::regex& re = expression(Grammar::Insts, level, true);
  std::vector<std::vector<std::string>> lines;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    lines.push_back(tokens_from(*it));
  }
  return lines;
}

bool regex_gap_token(const std::string& token, std::string* digits) {
  static const std::regex gap(R"(^SKIP\((\d{1,20})\)$)");
  std::smatch m;
  // The whole token must match, so 21 digits or a character after ")" fail, and digits is then
  // left untouched.
  if (!std::regex_match(token, m, gap)) return false;
  if (digits) *digits = m[1].str();
  return true;
}

}  // namespace glimra_test
