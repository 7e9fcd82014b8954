#!/usr/bin/env bash
# Zips the release archives from finished builds, each a folder that runs
# where it is unpacked (host, kernel libraries, plug-ins, sample rule file,
# README):
#   linux    build/        -> release/glimra-linux-x86_64.zip
#   windows  build-win64/  -> release/glimra-windows.zip (x86-64/ and x86/ from
#            build-win32/   build-win32/)
# Usage: bash scripts/make-release.sh [linux|windows]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/release
stage=$out/stage
mkdir -p "$out"

pack() {
  local name=$1
  shift
  rm -rf "$stage" "$out/$name.zip"
  mkdir -p "$stage/$name"
  while [ $# -gt 0 ]; do
    cmake --install "$1" --prefix "$stage/$name/$2" >/dev/null
    shift 2
  done
  (cd "$stage" && zip -qr "$out/$name.zip" "$name")
  rm -rf "$stage"
  echo "release/$name.zip"
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(linux windows)
for target in "${targets[@]}"; do
  case $target in
    linux) pack glimra-linux-x86_64 build . ;;
    windows) pack glimra-windows build-win64 x86-64 build-win32 x86 ;;
    *) echo "make-release.sh: unknown target $target (linux or windows)" >&2; exit 2 ;;
  esac
done
