// The rule check on rule files far larger than anyone writes by hand: a
// 50 MB file and lines of 5 MB are checked in memory bounded by a small
// multiple of the file, and the output stays bounded however many findings
// there are.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/hostile/measured_run.h"
#include "tests/hostile/memory_bound.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::MeasuredRun;
using glimra_test::TempDir;

constexpr std::size_t output_bound = 4 << 20;  // a few thousand findings at most

void expect_bounded(const MeasuredRun& run, std::size_t file_size) {
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.out.size(), output_bound);
  EXPECT_LT(run.peak_rss, glimra_test::memory_bound(file_size)) << "peak RSS " << run.peak_rss;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) ASSERT_LT(line.size(), 1000u) << line.substr(0, 200);
}

std::string summary(const MeasuredRun& run) {
  const std::size_t last = run.out.rfind('\n', run.out.size() - 2);
  return run.out.substr(last == std::string::npos ? 0 : last + 1);
}

TEST(LargeRuleCheck, FiftyMegabytesOfRulesAndMistakes) {
  // Per block: a rule, a rule of the current level only (tabs), a pattern,
  // a pattern over two lines, a colour of five digits, and notes.
  std::string block =
      " INST = [nomatch1:$:00FF00:$:1:2];\n"
      "\tINST\t=\t[nomatch2:$:FF0000:$:2];\n"
      " INSTS = [:$:nomatch3:$:nomatch4];\n"
      " INSTS = [:$:nomatch5\n:$:nomatch6];\n"
      " INST = [typo:$:00FF0:$:1];\n";
  while (block.size() < 1000) block += "# a note that is no rule: INST INSTS [:$:] SKIP(1)\n";
  const long blocks = 50'000'000 / static_cast<long>(block.size()) + 1;
  std::string text = "<BEGIN PROCESS INSTRUCTIONS>\n";
  text.reserve(static_cast<std::size_t>(blocks) * block.size() + 64);
  for (long i = 0; i < blocks; ++i) text += block;
  text += "<END PROCESS INSTRUCTIONS>\n";

  TempDir dir;
  const std::string file = dir.write("big.kvt", text);
  for (const char* level : {"7", "6"}) {
    SCOPED_TRACE(level);
    const MeasuredRun run =
        glimra_test::run_host_measured({"--check-rules", file, "--level", level}, dir.path());
    EXPECT_EQ(run.status, 1);
    expect_bounded(run, text.size());
    const long rules = std::string(level) == "7" ? 2 * blocks : blocks;
    const long skipped = std::string(level) == "7" ? blocks : 2 * blocks;
    EXPECT_NE(summary(run).find(std::to_string(rules) + " highlight rules and " + std::to_string(2 * blocks) +
                                " sequence patterns read"),
              std::string::npos)
        << summary(run);
    EXPECT_NE(summary(run).find(std::to_string(skipped) + " lines skipped"), std::string::npos)
        << summary(run);
  }
}

TEST(LargeRuleCheck, ListsThatNeverCloseAndFiveMegabyteLines) {
  // Fifty thousand INSTS lines without "];" anywhere after them: each is
  // explained without walking the rest of the text again.
  std::string unclosed;
  while (unclosed.size() < 1'000'000) unclosed += " INSTS = [:$:push:$:mov\n";
  constexpr std::size_t line_size = 5'000'000;
  std::string tokens;
  while (tokens.size() < line_size) tokens += ":$:nomat" + std::to_string(tokens.size() % 10);
  const std::string text =
      "<BEGIN PROCESS INSTRUCTIONS>\n"
      " INST = [" +
      std::string(line_size, 'm') + ":$:00FF00:$:1];\n" + " INSTS = [" + tokens + "];\n" +
      " INSTS = [:$:a:$:" + std::string(line_size, 'u') + "];\n" + "<END PROCESS INSTRUCTIONS>\n" + unclosed;
  TempDir dir;
  const std::string file = dir.write("long.kvt", text);
  const MeasuredRun run = glimra_test::run_host_measured({"--check-rules", file}, dir.path());
  EXPECT_EQ(run.status, 1);
  expect_bounded(run, text.size());
  EXPECT_NE(run.out.find("0 highlight rules and 1 sequence pattern read"), std::string::npos) << summary(run);
}

}  // namespace
