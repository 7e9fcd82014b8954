/*
 * Turns the scanner's reason for refusing a line into a finding with a kind, a span and an
 * explanation. The two entry points, one for INST and one for INSTS lines, switch on skip.reason
 * and pass their choice to skipped, which sets the code and the head of the message. skip.column
 * counts from the start of the line, and base moves it to an offset in the rule text. A reason
 * without a case of its own ends in a general layout finding for the whole line.
 */
#include "host/check/skip_findings.h"

#include <string>

#include "host/check/shown_text.h"

namespace glimra_check {
namespace {

using glimra::SkipReason;

constexpr std::size_t colour_shown = 40;  // bytes of a bad colour quoted at most

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code comes from the scanner's reason; a reason of the other line kind
// (which the scanner never gives) is the general layout error.
Finding skipped(SkipReason reason, bool known, const char* kind, std::size_t offset, std::size_t length,
                std::string_view head, const std::string& why) {
  return make_finding(known ? skip_code(reason) : Code::LayoutOther, kind, offset, length,
                      std::string(head) + " line skipped: " + why);
}

// The blanks and tabs at `from`, at least one byte to underline.
std::size_t blank_run(std::string_view line, std::size_t from) {
  std::size_t n = 0;
  while (from + n < line.size() && is_blank(line[from + n])) ++n;
  return n == 0 ? 1 : n;
}

// The first two texts end in a blank because legacy_layout_why completes them with the keyword;
// the default one is already whole.
const char* legacy_place(SkipReason reason) {
  switch (reason) {
    case SkipReason::LegacyIndent: return "before ";
    case SkipReason::LegacyKeywordSpacing: return "between ";
    default: return "between \"=\" and \"[\"";
  }
}

// For LegacyKeywordSpacing and INST the place becomes: between INST and "=". The same name goes
// into the layout shown at the end, so one function serves both kinds of line.
std::string legacy_layout_why(SkipReason reason, const std::string& name) {
  std::string place = legacy_place(reason);
  if (reason == SkipReason::LegacyIndent) place += name;
  if (reason == SkipReason::LegacyKeywordSpacing) place += name + " and \"=\"";
  return "the legacy level needs exactly one blank " + place + " (the layout is \" " + name + " = [\")";
}

bool is_legacy_layout(SkipReason reason) {
  return reason == SkipReason::LegacyIndent || reason == SkipReason::LegacyKeywordSpacing ||
         reason == SkipReason::LegacyEqualsSpacing;
}

std::string keyword_why(std::string_view line, const RuleKeyword& keyword, const char* name) {
  return "the keyword " + quote_text(line.substr(keyword.at, keyword.length)) + " is written \"" + name +
         "\", in capitals";
}

// A bad colour, quoted as far as it seems to run; when a colour follows a
// later ":$:", the writer probably put ":$:" into the mnemonic.
std::string colour_why(std::string_view line, std::size_t colour) {
  // Stops at ":" or "]", at the end of the line, or after 40 bytes, so a line without either sign
  // does not get quoted whole.
  std::size_t run = colour;
  while (run < line.size() && line[run] != ':' && line[run] != ']' && run - colour < colour_shown) ++run;
  std::string why =
      "the colour " + quote_text(line.substr(colour, run - colour)) + " is not six hexadecimal digits";
  // The 9 is ":$:" plus six digits, and the size test keeps the loop inside the line. In
  // "[a:$:b:$:FF0000" the mnemonic ends at a, so "b" is taken as the colour; the later ":$:" is
  // followed by six hexadecimal digits, and the hint is added.
  const std::size_t later = line.find(":$:", colour);
  if (later != std::string_view::npos && later + 9 <= line.size()) {
    bool hex = true;
    for (std::size_t k = later + 3; k < later + 9; ++k) hex = hex && is_hex(line[k]);
    if (hex) why += " (the mnemonic ends at the first \":$:\", so a mnemonic cannot hold \":$:\")";
  }
  return why;
}

}  // namespace

Finding inst_skip_finding(std::string_view line, std::size_t base, const RuleKeyword& keyword,
                          const glimra::LineSkip& skip) {
  const std::size_t c = skip.column;
  const std::size_t at = base + c;
  auto error = [&](const char* kind, std::size_t offset, std::size_t length, const std::string& why) {
    return skipped(skip.reason, true, kind, offset, length, "INST", why);
  };
  switch (skip.reason) {
    // The keyword was found in any letter case, so the finding marks the word as rule_keyword
    // located it and does not use the scanner's column.
    case SkipReason::NoKeyword:
      return error("inst-keyword", base + keyword.at, keyword.length, keyword_why(line, keyword, "INST"));
    case SkipReason::LegacyIndent:
    case SkipReason::LegacyKeywordSpacing:
    case SkipReason::LegacyEqualsSpacing:
      return error("inst-layout", at, blank_run(line, c), legacy_layout_why(skip.reason, "INST"));
    case SkipReason::NoEquals: return error("inst-equals", at, 1, "expected \"=\" after INST");
    case SkipReason::NoOpen: return error("inst-open", at, 1, "expected \"[\" after \"=\"");
    case SkipReason::MnemonicLineBreak:
      return error("inst-mnemonic", at, 1, "a carriage return stands in the mnemonic, before \":$:\"");
    case SkipReason::EmptyMnemonic:
      return error("inst-mnemonic", at, 3,
                   "the mnemonic is empty (expected 1 to 32 characters between \"[\" and \":$:\")");
    case SkipReason::MnemonicTooLong: {
      // Relies on a ":$:" standing at or after c, which is what separates this reason from
      // MnemonicUnended; without one, npos would make the length meaningless.
      const std::size_t length = line.find(":$:", c) - c;
      return error("inst-mnemonic", at, length,
                   "the mnemonic " + quote_text(line.substr(c, length)) + " has " + std::to_string(length) +
                       " characters; at most 32");
    }
    // With no separator to end the span, it takes in the rest of the line.
    case SkipReason::MnemonicUnended:
      return error("inst-mnemonic", at, line.size() - c,
                   "no \":$:\" within 33 characters after \"[\": a mnemonic has 1 to 32 characters and "
                   "ends at \":$:\"");
    case SkipReason::NoMnemonicSeparator:
      // Points just behind the line's last byte with length 0, because what is missing would stand
      // there. Everything from c on is quoted as the mnemonic.
      return error("inst-separator", base + line.size(), 0,
                   "expected \":$:\" after the mnemonic " + quote_text(line.substr(c)));
    case SkipReason::BadColour: {
      // Must scan by the same rule as colour_why, so that the marked span is as long as the colour
      // quoted in the message. It is 0 when ":" or "]" stands right at c.
      std::size_t run = c;
      while (run < line.size() && line[run] != ':' && line[run] != ']' && run - c < colour_shown) ++run;
      return error("inst-colour", at, run - c, colour_why(line, c));
    }
    case SkipReason::NoActionSeparator:
      return error("inst-separator", at, 1, "expected \":$\" after the colour");
    case SkipReason::NoActions:
      return error("inst-action", at, 1, "expected at least one action code (\":0\" to \":4\") after \":$\"");
    case SkipReason::NoActionCode:
      return error("inst-action", at, 1, "expected an action code 0 to 4 after \":\"");
    case SkipReason::ActionOutOfRange:
      // Reads the offending character itself, so for this reason the column must lie inside the
      // line.
      return error("inst-action", at, 1, "the action code " + std::string(1, line[c]) + " is outside 0 to 4");
    case SkipReason::TooManyActions: return error("inst-action", at, 2, "more than five action codes");
    case SkipReason::ActionTooLong:
      return error("inst-action", at, 1, "an action code is one digit; expected \"];\" or \":\" here");
    case SkipReason::NoSemicolon: return error("inst-close", at, 1, "expected \";\" after \"]\"");
    case SkipReason::NoClose:
      // When the line ends before "];", c is at its end and there is no byte to mark, hence length
      // 0.
      return error("inst-close", at, c < line.size() ? 1 : 0, "expected \"];\" to close the rule");
    default: break;  // the reasons of INSTS lines
  }
  // Passing false makes skipped use LayoutOther instead of asking skip_code about a reason that
  // does not belong to an INST line.
  return skipped(skip.reason, false, "inst-other", base, line.size(), "INST",
                 "the line does not fit the INST layout");
}

// The scanner is needed for the list's closing position alone, and must still hold the state from
// scanning this line. Unlike for INST, the column may lie past the end of line, since the units
// are followed over line breaks.
Finding insts_skip_finding(std::string_view line, std::size_t base, const RuleKeyword& keyword,
                           const glimra::LineSkip& skip, const glimra::SequenceLineScanner& scanner) {
  const std::size_t c = skip.column;
  const std::size_t at = base + c;
  auto error = [&](const char* kind, std::size_t offset, std::size_t length, const std::string& why) {
    return skipped(skip.reason, true, kind, offset, length, "INSTS", why);
  };
  // A unit that stands on a later line: say whose list it is in.
  auto on_later_line = [&](Finding f) {
    // The finding then stands below the INSTS line, so the message names that line through {L0},
    // and its start is put in related to go with it.
    if (f.offset > base + line.size()) {
      f.message += " (in the list of the INSTS line on line {L0})";
      f.related.push_back(base);
    }
    return f;
  };
  // Handled before the switch because the three spacing reasons share one kind and one message
  // builder.
  if (is_legacy_layout(skip.reason)) {
    // The first byte that differs from the layout: the spacing's blank, or
    // what stands behind a blank that is right.
    const std::size_t differs = c + (c < line.size() && line[c] == ' ' ? 1 : 0);
    // Given " INSTS  = [" and column 6, the byte at 6 is a correct blank, so the surplus one at 7
    // is marked. If the blank is missing, the byte at the column is already the wrong one.
    return error("insts-layout", base + differs, 1, legacy_layout_why(skip.reason, "INSTS"));
  }
  switch (skip.reason) {
    case SkipReason::NoKeyword:
      return error("insts-keyword", base + keyword.at, keyword.length, keyword_why(line, keyword, "INSTS"));
    case SkipReason::NoEquals: return error("insts-equals", at, 1, "expected \"=\" after INSTS");
    case SkipReason::NoOpen: return error("insts-open", at, 1, "expected \"[\" after \"=\"");
    case SkipReason::FirstUnitBlank:
      return error("insts-first-unit", at, 1, "a blank stands between \"[\" and the first \":$:\"");
    case SkipReason::NoFirstUnit:
      return error("insts-first-unit", at, 1, "expected \":$:\" right after \"[\"");
    case SkipReason::EmptyUnit:
      return on_later_line(error("insts-unit", at, 3,
                                 "an empty unit: \":$:\" must be followed by 1 to 256 characters before "
                                 "the next \":$:\" or \"];\""));
    case SkipReason::LongUnit:
      return on_later_line(error("insts-unit", at, 3,
                                 "a unit of more than 256 characters (a unit runs from \":$:\" to the "
                                 "next \":$:\" or \"];\", line breaks included)"));
    case SkipReason::Unclosed:
      return error("insts-close", at, 1,
                   "the token list is never closed by \"];\" (it runs to the end of the file)");
    case SkipReason::OneUnit:
      // list_close has to count from the start of the rule text, as at does. With at 109 and the
      // "]" at 115 the length is 115 + 2 - 109 = 8, which takes in the "];".
      return error("insts-one-unit", at, scanner.list_close() + 2 - at,
                   "a token list of one unit: a pattern needs two or more \":$:\" units");
    default: break;  // the reasons of INST lines and of rejected patterns
  }
  // Also the end for rejected patterns, whose reasons have no case above; like INST, it falls back
  // to the general code and marks the entire line.
  return skipped(skip.reason, false, "insts-other", base, line.size(), "INSTS",
                 "the line does not fit the INSTS layout");
}

}  // namespace glimra_check
