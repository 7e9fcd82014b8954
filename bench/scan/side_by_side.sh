#!/usr/bin/env bash
# The scan side by side with the loop of plain runs a user would otherwise
# write, on one folder of programs (default /usr/bin) with the sample rule
# file and run codes 3 and 6:
#   glimra-host --scan DIR --jobs N --rules examples/Glimra.kvt
#   find DIR -type f -print0 | xargs -0 -P N -I{} glimra-host {} --rules examples/Glimra.kvt -- 3 6
# (the scan both into a results file, synced, and to a pipe as the loop is)
# wall time, files/s, MB/s, instructions/s, output bytes and the scan
# process's own peak memory; then a scan into a --cache and rescans through
# it (into the first scan's results file, which is then kept, and into a new
# one), and the cost of a tiny file (300 copies of /usr/bin/true on one job).
#
#   bench/scan/side_by_side.sh [BUILD_DIR] [DIR] [JOBS]
set -euo pipefail
build=${1:-build}
dir=${2:-/usr/bin}
jobs=${3:-$(nproc)}
here=$(cd "$(dirname "$0")/../.." && pwd)
host=$(readlink -f "$build/glimra-host")
rules=$here/examples/Glimra.kvt
[ -x "$host" ] || { echo "build $build/glimra-host first" >&2; exit 2; }
work=$(mktemp -d /tmp/glimra-scan-side-XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }

# The candidates, as the scan takes them: ELF or PE by their first bytes.
find "$dir" -maxdepth 1 -type f -print0 |
  xargs -0 -r python3 -c '
import sys
for p in sys.argv[1:]:
    try:
        with open(p, "rb") as f:
            h = f.read(4)
    except OSError:
        continue
    if h == b"\x7fELF" or h[:2] == b"MZ":
        print(p)' > "$work/list"
files=$(wc -l < "$work/list")
mb=$(tr '\n' '\0' < "$work/list" | du -cb --files0-from=- | tail -1 | awk '{ printf "%.0f", $1 / 1e6 }')
echo "== $dir: $files programs, $mb MB; --jobs $jobs of $(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg)"

start=$(now)
"$host" --scan --from-list "$work/list" --jobs "$jobs" --rules "$rules" --report-peak \
  -o "$work/results.jsonl" 2> "$work/scan.err" || true
scan_s=$(seconds "$start" "$(now)")
stat -c %s "$work/results.jsonl" > "$work/scan.bytes"
peak=$(sed -n 's/.*peak resident memory of the scan process: \([0-9]*\) KiB/\1/p' "$work/scan.err")
summary=$(grep '^scan: [0-9]* files' "$work/scan.err" || true)
instructions=$(python3 -c '
import json, sys
n = 0
for line in open(sys.argv[1], "rb"):
    n += json.loads(line).get("instructions", 0)
print(n)' "$work/results.jsonl")
rm -f "$work/results.jsonl"

# The same scan to a pipe, as the loop below writes: without the results
# file's sync to disk.
start=$(now)
"$host" --scan --from-list "$work/list" --jobs "$jobs" --rules "$rules" 2>/dev/null | wc -c > "$work/pipe.bytes" || true
pipe_s=$(seconds "$start" "$(now)")

start=$(now)
tr '\n' '\0' < "$work/list" |
  xargs -0 -P "$jobs" -I{} "$host" {} --rules "$rules" -- 3 6 2>/dev/null | wc -c > "$work/xargs.bytes" || true
xargs_s=$(seconds "$start" "$(now)")

echo "  $summary"
printf '%-34s %8s %8s %8s %14s %14s %12s\n' way wall_s files/s MB/s instructions/s output_bytes peak_MiB
row() {
  awk -v l="$1" -v t="$2" -v f="$files" -v m="$mb" -v n="$instructions" -v b="$3" -v p="$4" \
    'BEGIN { printf "%-34s %8.2f %8.1f %8.1f %14.0f %14d %12s\n", l, t, f / t, m / t, n / t, b, p }'
}
row "glimra-host --scan --jobs $jobs" "$scan_s" "$(cat "$work/scan.bytes")" "$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')"
row "glimra-host --scan --jobs $jobs | wc" "$pipe_s" "$(cat "$work/pipe.bytes")" ""
row "xargs -P $jobs glimra-host (plain)" "$xargs_s" "$(cat "$work/xargs.bytes")" "(each run)"
# The results' size beside the report text they are read from (the lean
# results are to stay within twice it).
awk -v r="$(cat "$work/scan.bytes")" -v p="$(cat "$work/xargs.bytes")" \
  'BEGIN { printf "results / plain output: %.2f times the bytes\n", r / p }'

# The cache: a first scan that fills it, then rescans of the unchanged
# folder through it: into a new results file, and into the first scan's
# results again (the way a rescan is run), which are then left as they are.
start=$(now)
"$host" --scan --from-list "$work/list" --jobs "$jobs" --rules "$rules" --cache "$work/cache" -o "$work/first.jsonl" 2>/dev/null || true
fill_s=$(seconds "$start" "$(now)")
first_sum=$(sha256sum < "$work/first.jsonl")
first_version=$(stat -c '%i %y' "$work/first.jsonl")
start=$(now)
"$host" --scan --from-list "$work/list" --jobs "$jobs" --rules "$rules" --cache "$work/cache" -o "$work/again.jsonl" 2>/dev/null || true
new_s=$(seconds "$start" "$(now)")
new_same=$(cmp -s "$work/first.jsonl" "$work/again.jsonl" && echo "the same bytes" || echo "DIFFERENT bytes")
rm -f "$work/again.jsonl"
start=$(now)
"$host" --scan --from-list "$work/list" --jobs "$jobs" --rules "$rules" --cache "$work/cache" -o "$work/first.jsonl" 2>/dev/null || true
again_s=$(seconds "$start" "$(now)")
same=$([ "$(sha256sum < "$work/first.jsonl")" = "$first_sum" ] && echo "the same bytes" || echo "DIFFERENT bytes")
kept=$([ "$(stat -c '%i %y' "$work/first.jsonl")" = "$first_version" ] && echo "file kept" || echo "file replaced")
rm -rf "$work/cache" "$work/first.jsonl"
echo "cache: first scan into it $fill_s s; rescan of the unchanged folder through it:"
awk -v f="$fill_s" -v a="$again_s" -v n="$new_s" -v s="$same, $kept" -v ns="$new_same" 'BEGIN {
  printf "  into the results of the first scan   %.2f s (%.1f %% of the first scan; %s)\n", a, 100 * a / f, s
  printf "  into a new results file              %.2f s (%.1f %% of the first scan; %s)\n", n, 100 * n / f, ns }'

# A tiny file: what one more file costs on one job.
mkdir "$work/tiny"
for i in $(seq 1 300); do cp /usr/bin/true "$work/tiny/t$i"; done
start=$(now)
"$host" --scan "$work/tiny" --jobs 1 --rules "$rules" > /dev/null 2>&1 || true
tiny_scan=$(seconds "$start" "$(now)")
start=$(now)
for f in "$work"/tiny/*; do "$host" "$f" --rules "$rules" -- 3 6 > /dev/null 2>&1 || true; done
tiny_plain=$(seconds "$start" "$(now)")
awk -v s="$tiny_scan" -v p="$tiny_plain" 'BEGIN {
  printf "tiny file (/usr/bin/true, 300 copies, one job): scan %.2f ms a file, plain runs %.2f ms a file\n",
         s * 1000 / 300, p * 1000 / 300 }'
