#!/usr/bin/env bash
# Writes the golden files of tests/golden anew from a build (default build/),
# after a deliberate change of the main job's output or of the rule check's
# report: the main job on examples/ls-debian12.lst, and the check of
# tests/golden/check-rules/Glimra.kvt. Commit them with the change, and cut
# the README's blocks from them again (tests/golden checks both).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"

"$build/glimra-host" examples/ls-debian12.lst -- highlight-database sequence-database statistics-database \
  > tests/golden/ls-debian12.main-job.txt
# The check exits with 1 when it has findings, as the example has.
(cd tests/golden/check-rules && { "$build/glimra-host" --check-rules Glimra.kvt > check-rules.txt || [ $? -eq 1 ]; })
git status --short tests/golden
