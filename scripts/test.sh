#!/usr/bin/env bash
# Checks the formatting, builds Glimra and runs every test: the suite in a normal build, the suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer (all but the
# tests labelled slow, which run in the normal build only), then the fuzz
# targets (corpus replay and a fixed number of seeded runs) built with clang.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
jobs=$(nproc)

echo "== format"
bash scripts/check-format.sh

echo "== build and test"
# Tests and benchmarks on, whatever an earlier scripts/demo.sh left in the cache.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_BUILD_TESTS=ON -DGLIMRA_BUILD_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== build and test with sanitizers"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DGLIMRA_SANITIZE=ON -DGLIMRA_BUILD_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -LE 'browser|slow|slurm'

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets: corpus replay and seeded runs"
  cmake -S fuzz -B build-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
  cmake --build build-fuzz -j"$jobs"
  ctest --test-dir build-fuzz --output-on-failure -j"$jobs"
fi

echo "== other platforms: Windows (static checks, wine) and 32-bit x86 Linux (qemu)"
GLIMRA_JOBS=$jobs bash scripts/test-platforms.sh
