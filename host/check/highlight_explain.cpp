/*
 * Rereads an INST line from left to right to name the element that broke it, and looks for trouble
 * in rules that did read. The explaining path walks the keyword, the layout up to "[", the
 * mnemonic, the colour, the action codes and the closing "];", and returns at the first element
 * that fails, so each step may rely on those before it. Positions are counted within the line, and
 * base is added when a finding is made, which gives offsets in the whole rule text.
 */
#include "host/check/highlight_explain.h"

#include <string>

#include "host/check/shown_text.h"

namespace glimra_check {
namespace {

constexpr std::size_t max_mnemonic = 32;
constexpr std::size_t max_actions = 5;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code field keeps Finding's default here. The message has to begin with INST, because
// legacy_layout overwrites those four letters with its caller's word.
Finding skipped(std::string kind, std::size_t offset, std::size_t length, std::string why) {
  Finding f;
  f.severity = Severity::Error;
  f.kind = std::move(kind);
  f.offset = offset;
  f.length = length;
  f.message = "INST line skipped: " + why;
  return f;
}

// How many blanks and tabs stand at `from`.
std::size_t blanks_at(std::string_view line, std::size_t from) {
  std::size_t n = 0;
  while (from + n < line.size() && is_blank(line[from + n])) ++n;
  return n;
}

// The legacy layout " INST = [" (or " INSTS = ["): exactly one blank at each
// place. The first place that differs, as an error, or none.
std::optional<Finding> legacy_layout(std::string_view line, std::size_t base, const RuleKeyword& keyword,
                                     const char* what) {
  const std::string name = keyword.sequence ? "INSTS" : "INST";
  auto wrong = [&](std::size_t at, std::size_t n, const std::string& where) {
    Finding f = skipped(
        keyword.sequence ? "insts-layout" : "inst-layout", base + at, n,
        "the legacy level needs exactly one blank " + where + " (the layout is \" " + name + " = [\")");
    f.message.replace(0, 4, what);
    return f;
  };
  // A tab in the first column passes the position test, so the character is compared too. With the
  // keyword at column 0 there is no blank to underline, and one byte is marked instead.
  if (keyword.at != 1 || line[0] != ' ') return wrong(0, keyword.at == 0 ? 1 : keyword.at, "before " + name);
  std::size_t i = keyword.at + keyword.length;
  std::size_t n = blanks_at(line, i);
  // line[i] is read only once n is 1, which proves that i lies within the line. For " INST  = [" i
  // is 5 and n is 2, so both blanks are underlined; for " INST=[" n is 0 and one byte is marked.
  if (n != 1 || line[i] != ' ' || i + 1 >= line.size() || line[i + 1] != '=')
    return wrong(i, n == 0 ? 1 : n, "between " + name + " and \"=\"");
  i += 2;
  n = blanks_at(line, i);
  if (n != 1 || line[i] != ' ' || i + 1 >= line.size() || line[i + 1] != '[')
    return wrong(i, n == 0 ? 1 : n, "between \"=\" and \"[\"");
  return std::nullopt;
}

}  // namespace

Finding explain_skipped_inst(std::string_view line, std::size_t base, const RuleKeyword& keyword,
                             glimra::RuleLevel level) {
  const std::string_view written = line.substr(keyword.at, keyword.length);
  if (written != "INST")
    return skipped("inst-keyword", base + keyword.at, keyword.length,
                   "the keyword " + quote_text(written) + " is written \"INST\", in capitals");
  std::size_t i = keyword.at + keyword.length;
  if (level == glimra::RuleLevel::Legacy) {
    if (auto f = legacy_layout(line, base, keyword, "INST")) return *f;
    i = keyword.at + keyword.length + 4;  // past " = ["
  } else {
    i += blanks_at(line, i);
    if (i >= line.size() || line[i] != '=')
      return skipped("inst-equals", base + i, 1, "expected \"=\" after INST");
    ++i;
    i += blanks_at(line, i);
    if (i >= line.size() || line[i] != '[')
      return skipped("inst-open", base + i, 1, "expected \"[\" after \"=\"");
    ++i;
  }

  // The mnemonic: up to the first ":$:".
  const std::size_t mnemonic = i;
  const std::size_t separator = line.find(":$:", mnemonic);
  const std::size_t carriage = line.find('\r', mnemonic);
  // Counts only within the first 33 bytes after "[": a carriage return at distance 32 is still
  // named, while one at 33 is left to the length errors below.
  if (carriage != std::string_view::npos && (separator == std::string_view::npos || carriage < separator) &&
      carriage - mnemonic <= max_mnemonic)
    return skipped("inst-mnemonic", base + carriage, 1,
                   "a carriage return stands in the mnemonic, before \":$:\"");
  if (separator == std::string_view::npos) {
    // More than 32 bytes left means that the mnemonic overran its limit. With fewer, as in "[mov"
    // with 3, the line just ended too soon, so a zero-length point at its end is marked.
    if (line.size() - mnemonic > max_mnemonic)
      return skipped("inst-mnemonic", base + mnemonic, line.size() - mnemonic,
                     "no \":$:\" within 33 characters after \"[\": a mnemonic has 1 to 32 "
                     "characters and ends at \":$:\"");
    return skipped("inst-separator", base + line.size(), 0,
                   "expected \":$:\" after the mnemonic " + quote_text(line.substr(mnemonic)));
  }
  const std::size_t length = separator - mnemonic;
  if (length == 0)
    return skipped("inst-mnemonic", base + mnemonic, 3,
                   "the mnemonic is empty (expected 1 to 32 characters between \"[\" and \":$:\")");
  if (length > max_mnemonic)
    return skipped("inst-mnemonic", base + mnemonic, length,
                   "the mnemonic " + quote_text(line.substr(mnemonic, length)) + " has " +
                       std::to_string(length) + " characters; at most 32");

  // The colour: six hexadecimal digits.
  const std::size_t colour = separator + 3;
  // Stops at ":" or "]", at the end of the line or after 40 bytes, which bounds the text quoted in
  // the message.
  std::size_t run = colour;
  while (run < line.size() && line[run] != ':' && line[run] != ']' && run - colour < 40) ++run;
  bool six = run - colour == 6;
  for (std::size_t k = colour; six && k < run; ++k) six = is_hex(line[k]);
  if (!six) {
    std::string why =
        "the colour " + quote_text(line.substr(colour, run - colour)) + " is not six hexadecimal digits";
    // A mnemonic that holds ":$:" ends at its first one: say so when a colour
    // follows a later ":$:".
    const std::size_t later = line.find(":$:", colour);
    // Nine bytes are needed, three for the separator and six for the digits.
    // "[a:$:b:$:FF0000:$:1];" takes "b" as the colour, then finds FF0000 after the later ":$:" and
    // adds the hint.
    if (later != std::string_view::npos && later + 9 <= line.size()) {
      bool hex = true;
      for (std::size_t k = later + 3; k < later + 9; ++k) hex = hex && is_hex(line[k]);
      if (hex) why += " (the mnemonic ends at the first \":$:\", so a mnemonic cannot hold \":$:\")";
    }
    return skipped("inst-colour", base + colour, run - colour, why);
  }
  i = run;
  if (line.substr(i, 2) != ":$")
    return skipped("inst-separator", base + i, 1, "expected \":$\" after the colour");
  // Skips only ":$", since the next ":" already belongs to the first action: ":$:1:3];" leaves
  // ":1", ":3" and then "];".
  i += 2;

  // The action codes: one to five ":d" with d in 0..4.
  std::size_t actions = 0;
  while (i < line.size() && line[i] == ':') {
    if (i + 1 >= line.size() || line[i + 1] < '0' || line[i + 1] > '9')
      return skipped("inst-action", base + i, 1, "expected an action code 0 to 4 after \":\"");
    if (line[i + 1] > '4')
      return skipped("inst-action", base + i + 1, 1,
                     "the action code " + std::string(1, line[i + 1]) + " is outside 0 to 4");
    if (++actions > max_actions) return skipped("inst-action", base + i, 2, "more than five action codes");
    i += 2;
  }
  if (actions == 0)
    return skipped("inst-action", base + i, 1,
                   "expected at least one action code (\":0\" to \":4\") after \":$\"");
  if (line.substr(i, 2) != "];") {
    if (i < line.size() && line[i] == ']')
      return skipped("inst-close", base + i + 1, 1, "expected \";\" after \"]\"");
    // A digit here is the second one of a code: ":12" is read as ":1" and stops at "2".
    if (i < line.size() && line[i] >= '0' && line[i] <= '9')
      return skipped("inst-action", base + i, 1,
                     "an action code is one digit; expected \"];\" or \":\" here");
    return skipped("inst-close", base + i, i < line.size() ? 1 : 0, "expected \"];\" to close the rule");
  }
  // Reached when the checks above all pass, so the whole line is underlined because no single
  // element can be named.
  return skipped("inst-other", base, line.size(), "the line does not fit the INST layout");
}

std::vector<Finding> highlight_rule_warnings(std::string_view line, std::size_t base,
                                             const glimra::PatternRecord& rule, glimra::RuleLevel level) {
  std::vector<Finding> found;
  const std::size_t mnemonic = line.find('[') + 1;
  auto warn = [&](std::string kind, std::size_t offset, std::size_t length, std::string text) {
    Finding f;
    f.severity = Severity::Warning;
    f.kind = std::move(kind);
    f.offset = base + offset;
    f.length = length;
    f.message = std::move(text);
    found.push_back(std::move(f));
  };
  const std::string& m = rule.mnemonic;
  // The mnemonic must not be empty, as its first and last characters are read without a test.
  if (is_blank(m.front()) || is_blank(m.back()))
    warn("blank-edge", mnemonic, m.size(),
         "the mnemonic " + quote_text(m) + " has blanks at its " +
             (is_blank(m.front()) && is_blank(m.back()) ? "start and end"
              : is_blank(m.front())                     ? "start"
                                                        : "end") +
             "; it is taken verbatim and matches no instruction");
  if (level == glimra::RuleLevel::Legacy && m.size() == max_mnemonic)
    warn("legacy-32", mnemonic, m.size(),
         "the mnemonic has 32 characters: at the legacy level the host's mnemonic text is cut "
         "to 31, so this rule never matches");
  // Action 0 removes the colour that an earlier 1 or 3 gave.
  bool coloured = false;
  // Order decides: 1 then 0 warns, 0 then 1 does not. The loop ends at the first hit, so a rule
  // gets at most one such warning.
  for (const auto& action : rule.actions) {
    if (action == "1" || action == "3") coloured = true;
    if (action == "0" && coloured) {
      // Starts the search past the mnemonic, its ":$:" and the six colour digits; begun at the
      // mnemonic's end, it would stop at the first separator. In " INST = [mov:$:FF0000:$:1:0];"
      // the mnemonic starts at 9 and the search at 21, where the second ":$" stands.
      warn("actions-undo", line.find(":$", mnemonic + m.size() + 3 + 6), 1,
           "the action 0 after a colouring action (1 or 3) removes that colour again: the rule "
           "leaves no colour");
      break;
    }
  }
  return found;
}

}  // namespace glimra_check
