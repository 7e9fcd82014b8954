// Run code 7 (generate a pattern from the selection and search the whole
// database for it) and run code 11 (statistics over the whole database) over
// generated databases of one and ten million items: time and host calls per
// item. Run code 7 is measured with a selection of eight items and with a
// selection of the whole database (a pattern of millions of tokens).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/support/generated_database.h"
#include "host/kernel/kernel.h"
#include "shell/dispatch.h"

namespace {

void open(std::size_t items) {
  glimra_host::open_session(glimra_bench::generated_database(items), 64, 7);
  glimra_host::Session& session = glimra_host::host_session();
  // No rule file: these commands do not use it.
  session.plugins_dir = std::filesystem::temp_directory_path().string() + "/glimra-tools-bench";
  session.output = [](std::string_view) {};
}

void report(benchmark::State& state, std::size_t items) {
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(state.iterations() * items),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["host_calls_per_item"] =
      static_cast<double>(glimra_host::host_session().calls.total()) / static_cast<double>(items);
}

void BM_GenerateAndSearch(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const bool whole = state.range(1) != 0;
  const glimra_host::Database& db = glimra_bench::generated_database(items);
  // Eight items from the middle, or everything.
  const std::uint64_t start = whole ? db.low : db.items[items / 2].start;
  const std::uint64_t end = whole ? db.end : db.items[items / 2 + 8].start;
  for (auto _ : state) {
    state.PauseTiming();
    open(items);
    glimra_host::host_session().selection = glimra_host::SelectedRange{start, end};
    state.ResumeTiming();
    glimra::dispatch_command(7);
  }
  report(state, items);
}

BENCHMARK(BM_GenerateAndSearch)
    ->ArgsProduct({{1'000'000, 10'000'000}, {0, 1}})
    ->ArgNames({"items", "whole_selection"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_StatisticsWholeDatabase(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  glimra_bench::generated_database(items);
  for (auto _ : state) {
    state.PauseTiming();
    open(items);
    state.ResumeTiming();
    glimra::dispatch_command(11);
  }
  report(state, items);
}

BENCHMARK(BM_StatisticsWholeDatabase)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
