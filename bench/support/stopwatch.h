// Elapsed time for the benchmark programs that time whole operations
// themselves rather than through Google Benchmark.
#pragma once

#include <chrono>

namespace glimra_bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace glimra_bench
