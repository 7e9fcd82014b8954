#!/usr/bin/env bash
# Installs, from Debian's packages, everything Glimra needs to build, test and
# benchmark. Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcapstone-dev libzydis-dev libelf-dev
  clang-14 libclang-rt-14-dev
  binutils binutils-multiarch
  gcc-mingw-w64-x86-64 gcc-mingw-w64-i686 mingw-w64-x86-64-dev mingw-w64-i686-dev
  gcc-i686-linux-gnu gcc-aarch64-linux-gnu gcc-arm-linux-gnueabihf gcc-mips-linux-gnu
  libc6-dev-i386-cross libc6-dev-arm64-cross libc6-dev-armhf-cross libc6-dev-mips-cross
  chromium
  # Windows builds of host, kernels and plug-ins (-posix: std::thread)
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  # the x86-64 Windows build's end-to-end tests (never wine32: it cannot start here)
  wine wine64
  # 32-bit x86 Linux build of host, kernels and plug-ins, run under qemu
  g++-i686-linux-gnu qemu-user-static
  # release archives
  zip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
