// Times building the database of a binary, as glimra-host does when it opens
// one: best and median of several loads, with the number of instruction
// items and the instructions decoded per second. With --operands it also
// times producing every operand text once (what a full view of the database
// costs on top of the load).
//
//   bench_binary_load FILE [RUNS] [--operands]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/stopwatch.h"
#include "host/binary/binary_loader.h"

using glimra_bench::seconds_since;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [RUNS] [--operands]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  int runs = 10;
  bool operands = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--operands") == 0) operands = true;
    else runs = std::max(1, std::atoi(argv[i]));
  }

  std::vector<double> times;
  std::size_t code = 0, items = 0, functions = 0;
  double operand_seconds = 0;
  for (int run = 0; run < runs; ++run) {
    glimra_host::Database db;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    if (!glimra_host::load_binary_database(path, {}, db, error)) {
      std::fprintf(stderr, "glimra-host: %s\n", error.c_str());
      return 2;
    }
    times.push_back(seconds_since(start));
    items = db.items.size();
    functions = db.functions.size();
    code = static_cast<std::size_t>(std::count_if(db.items.begin(), db.items.end(), [](const auto& i) {
      return i.kind == glimra_host::ItemKind::Code;
    }));
    if (operands && run == 0) {
      auto begin = std::chrono::steady_clock::now();
      std::size_t texts = 0;
      for (std::size_t i = 0; i < db.items.size(); ++i) texts += glimra_host::item_operands(db, i).size();
      operand_seconds = seconds_since(begin);
      std::printf("operands: %zu texts in %.3f s (%.2f M items/s)\n", texts, operand_seconds,
                  static_cast<double>(items) / operand_seconds / 1e6);
    }
  }
  std::sort(times.begin(), times.end());
  const double best = times.front();
  const double median = times[times.size() / 2];
  std::printf("load: %s\n", path.c_str());
  std::printf("  runs %d, best %.4f s, median %.4f s\n", runs, best, median);
  std::printf("  %zu items, %zu instructions, %zu functions\n", items, code, functions);
  std::printf("  %.2f M instructions/s (best)\n", static_cast<double>(code) / best / 1e6);
  std::printf("best_seconds=%.6f instructions=%zu\n", best, code);
  return 0;
}
