#!/bin/sh
# The largest programs at hand: whole-process wall time, system time,
# instructions a second and peak resident bytes an instruction of
# `glimra-host FILE -- CODE` (the 64-bit plug-in of the current interface level) beside `objdump -d FILE`,
# one after the other in the same run. Also the load alone (no run code), so
# that what each run code adds to the load shows in ns an instruction, and
# the same figure timed in-process by bench_command_cost.
#
#   bench/binary/large.sh [BUILD_DIR] [FILE...]
#
# Without FILE: the chromium program and libLLVM-15.so.1 (Debian packages
# chromium and libllvm15). A missing one is installed with apt-get when run as
# root outside CI, else skipped with a line. CODES (default "11") picks the
# run codes, each timed in a run of its own; code 3 and 6 read the sample rule
# file in examples/.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
host="$build/glimra-host"
plugin="$build/plugins/Glimra64.so"
codes=${CODES:-11}
runs=${RUNS:-1}
[ -x "$host" ] || { echo "build $host first (cmake --build $build --target glimra-host plugins)" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# Makes FILE present, installing PACKAGE where allowed; false when skipped.
have() {
  [ -r "$1" ] && return 0
  if [ "${CI:-}" = "" ] && [ "$(id -u)" = 0 ]; then
    apt-get install -y "$2" >/dev/null 2>&1 || true
  fi
  [ -r "$1" ] && return 0
  echo "skipping $1: not installed (Debian package $2)"
  return 1
}

# Runs the command, printing "WALL SYS PEAK_KIB"; its standard output goes
# to $tmp/out.
measure() {
  /usr/bin/time -f '%e %S %M' -o "$tmp/time" "$@" > "$tmp/out"
  cat "$tmp/time"
}

# The same, the fastest of RUNS runs.
measure_best() {
  i=0
  while [ "$i" -lt "$runs" ]; do
    measure "$@"
    i=$((i + 1))
  done | sort -n | head -1
}

row() {  # NAME WALL SYS KIB INSTRUCTIONS
  awk -v name="$1" -v w="$2" -v s="$3" -v k="$4" -v n="$5" 'BEGIN {
    printf "  %-24s %8.2f s %8.2f s %10.2f M/s %10.1f B/insn\n", name, w, s, n / w / 1e6, k * 1024 / n }'
}

bench_file() {
  file=$(readlink -f "$1")
  echo "== $file ($(du -m "$file" | cut -f1) MB), load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
  printf '  %-24s %10s %10s %14s %15s\n' "" "wall" "system" "instructions" "peak memory"
  cat "$file" > /dev/null  # the same page cache for every command
  set -- $(measure_best "$host" "$file" --plugin "$plugin" --plugins-dir "$root/examples")
  load_wall=$1
  load=$(printf '%s %s %s' "$1" "$2" "$3")
  first=1
  for code in $codes; do
    set -- $(measure_best "$host" "$file" --plugin "$plugin" --plugins-dir "$root/examples" -- "$code")
    wall=$1 sys=$2 kib=$3
    if [ "$first" = 1 ]; then
      # The mnemonic table's total gives the instruction count; any other
      # code takes it from one run of code 11.
      if [ "$code" != 11 ]; then
        "$host" "$file" --plugin "$plugin" --plugins-dir "$root/examples" -- 11 > "$tmp/out"
      fi
      insns=$(sed -n 's/^ T: [0-9]* *T: \([0-9]*\).*/\1/p' "$tmp/out" | head -1)
      row "glimra-host (load only)" $load "$insns"
      first=0
    fi
    row "glimra-host -- $code" "$wall" "$sys" "$kib" "$insns"
    awk -v a="$wall" -v l="$load_wall" -v n="$insns" -v c="$code" 'BEGIN {
      printf "  %-24s %8.1f ns an instruction over the load\n", "  run code " c " adds", (a - l) * 1e9 / n }'
  done
  # The same codes timed in one process after one load, free of the load's
  # noise (bench_command_cost, when built).
  if [ -x "$build/bench/binary/bench_command_cost" ]; then
    "$build/bench/binary/bench_command_cost" "$file" "$root/examples" "$runs" $codes |
      sed -n 's/^  run code/  in-process: run code/p'
  fi
  set -- $(measure objdump -d "$file")
  row "objdump -d" "$1" "$2" "$3" "$insns"
  awk -v o="$1" -v g="$wall" 'BEGIN { printf "  glimra-host -- %s takes %.3f of objdump -d'"'"'s time (1/%.1f)\n", "'"$code"'", g / o, o / g }'
}

if [ $# -eq 0 ]; then
  chromium=/usr/lib/chromium/chromium
  llvm=/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1
  have "$chromium" chromium && bench_file "$chromium"
  have "$llvm" libllvm15 && bench_file "$llvm"
else
  for f in "$@"; do bench_file "$f"; done
fi
