// Whole-database highlight (run code 3) over generated databases of one and
// ten million items with 1, 10 and 100 rules. Reports the time per item and
// the host calls per item. The scan walks the database once whatever the
// number of rules, so with the same hits 100 rules cost little more than one
// (BM_HighlightWholeDatabase: one rule's mnemonic occurs, the others' do
// not); colouring costs one host call per hit (BM_HighlightManyHits: every
// rule hits about 1 item in 200).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/generated_database.h"
#include "host/kernel/database.h"
#include "host/kernel/kernel.h"
#include "shell/dispatch.h"

namespace {

// Mnemonics drawn uniformly from 200: each rule that occurs hits about 1
// item in 200.
constexpr int vocabulary = 200;

using glimra_bench::mnemonic_name;

std::string rules_dir(int rules, bool all_hit) {
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("glimra-highlight-bench-" + std::to_string(rules) + (all_hit ? "-hits" : "")))
                              .string();
  std::filesystem::create_directories(dir);
  std::ofstream out(dir + "/Glimra.kvt");
  out << "<BEGIN PROCESS INSTRUCTIONS>\n";
  for (int r = 0; r < rules; ++r) {
    const std::string mnemonic = r == 0 || all_hit ? mnemonic_name(r) : "absent" + std::to_string(r);
    out << "INST = [" << mnemonic << ":$:00FF00:$:1];\n";
  }
  out << "<END PROCESS INSTRUCTIONS>\n";
  return dir;
}

void run_highlight(benchmark::State& state, bool all_hit) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const int rules = static_cast<int>(state.range(1));
  const glimra_host::Database& db = glimra_bench::generated_database(items, vocabulary, false);
  const std::string dir = rules_dir(rules, all_hit);
  std::uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    glimra_host::open_session(db, 64, 7);
    glimra_host::host_session().plugins_dir = dir;
    state.ResumeTiming();
    glimra::dispatch_command(3);
    calls = glimra_host::host_session().calls.total();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(state.iterations() * items),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["host_calls_per_item"] = static_cast<double>(calls) / static_cast<double>(items);
}

void BM_HighlightWholeDatabase(benchmark::State& state) { run_highlight(state, false); }
void BM_HighlightManyHits(benchmark::State& state) { run_highlight(state, true); }

BENCHMARK(BM_HighlightWholeDatabase)
    ->ArgsProduct({{1'000'000, 10'000'000}, {1, 10, 100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_HighlightManyHits)
    ->ArgsProduct({{1'000'000, 10'000'000}, {1, 10, 100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
