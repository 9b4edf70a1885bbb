#!/bin/bash
# Benchmarks every node of a Slurm allocation with quibex-bench, once per
# node, and compares them:
#
#   sbatch --nodes=16 /usr/share/quibex/slurm/quibex-fleet.sbatch /shared/quibex-fleet
#
# Each node checks its kernels against the reference first (--verify-first),
# then runs, and writes its report as DIR/NODE.json, NODE being the node's
# name as Slurm knows it with anything but letters, digits, '.', '_' and '-'
# made '_'. Then quibex-bench --fleet DIR prints the fleet's distributions,
# the nodes outside it, and those that failed verification or warned; the
# job's exit status is its (3: a node outside the fleet or computing
# wrongly). DIR must be one directory that every node and the batch host
# see (a shared file system).
#
# QUIBEX_FLEET_THREADS: "cores" (the default, one thread per physical core
# beside one thread), "all", a number, or 1 for one thread alone.
# QUIBEX_BENCH: the program, if not quibex-bench on the PATH.
# Arguments after DIR go to every node's quibex-bench (--run cpu,
# --min-time 20, ...).
#SBATCH --job-name=quibex-fleet
#SBATCH --ntasks-per-node=1
#SBATCH --exclusive
set -u

if [[ $# -lt 1 ]]; then
  echo "quibex-fleet: usage: sbatch [options] quibex-fleet.sbatch DIR [quibex-bench options]" >&2
  exit 2
fi
dir=$1
shift
mkdir -p -- "$dir" || exit 2
export QUIBEX_FLEET_THREADS=${QUIBEX_FLEET_THREADS:-cores}
export QUIBEX_BENCH=${QUIBEX_BENCH:-quibex-bench}

# One task per node, each with the whole node: nothing else of this job
# runs beside it.
srun --ntasks-per-node=1 --exclusive --kill-on-bad-exit=0 bash -c '
  dir=$1
  shift
  node=${SLURMD_NODENAME:-$(hostname -s)}
  name=${node//[^A-Za-z0-9._-]/_}
  [[ $name == .* ]] && name=_${name:1}
  threads=()
  [[ $QUIBEX_FLEET_THREADS != 1 ]] && threads=(--threads "$QUIBEX_FLEET_THREADS")
  exec "$QUIBEX_BENCH" --verify-first "${threads[@]}" --no-history "$@" \
    --format json --output "$dir/$name.json"
' quibex-fleet-node "$dir" "$@"
# A node whose check differed still wrote its report, and says so there.
"$QUIBEX_BENCH" --fleet "$dir"
