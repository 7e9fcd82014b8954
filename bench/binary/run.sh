#!/bin/sh
# Loads a binary (default: the system's C library) with bench_binary_load and
# disassembles it with objdump -d, side by side, best of RUNS each, and
# prints the ratio.
#
#   bench/binary/run.sh [BUILD_DIR] [FILE] [RUNS]
#
# OBJDUMP names the objdump for another machine's file, for example
#   OBJDUMP=arm-linux-gnueabihf-objdump bench/binary/run.sh build /usr/arm-linux-gnueabihf/lib/libc.so.6
set -eu
objdump=${OBJDUMP:-objdump}
build=${1:-build}
file=${2:-$(gcc -print-file-name=libc.so.6)}
runs=${3:-10}
file=$(readlink -f "$file")
bench="$build/bench/binary/bench_binary_load"
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target bench_binary_load)" >&2; exit 2; }

echo "== glimra: database of $file"
out=$("$bench" "$file" "$runs")
echo "$out" | grep -v '^best_seconds='
glimra=$(echo "$out" | sed -n 's/^best_seconds=\([0-9.]*\).*/\1/p')
insns=$(echo "$out" | sed -n 's/.*instructions=\([0-9]*\).*/\1/p')

echo "== objdump -d of the same file"
objdump_best=
i=0
while [ "$i" -lt "$runs" ]; do
  start=$(date +%s.%N)
  "$objdump" -d "$file" > /dev/null
  end=$(date +%s.%N)
  objdump_best=$(awk -v s="$start" -v e="$end" -v b="$objdump_best" \
    'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
  i=$((i + 1))
done
listed=$("$objdump" -d "$file" | grep -cP '^\s+[0-9a-f]+:\t[^\t]*\t')
printf '  runs %s, best %.4f s, %s instructions listed\n' "$runs" "$objdump_best" "$listed"

awk -v o="$objdump_best" -v g="$glimra" -v n="$insns" -v l="$listed" 'BEGIN {
  printf "== ratio: glimra is %.1f times as fast as objdump -d (%.2f M instructions/s against %.2f M/s)\n",
    o / g, n / g / 1e6, l / o / 1e6 }'
