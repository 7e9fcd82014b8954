#!/usr/bin/env bash
# The plug-in's cost of reading a 50 MB rule file, counted in instructions
# by callgrind: glimra-host runs the whole-database highlight (3) and
# sequence (6) commands over a five-instruction listing, with the rule file
# of tests/hostile/large_rule_file_test.cpp (about 1 KB blocks of rules of
# both kinds and notes), at the current level (Glimra64.so) and the legacy
# level (Glimra.plx64). With two builds, the two side by side:
#   sh bench/hostile/rule_file_instructions.sh build [OTHER_BUILD]
# Needs valgrind (the Debian package of that name); under callgrind each run
# takes about a minute.
set -eu
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys
block = (" INST = [nomatch1:$:00FF00:$:1:2];\n"
         "\tINST\t=\t[nomatch2:$:FF0000:$:2];\n"
         " INSTS = [:$:nomatch3:$:nomatch4];\n"
         "INSTS=[:$:nomatch5\n:$:nomatch6];\n")
while len(block) < 1000:
    block += "# a note that is no rule: INST INSTS [:$:] SKIP(1)\n"
blocks = 50_000_000 // len(block) + 1
with open(sys.argv[1] + "/Glimra.kvt", "w") as f:
    f.write("<BEGIN PROCESS INSTRUCTIONS>\n" + block * blocks + "<END PROCESS INSTRUCTIONS>\n")
with open(sys.argv[1] + "/db.lst", "w") as f:
    f.write("bits 64\nfunc 0x1000 0x1008 main\ncode 0x1000 1 push rbp\ncode 0x1001 3 mov rbp, rsp\n"
            "code 0x1004 2 xor eax, eax\ncode 0x1006 1 pop rbp\ncode 0x1007 1 ret\n")
PY

for plugin in Glimra64.so Glimra.plx64; do
  for build in "$@"; do
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$build/glimra-host" "$work/db.lst" \
      --plugin "$build/plugins/$plugin" --plugins-dir "$work" -- 3 6 > /dev/null 2> "$work/err"
    printf '%-14s %-40s %s instructions\n' "$plugin" "$build" \
      "$(sed -n 's/^totals: //p' "$work/cg.out")"
  done
done
