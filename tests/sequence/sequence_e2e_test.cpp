// Sequence search end to end through glimra-host at all four plug-in
// libraries: the worked example in every scope, the report after a scope that
// was not resolved, a generated line read back from the rule file, and
// patterns generated from gap-shaped mnemonics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sequence/reference_matcher.h"
#include "tests/support/host_fixture.h"

namespace glimra_test {
namespace {

// Each entry in lines must end with its own newline, because the end marker is appended straight
// after it. An empty argument gives an instruction block without patterns, so in the run code 7
// tests the generated pattern is the only one.
std::string rules_with(const std::string& lines) {
  return "<BEGIN PROCESS INSTRUCTIONS>\n" + lines + "<END PROCESS INSTRUCTIONS>\n";
}

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
  return text;
}

// Turns a database built in memory into listing text for the host. The item text is quoted so that
// an empty one still fills its column, and it is not escaped, so it must hold no double quote.
std::string listing_of(const FakeDatabase& db) {
  std::string text = "inf " + hex(db.low) + " " + hex(db.end) + "\n";
  for (const FakeItem& item : db.items) {
    text += std::string(item.code ? "code " : "data ") + hex(item.start) + " " + std::to_string(item.size) +
            " \"" + item.text + "\"\n";
  }
  return text;
}

// push, mov, sub, push, mov, call, pop, ret from 0x401000; a push after the function.
const std::string worked_example =
    "inf 0x401000 0x401020\n"
    "func 0x401000 0x401010 main\n"
    "code 0x401000 1 push ebp\n"
    "code 0x401001 2 mov ebp, esp\n"
    "code 0x401003 3 sub esp, 8\n"
    "code 0x401006 1 push esi\n"
    "code 0x401007 2 mov esi, eax\n"
    "code 0x401009 5 call 0x402000\n"
    "code 0x40100e 1 pop esi\n"
    "code 0x40100f 1 ret\n"
    "code 0x401010 1 push eax\n";

// Written with one blank around each part, so both rule levels read them.
const std::string worked_patterns = rules_with(
    " INSTS = [:$:push:$:SKIP(1):$:sub];\n"
    " INSTS = [:$:mov:$:SKIP(2)];\n"
    " INSTS = [:$:SKIP(3):$:call];\n");

class SequenceEndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  SequenceEndToEnd() : run_(GetParam()) {}

  // Builds the expected report of one pattern: its index, match count and start addresses. An
  // empty list gives "+ 0[0] = { };" and the same blank line after it.
  std::string block(int index, const std::vector<std::uint64_t>& addresses) {
    std::string text = "+ " + std::to_string(index) + "[" + std::to_string(addresses.size()) + "] = { ";
    for (std::size_t j = 0; j < addresses.size(); ++j) {
      text += run_.addr(addresses[j]) + (j + 1 < addresses.size() ? ", " : " ");
      // Line breaks are counted from the end: one follows this address when the addresses from it
      // onward number a multiple of 8. With 10 matches, j = 2 gives 10 - 2 = 8, so the lines hold
      // 3 and 7.
      if ((addresses.size() - j) % 8 == 0) text += "\n";
    }
    return text + "};\n\n";
  }
  std::string selected(std::uint64_t start, std::uint64_t end) {
    return "+ [Selected Area] - StartAddress: " + run_.addr(start) + ", EndAddress: " + run_.addr(end) +
           "\n\n";
  }

  PluginRun run_;
};

TEST_P(SequenceEndToEnd, WorkedExampleInEveryScope) {
  run_.listing(worked_example);
  run_.rules(worked_patterns);
  const std::string count = "+ Number of FSP patterns: 3\n\n";
  // At the current level pattern 0 takes push, one skipped mov and sub. Pattern 1 matches at
  // 0x401001 and again at 0x401007, where call and pop fill the gap. Pattern 2 counts three
  // instructions back from the call at 0x401009, which gives 0x401003. The other level reads
  // SKIP(n) as a plain mnemonic and finds nothing.
  const std::string found = run_.ida7()
                                ? block(0, {0x401000}) + block(1, {0x401001, 0x401007}) + block(2, {0x401003})
                                : block(0, {}) + block(1, {}) + block(2, {});
  // The cursor lies inside the three-byte sub at 0x401003, not on an item start, and the function
  // around it is still found.
  EXPECT_EQ(run_.output({"--cursor", "0x401004"}, {"4"}), count + found);
  EXPECT_EQ(run_.output({"--select", "0x401000-0x401010"}, {"5"}),
            count + selected(0x401000, 0x401010) + found);
  // The push after the function starts no further match.
  EXPECT_EQ(run_.output({}, {"6"}), count + found);
}

TEST_P(SequenceEndToEnd, ReportAfterAnUnresolvedScope) {
  run_.listing(worked_example);
  run_.rules(worked_patterns);
  const std::string empty = block(0, {}) + block(1, {}) + block(2, {});
  EXPECT_EQ(run_.output({}, {"5"}),
            "+ Number of FSP patterns: 3\n\n+ Nothing has been selected.\n\n" + empty);
  // 0x401018 is inside the database range but past the function's end at 0x401010.
  EXPECT_EQ(run_.output({"--cursor", "0x401018"}, {"4"}),
            "+ Number of FSP patterns: 3\n\n+ Function selection is wrong.\n" + empty);
}

TEST_P(SequenceEndToEnd, SelectionToTheTopOfTheAddressSpaceEnds) {
  const std::string top = run_.is64() ? "0xffffffffffffffff" : "0xffffffff";
  // The selection's exclusive end is the largest address of the width, so a walk that steps past
  // the last item has to stop there and not wrap to zero.
  const std::uint64_t base = run_.is64() ? 0xffffffffffffff00u : 0xffffff00u;
  run_.listing("inf " + hex(base) + " " + top +
               "\n"
               "code " +
               hex(base) +
               " 1 push\n"
               "code " +
               hex(base + 1) +
               " 1 push\n"
               "data " +
               hex(base + 2) +
               " 4\n"
               "code " +
               hex(base + 6) + " 1 push\n");
  run_.rules(rules_with(" INSTS = [:$:push:$:push];\n"));
  // The first two pushes make the one match. The search goes on after them, and the push at base +
  // 6 has no partner.
  EXPECT_EQ(run_.output({"--select", hex(base) + "-" + top}, {"5"}),
            "+ Number of FSP patterns: 1\n\n" + selected(base, run_.is64() ? ~0ull : 0xffffffffu) +
                block(0, {base}));
}

// A generated line pasted into the rule file as printed is read back as the
// same pattern: searching it finds what run code 7 found.
TEST_P(SequenceEndToEnd, GeneratedLineReadsBackAsTheSamePattern) {
  const std::vector<std::string> names = {"push", "mov", "lea", "call", "add",  "sub",  "xor",
                                          "cmp",  "jnz", "pop", "ret",  "test", "movzx"};
  FakeDatabase db;
  db.bits = run_.is64() ? 64 : 32;
  db.low = 0x10000;
  std::uint64_t a = db.low;
  std::uint64_t state = 12345;
  const int block_length = 6000;
  for (int copy = 0; copy < 3; ++copy) {
    state = 12345;  // the same instructions in every copy
    for (int i = 0; i < block_length; ++i) {
      // The step wraps modulo 2^64 and is fixed, so each run builds the same items. The top four
      // bits make about one item in sixteen data, bits 40 and 41 give a size of 1 to 4, and the
      // bits from 33 up choose the name.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const bool code = (state >> 60) != 0;
      db.items.push_back({a, 1 + ((state >> 40) & 3), code, names[(state >> 33) % names.size()]});
      a += db.items.back().size;
    }
  }
  db.end = a;
  run_.listing(listing_of(db));
  run_.rules(rules_with(""));
  const std::uint64_t start = db.items[0].start;
  // The selection end is exclusive, so this selects exactly the first copy.
  const std::uint64_t end = db.items[block_length].start;
  const std::string generated = run_.output({"--select", hex(start) + "-" + hex(end)}, {"7"});
  const std::size_t line_at = generated.find(" INSTS = [");
  ASSERT_NE(line_at, std::string::npos) << generated.substr(0, 300);
  const std::size_t line_end = generated.find("];\n\n", line_at);
  ASSERT_NE(line_end, std::string::npos);
  // Adding 3 keeps the closing "];" and one newline, which makes a complete rule line. Adding 4
  // for the report also drops the second newline, so it starts at the first block.
  const std::string line = generated.substr(line_at, line_end + 3 - line_at);
  const std::string report = generated.substr(line_end + 4);
  // Run code 7 searches beyond the selection, so all three copies are expected though only the
  // first was selected.
  const std::vector<std::uint64_t> starts = {db.items[0].start, db.items[block_length].start,
                                             db.items[2 * block_length].start};
  EXPECT_EQ(report, block(0, starts));

  run_.rules(rules_with(line));
  EXPECT_EQ(run_.output({}, {"6"}), "+ Number of FSP patterns: 1\n\n" + report);
  EXPECT_EQ(run_.output({"--select", hex(start) + "-" + hex(end)}, {"5"}),
            "+ Number of FSP patterns: 1\n\n" + selected(start, end) + block(0, {start}));
}

// Instructions whose mnemonic reads like a gap token give an all-gap pattern
// at the current level; its search ends and moves forward.
TEST_P(SequenceEndToEnd, PatternGeneratedFromGapShapedMnemonics) {
  FakeDatabase db;
  db.bits = run_.is64() ? 64 : 32;
  db.low = 0x1000;
  db.items = {{0x1000, 2, true, "SKIP(1)"}, {0x1002, 2, true, "SKIP(1)"}, {0x1004, 1, false, ""},
              {0x1005, 2, true, "SKIP(1)"}, {0x1007, 2, true, "SKIP(2)"}, {0x1009, 1, true, "nop"}};
  db.end = 0x100a;
  run_.listing(listing_of(db));
  run_.rules(rules_with(""));
  // The reference has to work at the plug-in's own level: the current one reads SKIP(1) as a gap,
  // the legacy one as text.
  const Level level = run_.ida7() ? Level::Current : Level::Legacy;
  for (const auto& [start, end] :
       std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0x1000, 0x1004}, {0x1005, 0x1009}}) {
    const HostResult result = run_.run({"--select", hex(start) + "-" + hex(end)}, {"7", "7"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> tokens;
    for (const FakeItem& item : db.items) {
      // Only instructions give tokens: the first selection yields SKIP(1), SKIP(1) and the second
      // SKIP(1), SKIP(2), with the nop at its exclusive end left out.
      if (item.start >= start && item.start < end && item.code) tokens.push_back(item.text);
    }
    const std::string expected_block = block(0, reference_matches(db, tokens, 0x1000, db.end, level));
    // The output also holds the generated line, so the block is looked for inside it and not
    // compared with the whole text.
    const std::size_t first = result.out.find(expected_block);
    ASSERT_NE(first, std::string::npos) << result.out;
    // Run code 7 twice prints the same twice.
    EXPECT_NE(result.out.find(expected_block, first + expected_block.size()), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, SequenceEndToEnd, ::testing::ValuesIn(plugin_names()), plugin_test_name);

}  // namespace
}  // namespace glimra_test
