#!/usr/bin/env bash
# Starts a one-node Slurm cluster on this machine, scans a small corpus with a
# job array of three tasks through scripts/slurm/scan.sbatch, merges the
# shards and checks that the result equals the one-machine scan's, byte for
# byte. The cluster is stopped on every way out.
#   slurm_cluster_test.sh GLIMRA_HOST
# Exit 77 (skipped) when this machine cannot run the daemons: not root, or
# slurm-wlm or munge missing.
set -euo pipefail

host_program=$(realpath "$1")
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
batch_script=$source_dir/scripts/slurm/scan.sbatch

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: slurmd must run as root to start jobs" >&2
  exit 77
fi
for program in munged slurmctld slurmd sbatch sinfo; do
  if ! command -v "$program" > /dev/null; then
    echo "skipped: $program is not installed (slurm-wlm, munge)" >&2
    exit 77
  fi
done

work=$(mktemp -d /tmp/glimra-slurm-XXXXXX)
# shellcheck source=../../scripts/slurm/one_node_cluster.sh
source "$source_dir/scripts/slurm/one_node_cluster.sh"
cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -d "$work/cluster/log" ]; then
    tail -n 20 "$work"/cluster/log/*.log "$work"/task-*.log 2> /dev/null >&2 || true
  fi
  if [ -n "${SLURM_CONF:-}" ]; then scancel --full --quiet -u root 2> /dev/null || true; fi
  cluster_stop
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# The corpus: listings of both widths, two programs, a text file.
mkdir -p "$work/corpus/sub"
for i in 1 2 3 4 5 6 7; do
  {
    echo "bits $((i % 2 == 0 ? 32 : 64))"
    echo "func 0x1000 0x1010 f$i"
    echo "code 0x1000 1 push rbp"
    echo "code 0x1001 3 mov rbp, rsp"
    echo "code 0x1004 2 xor eax, ebx"
    echo "code 0x1006 5 call 0x1000"
  } > "$work/corpus/sub/l$i.lst"
done
cp /bin/true "$work/corpus/true"
cp /bin/sleep "$work/corpus/sub/sleep"
echo "not a database" > "$work/corpus/notes.txt"
{
  echo "$work/corpus/sub"
  echo "$work/corpus/true"
  echo "$work/corpus/notes.txt"
} > "$work/list"

"$host_program" --scan --from-list "$work/list" --output "$work/single.jsonl"

cluster_start "$work/cluster"
export GLIMRA_HOST=$host_program
timeout 180 sbatch --wait --quiet --array=0-2 --chdir="$work" --output="$work/task-%a.log" \
  "$batch_script" "$work/list" "$work/results"
for task in 0 1 2; do
  test -s "$work/results/shard-0000$task.jsonl"
done
bash "$batch_script" --merge "$work/results" "$work/merged.jsonl"

if ! cmp "$work/single.jsonl" "$work/merged.jsonl"; then
  diff "$work/single.jsonl" "$work/merged.jsonl" | head -c 2000 >&2
  exit 1
fi
echo "the merged results of 3 array tasks equal the one-machine scan: $(wc -l < "$work/merged.jsonl") files"

# The cache on the folder every task sees: filled by one array, used by the
# next; both merges equal the one-machine scan.
for pass in fill reuse; do
  rm -rf "$work/results"
  GLIMRA_SCAN_OPTIONS="--cache $work/cache" timeout 180 sbatch --wait --quiet --array=0-2 --chdir="$work" \
    --output="$work/task-%a.log" "$batch_script" "$work/list" "$work/results"
  bash "$batch_script" --merge "$work/results" "$work/merged-$pass.jsonl"
  if ! cmp "$work/single.jsonl" "$work/merged-$pass.jsonl"; then
    echo "with the cache ($pass):" >&2
    diff "$work/single.jsonl" "$work/merged-$pass.jsonl" | head -c 2000 >&2
    exit 1
  fi
done
test "$(ls "$work/cache/results" | wc -l)" -eq "$(wc -l < "$work/single.jsonl")"
echo "and with a cache on the shared folder, filled and then used"
