#!/usr/bin/env bash
# Cross-compiles glimra-host, its kernel libraries and the Windows plug-ins
# with Debian's mingw-w64:
#   build-win64/  x86-64: glimra-host.exe, IDA.dll, IDA64.dll,
#                 plugins/Glimra.dll, plugins/Glimra64.dll, plugins/Glimra.kvt
#   build-win32/  x86:    glimra-host.exe, IDA.WLL, IDA64.WLL,
#                 plugins/Glimra.plw, plugins/Glimra.p64, plugins/Glimra.kvt
# Usage: bash scripts/build-windows.sh [win64|win32]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
jobs="${GLIMRA_JOBS:-2}"

build() {
  local dir=$1 toolchain=$2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/toolchains/$toolchain" \
    -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs" --target glimra-host glimra_kernels glimra_plugins
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(win64 win32)
for target in "${targets[@]}"; do
  case $target in
    win64) build build-win64 mingw-x86_64.cmake ;;
    win32) build build-win32 mingw-i686.cmake ;;
    *) echo "build-windows.sh: unknown target $target (win64 or win32)" >&2; exit 2 ;;
  esac
done
