/*
 * Finds the first element of an INSTS line that breaks the grammar, and warns about tokens that
 * are read but may not match. The explanation goes from left to right: keyword, spacing and "=",
 * "[", the first ":$:", and then the chain of units from the UnitWalker. Each step relies on the
 * earlier ones having passed, so their order cannot change. Offsets within the line get base
 * added, because findings are placed in the whole rule text, where a list may go on past its line.
 */
#include "host/check/sequence_explain.h"

#include <algorithm>

#include "host/check/shown_text.h"
#include "rules/gap_tokens.h"

namespace glimra_check {
namespace {

constexpr std::size_t max_token = 32;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Severity is not set here, so the finding keeps the default that Finding gives it; warning below
// sets its own.
Finding skipped(std::string kind, std::size_t offset, std::size_t length, std::string why) {
  Finding f;
  f.kind = std::move(kind);
  f.offset = offset;
  f.length = length;
  f.message = "INSTS line skipped: " + why;
  return f;
}

Finding warning(std::string kind, std::size_t offset, std::size_t length, std::string text) {
  Finding f;
  f.severity = Severity::Warning;
  f.kind = std::move(kind);
  f.offset = offset;
  f.length = length;
  f.message = std::move(text);
  return f;
}

// Gives 0 when no blank stands at from or when from is at the line's end, so callers can add the
// result without a check.
std::size_t blanks_at(std::string_view line, std::size_t from) {
  std::size_t n = 0;
  while (from + n < line.size() && is_blank(line[from + n])) ++n;
  return n;
}

}  // namespace

// The line must hold a "[". For " INSTS = [:$:" at offset 100 the bracket is at 9, so the result
// is 110.
std::size_t first_unit_of(std::string_view line, std::size_t line_offset) {
  return line_offset + line.find('[') + 1;
}

Finding explain_unmatched_insts(std::string_view text, std::size_t base, std::string_view line,
                                const RuleKeyword& keyword, glimra::RuleLevel level, UnitWalker& walker) {
  const std::string_view written = line.substr(keyword.at, keyword.length);
  if (written != "INSTS")
    return skipped("insts-keyword", base + keyword.at, keyword.length,
                   "the keyword " + quote_text(written) + " is written \"INSTS\", in capitals");
  std::size_t i = keyword.at + keyword.length;
  if (level == glimra::RuleLevel::Legacy) {
    const std::string_view layout = " INSTS = [";
    if (line.substr(0, layout.size()) != layout) {
      // Counts the bytes that agree with the layout, so at is the first one that differs. A
      // missing blank shows at its own position and a surplus one at the next: " INSTS= [" differs
      // at 6, " INSTS  = [" at 7, and both mean the gap before "=". That is why the ranges below
      // end at 5 and 7 and not at the blanks themselves.
      std::size_t at = 0;
      while (at < line.size() && at < layout.size() && line[at] == layout[at]) ++at;
      // Positions in the layout: 0 the blank, 1-5 INSTS, 6 blank, 7 "=", 8 blank.
      const char* where = at <= 5   ? "before INSTS"
                          : at <= 7 ? "between INSTS and \"=\""
                                    : "between \"=\" and \"[\"";
      return skipped("insts-layout", base + at, 1,
                     std::string("the legacy level needs exactly one blank ") + where +
                         " (the layout is \" INSTS = [\")");
    }
    // Index 9, the "[" of the layout, which is also where the other branch leaves i.
    i = layout.size() - 1;
  } else {
    i += blanks_at(line, i);
    if (i >= line.size() || line[i] != '=')
      return skipped("insts-equals", base + i, 1, "expected \"=\" after INSTS");
    ++i;
    i += blanks_at(line, i);
    if (i >= line.size() || line[i] != '[')
      return skipped("insts-open", base + i, 1, "expected \"[\" after \"=\"");
  }
  const std::size_t open = base + i;
  const std::size_t unit = open + 1;
  // The test reads text and not line, since the list may continue on later lines. As "[" stands at
  // open, unit is at most text.size(), a position compare accepts; one beyond it would throw.
  if (text.compare(unit, 3, ":$:") != 0) {
    const bool blank = unit < text.size() && is_blank(text[unit]);
    return skipped(
        "insts-first-unit", unit, 1,
        blank ? "a blank stands between \"[\" and the first \":$:\"" : "expected \":$:\" right after \"[\"");
  }
  const UnitChain& chain = walker.walk(unit);
  const std::size_t line_end = base + line.size();
  // A failing unit may stand lines below the keyword. The finding then points at the unit, and the
  // start of the INSTS line goes into related to pair with the {L0} in the message.
  auto on_later_line = [&](Finding f) {
    if (f.offset > line_end) {
      f.message += " (in the list of the INSTS line on line {L0})";
      f.related.push_back(base);
    }
    return f;
  };
  switch (chain.end) {
    case WalkEnd::EmptyUnit:
      return on_later_line(skipped("insts-unit", chain.last, 3,
                                   "an empty unit: \":$:\" must be followed by 1 to 256 "
                                   "characters before the next \":$:\" or \"];\""));
    case WalkEnd::LongUnit:
      return on_later_line(skipped("insts-unit", chain.last, 3,
                                   "a unit of more than 256 characters (a unit runs from "
                                   "\":$:\" to the next \":$:\" or \"];\", line breaks included)"));
    case WalkEnd::Unclosed:
      // Marks the "[" that was never closed, not the last unit, so the finding stays on the INSTS
      // line.
      return skipped("insts-close", open, 1,
                     "the token list is never closed by \"];\" (it runs to the end of the file)");
    case WalkEnd::Closed:
      // The span runs from "[" through both bytes of "];": with open at 9 and close at 15 it is 8
      // bytes long.
      if (walker.units_from(unit) < 2)
        return skipped("insts-one-unit", open, chain.close + 2 - open,
                       "a token list of one unit: a pattern needs two or more \":$:\" units");
      break;
  }
  // Reached when the list is closed and has two or more units, so none of the checks above names a
  // cause; the whole line is marked.
  return skipped("insts-other", base, line.size(), "the line does not fit the INSTS layout");
}

// The token ends at the first line break or after 32 bytes, whichever comes first. A unit "mov"
// followed by a line feed and more text gives "mov"; a unit that begins with a line break gives an
// empty token.
std::string_view unit_token(std::string_view unit_text) {
  std::size_t n = 0;
  while (n < unit_text.size() && n < max_token && !is_line_break(unit_text[n])) ++n;
  return unit_text.substr(0, n);
}

// Looks for the four letters in either case, blanks around them, "(" and a later ")". What stands
// between the parentheses is left to gap_token_count, and at the legacy level it does not matter.
bool reads_like_gap(std::string_view token, glimra::RuleLevel level) {
  std::size_t i = 0;
  while (i < token.size() && is_blank(token[i])) ++i;
  // i is at most token.size(), so the subtraction cannot wrap, and the loop below has four bytes
  // to read.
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

std::vector<Finding> unit_token_warnings(std::size_t unit, std::string_view unit_text,
                                         glimra::RuleLevel level) {
  std::vector<Finding> found;
  // Steps over the unit's own ":$:" to the token's first byte.
  const std::size_t at = unit + 3;
  std::size_t written = 0;
  while (written < unit_text.size() && !is_line_break(unit_text[written])) ++written;
  const std::string_view token = unit_token(unit_text);
  if (token.empty()) return found;
  // Compares the length as written, since the token is already cut. A first line of 40 characters
  // yields a 32-character token, and the else keeps that from also counting as a legacy warning.
  if (written > max_token)
    found.push_back(warning("token-long", at, written,
                            "the token " + quote_text(unit_text.substr(0, written)) + " has " +
                                std::to_string(written) + " characters; it is cut to its first 32, " +
                                quote_text(token)));
  else if (level == glimra::RuleLevel::Legacy && token.size() == max_token)
    found.push_back(warning("legacy-32", at, token.size(),
                            "the token has 32 characters: at the legacy level the host's "
                            "mnemonic text is cut to 31, so it never matches"));
  if (is_blank(token.front()) || is_blank(token.back()))
    found.push_back(warning("blank-edge", at, token.size(),
                            "the token " + quote_text(token) +
                                " has blanks at its ends; it is taken verbatim and matches no "
                                "instruction"));
  if (reads_like_gap(token, level)) {
    std::string why = level == glimra::RuleLevel::Legacy
                          ? "the legacy level has no gap tokens"
                          : "a gap is written SKIP(n): capitals, no blanks or signs, 1 to 20 digits";
    found.push_back(
        warning("gap-as-mnemonic", at, token.size(),
                "the token " + quote_text(token) + " is read as a mnemonic, not as a gap (" + why + ")"));
  }
  return found;
}

}  // namespace glimra_check
