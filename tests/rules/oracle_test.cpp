// The scanners against the grammars' regular expressions (std::regex,
// ECMAScript), over many generated texts at both rule levels.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "regex_oracle.h"
#include "rule_text_generator.h"
#include "rule_views.h"
#include "rules/highlight_rules.h"
#include "rules/sequence_lines.h"

namespace {

using glimra::RuleLevel;
using Generator = std::function<std::string(std::mt19937&)>;

constexpr RuleLevel levels[] = {RuleLevel::Current, RuleLevel::Legacy};

// std::regex needs milliseconds per INSTS text (its look-ahead copies state
// the size of the expanded {1,256} at every character), and under
// AddressSanitizer about a hundred times more; that build is there to check
// memory safety, for which a few dozen texts do.
#if defined(__SANITIZE_ADDRESS__)
constexpr int sequence_texts = 60;
#else
constexpr int sequence_texts = 1200;
#endif

// Printable form for failure messages: line breaks and tabs made visible.
std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

void compare_highlight(const std::string& text) {
  for (RuleLevel level : levels) {
    SCOPED_TRACE(level == RuleLevel::Current ? "current" : "legacy");
    glimra::PatternList scanned;
    glimra::parse_highlight_lines(text, level, scanned);
    const auto expected = glimra_test::rule_texts(glimra_test::regex_highlight_rules(text, level));
    ASSERT_EQ(glimra_test::rule_texts(scanned), expected) << shown(text);
    if (!glimra_test::has_lone_carriage_return(text)) {
      ASSERT_EQ(glimra_test::rule_texts(glimra_test::regex_highlight_rules_multiline(text, level)), expected)
          << shown(text);
    }
  }
}

// The whole-text multiline search is a check of the oracle itself (that
// trying each line start alone is what searching the text does); a share of
// the texts is enough for it.
void compare_sequence(const std::string& text, bool whole_text_too) {
  for (RuleLevel level : levels) {
    SCOPED_TRACE(level == RuleLevel::Current ? "current" : "legacy");
    const auto scanned = glimra::find_sequence_lines(text, level);
    const auto expected = glimra_test::regex_sequence_lines(text, level);
    ASSERT_FALSE(scanned.truncated);
    ASSERT_EQ(scanned.lines, expected) << shown(text);
    if (whole_text_too && !glimra_test::has_lone_carriage_return(text)) {
      ASSERT_EQ(glimra_test::regex_sequence_lines_multiline(text, level), expected) << shown(text);
    }
  }
}

// Counts how many generated texts held at least one match, so that a
// generator that drifts away from the grammar shows up as a failure.
struct Hits {
  int texts = 0;
  int with_match = 0;
};

TEST(Oracle, HighlightLines) {
  std::mt19937 rng(1);
  Hits hits;
  for (int i = 0; i < 3000; ++i) {
    const std::string text =
        i % 3 ? glimra_test::random_highlight_text(rng) : glimra_test::random_piece_soup(rng);
    compare_highlight(text);
    if (HasFatalFailure()) return;
    glimra::PatternList list;
    glimra::parse_highlight_lines(text, RuleLevel::Legacy, list);
    ++hits.texts;
    hits.with_match += !list.empty();
  }
  EXPECT_GT(hits.with_match, hits.texts / 10);
}

TEST(Oracle, SequenceLines) {
  std::mt19937 rng(2);
  Hits hits;
  for (int i = 0; i < sequence_texts; ++i) {
    const std::string text =
        i % 3 ? glimra_test::random_sequence_text(rng) : glimra_test::random_piece_soup(rng);
    compare_sequence(text, i % 4 == 0);
    if (HasFatalFailure()) return;
    ++hits.texts;
    hits.with_match += !glimra::find_sequence_lines(text, RuleLevel::Legacy).lines.empty();
  }
  EXPECT_GT(hits.with_match, hits.texts / 10);
}

}  // namespace
