// The rule-line grammars as ECMAScript regular expressions, run with
// std::regex: the reference the hand-written scanners are checked against.
// Only for short texts (std::regex recurses once per character).
#pragma once

#include <string>
#include <vector>

#include "rules/pattern_record.h"
#include "rules/rule_level.h"

namespace glimra_test {

// Where "^" may match: the text's start and right after every line feed
// (never after a lone carriage return).
std::vector<std::size_t> line_starts(const std::string& text);

bool has_lone_carriage_return(const std::string& text);

// Highlight rules by the INST expression, tried at each line start.
glimra::PatternList regex_highlight_rules(const std::string& text, glimra::RuleLevel level);

// The same by searching the whole text with a multiline expression, the
// next search starting after the previous match. libstdc++ also treats a
// lone carriage return as a line start, so only for texts without one.
glimra::PatternList regex_highlight_rules_multiline(const std::string& text, glimra::RuleLevel level);

// Token texts of every INSTS line, by the line and token expressions.
std::vector<std::vector<std::string>> regex_sequence_lines(const std::string& text, glimra::RuleLevel level);
std::vector<std::vector<std::string>> regex_sequence_lines_multiline(const std::string& text,
                                                                     glimra::RuleLevel level);

// Whether the whole token matches the gap token expression, and its digits.
bool regex_gap_token(const std::string& token, std::string* digits);

}  // namespace glimra_test
