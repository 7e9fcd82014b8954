#!/usr/bin/env bash
# The deliverables of the other platforms, checked against the same
# end-to-end tests as the Linux build (which must be built in build/):
#   windows  cross-compile both Windows builds, check the x86 and x86-64
#            libraries statically, and run the end-to-end tests of the shell,
#            highlight, sequence search and tools against the x86-64 Windows
#            host and plug-ins under wine, and a sample of the every-allocation
#            test against the x86-64 allocation probes;
#   i686     build host, kernels and plug-ins for 32-bit x86 Linux and run the
#            same tests under qemu-i386-static: 32-bit pointers with 64-bit
#            addresses, as the Windows .p64 plug-in meets them.
#   release  zip the Linux release archive, unpack it into an empty folder and
#            run the main job from there: its output must equal the build's.
# Usage: bash scripts/test-platforms.sh [windows|i686|release]...   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${GLIMRA_JOBS:-$(nproc)}

e2e_tests=(tests/shell/shell_e2e_test tests/highlight/highlight_e2e_test
  tests/sequence/sequence_e2e_test tests/tools/tools_e2e_test)

run_e2e() {
  local failed=0
  for test in "${e2e_tests[@]}"; do
    if [ ! -x "build/$test" ]; then
      echo "test-platforms: build/$test is missing: build the Linux tree first" >&2
      return 1
    fi
    "build/$test" --gtest_brief=1 || failed=1
  done
  return $failed
}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

windows() {
  echo "== Windows builds (mingw-w64), static checks, end-to-end tests under wine"
  GLIMRA_JOBS=$jobs bash scripts/build-windows.sh
  bash scripts/check-windows-libraries.sh build-win64 build-win32
  # A prefix of our own, kept up by one persistent wine server for all runs.
  export WINEPREFIX=$root/build-win64/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  # A server an earlier run left behind (one stopped by a failure) is ended
  # first, since a second persistent one for the same prefix is refused.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p
  trap 'wineserver -k || true' RETURN
  wine cmd /c exit >/dev/null 2>&1 || true  # creates the prefix once
  GLIMRA_TEST_HOST=$root/build-win64/glimra-host.exe GLIMRA_TEST_RUNNER=wine run_e2e
  # A failed allocation inside the x86-64 plug-ins (their static runtime) is
  # contained as on Linux: a sample of each run code's allocations failed in
  # turn, through the allocation probes (test builds, not deliverables).
  cmake -S . -B build-win64 -DGLIMRA_ALLOCATION_PROBES=ON >/dev/null
  cmake --build build-win64 -j"$jobs" --target glimra_allocation_probes
  GLIMRA_TEST_HOST=$root/build-win64/glimra-host.exe GLIMRA_TEST_RUNNER=wine \
    GLIMRA_TEST_PROBE_DIR=$root/build-win64/allocation_probes \
    build/tests/shell/allocation_failure_test --gtest_brief=1 --gtest_filter='Sampled/*'
}

i686() {
  echo "== 32-bit x86 Linux build, end-to-end tests under qemu-i386-static"
  cmake -S . -B build-i686 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/toolchains/linux-i686.cmake" \
    -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCH=OFF -DGLIMRA_BINARY_LOADERS=OFF -DGLIMRA_HOST_MODES=OFF \
    "${launcher[@]}" >/dev/null
  cmake --build build-i686 -j"$jobs" --target glimra-host glimra_kernels glimra_plugins
  QEMU_LD_PREFIX=/usr/i686-linux-gnu GLIMRA_TEST_HOST=$root/build-i686/glimra-host \
    GLIMRA_TEST_RUNNER=qemu-i386-static run_e2e
}

release() {
  echo "== Linux release archive, unpacked and run in an empty folder"
  bash scripts/make-release.sh linux
  local unpacked
  unpacked=$(mktemp -d)
  trap 'rm -rf "$unpacked"' RETURN
  (cd "$unpacked" && cmake -E tar xf "$root/release/glimra-linux-x86_64.zip")
  local job=(examples/demo.lst -- 1 3 6 11)
  local expected actual
  expected=$(build/glimra-host "${job[@]}")
  actual=$(cd "$unpacked" && glimra-linux-x86_64/glimra-host "$root/${job[0]}" "${job[@]:1}")
  if [ "$expected" != "$actual" ]; then
    echo "test-platforms: the unpacked release prints other output than the build" >&2
    diff <(echo "$expected") <(echo "$actual") | head -20 >&2
    return 1
  fi
  echo "release: the unpacked archive runs the main job as the build does"
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(windows i686 release)
for stage in "${stages[@]}"; do
  case $stage in
    windows | i686 | release) "$stage" ;;
    *) echo "test-platforms.sh: unknown stage $stage (windows, i686 or release)" >&2; exit 2 ;;
  esac
done
