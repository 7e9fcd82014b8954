#!/usr/bin/env bash
# Memory in proportion to the rule file: the peak memory that the plug-in
# takes for a rule file of SIZE_MB (default 50) MB, inside glimra-host, and
# that the rule check (--check-rules) takes for the same file, for each kind
# of line: highlight rules, sequence patterns, sequence patterns with gaps,
# lines that are no rule, and the four mixed; then the shortest lines of
# both kinds (no blanks at all), each of which gets a result in the listing
# here, where a record costs most for its bytes. The plug-in's share is the
# host's peak for run code 3 (highlight rules) or 6 (sequence patterns) less
# its peak for run code 0, which reads no rule file. Each figure is also given
# as a multiple of the file's size.
#
#   bench/rules_memory/run.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail
build=${1:-build}
size_mb=${2:-50}
host=$(readlink -f "$build/glimra-host")
[ -x "$host" ] || { echo "build $build/glimra-host first" >&2; exit 2; }

work=$(mktemp -d /tmp/glimra-rules-memory-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf 'bits 32\ncode 0x1000 1 push\ncode 0x1001 2 mov eax, ebx\ncode 0x1003 1 ret\n' >"$work/db.lst"

python3 - "$work" "$size_mb" <<'PY'
import os, sys
work, size = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
kinds = {
    "highlight": [" INST = [push:$:99CCFF:$:1:2];\n"],
    "sequence": [" INSTS = [:$:push:$:mov];\n"],
    "gaps": [" INSTS = [:$:push:$:SKIP(1):$:ret];\n"],
    "no-rule": ["# a comment line that is no rule at all\n"],
}
kinds["mixed"] = [line for lines in kinds.values() for line in lines]
kinds["short-inst"] = ["INST=[push:$:99CCFF:$:1];\n"]
kinds["short-insts"] = ["INSTS=[:$:push:$:mov];\n"]
for kind, lines in kinds.items():
    os.makedirs(os.path.join(work, kind))
    block = "".join(lines)
    with open(os.path.join(work, kind, "Glimra.kvt"), "w") as f:
        f.write("<BEGIN PROCESS INSTRUCTIONS>\n")
        f.write(block * (size // len(block)))
        f.write("<END PROCESS INSTRUCTIONS>\n")
PY

# Peak resident memory of a command, in KiB.
peak_kb() {
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1
}

base=$(peak_kb "$host" "$work/db.lst" --plugins-dir "$work/highlight" -- 0)
printf '%-11s %9s %22s %22s %22s\n' kind "file MB" "plug-in, code 3" "plug-in, code 6" "--check-rules"
for kind in highlight sequence gaps no-rule mixed short-inst short-insts; do
  file=$work/$kind/Glimra.kvt
  bytes=$(stat -c %s "$file")
  row=()
  for code in 3 6; do
    kb=$(peak_kb "$host" "$work/db.lst" --plugins-dir "$work/$kind" -- "$code")
    row+=("$(( (kb - base) * 1024 ))")
  done
  kb=$(peak_kb "$host" --check-rules "$file" || true)
  row+=("$(( kb * 1024 ))")
  python3 - "$kind" "$bytes" "${row[@]}" <<'PY'
import sys
kind, size, figures = sys.argv[1], int(sys.argv[2]), [int(x) for x in sys.argv[3:]]
cells = ["%8.0f MB (%5.1f x)" % (f / 1e6, f / size) for f in figures]
print("%-11s %9.1f %22s %22s %22s" % (kind, size / 1e6, *cells))
PY
done
