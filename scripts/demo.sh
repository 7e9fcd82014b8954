#!/usr/bin/env bash
# Installs what is missing, builds Glimra and runs its main job: the sample
# rule file's highlight rules (run code 3), sequence patterns (6) and the
# mnemonic table (11) over a system program, here /bin/ls. Only the main
# job's report goes to standard output; installing and building report on
# standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh main >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCH=OFF >&2
cmake --build build -j"$(nproc)" >&2

target="${1:-$(command -v ls)}"
build/glimra-host "$target" --html build/listing.html -- highlight-database sequence-database statistics-database
echo "(the coloured listing is in build/listing.html)" >&2
