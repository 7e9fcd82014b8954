// Highlight rules: the INST lines of the rule text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/pattern_record.h"
#include "rules/rule_level.h"
#include "rules/skip_reasons.h"

namespace glimra {

// Appends one highlight rule for every line of text that begins with an INST
// rule of the given level, in line order. Only the first rule of a line is
// read, anything after its "];" is ignored, and lines that do not fit are
// skipped silently. Runs in time linear in the text, whatever its size.
//
// Current level:  [ \t]* INST [ \t]* = [ \t]* [mnemonic:$:RRGGBB:$:a:b...];
// Legacy level:   " INST = [" with exactly those single blanks.
// The mnemonic is the 1 to 32 characters up to the first ":$:" (no line
// break among them), the colour six hex digits, then one to five ":d" action
// groups with d in 0..4.
void parse_highlight_lines(std::string_view text, RuleLevel level, PatternList& list);

// A rule's colour text read as one base-16 number (0xBBGGRR), as the
// highlight commands colour with it.
std::uint32_t rule_colour(std::string_view colour);

// A rule's action digit as a number (0 to 4 as the scanner accepts them);
// -1 for an empty text.
int rule_action_code(std::string_view action);

// Reads one line (its text without the line feed) as parse_highlight_lines
// does: the rule it holds, or nothing, with skip set to the first element
// that does not fit and its column.
std::optional<PatternRecord> read_highlight_line(std::string_view line, RuleLevel level, LineSkip& skip);

// parse_highlight_lines at the plug-in's own rule level.
void parse_highlight_rules(PatternList& list, std::string text);

}  // namespace glimra
