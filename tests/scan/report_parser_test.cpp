// Reading back what a run code printed: the address blocks of the highlight
// and sequence reports, the frequency table, and the lines around them.
#include <gtest/gtest.h>

#include "host/scan/report_parser.h"

namespace {

using glimra_host::scan::parse_run_output;

// Passes printed text to parse_run_output and checks how it is sorted into address blocks, a
// frequency table, leftover messages and a stop reason. Address blocks are tested through this
// table of cases, each holding one block and nothing else, so the shared test can also demand that
// no message is left. The tests after it mix kinds of text, cut a block short, or give lines that
// nearly match a known form.
struct BlockCase {
  const char* name;
  const char* text;
  const char* block_name;
  std::vector<std::uint64_t> addresses;
  bool different_operands;
};

class AddressBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(AddressBlocks, ParsedWithTheirAddresses) {
  const BlockCase& c = GetParam();
  auto report = parse_run_output(c.text);
  ASSERT_EQ(report.blocks.size(), 1u) << c.text;
  EXPECT_EQ(report.blocks[0].name, c.block_name);
  EXPECT_EQ(report.blocks[0].addresses, c.addresses);
  // The count comes from the number in brackets and the addresses from the braces, so this checks
  // that the two agree, also for the empty list.
  EXPECT_EQ(report.blocks[0].count, c.addresses.size());
  EXPECT_EQ(report.blocks[0].different_operands, c.different_operands);
  EXPECT_TRUE(report.messages.empty());
}

// A list may break after its third address of ten or its first of eight, so a block has to be read
// across line ends. For "a[1][2]" the name is a[1] and the count 2. The case names become part of
// the test names, which is why they hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Reports, AddressBlocks,
    ::testing::Values(
        BlockCase{"one64", "+ call[1] = { 0x401000 };\n\n", "call", {0x401000}, false},
        // "%#08x" prints 0 without its 0x.
        BlockCase{"zero32", "+ call[2] = { 00000000, 0x00401000 };\n\n", "call", {0, 0x401000}, false},
        BlockCase{"empty_sequence", "+ 3[0] = { };\n\n", "3", {}, false},
        BlockCase{"ten_over_two_lines",
                  "+ 0[10] = { 0x1, 0x2, 0x3, \n0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xa };\n\n",
                  "0",
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                  false},
        BlockCase{"eight_breaks_after_one",
                  "+ mov[8] = { 0x1, \n0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8 };\n\n",
                  "mov",
                  {1, 2, 3, 4, 5, 6, 7, 8},
                  false},
        BlockCase{
            "different_operands", "+ [Different Operands]\n+ xor[1] = { 0x10 };\n\n", "xor", {0x10}, true},
        // A mnemonic may itself hold brackets: the last "[N] = { " counts.
        BlockCase{"bracketed_name", "+ a[1][2] = { 0x1, 0x2 };\n\n", "a[1]", {1, 2}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A header marks the list that directly follows it. Here a message comes between, which must clear
// the mark, or block 0 would wrongly count as a different-operands list.
TEST(RunReports, MessagesAroundBlocksStayInOrder) {
  auto report = parse_run_output(
      "+ Number of HLP patterns: 2\n\n+ call[1] = { 0x1 };\n\n+ [Different Operands]\n"
      "+ Function selection is wrong.\n+ 0[0] = { };\n\n");
  ASSERT_EQ(report.blocks.size(), 2u);
  EXPECT_EQ(report.blocks[0].name, "call");
  // The header had an empty list: a message came next, so the block after
  // it is not taken as its list.
  EXPECT_FALSE(report.blocks[1].different_operands);
  // Messages come back without line ends, the blank line after the first adds no entry, and the
  // header itself is not listed.
  EXPECT_EQ(report.messages,
            (std::vector<std::string>{"+ Number of HLP patterns: 2", "+ Function selection is wrong."}));
}

// Both promised addresses are there, but the closing brace is not. The text is then kept whole as
// a message, so output that breaks off is still visible to the reader of the report.
TEST(RunReports, UnfinishedBlockIsAMessage) {
  auto report = parse_run_output("+ call[2] = { 0x1, 0x2");
  EXPECT_TRUE(report.blocks.empty());
  EXPECT_EQ(report.messages, std::vector<std::string>{"+ call[2] = { 0x1, 0x2"});
}

// A mnemonic may hold a blank, as "rep movsb" does, or outgrow its column, so neither the first
// blank nor a fixed width ends it. The count and the percentage are the last two fields of a row.
TEST(RunReports, MnemonicTableRows) {
  std::string text =
      " [Mnemonic]                            [Frequency]       [Percentage]\n"
      " ----------                            -----------       ------------\n"
      " T: 3                                  T: 5              T: 100%\n"
      " ----------                            -----------       ------------\n"
      " push                                 2                66.6667\n"
      " rep movsb                            1                33.3333\n"
      " a-mnemonic-longer-than-thirty-six-characters 2 0.5000\n"
      "+ after\n";
  auto report = parse_run_output(text);
  ASSERT_TRUE(report.table);
  // The two numbers come from the "T:" row: 3 different mnemonics, 5 instructions in all. The
  // rows' counts, 2 + 1 + 2, add up to the same 5.
  EXPECT_EQ(report.table->distinct, 3u);
  EXPECT_EQ(report.table->total, 5u);
  ASSERT_EQ(report.table->rows.size(), 3u);
  EXPECT_EQ(report.table->rows[0].mnemonic, "push");
  EXPECT_EQ(report.table->rows[0].count, 2u);
  // The percentage stays text, exactly as printed, and is not worked out again: the last row says
  // 0.5000 although 2 of 5 would be 40.
  EXPECT_EQ(report.table->rows[0].percentage, "66.6667");
  EXPECT_EQ(report.table->rows[1].mnemonic, "rep movsb");
  EXPECT_EQ(report.table->rows[2].mnemonic, "a-mnemonic-longer-than-thirty-six-characters");
  // The first line that is not a row ends the table and is treated as an ordinary message.
  EXPECT_EQ(report.messages, std::vector<std::string>{"+ after"});
}

TEST(RunReports, EmptyTable) {
  auto report = parse_run_output(
      " [Mnemonic]                            [Frequency]       [Percentage]\n"
      " ----------                            -----------       ------------\n"
      " T: 0                                  T: 0              T: 100%\n"
      " ----------                            -----------       ------------\n");
  // A table without rows is still present, which keeps a run that counted nothing apart from one
  // that printed no table.
  ASSERT_TRUE(report.table);
  EXPECT_EQ(report.table->total, 0u);
  EXPECT_TRUE(report.table->rows.empty());
  EXPECT_TRUE(report.messages.empty());
}

}  // namespace

// The plug-in's line for a command it stopped, with and without a reason;
// lines that only look like it are messages and nothing more.
TEST(RunReports, StoppedCommandIsSeen) {
  struct Case {
    const char* text;
    // Three states are told apart: no value means that no stop line was seen, an empty string
    // means a stop without a reason, and other text is the reason.
    std::optional<std::string> stopped;
  };
  // The reason starts after the colon that follows "stopped" and loses its final full stop, so
  // "stopped: a rule: bad." gives "a rule: bad" with its inner colon kept. A negative run code is
  // accepted, but a code that is not a number, a missing full stop or a missing "+ " means that
  // the line is no stop line.
  const Case cases[] = {
      {"+ Glimra - run code 3 stopped.\n\n", std::string()},
      {"+ call[1] = { 0x1 };\n\n+ Glimra - run code 6 stopped: out of memory.\n\n",
       std::string("out of memory")},
      {"+ Glimra - run code -1 stopped: a rule: bad.\n", std::string("a rule: bad")},
      {"+ Glimra - run code 3 stopped\n", std::nullopt},
      {"+ Glimra - run code x stopped.\n", std::nullopt},
      {"Glimra - run code 3 stopped.\n", std::nullopt},
      {"+ Number of HLP patterns: 2\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto report = parse_run_output(c.text);
    EXPECT_EQ(report.stopped, c.stopped);
  }
}
