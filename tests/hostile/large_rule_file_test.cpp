// Rule files far larger than anyone writes by hand, read by the plug-ins in
// glimra-host: a 50 MB file and lines of 5 MB parse to the right number of
// rules, without a crash and in memory bounded by a small multiple of the
// file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/measured_run.h"
#include "tests/hostile/memory_bound.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::MeasuredRun;
using glimra_test::TempDir;

// A database of a few instructions, none of which any rule below names.
const char* const small_listing =
    "bits 64\n"
    "func 0x1000 0x1008 main\n"
    "code 0x1000 1 push rbp\n"
    "code 0x1001 3 mov rbp, rsp\n"
    "code 0x1004 2 xor eax, eax\n"
    "code 0x1006 1 pop rbp\n"
    "code 0x1007 1 ret\n";

struct Level {
  const char* plugin;  // file name in the build's plug-in folder
  bool current;        // current rule level (else legacy)
};
const Level levels[] = {{"Glimra64.so", true}, {"Glimra.plx64", false}};

struct Counts {
  long highlight = 0;  // "+ Number of HLP patterns: N"
  long sequence = 0;   // "+ Number of FSP patterns: N"
};

// Runs the whole-database highlight (3) and sequence (6) commands over the
// small listing with `rule_text` as the rule file.
MeasuredRun run_with_rules(const TempDir& dir, const std::string& rule_text, const Level& level) {
  dir.write("Glimra.kvt", rule_text);
  const std::string listing = dir.write("db.lst", small_listing);
  return glimra_test::run_host_measured(
      {listing, "--plugin", std::string(GLIMRA_PLUGIN_DIR) + "/" + level.plugin, "--plugins-dir", dir.path(),
       "--", "3", "6"},
      dir.path());
}

std::string count_line(const char* kind, long count) {
  return std::string("+ Number of ") + kind + " patterns: " + std::to_string(count) + "\n\n";
}

void expect_counts(const MeasuredRun& run, const Counts& expected, std::size_t file_size) {
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find(count_line("HLP", expected.highlight)), std::string::npos)
      << "no " << count_line("HLP", expected.highlight);
  EXPECT_NE(run.out.find(count_line("FSP", expected.sequence)), std::string::npos)
      << "no " << count_line("FSP", expected.sequence);
  EXPECT_EQ(run.out.find("not conformant"), std::string::npos);
  EXPECT_LT(run.peak_rss, glimra_test::memory_bound(file_size))
      << "peak RSS " << run.peak_rss << " for a rule file of " << file_size << " bytes";
}

// About 1 KB: at the current level two highlight rules and two sequence
// patterns, at the legacy level one of each (only the single-blank layout
// counts there), and notes that are neither.
std::string rule_block() {
  std::string block =
      " INST = [nomatch1:$:00FF00:$:1:2];\n"
      "\tINST\t=\t[nomatch2:$:FF0000:$:2];\n"
      " INSTS = [:$:nomatch3:$:nomatch4];\n"
      "INSTS=[:$:nomatch5\n:$:nomatch6];\n";
  while (block.size() < 1000) block += "# a note that is no rule: INST INSTS [:$:] SKIP(1)\n";
  return block;
}

std::string with_markers(const std::string& body) {
  return "<BEGIN PROCESS INSTRUCTIONS>\n" + body + "<END PROCESS INSTRUCTIONS>\n";
}

TEST(LargeRuleFile, FiftyMegabytes) {
  const std::string block = rule_block();
  const long blocks = 50'000'000 / static_cast<long>(block.size()) + 1;
  std::string body;
  body.reserve(static_cast<std::size_t>(blocks) * block.size());
  for (long i = 0; i < blocks; ++i) body += block;
  const std::string text = with_markers(body);

  TempDir dir;
  for (const Level& level : levels) {
    SCOPED_TRACE(level.plugin);
    const MeasuredRun run = run_with_rules(dir, text, level);
    const long per_block = level.current ? 2 : 1;
    expect_counts(run, {per_block * blocks, per_block * blocks}, text.size());
  }
}

TEST(LargeRuleFile, FiveMegabyteLines) {
  constexpr std::size_t line_size = 5'000'000;
  std::string body;
  // A highlight rule followed by 5 MB of comment on its line.
  body += " INST = [nomatch:$:00FF00:$:1:2];" + std::string(line_size, 'c') + "\n";
  // A highlight rule whose mnemonic is 5 MB long: no rule.
  body += " INST = [" + std::string(line_size, 'm') + ":$:00FF00:$:1];\n";
  // One sequence pattern of 5 MB on one line: 625,000 tokens.
  std::string tokens;
  while (tokens.size() < line_size) tokens += ":$:nomat" + std::to_string(tokens.size() % 10);
  body += " INSTS = [" + tokens + "];\n";
  // A unit of 5 MB: no pattern.
  body += " INSTS = [:$:a:$:" + std::string(line_size, 'u') + "];\n";
  // A list that never closes, running to the end of the text.
  body += " INSTS = [" + tokens + "\n";
  const std::string text = with_markers(body);

  TempDir dir;
  for (const Level& level : levels) {
    SCOPED_TRACE(level.plugin);
    expect_counts(run_with_rules(dir, text, level), {1, 1}, text.size());
  }
}

}  // namespace
