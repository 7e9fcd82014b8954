// The sequence matcher and its report inside the plug-in, with the stand-in
// host in-process: the worked example, the edge cases, agreement with the
// literal reference on generated databases, and how often the host is asked.
#include "sequence/sequence_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rules/pattern_record.h"
#include "sequence/sequence_report.h"
#include "tests/sequence/in_process_host.h"

namespace glimra_test {
namespace {

using glimra::PatternList;

// Runs one pattern from start up to the exclusive end and returns the match starts. A session must
// already be open through open_fake_session, because the matcher asks the host for items. The
// casts bring the addresses to the library's own width.
std::vector<std::uint64_t> run_matcher(const std::vector<std::string>& tokens, std::uint64_t start,
                                       std::uint64_t end) {
  PatternList list;
  list.push_back(glimra::make_sequence_pattern(tokens));
  glimra::find_sequence_matches(list, static_cast<ea_t>(start), static_cast<ea_t>(end));
  return list[0].matches;
}

TEST(SequenceMatcherTest, WorkedExampleAndItsReport) {
  // push, mov, sub, push, mov, call, pop, ret in a row.
  FakeDatabase db;
  db.bits = plugin_bits;
  const std::vector<std::pair<std::string, std::uint64_t>> body = {
      {"push", 1}, {"mov", 2}, {"sub", 3}, {"push", 1}, {"mov", 2}, {"call", 5}, {"pop", 1}, {"ret", 1}};
  std::uint64_t a = 0x401000;
  std::vector<std::uint64_t> at;
  for (const auto& [mnemonic, size] : body) {
    at.push_back(a);
    db.items.push_back({a, size, true, mnemonic});
    a += size;
  }
  db.low = 0x401000;
  db.end = a + 0x10;
  glimra_host::Session& session = open_fake_session(db);

  PatternList list;
  list.push_back(glimra::make_sequence_pattern({"push", "SKIP(1)", "sub"}));
  list.push_back(glimra::make_sequence_pattern({"mov", "SKIP(2)"}));
  list.push_back(glimra::make_sequence_pattern({"SKIP(3)", "call"}));
  glimra::find_sequence_matches(list, static_cast<ea_t>(at[0]), static_cast<ea_t>(a));
  glimra::print_sequence_matches(list);
  if (glimra::ida7) {
    // By index, pattern 0 covers items 0 to 2, pattern 1 starts at the two movs, 1 and 4, and
    // pattern 2 starts at 2, three instructions before the call at 5.
    EXPECT_EQ(session.output_text, "+ 0[1] = { " + printed(at[0]) + " };\n\n" + "+ 1[2] = { " +
                                       printed(at[1]) + ", " + printed(at[4]) + " };\n\n" + "+ 2[1] = { " +
                                       printed(at[2]) + " };\n\n");
  } else {
    // The legacy level has no gap tokens: SKIP(n) is a mnemonic no instruction has.
    EXPECT_EQ(session.output_text, "+ 0[0] = { };\n\n+ 1[0] = { };\n\n+ 2[0] = { };\n\n");
  }
}

// One row of the table below. The indices count data items as well as instructions, because they
// index the database's items directly.
struct EdgeCase {
  const char* name;
  std::vector<std::string> row;  // see item_row
  std::vector<std::string> tokens;
  std::vector<int> current;  // matched item indices at the current level
  std::vector<int> legacy;   // and at the legacy level
};

// Both texts have 40 characters and share the first 31, so they differ only past the point where
// the legacy comparison stops. They must stand before the table, since objects in one file are
// initialised in order and the table copies them.
const std::string long_a = std::string(31, 'q') + "aaaaaaaaa";
const std::string long_b = std::string(31, 'q') + "bbbbbbbbb";

// A leading = marks a data item. Four pushes give 0 and 2 for push push, since the search resumes
// after the matched instructions, but a trailing gap is not used up: in call SKIP(2) the second
// call lies in the first one's gap and still matches. Data between two matched instructions is
// passed over; inside a trailing gap it makes the match fail, unless it comes right after the
// mnemonic. SKIP(5) is above the total of two instructions and SKIP(0) skips none, so both are
// compared as text.
const std::vector<EdgeCase> edge_cases = {
    {"push push over three pushes", {"push", "push", "push"}, {"push", "push"}, {0}, {0}},
    {"push push over four pushes", {"push", "push", "push", "push"}, {"push", "push"}, {0, 2}, {0, 2}},
    {"second call inside the first match's trailing gap",
     {"call", "x", "call", "y", "z"},
     {"call", "SKIP(2)"},
     {0, 2},
     {}},
    {"mov SKIP(1) ret with nothing between", {"mov", "ret"}, {"mov", "SKIP(1)", "ret"}, {}, {}},
    {"data between two matched instructions", {"mov", "=db", "=dw", "push"}, {"mov", "push"}, {0}, {0}},
    {"a gap counts data items", {"mov", "=db", "x", "push"}, {"mov", "SKIP(1)", "push"}, {0}, {}},
    {"leading gap begins at a data item", {"=db", "call", "=dd", "call"}, {"SKIP(1)", "call"}, {0, 2}, {}},
    {"trailing gap passes data right after the mnemonic",
     {"mov", "=db", "a", "b"},
     {"mov", "SKIP(2)"},
     {0},
     {}},
    {"trailing gap over a data item fails", {"mov", "a", "=db", "b"}, {"mov", "SKIP(2)"}, {}, {}},
    {"one token records every such instruction", {"mov", "=mov", "mov", "push"}, {"mov"}, {0, 2}, {0, 2}},
    {"no tokens match nothing", {"mov", "push"}, {}, {}, {}},
    {"letter case counts", {"MOV", "mov"}, {"mov"}, {1}, {1}},
    {"data text never matches", {"=mov", "=push"}, {"mov", "push"}, {}, {}},
    {"gap above the instruction total compares as text", {"push", "SKIP(5)"}, {"push", "SKIP(5)"}, {0}, {0}},
    {"SKIP(0) compares as text", {"SKIP(0)", "SKIP(0)"}, {"SKIP(0)"}, {0, 1}, {0, 1}},
    {"gap-shaped mnemonics as generated: single gap",
     {"SKIP(1)", "SKIP(1)", "=db", "SKIP(1)"},
     {"SKIP(1)"},
     {0, 1, 3},
     {0, 1, 3}},
    {"gap-shaped mnemonics as generated: two gaps",
     {"SKIP(1)", "SKIP(1)", "SKIP(1)", "=db"},
     {"SKIP(1)", "SKIP(1)"},
     {0, 1},
     {0}},
    {"the legacy level compares 31 characters", {long_a, long_b}, {std::string(31, 'q')}, {}, {0, 1}},
    {"the current level compares the whole text", {long_a, long_b}, {long_a}, {0}, {}},
    {"leading gap longer than the instructions left", {"a", "b", "call"}, {"SKIP(3)", "call"}, {}, {}},
};

class SequenceEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SequenceEdgeTest, MatchesAsTheWalkGoes) {
  const EdgeCase& c = GetParam();
  const FakeDatabase db = item_row(c.row);
  open_fake_session(db);
  std::vector<std::uint64_t> expected;
  // Turns the indices into addresses, using the column for this library's level.
  for (int i : glimra::ida7 ? c.current : c.legacy) expected.push_back(db.items[i].start);
  EXPECT_EQ(run_matcher(c.tokens, db.low, db.end), expected);
  // The reference is held to the same hand-written answer, because the generated tests below use
  // it as their measure.
  EXPECT_EQ(reference_matches(db, c.tokens, db.low, db.end, plugin_level), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SequenceEdgeTest, ::testing::ValuesIn(edge_cases), [](const auto& info) {
  std::string name;
  // A test name may hold only letters, digits and underscores, so other characters become
  // underscores, and two case names must still differ after that. The cast is needed because
  // isalnum is undefined for negative char values.
  for (const char* p = info.param.name; *p; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
});

TEST(SequenceMatcherTest, ScopesThatHoldNothing) {
  const FakeDatabase db = item_row({"push", "push", "push"});
  open_fake_session(db);
  EXPECT_TRUE(run_matcher({"push"}, 0x104, 0x104).empty());
  // Here the end lies before the start, which counts as an empty scope and does not wrap around.
  EXPECT_TRUE(run_matcher({"push"}, 0x106, 0x100).empty());
  PatternList empty;
  glimra::find_sequence_matches(empty, 0x100, 0x106);
  EXPECT_TRUE(empty.empty());
}

TEST(SequenceMatcherTest, FunctionEndingInAOneByteRet) {
  // mov at 0x100 (2 bytes), ret at 0x102 (1 byte); the function is [0x100, 0x103).
  FakeDatabase db;
  db.bits = plugin_bits;
  db.low = 0x100;
  db.end = 0x110;
  db.items = {{0x100, 2, true, "mov"}, {0x102, 1, true, "ret"}, {0x103, 1, true, "nop"}};
  open_fake_session(db);
  // The ret follows the mov at once, so the gap has no instruction to take.
  EXPECT_TRUE(run_matcher({"mov", "SKIP(1)", "ret"}, 0x100, 0x103).empty());
  EXPECT_EQ(run_matcher({"mov", "ret"}, 0x100, 0x103), (std::vector<std::uint64_t>{0x100}));
  // A trailing gap needs its instructions inside the scope.
  EXPECT_TRUE(run_matcher({"ret", "SKIP(1)"}, 0x100, 0x103).empty());
  // Moving the end from 0x103 to 0x104 brings the nop into the scope, which fills the gap at the
  // current level. The legacy level looks for a mnemonic SKIP(1) and finds none.
  EXPECT_EQ(run_matcher({"ret", "SKIP(1)"}, 0x100, 0x104),
            glimra::ida7 ? std::vector<std::uint64_t>{0x102} : std::vector<std::uint64_t>{});
}

TEST(SequenceMatcherTest, StartInsideAnItem) {
  // The items take two bytes each from 0x100, so the start 0x101 is the second byte of the first
  // push.
  const FakeDatabase db = item_row({"push", "push", "push"});
  open_fake_session(db);
  // The current level tries the start itself, then every item after it; the
  // legacy level finds no item at the start and makes no attempt.
  const std::vector<std::uint64_t> expected =
      glimra::ida7 ? std::vector<std::uint64_t>{0x102, 0x104} : std::vector<std::uint64_t>{};
  EXPECT_EQ(run_matcher({"push"}, 0x101, db.end), expected);
  EXPECT_EQ(reference_matches(db, {"push"}, 0x101, db.end, plugin_level), expected);
}

TEST(SequenceMatcherTest, LegacyScopeOfOneItemTakesTheItemAtItsEnd) {
  // One instruction in the scope, and the database's last item starts at end:
  // the current level tries the start itself; the legacy walk starts at
  // prev_head of the no-address value, the database's last item.
  const FakeDatabase db = item_row({"push", "push"});
  open_fake_session(db);
  const std::vector<std::uint64_t> expected = {glimra::ida7 ? 0x100u : 0x102u};
  // The legacy result 0x102 equals the exclusive end and so lies outside the scope asked for.
  // Clipping matches to the scope would change this result.
  EXPECT_EQ(run_matcher({"push"}, 0x100, 0x102), expected);
}

TEST(SequenceMatcherTest, SelectionToTheTopOfTheAddressSpaceEnds) {
  const std::uint64_t top = glimra::ea64 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
  FakeDatabase db = item_row({"push", "push", "=db", "push"}, top - 0x20);
  // Replaces the end set by item_row, so that the database and the scope both reach the highest
  // address of the width.
  db.end = top;
  open_fake_session(db);
  using Addresses = std::vector<std::uint64_t>;
  EXPECT_EQ(run_matcher({"push"}, top - 0x1e, top), (Addresses{top - 0x1e, top - 0x1a}));
  // The match uses the first two pushes, and the one at top - 0x1a is left without a partner.
  EXPECT_EQ(run_matcher({"push", "push"}, top - 0x20, top), Addresses{top - 0x20});
  // A lone SKIP(1) matches at each instruction; the data item at top - 0x1c is no start.
  const Addresses every_push = {top - 0x20, top - 0x1e, top - 0x1a};
  EXPECT_EQ(run_matcher({"SKIP(1)"}, top - 0x20, top), glimra::ida7 ? every_push : Addresses{});
}

TEST(SequenceMatcherTest, AgreesWithTheLiteralMatcherOnGeneratedDatabases) {
  // Each width and level has its own fixed seed, for example 647 for 64 bits at the current level
  // and 326 for 32 bits at the legacy level, so a failing round can be repeated.
  std::mt19937_64 rng(plugin_bits * 10 + (glimra::ida7 ? 7 : 6));
  std::size_t matched = 0;
  for (int round = 0; round < 300; ++round) {
    const FakeDatabase db = random_database(rng, plugin_bits);
    for (const Scope& scope : random_scopes(rng, db)) {
      open_fake_session(db);
      // Several patterns in one list share one walk of the scope.
      PatternList list;
      for (int k = 0; k < 5; ++k) list.push_back(glimra::make_sequence_pattern(random_pattern(rng)));
      glimra::find_sequence_matches(list, static_cast<ea_t>(scope.start), static_cast<ea_t>(scope.end));
      for (const auto& record : list) {
        const auto expected = reference_matches(db, record.tokens, scope.start, scope.end, plugin_level);
        ASSERT_EQ(record.matches, expected)
            << "round " << round << " scope " << scope.start << " " << scope.end;
        matched += expected.size();
      }
    }
  }
  // Two matchers that find nothing also agree, so a floor on the match count shows that the
  // patterns do hit.
  EXPECT_GT(matched, 300u);
}

TEST(SequenceMatcherTest, AsksForEachItemOnce) {
  std::mt19937_64 rng(7);
  FakeDatabase db;
  db.bits = plugin_bits;
  db.low = 0x1000;
  std::uint64_t a = db.low;
  std::size_t code_items = 0;
  const std::vector<std::string> names = {"push", "mov", "call", "ret"};
  for (int i = 0; i < 2000; ++i) {
    const bool code = rng() % 5 != 0;
    code_items += code ? 1 : 0;
    // Braces evaluate from left to right, so the size is drawn before the name and the seed alone
    // settles the items.
    db.items.push_back({a, 1 + rng() % 4, code, names[rng() % names.size()]});
    a += db.items.back().size;
  }
  db.end = a;
  glimra_host::Session& session = open_fake_session(db);
  PatternList list;
  // The four patterns have leading, inner, trailing and adjacent gaps. A separate walk for each
  // would ask about four times as often and break the bounds below.
  for (const auto& tokens : std::vector<std::vector<std::string>>{{"SKIP(2)", "push", "mov"},
                                                                  {"mov", "SKIP(1)", "call", "SKIP(3)"},
                                                                  {"ret", "ret"},
                                                                  {"push", "SKIP(1)", "SKIP(2)", "call"}}) {
    list.push_back(glimra::make_sequence_pattern(tokens));
  }
  glimra::find_sequence_matches(list, static_cast<ea_t>(db.low), static_cast<ea_t>(db.end));
  // Flags may be read once per item and mnemonics once per instruction, however many patterns the
  // list holds.
  EXPECT_LE(session.calls.get_flags, db.items.size());
  EXPECT_LE(session.calls.mnemonic, code_items);
  // Steps forward and backward share one limit, two calls above the number of items.
  EXPECT_LE(session.calls.next_head + session.calls.prev_head, db.items.size() + 2);
  for (const auto& record : list) {
    EXPECT_EQ(record.matches, reference_matches(db, record.tokens, db.low, db.end, plugin_level));
  }
}

// The report's line breaks, counted from the end of the list: the number of
// addresses on each line for a given number of matches.
struct ReportCase {
  std::size_t matches;
  std::vector<std::size_t> lines;
};

TEST(SequenceReportTest, BreaksLinesFromTheEnd) {
  // The last line holds at most 7 addresses, the full lines before it 8, and the first takes what
  // is left: 16 matches give 1, 8 and 7.
  const std::vector<ReportCase> cases = {{1, {1}},     {7, {7}},        {8, {1, 7}},
                                         {10, {3, 7}}, {16, {1, 8, 7}}, {0, {0}}};
  for (const ReportCase& c : cases) {
    glimra_host::Session& session = open_fake_session(item_row({"nop"}));
    PatternList list;
    // Record 0 stays empty, which shows that a pattern without matches still prints its block and
    // uses up an index.
    list.push_back({});
    list.push_back({});
    // Small addresses show the zero fill of the 32-bit form.
    for (std::size_t i = 0; i < c.matches; ++i) list.matches(1).push_back(0x10 + 0x1000 * i);
    glimra::print_sequence_matches(list);
    std::string expected = "+ 0[0] = { };\n\n+ 1[" + std::to_string(c.matches) + "] = { ";
    std::size_t i = 0;
    for (std::size_t line = 0; line < c.lines.size(); ++line) {
      for (std::size_t k = 0; k < c.lines[line]; ++k, ++i) {
        expected += printed(0x10 + 0x1000 * i) + (i + 1 < c.matches ? ", " : " ");
      }
      // The break comes after the comma and blank, so a broken line ends in a blank.
      if (line + 1 < c.lines.size()) expected += "\n";
    }
    expected += "};\n\n";
    EXPECT_EQ(session.output_text, expected) << c.matches << " matches";
  }
  glimra_host::Session& session = open_fake_session(item_row({"nop"}));
  glimra::print_sequence_matches(PatternList{});
  EXPECT_EQ(session.output_text, "");
}

TEST(SequenceReportTest, AddressFormatOfTheLibrary) {
  glimra_host::Session& session = open_fake_session(item_row({"nop"}));
  PatternList list;
  list.push_back({});
  list.matches(0) = {0x401000, 0xABC};
  glimra::print_sequence_matches(list);
  // 0xabc shows the difference: the 32-bit form fills it to six digits, the 64-bit form does not.
  // 0x401000 already has six, so it prints alike in both.
  EXPECT_EQ(session.output_text,
            glimra::ea64 ? "+ 0[2] = { 0x401000, 0xabc };\n\n" : "+ 0[2] = { 0x401000, 0x000abc };\n\n");
}

}  // namespace
}  // namespace glimra_test
