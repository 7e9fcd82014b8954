#!/usr/bin/env bash
# The corpus scan against the loop a user would otherwise write: a corpus is
# built at run time (ELF files of this system, copied, plus generated
# listings) and scanned with run codes 3 and 6 by
#   glimra-host --scan CORPUS --jobs 1
#   glimra-host --scan CORPUS --jobs 2
#   find CORPUS -type f -exec glimra-host {} -- 3 6 \;
# each once, side by side; files a second and instructions a second.
#
#   bench/scan/run.sh [BUILD_DIR] [ELF_FILES] [LISTINGS] [MAX_KB]
# ELF_FILES (default 2000): the first ones, by path, of the ELF files of 512
# bytes to MAX_KB (default 256) KiB under /usr/lib, /usr/bin, /usr/sbin and
# /usr/libexec. LISTINGS (default 100): listings of 2,000 to 20,000 items.
set -euo pipefail
build=${1:-build}
elf_files=${2:-2000}
listings=${3:-100}
max_kb=${4:-256}
host=$(readlink -f "$build/glimra-host")
[ -x "$host" ] || { echo "build $build/glimra-host first" >&2; exit 2; }

corpus=$(mktemp -d /tmp/glimra-scan-bench-XXXXXX)
trap 'rm -rf "$corpus"' EXIT

echo "== corpus in $corpus"
python3 - "$corpus" "$elf_files" "$listings" "$max_kb" <<'PY'
import os, random, shutil, sys
corpus, wanted, listings, max_kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
found = []
for root in ("/usr/lib", "/usr/bin", "/usr/sbin", "/usr/libexec"):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            try:
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                if not 512 <= os.path.getsize(path) <= max_kb * 1024:
                    continue
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found.append(path)
            except OSError:
                pass
found = sorted(found)[:wanted]
os.makedirs(os.path.join(corpus, "elf"))
for i, path in enumerate(found):
    shutil.copyfile(path, os.path.join(corpus, "elf", "%05d-%s" % (i, os.path.basename(path))))
rng = random.Random(7)
mnemonics = ["mov", "push", "pop", "call", "xor", "add", "sub", "cmp", "jz", "jnz", "lea", "test", "ret"]
os.makedirs(os.path.join(corpus, "lst"))
for i in range(listings):
    items = rng.randint(2000, 20000)
    lines = ["bits 64", "func 0x1000 %#x f%d" % (0x1000 + 4 * items, i)]
    for k in range(items):
        m = rng.choice(mnemonics)
        lines.append("code %#x 4 %s eax, e%sx" % (0x1000 + 4 * k, m, rng.choice("abcd")))
    with open(os.path.join(corpus, "lst", "g%04d.lst" % i), "w") as f:
        f.write("\n".join(lines) + "\n")
print("  %d ELF files copied, %d listings generated" % (len(found), listings))
PY
size=$(du -sm "$corpus" | cut -f1)
files=$(find "$corpus" -type f | wc -l)
echo "  $files files, $size MB; $(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg)"

seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }

results=$(dirname "$corpus")/$(basename "$corpus").jsonl
trap 'rm -rf "$corpus" "$results"' EXIT
declare -A took
for jobs in 1 2; do
  start=$(date +%s.%N)
  "$host" --scan "$corpus" --jobs "$jobs" --output "$results" 2> /dev/null || true
  took[$jobs]=$(seconds "$start" "$(date +%s.%N)")
done
read -r scanned failed instructions < <(python3 - "$results" <<'PY'
import json, sys
scanned = failed = instructions = 0
for line in open(sys.argv[1]):
    r = json.loads(line)
    if "error" in r:
        failed += 1
    else:
        scanned += 1
        instructions += r["instructions"]
print(scanned, failed, instructions)
PY
)
start=$(date +%s.%N)
find "$corpus" -type f -exec "$host" {} -- 3 6 \; > /dev/null 2>&1 || true
took[find]=$(seconds "$start" "$(date +%s.%N)")

echo "  $scanned files scanned ($failed failed: formats the host does not decode), $instructions instructions"
printf '%-44s %10s %12s %16s\n' "way" "seconds" "files/s" "instructions/s"
for way in 1 2 find; do
  case $way in
    find) label="find -exec glimra-host {} -- 3 6 (1 process)" ;;
    *) label="glimra-host --scan --jobs $way" ;;
  esac
  awk -v l="$label" -v t="${took[$way]}" -v f="$files" -v n="$instructions" \
    'BEGIN { printf "%-44s %10.2f %12.1f %16.0f\n", l, t, f / t, n / t }'
done
