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
#include <map>
#include <string>

#include "host/database.h"
#include "host/kernel.h"
#include "shell/dispatch.h"

namespace {

constexpr int vocabulary = 200;

std::string mnemonic_name(int i) { return "m" + std::to_string(i); }

// Items 4 bytes apart; every 16th is a data item; mnemonics cycle through
// the vocabulary so each rule hits about 1 item in 200.
const glimra_host::Database& database(std::size_t items) {
  static std::map<std::size_t, glimra_host::Database> cache;
  auto found = cache.find(items);
  if (found != cache.end()) return found->second;
  glimra_host::Database& db = cache[items];
  glimra_host::DatabaseBuilder builder(db);
  std::vector<std::string> names;
  for (int i = 0; i < vocabulary; ++i) names.push_back(mnemonic_name(i));
  const std::vector<std::string_view> operands = {"eax", "ebx"};
  std::uint64_t state = 12345;
  for (std::size_t i = 0; i < items; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t at = 0x100000 + 4 * static_cast<std::uint64_t>(i);
    if (i % 16 == 15) {
      builder.add_data(at, 4, "dd");
    } else {
      builder.add_code(at, 4, names[(state >> 33) % vocabulary], operands);
    }
  }
  db.bits = 64;
  db.low = 0x100000;
  db.end = 0x100000 + 4 * static_cast<std::uint64_t>(items);
  return db;
}

std::string rules_dir(int rules, bool all_hit) {
  const std::string dir =
      (std::filesystem::temp_directory_path() /
       ("glimra-highlight-bench-" + std::to_string(rules) + (all_hit ? "-hits" : ""))).string();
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
  const glimra_host::Database& db = database(items);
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
  state.counters["ns_per_item"] = benchmark::Counter(
      static_cast<double>(state.iterations() * items),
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
