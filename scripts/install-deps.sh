#!/usr/bin/env bash
# Installs, from Debian's packages, what Glimra needs. Safe to run again:
# apt-get skips what is already there. Everything it prints goes to standard
# error, so that the caller's standard output stays its own.
#   install-deps.sh main   what building and running the main job needs (scripts/demo.sh)
#   install-deps.sh test   that and what the tests, benchmarks and fuzz targets need
#                          (scripts/test.sh; the default)
set -euo pipefail
exec 1>&2

# Building glimra-host and the plug-ins, and running the main job.
main_packages=(
  build-essential cmake pkg-config
  libcapstone-dev libzydis-dev libelf-dev
  # JSON of the rule check and of the corpus scan; the scan's file digests
  nlohmann-json3-dev nettle-dev
  # the interactive host's HTTP server (--serve)
  libcpp-httplib-dev
)

# The rest: tests, benchmarks, fuzz targets and the checks against other tools.
packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  # the format check of scripts/test.sh
  clang-format-14
  binutils binutils-multiarch
  gcc-mingw-w64-x86-64 gcc-mingw-w64-i686 mingw-w64-x86-64-dev mingw-w64-i686-dev
  gcc-i686-linux-gnu gcc-aarch64-linux-gnu gcc-arm-linux-gnueabihf gcc-mips-linux-gnu
  # C++ programs of bench/accuracy/ for AArch64, armhf and MIPS
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-mips-linux-gnu
  libc6-dev-i386-cross libc6-dev-arm64-cross libc6-dev-armhf-cross libc6-dev-mips-cross
  chromium
  # the interactive host's browser test drives the page through WebDriver
  chromium-driver python3-selenium
  # the scan's Slurm test starts a one-node cluster
  slurm-wlm
  munge
  # Windows builds of host, kernels and plug-ins (-posix: std::thread)
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  # the x86-64 Windows build's end-to-end tests (never wine32: it cannot start here)
  wine wine64
  # 32-bit x86 Linux build of host, kernels and plug-ins, run under qemu
  g++-i686-linux-gnu qemu-user-static
  # release archives
  zip
)

case "${1:-test}" in
  main) wanted=("${main_packages[@]}") ;;
  test) wanted=("${main_packages[@]}" "${packages[@]}") ;;
  *) echo "usage: install-deps.sh [main|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
