#!/usr/bin/env bash
# The interactive host's tests under ThreadSanitizer, by hand (not part of
# scripts/test.sh: building the host, kernels and plug-ins for it takes
# about three minutes on five cores). Reports of the glimra-host processes
# the tests start go to build-tsan/tsan.*; the pass is clean when none is
# written.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${GLIMRA_JOBS:-5}"
flags="-fsanitize=thread -O1"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DGLIMRA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread >&2
cmake --build build-tsan -j"$jobs" --target glimra-host glimra_plugins glimra_kernels serve_test >&2
rm -f build-tsan/tsan.*
TSAN_OPTIONS="log_path=$PWD/build-tsan/tsan suppressions=$PWD/tests/serve/tsan.supp" \
  build-tsan/tests/serve/serve_test
if compgen -G "build-tsan/tsan.*" > /dev/null; then
  echo "ThreadSanitizer reports in build-tsan/tsan.*" >&2
  exit 1
fi
echo "ThreadSanitizer: clean" >&2
