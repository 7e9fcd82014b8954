#!/usr/bin/env bash
#SBATCH --job-name=glimra-scan
#SBATCH --output=glimra-scan-%A_%a.log
#
# A Glimra scan spread over a Slurm cluster as a job array. Each array task
# scans one shard of a list of files (one path a line) into RESULTS_DIR; the
# merge then writes one results file equal to a scan of the whole list on
# one machine.
#
#   sbatch --array=0-K scripts/slurm/scan.sbatch CORPUS_LIST RESULTS_DIR [-- RUN_CODE ...]
#       K+1 tasks; task I writes RESULTS_DIR/shard-I.jsonl with the paths of
#       the list (sorted, repeats dropped) whose position modulo K+1 is I.
#   bash scripts/slurm/scan.sbatch --merge RESULTS_DIR OUTPUT
#       after the array: every shard, sorted by path, into OUTPUT.
#   bash scripts/slurm/scan.sbatch --local N CORPUS_LIST RESULTS_DIR [-- RUN_CODE ...]
#       the same N shards one after the other on this machine, without Slurm.
#
# Environment:
#   GLIMRA_HOST          the glimra-host program (default: build/glimra-host of
#                        the directory sbatch was run from, or of this checkout)
#   GLIMRA_SCAN_OPTIONS  further scan options, e.g. "--plugins-dir /rules"
# Each task runs as many workers as Slurm gave it processors
# (--cpus-per-task). A task whose files partly failed still succeeds: the
# failures are lines of its results, and the merge exits with 1 for them.
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${GLIMRA_HOST:-}" ]; then
  if [ -n "${SLURM_SUBMIT_DIR:-}" ] && [ -x "$SLURM_SUBMIT_DIR/build/glimra-host" ]; then
    GLIMRA_HOST=$SLURM_SUBMIT_DIR/build/glimra-host
  else
    GLIMRA_HOST=$script_dir/../../build/glimra-host
  fi
fi
read -r -a extra_options <<< "${GLIMRA_SCAN_OPTIONS:-}"

usage() {
  sed -n '/^#   sbatch/,/^#       the same/p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

# scan_shard INDEX COUNT LIST DIR [-- RUN_CODE ...]
scan_shard() {
  local index=$1 count=$2 list=$3 dir=$4
  shift 4
  mkdir -p "$dir"
  local status=0
  "$GLIMRA_HOST" --scan --from-list "$list" --shard "$index/$count" \
    --output "$dir/shard-$(printf '%05d' "$index").jsonl" ${extra_options[@]+"${extra_options[@]}"} "$@" ||
    status=$?
  # Status 1: some files failed, and each failure is a line of the results.
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then exit "$status"; fi
}

case "${1:-}" in
  --merge)
    [ $# -eq 3 ] || usage
    exec "$GLIMRA_HOST" --merge-results "$2" --output "$3"
    ;;
  --local)
    [ $# -ge 4 ] || usage
    count=$2 list=$3 dir=$4
    shift 4
    for ((index = 0; index < count; index++)); do
      scan_shard "$index" "$count" "$list" "$dir" "$@"
    done
    ;;
  *)
    [ $# -ge 2 ] || usage
    if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
      echo "scan.sbatch: not an array task; submit it with sbatch --array=0-K, or use --local N" >&2
      exit 2
    fi
    list=$1 dir=$2
    shift 2
    first=${SLURM_ARRAY_TASK_MIN:-0}
    # The array's ids run from its first to its last one in steps of 1.
    count=$((SLURM_ARRAY_TASK_MAX - first + 1))
    scan_shard "$((SLURM_ARRAY_TASK_ID - first))" "$count" "$list" "$dir" \
      --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@"
    ;;
esac
