// What the check reports as read is exactly what the plug-in's parsers
// build, over the generated rule texts that check the scanners, at both rule
// levels; and every line that starts like a rule but gives no record has a
// named reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "host/check/rule_check.h"
#include "rules/highlight_rules.h"
#include "rules/sequence_acceptance.h"
#include "rules/sequence_lines.h"
#include "tests/rules/rule_text_generator.h"
#include "tests/rules/rule_views.h"

namespace {

using glimra::RuleLevel;

// Reads random rule texts twice, once with the plug-in's own parsers into this struct and once
// with check_rule_text, and demands the same records from both. plugin_reading fills the struct,
// compare sets it against the check's result, and the test at the end runs compare over generated
// texts at both levels, with and without a database. skipped_findings ties the check's skipped
// lines to named reasons.
struct PluginReading {
  glimra::PatternList highlight;
  glimra::PatternList sequence;
  std::size_t rejected = 0;  // INSTS lines rejected with a message
};

// Sequence lines are found first and then accepted or rejected against `total`, the number of
// instructions that gaps may not exceed. Rejections arrive through the second callback, whose
// message is dropped because just their number is compared.
PluginReading plugin_reading(const std::string& text, RuleLevel level, std::uint64_t total) {
  PluginReading reading;
  glimra::parse_highlight_lines(text, level, reading.highlight);
  const auto found = glimra::find_sequence_lines(text, level);
  glimra::accept_sequence_lines(
      found.lines, level, [&] { return total; }, reading.sequence,
      [&](const std::string&) { ++reading.rejected; });
  return reading;
}

// Adds up the kinds that stand for a skipped line; warnings and marker findings are left out. A
// new kind of skip must be added here, or the sum falls short of lines_skipped and compare fails.
std::size_t skipped_findings(const glimra_check::FindingLog& log) {
  std::size_t n = 0;
  for (const char* kind :
       {"inst-keyword",   "inst-layout",  "inst-equals",    "inst-open",   "inst-mnemonic",
        "inst-separator", "inst-colour",  "inst-action",    "inst-close",  "inst-other",
        "insts-keyword",  "insts-layout", "insts-equals",   "insts-open",  "insts-first-unit",
        "insts-unit",     "insts-close",  "insts-one-unit", "insts-other", "fsp-rejected"})
    n += log.count(kind);
  return n;
}

void compare(const std::string& text, RuleLevel level, const glimra_check::DatabaseFacts* db) {
  // Without a database, or at the legacy level, the largest 64-bit number stands in for the total,
  // so no gap can exceed it.
  const std::uint64_t total =
      db && level == RuleLevel::Current ? db->instruction_total : std::numeric_limits<std::uint64_t>::max();
  const PluginReading plugin = plugin_reading(text, level, total);
  const auto result = glimra_check::check_rule_text(text, level, db);
  ASSERT_EQ(glimra_test::rule_texts(result.highlight_rules), glimra_test::rule_texts(plugin.highlight));
  ASSERT_EQ(glimra_test::token_lists(result.sequence_patterns), glimra_test::token_lists(plugin.sequence));
  // Rejected lines are counted too, so sequence_lines may be longer than the list of patterns.
  ASSERT_EQ(result.sequence_lines.size(), plugin.sequence.size() + plugin.rejected);
  ASSERT_EQ(result.highlight_lines.size(), plugin.highlight.size());
  // Every skipped line is one error with a named reason, and nothing else is.
  EXPECT_EQ(result.findings.count("inst-other"), 0u);
  EXPECT_EQ(result.findings.count("insts-other"), 0u);
  EXPECT_EQ(skipped_findings(result.findings), result.lines_skipped);
}

TEST(RuleCheckRecords, ExactlyThePluginsRecordsAtBothLevels) {
  const glimra_check::DatabaseFacts small_database{6, {"push", "mov", "call"}};
  using Generator = std::string (*)(std::mt19937&);
  const struct {
    const char* name;
    Generator generate;
    int texts;
  } generators[] = {{"highlight", glimra_test::random_highlight_text, 400},
                    {"sequence", glimra_test::random_sequence_text, 400},
                    {"soup", glimra_test::random_piece_soup, 400}};
  for (const auto& generator : generators) {
    // The fixed seed gives the same texts on each run, restarted for each generator, so a failure
    // can be repeated from the generator's name and text number in the trace.
    std::mt19937 rng(14);
    for (int i = 0; i < generator.texts; ++i) {
      const std::string text = generator.generate(rng);
      for (RuleLevel level : {RuleLevel::Current, RuleLevel::Legacy}) {
        // The cast gives both list entries one pointer type; a bare nullptr would keep the loop
        // from deducing it.
        for (const auto* db : {static_cast<const glimra_check::DatabaseFacts*>(nullptr), &small_database}) {
          SCOPED_TRACE(std::string(generator.name) + " text " + std::to_string(i) +
                       (level == RuleLevel::Current ? " current" : " legacy") + (db ? " with database" : ""));
          compare(text, level, db);
          // A failed ASSERT only leaves compare, so the loop is stopped here to report the first
          // bad text instead of thousands.
          if (HasFatalFailure() || HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
