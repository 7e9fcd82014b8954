#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted by the root .clang-format
# (clang-format-14, from Debian); the formatter names each place that is not.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${CLANG_FORMAT:-clang-format-14}
if ! git ls-files -z -- '*.cpp' '*.h' |
  xargs -0 -P "$(nproc)" -n 16 "$formatter" --dry-run -Werror --ferror-limit=3; then
  echo "format: not formatted; run: git ls-files '*.cpp' '*.h' | xargs $formatter -i" >&2
  exit 1
fi
echo "format: every C++ source is formatted"
