#!/usr/bin/env bash
# Installs what is missing, builds Glimra and runs its main job: the sample
# rule file's highlight rules (run code 3), sequence patterns (6) and the
# mnemonic table (11) over a system program, here /bin/ls.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"

target="${1:-$(command -v ls)}"
build/glimra-host "$target" --html build/listing.html -- 3 6 11
echo "(the coloured listing is in build/listing.html)" >&2
