// Whole-database sequence search (run code 6) over generated databases of one
// and ten million items with 1 and 100 patterns, some with leading, inner and
// trailing gaps: time per item and pattern, and host calls per item. The
// literal matcher, which counts instructions afresh at every gap token, runs
// on smaller databases beside the plug-in's matcher for the ratio.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/generated_database.h"
#include "host/kernel/kernel.h"
#include "shell/dispatch.h"
#include "shell/host_binding/host_calls.h"
#include "tests/sequence/literal_matcher.h"

namespace {

using glimra_bench::mnemonic_name;

// Pattern r: two to four common mnemonics, with a gap before, inside or
// after them for two patterns in three. Pattern 0 has an inner gap.
std::vector<std::string> pattern_tokens(int r) {
  std::vector<std::string> tokens;
  const int length = 2 + r % 3;
  for (int k = 0; k < length; ++k) tokens.push_back(mnemonic_name((r * 7 + k * 3) % 6));
  const std::string gap = "SKIP(" + std::to_string(1 + r % 3) + ")";
  switch (r % 3) {
    case 0: tokens.insert(tokens.begin() + 1, gap); break;
    case 1: tokens.insert(tokens.begin(), gap); break;
    case 2: tokens.push_back(gap); break;
  }
  return tokens;
}

std::string rules_dir(int patterns) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("glimra-sequence-bench-" + std::to_string(patterns)))
          .string();
  std::filesystem::create_directories(dir);
  std::ofstream out(dir + "/Glimra.kvt");
  out << "<BEGIN PROCESS INSTRUCTIONS>\n";
  for (int r = 0; r < patterns; ++r) {
    out << " INSTS = [";
    for (const std::string& token : pattern_tokens(r)) out << ":$:" << token;
    out << "];\n";
  }
  out << "<END PROCESS INSTRUCTIONS>\n";
  return dir;
}

void open(std::size_t items, const std::string& dir) {
  glimra_host::open_session(glimra_bench::generated_database(items), 64, 7);
  glimra_host::host_session().plugins_dir = dir;
  glimra_host::host_session().output = [](std::string_view) {};
}

void BM_SequenceWholeDatabase(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const int patterns = static_cast<int>(state.range(1));
  const std::string dir = rules_dir(patterns);
  glimra_bench::generated_database(items);
  std::uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    open(items, dir);
    state.ResumeTiming();
    glimra::dispatch_command(6);
    calls = glimra_host::host_session().calls.total();
  }
  const double work = static_cast<double>(state.iterations() * items);
  state.counters["ns_per_item"] =
      benchmark::Counter(work, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_item_pattern"] =
      benchmark::Counter(work * patterns, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["host_calls_per_item"] = static_cast<double>(calls) / static_cast<double>(items);
}

BENCHMARK(BM_SequenceWholeDatabase)
    ->ArgsProduct({{1'000'000, 10'000'000}, {1, 100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The plug-in's matcher and the literal one on the same small databases, one
// pattern with an inner gap (pattern 0).
BENCHMARK(BM_SequenceWholeDatabase)->ArgsProduct({{5'000, 20'000}, {1}})->Unit(benchmark::kMillisecond);

// The host's calls through the plug-in's binding, for the literal matcher.
struct BindingHost {
  glimra_test::Level level = glimra_test::Level::Current;
  std::uint64_t bad() const { return glimra::BADADDR; }
  std::uint64_t next_head(std::uint64_t ea, std::uint64_t maxea) const {
    return glimra::next_item(ea, maxea);
  }
  std::uint64_t prev_head(std::uint64_t ea, std::uint64_t minea) const {
    return glimra::prev_item(ea, minea);
  }
  bool is_code(std::uint64_t ea) const { return glimra::is_code(glimra::item_flags(ea)); }
  std::string mnemonic(std::uint64_t ea) const { return glimra::item_mnemonic(ea); }
  std::uint64_t count_instructions(std::uint64_t start, std::uint64_t end) const {
    std::uint64_t count = 0;
    for (std::uint64_t a = start; a < end; a = next_head(a, end)) count += is_code(a) ? 1 : 0;
    return count;
  }
  std::uint64_t low() const { return glimra::database_range().start; }
  std::uint64_t high() const { return glimra::database_range().end; }
};

void BM_LiteralMatcher(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> tokens = pattern_tokens(0);
  std::uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    open(items, rules_dir(1));
    state.ResumeTiming();
    const glimra::AddressRange range = glimra::database_range();
    benchmark::DoNotOptimize(glimra_test::literal_matches(BindingHost{}, tokens, range.start, range.end));
    calls = glimra_host::host_session().calls.total();
  }
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(state.iterations() * items),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["host_calls_per_item"] = static_cast<double>(calls) / static_cast<double>(items);
}

BENCHMARK(BM_LiteralMatcher)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
