#!/usr/bin/env bash
# Writes the golden files of tests/golden anew from a build (default build/),
# after a deliberate change of the main job's output, of the rule check's
# report or of the scan's result lines: the main job on
# examples/ls-debian12.lst, the check of tests/golden/check-rules/Glimra.kvt,
# and the result line of examples/demo.lst. Commit them with the change, and
# cut the README's blocks from them again (tests/golden checks both; the
# result line is shown there laid out, e.g. by python3 -m json.tool).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"

"$build/glimra-host" examples/ls-debian12.lst -- highlight-database sequence-database statistics-database \
  > tests/golden/ls-debian12.main-job.txt
# The check exits with 1 when it has findings, as the example has.
(cd tests/golden/check-rules && { "$build/glimra-host" --check-rules Glimra.kvt > check-rules.txt || [ $? -eq 1 ]; })
"$build/glimra-host" --scan examples/demo.lst --plugins-dir examples > tests/golden/demo.scan.jsonl
git status --short tests/golden
