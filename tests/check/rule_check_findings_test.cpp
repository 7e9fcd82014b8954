// The reasons the check gives for skipped lines and the warnings for rules
// that read but cannot do what their writer meant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/check/rule_check.h"
#include "host/check/suggestion.h"

namespace {

using glimra::RuleLevel;
using glimra_check::Finding;
using glimra_check::Severity;

// Feeds short rule texts to check_rule_text and compares the findings it keeps with the kind,
// place and wording expected. Where one finding per text is expected at a known place, a table row
// goes through expect_one, which sets its body between the two markers below and uses line_of and
// column_of to turn the finding's byte offset into a line and column. Tests that need several
// findings, the parsed rules or markers of their own build the text by hand. A DatabaseFacts
// pointer, null or not, decides whether gaps and names are also judged against a database. The
// last test calls the suggestion helpers directly.
const std::string begin = "<BEGIN PROCESS INSTRUCTIONS>\n";
const std::string end = "<END PROCESS INSTRUCTIONS>\n";

// `says` is matched as a substring, so a row quotes just the words that tell its case from others
// of the same kind: three rows expect inst-colour, but with the different texts "is not six", "not
// six hexadecimal" and "cannot hold".
struct Case {
  const char* body;  // the rule lines, between the markers (from line 2)
  RuleLevel level;
  const char* kind;    // the one finding expected
  std::size_t line;    // its line in the text (the markers' first line is 1)
  std::size_t column;  // from 1, in bytes
  const char* says;    // part of its message
};

// Counts the line feeds before the offset, so an offset that stands on a line feed still belongs
// to the line which that feed ends. An offset past the end stops at the text's size instead of
// reading beyond it.
std::size_t line_of(const std::string& text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

// Gives the distance from the last line feed before the offset. The BEGIN line takes 29 bytes with
// its feed at offset 28, so the first body byte, offset 29, is column 1, and the bad colour of "
// INST = [call:$:00FF0" at offset 45 is column 17.
std::size_t column_of(const std::string& text, std::size_t offset) {
  // rfind also looks at the position it is given, so it starts one byte earlier; otherwise an
  // offset on a line feed would find itself and give column 0. At offset 0 the subtraction would
  // wrap round, so that case is kept apart and answers column 1.
  const std::size_t feed = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  return feed == std::string::npos || offset == 0 ? offset + 1 : offset - feed;
}

// Demands exactly one finding, so a row also fails when its fault sets off a second report. The
// body must end in a line feed, or the END marker would be joined to its last line and no longer
// start a line of its own.
void expect_one(const Case& c, Severity severity, const glimra_check::DatabaseFacts* db = nullptr) {
  const std::string text = begin + c.body + end;
  SCOPED_TRACE(c.body);
  const auto result = glimra_check::check_rule_text(text, c.level, db);
  const auto& kept = result.findings.kept();
  // The size is asserted before kept[0] is used. A failed ASSERT leaves this function but not the
  // caller's loop, so the remaining rows still run; its message shows the first finding and the
  // kind of the second, guarding both for shorter lists.
  ASSERT_EQ(kept.size(), 1u) << (kept.empty() ? "none"
                                              : kept[0].kind + ": " + kept[0].message +
                                                    (kept.size() > 1 ? " / " + kept[1].kind : ""));
  const Finding& f = kept[0];
  EXPECT_EQ(f.kind, c.kind) << f.message;
  EXPECT_EQ(f.severity, severity);
  EXPECT_EQ(line_of(text, f.offset), c.line);
  EXPECT_EQ(column_of(text, f.offset), c.column) << f.message;
  EXPECT_NE(f.message.find(c.says), std::string::npos) << f.message;
}

// The level is part of a row because the same layout may pass at one level and fail at the other:
// an INST without a blank before it is an inst-layout error at the legacy level, while the
// current-level rows written that way are reported for some other fault.
constexpr RuleLevel current = RuleLevel::Current;
constexpr RuleLevel legacy = RuleLevel::Legacy;

TEST(RuleCheckFindings, SkippedLinesNameTheElement) {
  // The long mnemonic has 33 characters, one more than the 32-character name that the warnings
  // test expects to be read. In the last row the first list holds "a" beside its gaps and passes,
  // so the error names the second one, FSP (1), as the numbering starts at 0.
  const Case cases[] = {
      {" INST = [call:$:00FF0:$:1:2];\n", current, "inst-colour", 2, 17, "\"00FF0\" is not six"},
      {" INST = [call:$:00FF00F:$:1];\n", current, "inst-colour", 2, 17, "not six hexadecimal"},
      {"inst = [call:$:00FF00:$:1];\n", current, "inst-keyword", 2, 1, "\"inst\""},
      {"INST [call:$:00FF00:$:1];\n", current, "inst-equals", 2, 6, "expected \"=\""},
      {"INST = call:$:00FF00:$:1];\n", current, "inst-open", 2, 8, "expected \"[\""},
      {"INST = [:$:00FF00:$:1];\n", current, "inst-mnemonic", 2, 9, "empty"},
      {"INST = ["
       "abcdefghijabcdefghijabcdefghijabc"
       ":$:00FF00:$:1];\n",
       current, "inst-mnemonic", 2, 9, "33 characters"},
      {"INST = [a:$:b:$:00FF00:$:1];\n", current, "inst-colour", 2, 13, "cannot hold \":$:\""},
      {"INST = [call:$:00FF00:$:1:7];\n", current, "inst-action", 2, 27, "7 is outside 0 to 4"},
      {"INST = [call:$:00FF00:$:1:2:3:4:0:1];\n", current, "inst-action", 2, 34, "more than five"},
      {"INST = [call:$:00FF00:$];\n", current, "inst-action", 2, 24, "at least one action"},
      {"INST = [call:$:00FF00:$:1:2]\n", current, "inst-close", 2, 29, "expected \";\""},
      {"INST = [call:$:00FF00:$:12];\n", current, "inst-action", 2, 26, "one digit"},
      {"INST = [call:$:00FF00:$:1:2];\n", legacy, "inst-layout", 2, 1, "one blank before INST"},
      {"\tINST = [call:$:00FF00:$:1:2];\n", legacy, "inst-layout", 2, 1, "one blank before INST"},
      {" INST  = [call:$:00FF00:$:1:2];\n", legacy, "inst-layout", 2, 6, "between INST and"},
      {" INST =[call:$:00FF00:$:1:2];\n", legacy, "inst-layout", 2, 8, "between \"=\" and \"[\""},
      {" insts = [:$:a:$:b];\n", current, "insts-keyword", 2, 2, "\"insts\""},
      {" INSTS [:$:a:$:b];\n", current, "insts-equals", 2, 8, "expected \"=\""},
      {" INSTS = [ :$:a:$:b];\n", current, "insts-first-unit", 2, 11, "a blank stands"},
      {" INSTS = [:$:mov];\n", current, "insts-one-unit", 2, 10, "one unit"},
      {" INSTS = [:$:a:$::$:b];\n", current, "insts-unit", 2, 15, "empty unit"},
      {" INSTS = [:$:a:$:b\n", current, "insts-close", 2, 10, "never closed"},
      {"INSTS = [:$:a:$:b];\n", legacy, "insts-layout", 2, 1, "before INSTS"},
      {" INSTS =\t[:$:a:$:b];\n", legacy, "insts-layout", 2, 9, "between \"=\" and \"[\""},
      {" INSTS = [:$:a:$:SKIP(2):$:SKIP(0)];\n INSTS = [:$:SKIP(2):$:SKIP(3)];\n", current, "fsp-rejected", 3,
       2, "FSP (1) contains only SKIP keywords"},
  };
  // No database is passed, so these errors must come from the text alone.
  for (const Case& c : cases) expect_one(c, Severity::Error);
}

TEST(RuleCheckFindings, LongUnitIsNamedWhereItStands) {
  // 257 characters is the shortest unit that is more than 256. The line must then count as skipped
  // once, with a single finding.
  const std::string text = begin + " INSTS = [:$:a:$:" + std::string(257, 'u') + "];\n" + end;
  const auto result = glimra_check::check_rule_text(text, current, nullptr);
  ASSERT_EQ(result.findings.kept().size(), 1u);
  EXPECT_EQ(result.findings.kept()[0].kind, "insts-unit");
  EXPECT_NE(result.findings.kept()[0].message.find("more than 256"), std::string::npos);
  EXPECT_EQ(result.lines_skipped, 1u);
}

// SKIP(7) asks for more than the 6 instructions of the database, so the sequence is rejected with
// the plug-in's own message at the gap in column 21. Without a database there is no total to
// compare with, and the same line must be kept as a pattern without a finding.
TEST(RuleCheckFindings, GapTooLargeQuotesThePluginWithADatabaseOnly) {
  const Case c{" INSTS = [:$:push:$:SKIP(7):$:call];\n",
               current,
               "fsp-rejected",
               2,
               21,
               "\"Number of instructions to be skipped in FSP (0) is greater than the total "
               "number of instructions in the program.\""};
  const glimra_check::DatabaseFacts db{6, {"push", "call"}};
  expect_one(c, Severity::Error, &db);
  const auto without = glimra_check::check_rule_text(begin + c.body + end, current, nullptr);
  EXPECT_TRUE(without.findings.kept().empty());
  EXPECT_EQ(without.sequence_patterns.size(), 1u);
}

// These lines are read as rules, so they must give a warning, not an error; expect_one checks the
// severity along with the rest.
TEST(RuleCheckFindings, WarningsForRulesThatReadButCannotWork) {
  // Lengths matter here: a 32-character name is cut to 31 at the legacy level, and a 40-character
  // token to 32 at the current one. The forms "SKIP (2)", "SKIP(-1)" and "skip(2)" count as
  // mnemonics, and so does a plain SKIP(2) at the legacy level. In the last row "{L0}" is matched
  // literally, since the kept message holds that placeholder and no line number.
  const Case cases[] = {
      {" INST = [ call:$:00FF00:$:2];\n", current, "blank-edge", 2, 10, "blanks at its start"},
      {" INSTS = [:$:mov:$:push ];\n", current, "blank-edge", 2, 20, "\"push \""},
      {" INST = [ret:$:00FF00:$:1:0];\n", current, "actions-undo", 2, 22, "leaves no colour"},
      {" INST = [ret:$:00FF00:$:3:2:0];\n", current, "actions-undo", 2, 22, "leaves no colour"},
      {" INST = ["
       "abcdefghijabcdefghijabcdefghijab"
       ":$:00FF00:$:2];\n",
       legacy, "legacy-32", 2, 10, "cut to 31"},
      {" INSTS = [:$:a:$:"
       "abcdefghijabcdefghijabcdefghijab"
       "];\n",
       legacy, "legacy-32", 2, 18, "cut to 31"},
      {" INSTS = [:$:a:$:"
       "abcdefghijabcdefghijabcdefghijabcdefghij"
       "];\n",
       current, "token-long", 2, 18, "cut to its first 32, \"abcdefghijabcdefghijabcdefghijab\""},
      {" INSTS = [:$:push:$:SKIP (2):$:call];\n", current, "gap-as-mnemonic", 2, 21, "\"SKIP (2)\""},
      {" INSTS = [:$:push:$:SKIP(-1):$:call];\n", current, "gap-as-mnemonic", 2, 21, "not as a gap"},
      {" INSTS = [:$:push:$:skip(2):$:call];\n", current, "gap-as-mnemonic", 2, 21, "not as a gap"},
      {" INSTS = [:$:push:$:SKIP(2):$:call];\n", legacy, "gap-as-mnemonic", 2, 21, "no gap tokens"},
      {" INSTS = [:$:mov:$:push]\n INSTS = [:$:a:$:b];\n", current, "insts-runs-on", 2, 25,
       "runs on to line {L0}, where it ends; its tokens: \"mov\", \"push]\", \"a\", \"b\""},
  };
  for (const Case& c : cases) expect_one(c, Severity::Warning);
}

// The counterpart of the insts-runs-on warning: here the second line carries on the list with
// ":$:" instead of starting an INSTS of its own, so both lines give one pattern and no warning.
TEST(RuleCheckFindings, AListOverSeveralLinesWrittenSoIsNoFinding) {
  const std::string text = begin + " INSTS = [:$:mov\n   :$:push];\n" + end;
  const auto result = glimra_check::check_rule_text(text, current, nullptr);
  EXPECT_TRUE(result.findings.kept().empty());
  ASSERT_EQ(result.sequence_patterns.size(), 1u);
}

TEST(RuleCheckFindings, RepeatedMnemonicIsOneFindingNamingItsLines) {
  const std::string text = begin + " INST = [call:$:00FF00:$:1];\n INST = [mov:$:00FF00:$:1];\n" +
                           " INST = [call:$:0000FF:$:1];\n INST = [call:$:FF0000:$:2];\n" + end;
  const auto result = glimra_check::check_rule_text(text, current, nullptr);
  ASSERT_EQ(result.findings.kept().size(), 1u);
  const Finding& f = result.findings.kept()[0];
  EXPECT_EQ(f.kind, "repeated-mnemonic");
  EXPECT_NE(f.message.find("\"call\" is in 3 highlight rules"), std::string::npos) << f.message;
  ASSERT_EQ(f.related.size(), 3u);
  EXPECT_EQ(line_of(text, f.related[0]), 2u);
  EXPECT_EQ(line_of(text, f.related[2]), 5u);
}

TEST(RuleCheckFindings, MarkersAsThePluginTestsThem) {
  // The third and fourth rows put one blank and the three bytes of a UTF-8 byte order mark before
  // BEGIN; both must be told that the marker has to come first on its line.
  const struct {
    std::string text;
    const char* says;  // nullptr: no finding
  } cases[] = {
      {begin + end, nullptr},
      {end + begin, "comes before the first BEGIN"},
      {" " + begin + end, "must be the first thing on its line"},
      {"\xEF\xBB\xBF" + begin + end, "must be the first thing on its line"},
      {begin, "no line begins with \"<END PROCESS INSTRUCTIONS>\""},
  };
  for (const auto& c : cases) {
    const auto result = glimra_check::check_rule_text(c.text, current, nullptr);
    // A null `says` must not reach find, which needs a real string, so the rows without a finding
    // end here.
    if (c.says == nullptr) {
      EXPECT_EQ(result.findings.kept().size(), 0u);
      continue;
    }
    ASSERT_EQ(result.findings.kept().size(), 1u) << c.says;
    EXPECT_EQ(result.findings.kept()[0].kind, "markers");
    EXPECT_NE(result.findings.kept()[0].message.find(c.says), std::string::npos)
        << result.findings.kept()[0].message;
  }
  // A rule above BEGIN is reported as outside the markers but is still read: highlight_rules has
  // one entry.
  const auto outside =
      glimra_check::check_rule_text(" INST = [call:$:00FF00:$:1];\n" + begin + end, current, nullptr);
  ASSERT_EQ(outside.findings.kept().size(), 1u);
  EXPECT_EQ(outside.findings.kept()[0].kind, "outside-markers");
  EXPECT_EQ(outside.highlight_rules.size(), 1u);
}

// Two of the three rules hold an unknown name. "movv" is one letter from "mov" and gets a
// suggestion, "xyzzy" is near nothing and gets none, and "ret" is in the database and must stay
// silent. SKIP(2) fits the total of 4, so the gap adds no finding.
TEST(RuleCheckFindings, NamesTheDatabaseNeverHasWithSuggestions) {
  const glimra_check::DatabaseFacts db{4, {"push", "mov", "call", "ret"}};
  const std::string text = begin + " INST = [movv:$:00FF00:$:1];\n" +
                           " INSTS = [:$:push:$:SKIP(2):$:xyzzy];\n INST = [ret:$:00FF00:$:2];\n" + end;
  const auto result = glimra_check::check_rule_text(text, current, &db);
  ASSERT_EQ(result.findings.kept().size(), 2u);
  EXPECT_NE(result.findings.kept()[0].message.find("\"movv\" never occurs in the database; did you "
                                                   "mean \"mov\"?"),
            std::string::npos)
      << result.findings.kept()[0].message;
  EXPECT_EQ(result.findings.kept()[1].message.find("did you mean"), std::string::npos);
}

// A known alias must win over a name that merely looks similar: "ja" is one letter from "jz",
// which is in the database, yet the suggestion has to be "jnbe".
TEST(RuleCheckFindings, SuggestionsGiveTheDecodersSpellingThatTheDatabaseHas) {
  const glimra_check::DatabaseFacts db{9, {"push", "jz", "jnz", "jnbe", "call", "mov", "cmovz"}};
  // Leaves out "jnz" but keeps "jnbe", which is one inserted letter from "jne". A search by
  // nearness alone would offer it, though it is a different condition.
  const glimra_check::DatabaseFacts without_jnz{9, {"push", "jz", "jnbe", "call"}};
  const struct {
    const char* name;
    const glimra_check::DatabaseFacts* database;
    const char* says;  // the end of the message
  } cases[] = {
      {"je", &db, "; did you mean \"jz\"?"},
      {"jne", &db, "; did you mean \"jnz\"?"},
      {"ja", &db, "; did you mean \"jnbe\"?"},
      {"CALL", &db, "; did you mean \"call\"?"},
      {"cmove", &db, "; did you mean \"cmovz\"?"},
      {"movv", &db, "; did you mean \"mov\"?"},
      // objdump's name of an instruction the database lacks: no name a few
      // letters away, which would be another instruction.
      {"JNE", &without_jnz,
       "never occurs in the database; the decoder writes it \"jnz\", which never occurs either"},
      // A name in capitals whose lower case the database lacks: the name
      // nearest to its lower case.
      {"PUSJ", &db, "; did you mean \"push\"?"},
      {"pusj", &db, "; did you mean \"push\"?"},
      {"jne", &without_jnz,
       "never occurs in the database; the decoder writes it \"jnz\", which never occurs either"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = begin + " INST = [" + c.name + ":$:00FF00:$:1];\n" + end;
    const auto result = glimra_check::check_rule_text(text, current, c.database);
    ASSERT_EQ(result.findings.kept().size(), 1u);
    const Finding& f = result.findings.kept()[0];
    EXPECT_EQ(f.code, glimra_check::Code::NotInDatabase);
    // Compares the end of the message, so nothing may follow the expected words. The length is
    // tested first: for a shorter message the subtraction would wrap round and compare would throw
    // out_of_range.
    EXPECT_TRUE(f.message.size() >= std::strlen(c.says) &&
                f.message.compare(f.message.size() - std::strlen(c.says), std::string::npos, c.says) == 0)
        << f.message;
  }
}

// With no list of names to search, the check can go by spelling alone. "JNE" is both in capitals
// and an objdump name, and must give one finding that speaks of objdump's spelling, not two.
TEST(RuleCheckFindings, WithoutADatabaseObjdumpsNamesAndCapitalsAreWarnedAbout) {
  const Case cases[] = {
      {" INST = [je:$:00FF00:$:1];\n", current, "decoder-spelling", 2, 10,
       "\"je\" is GNU objdump's spelling; the host's decoder writes \"jz\""},
      {" INST = [CALL:$:00FF00:$:1];\n", current, "decoder-spelling", 2, 10,
       "\"CALL\" is not in lower case; the host's decoder writes \"call\""},
      {" INST = [JNE:$:00FF00:$:1];\n", current, "decoder-spelling", 2, 10,
       "objdump's spelling; the host's decoder writes \"jnz\""},
      {" INSTS = [:$:test:$:je];\n", current, "decoder-spelling", 2, 21,
       "FSP (0): the token \"je\" is GNU objdump's"},
      {" INSTS = [:$:callq:$:SKIP(2):$:ret];\n", current, "decoder-spelling", 2, 14, "writes \"call\""},
  };
  for (const Case& c : cases) expect_one(c, Severity::Warning);
  // The decoders' own names, and gaps at either level, are no finding.
  for (const char* body : {" INST = [jz:$:00FF00:$:1];\n INST = [movsb:$:00FF00:$:1];\n",
                           " INST = [movw:$:00FF00:$:1];\n INST = [blo:$:00FF00:$:1];\n",
                           " INSTS = [:$:push:$:SKIP(2):$:call];\n"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(glimra_check::check_rule_text(begin + body + end, current, nullptr).findings.kept().empty());
  }
}

TEST(RuleCheckFindings, AMisspeltMarkerIsReportedWhereItStands) {
  const std::string rule = " INST = [call:$:00FF00:$:1];\n";
  const struct {
    std::string text;
    std::size_t line, column;  // of the finding
    bool near;                 // a line nearly matches the marker
    const char* says;
  } cases[] = {
      {"<BEGIN PROCES INSTRUCTIONS>\n" + rule + end, 1, 1, true,
       "this line comes nearest, but is spelt differently"},
      {begin + rule + "<end PROCESS INSTRUCTIONS>\n", 3, 1, true,
       "\"<END PROCESS INSTRUCTIONS>\"; this line comes nearest, but differs in case"},
      {begin + rule + "\t <End PROCESS INSTRUCTION>  \n", 3, 3, true,
       "spelt differently and has a blank, tab or byte order mark before it"},
      {begin + rule + "; the rules end here\n", 1, 1, false,
       "no line begins with \"<END PROCESS INSTRUCTIONS>\""},
      // A correct END marker is not taken for a misspelt BEGIN marker.
      {rule + end, 1, 1, false, "no line begins with \"<BEGIN PROCESS INSTRUCTIONS>\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = glimra_check::check_rule_text(c.text, current, nullptr);
    ASSERT_EQ(result.findings.kept().size(), 1u);
    const Finding& f = result.findings.kept()[0];
    EXPECT_EQ(f.code, glimra_check::Code::MarkerMissing);
    EXPECT_EQ(line_of(c.text, f.offset), c.line);
    EXPECT_EQ(column_of(c.text, f.offset), c.column);
    EXPECT_NE(f.message.find(c.says), std::string::npos) << f.message;
    // Checked in both directions: a row without a near line must not claim that one comes nearest.
    EXPECT_EQ(f.message.find("nearest") != std::string::npos, c.near) << f.message;
  }
}

// The result is capped at one above the limit: "abcd" against an empty string needs four edits but
// gives 3. Swapped letters count as two edits, so "mvo" is 2 from "mov".
TEST(RuleCheckFindings, EditDistanceIsBoundedAtTwo) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;  // 3 stands for "more than 2"
  } cases[] = {{"mov", "mov", 0}, {"movv", "mov", 1}, {"mvo", "mov", 2},   {"call", "jmp", 3},
               {"", "ab", 2},     {"abcd", "", 3},    {"push", "pushf", 1}};
  for (const auto& c : cases)
    EXPECT_EQ(glimra_check::bounded_edit_distance(c.a, c.b, 2), c.distance) << c.a << " " << c.b;
  // Both "call" and "cl" are one edit from "cal", so this also pins which of the two is chosen on
  // a tie.
  EXPECT_EQ(glimra_check::closest_name("cal", {"jmp", "call", "cl"}), "call");
  // No candidate is near enough to "xyzzy", and the result must be empty rather than the least
  // distant name.
  EXPECT_FALSE(glimra_check::closest_name("xyzzy", {"jmp", "call"}).has_value());
}

}  // namespace
