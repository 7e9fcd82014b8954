// What each whole-database run code costs on top of the load, in
// nanoseconds an instruction: the file is loaded once, then each code runs
// RUNS times in this process through the 64-bit plug-in of the current
// interface level (its objects linked in, the host's kernel beside them), and
// the fastest run counts. Unlike timing whole glimra-host processes, the
// figure leaves out the load and its noise.
//
//   bench_command_cost FILE RULES_DIR [RUNS] [CODE...]   (default codes: 3 6 11)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/stopwatch.h"
#include "host/binary/binary_loader.h"
#include "host/kernel/kernel.h"
#include "shell/dispatch.h"

using glimra_bench::seconds_since;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE RULES_DIR [RUNS] [CODE...]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::vector<int> codes;
  for (int i = 4; i < argc; ++i) codes.push_back(std::atoi(argv[i]));
  if (codes.empty()) codes = {3, 6, 11};

  glimra_host::Database db;
  std::string error;
  if (!glimra_host::load_binary_database(path, {}, db, error)) {
    std::fprintf(stderr, "glimra-host: %s\n", error.c_str());
    return 2;
  }
  const auto instructions =
      static_cast<double>(std::count_if(db.items.begin(), db.items.end(), [](const auto& item) {
        return item.kind == glimra_host::ItemKind::Code;
      }));
  glimra_host::open_session(std::move(db), 64, 7);
  glimra_host::Session& session = glimra_host::host_session();
  session.plugins_dir = argv[2];
  std::size_t printed = 0;
  session.output = [&printed](std::string_view text) { printed += text.size(); };

  std::printf("%s: %.0f instructions\n", path.c_str(), instructions);
  for (int code : codes) {
    double best = 0;
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      glimra::dispatch_command(code);
      const double seconds = seconds_since(start);
      best = run == 0 ? seconds : std::min(best, seconds);
    }
    std::printf("  run code %2d: %8.3f s, %6.1f ns an instruction\n", code, best, best * 1e9 / instructions);
  }
  std::printf("  (%zu bytes of output)\n", printed);
  return 0;
}
