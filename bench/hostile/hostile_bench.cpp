// How the rule parsers and the listing reader scale with their input: each
// benchmark runs over growing sizes and reports bytes per second and the
// fitted complexity, which should come out linear (O(N)).
//
//   build/bench/hostile/hostile_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "host/kernel/database.h"
#include "host/listing/listing_reader.h"
#include "rules/highlight_rules.h"
#include "rules/sequence_lines.h"

namespace {

using glimra::RuleLevel;

// About 1 KB of rule text: rules of both kinds and notes.
std::string rule_block() {
  // The notes hold the words and brackets of real rules, so the parsers meet near matches as well
  // as rules. Whole notes of 51 bytes are added until the block reaches 1000 bytes, so it ends
  // below 1051.
  std::string block =
      " INST = [mov:$:00FF00:$:1:2];\n"
      "\tINST\t=\t[call:$:FF0000:$:2];\n"
      " INSTS = [:$:push:$:SKIP(2):$:call];\n"
      "INSTS=[:$:a\n:$:b];\n";
  while (block.size() < 1000) block += "# a note that is no rule: INST INSTS [:$:] SKIP(1)\n";
  return block;
}

std::string rule_text(std::size_t bytes) {
  const std::string block = rule_block();
  std::string text;
  // Blocks are added whole, so no rule is cut short and the text overshoots by less than one
  // block, which this reserve covers.
  text.reserve(bytes + block.size());
  while (text.size() < bytes) text += block;
  return text;
}

// One sequence pattern line of about this many bytes.
std::string long_pattern_line(std::size_t bytes) {
  std::string line = " INSTS = [";
  line.reserve(bytes + 16);
  while (line.size() < bytes) line += ":$:tok" + std::to_string(line.size() % 100);
  return line + "];\n";
}

std::string listing_text(std::size_t items) {
  std::string text = "bits 64\n";
  text.reserve(items * 28);
  char line[64];
  for (std::size_t i = 0; i < items; ++i) {
    // Addresses rise by one per item, in step with the 1 written after each address.
    const unsigned long address = 0x100000ul + i;
    if (i % 10 == 9) {
      std::snprintf(line, sizeof line, "data 0x%lx 1 \"db 0\"\n", address);
    } else {
      std::snprintf(line, sizeof line, "code 0x%lx 1 mov rbp, rsp\n", address);
    }
    text += line;
  }
  return text;
}

void highlight_rule_text(benchmark::State& state) {
  const std::string text = rule_text(static_cast<std::size_t>(state.range(0)));
  std::size_t rules = 0;
  for (auto _ : state) {
    glimra::PatternList list;
    // The list is new in each iteration, so its growth and its destruction are part of the
    // measured time.
    glimra::parse_highlight_lines(text, RuleLevel::Current, list);
    rules = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rules"] = static_cast<double>(rules);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // N is the real length, since the text is somewhat longer than the size asked for.
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

void sequence_rule_text(benchmark::State& state) {
  const std::string text = rule_text(static_cast<std::size_t>(state.range(0)));
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto found = glimra::find_sequence_lines(text, RuleLevel::Current);
    lines = found.lines.size();
    benchmark::DoNotOptimize(found.lines.data());
  }
  state.counters["patterns"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

void sequence_long_line(benchmark::State& state) {
  // One pattern holds all the tokens here, about 33,000 at the smallest size, so a cost that grows
  // faster than the tokens of a single pattern shows up, which many short rules would hide.
  const std::string text = long_pattern_line(static_cast<std::size_t>(state.range(0)));
  std::size_t tokens = 0;
  for (auto _ : state) {
    const auto found = glimra::find_sequence_lines(text, RuleLevel::Current);
    // A count of 0 in the report means no pattern was found in the line.
    tokens = found.lines.empty() ? 0 : found.lines.front().size();
    benchmark::DoNotOptimize(found.lines.data());
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

void listing_load(benchmark::State& state) {
  const std::string text = listing_text(static_cast<std::size_t>(state.range(0)));
  std::size_t items = 0;
  for (auto _ : state) {
    glimra_host::Database db;
    glimra_host::ListingError error;
    if (!glimra_host::read_listing(text, db, error)) {
      state.SkipWithError(error.message.c_str());
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      break;
    }
    items = db.items.size();
  }
  state.counters["items"] = static_cast<double>(items);
  state.counters["items/s"] = benchmark::Counter(
      static_cast<double>(items) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // N counts items here, unlike the other benchmarks, which use bytes.
  state.SetComplexityN(static_cast<std::int64_t>(items));
}

}  // namespace

// Sizes are 1, 4, 16 and 50 MiB. Naming oN fixes the fitted curve as linear, so worse growth
// appears as a large RMS figure, not as another complexity class.
BENCHMARK(highlight_rule_text)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 50 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(sequence_rule_text)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 50 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(sequence_long_line)
    ->RangeMultiplier(4)
    ->Range(1 << 18, 5 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
// The range counts items: 65,536, then times four up to 4,194,304, and last 10,000,000.
BENCHMARK(listing_load)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
