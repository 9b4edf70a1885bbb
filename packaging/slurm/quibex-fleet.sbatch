#!/bin/bash
# Benchmarks every node of a Slurm allocation with quibex-bench, once per
# node, and compares them:
#
#   sbatch --nodes=16 /usr/share/quibex/slurm/quibex-fleet.sbatch /shared/quibex-fleet
#
# DIR must be one directory that every node and the batch host see (a
# shared file system), and quibex-bench must be at the same path on every
# node. Each job writes into a directory of its own, DIR/JOBID, made and
# checked writable on every node before its run: per node NODE.json (its
# report), NODE.err (its standard error, also in the job's log with the
# node's name before each line) and NODE.exit (how its run ended). NODE is
# the node's name as Slurm knows it with anything but letters, digits, '.',
# '_' and '-' made '_'. Each node checks its kernels against the reference
# first (--verify-first), then runs. Then quibex-bench --fleet DIR/JOBID
# --expect-nodes with the job's nodes prints the fleet's distributions, the
# nodes outside it, those that failed verification or warned, and every
# node of the job without a report; the job's exit status is its: 0 a
# sound fleet, 3 a node outside it, computing wrongly or without a report,
# 2 bad input or output.
#
# The job runs for at most --time (30 minutes unless sbatch is given
# another, sbatch --time=2:00:00 ...); the node's runs are stopped early
# enough (QUIBEX_FLEET_RESERVE seconds, by default a minute, and at most
# half the job's time) for the comparison to run and tell which node hung.
# A failed job is not requeued: its nodes are told in its log.
#
# Each node's run has the whole node: the job takes the nodes exclusively
# and its one task per node every processor of it.
#
# QUIBEX_FLEET_THREADS: "cores" (the default, one thread per physical core
# beside one thread), "all", a number, or 1 for one thread alone.
# QUIBEX_BENCH, or --program PATH before DIR: the program, if not
# quibex-bench on the PATH or /usr/bin/quibex-bench. Under sbatch
# --export=NONE the job sees none of the submitting shell's variables, so
# give --program there. Arguments after DIR go to every node's quibex-bench
# (--run cpu, --min-time 20, ...).
#SBATCH --job-name=quibex-fleet
#SBATCH --ntasks-per-node=1
#SBATCH --exclusive
#SBATCH --time=30
#SBATCH --no-requeue
#SBATCH --no-kill
set -u
# Under --export=NONE the job may start with no PATH at all.
export PATH=${PATH:+$PATH:}/usr/local/bin:/usr/bin:/bin
export LC_ALL=C

usage() {
  echo "quibex-fleet: usage: sbatch [options] quibex-fleet.sbatch [--program PATH] DIR [quibex-bench options]" >&2
  exit 2
}
bench=${QUIBEX_BENCH:-}
if [[ ${1:-} == --program ]]; then
  [[ $# -ge 2 ]] || usage
  bench=$2
  shift 2
fi
[[ $# -ge 1 ]] || usage
dir=$1
shift
if [[ -z ${SLURM_JOB_ID:-} || -z ${SLURM_JOB_NODELIST:-} ]]; then
  echo "quibex-fleet: not inside a Slurm job: submit it with sbatch" >&2
  exit 2
fi
[[ -n $bench ]] || bench=$(command -v quibex-bench || echo /usr/bin/quibex-bench)
# Every node is given the same absolute path.
[[ $bench == /* ]] || bench=$(cd "$(dirname -- "$bench")" 2>/dev/null && pwd)/$(basename -- "$bench")
if [[ ! -x $bench ]]; then
  echo "quibex-fleet: $bench is not a program here (--program PATH, or QUIBEX_BENCH)" >&2
  exit 2
fi
[[ $dir == /* ]] || dir=$PWD/$dir
jobdir=$dir/$SLURM_JOB_ID
threads=${QUIBEX_FLEET_THREADS:-cores}

# The seconds the job has left, from squeue's time left ([D-]HH:MM:SS,
# MM:SS); none when unlimited or not told.
seconds_left() {
  local left days=0 h=0 m=0 s=0
  left=$(squeue --noheader --jobs="$SLURM_JOB_ID" --format=%L 2>/dev/null | head -n 1)
  left=${left// /}
  [[ $left =~ ^(([0-9]+)-)?(([0-9]+):)?([0-9]+):([0-9]+)$ ]] || return 1
  days=${BASH_REMATCH[2]:-0} h=${BASH_REMATCH[4]:-0} m=${BASH_REMATCH[5]} s=${BASH_REMATCH[6]}
  echo $(( ((10#$days * 24 + 10#$h) * 60 + 10#$m) * 60 + 10#$s ))
}
limit=0
if left=$(seconds_left); then
  reserve=${QUIBEX_FLEET_RESERVE:-60}
  [[ $reserve =~ ^[0-9]+$ ]] || reserve=60
  (( reserve > left / 2 )) && reserve=$(( left / 2 ))
  limit=$(( left - reserve ))
  (( limit < 1 )) && limit=1
fi

# One task per node with every processor of it: no --exact or --exclusive
# here, which would give each task the one processor it counts as.
srun --ntasks-per-node=1 --kill-on-bad-exit=0 /bin/bash -c '
  export PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C
  bench=$1 jobdir=$2 threads=$3 limit=$4
  shift 4
  node=${SLURMD_NODENAME:-$(hostname -s)}
  name=${node//[^A-Za-z0-9._-]/_}
  [[ $name == .* ]] && name=_${name:1}
  if ! mkdir -p -- "$jobdir" 2>/dev/null || [[ ! -d $jobdir || ! -w $jobdir ]]; then
    echo "$name: quibex-fleet: $jobdir cannot be written on this node" >&2
    exit 2
  fi
  # A report of another job under this name never counts.
  rm -f -- "$jobdir/$name.json" "$jobdir/$name.exit"
  # The standard error kept, and in the log with the node before each line.
  exec 2> >(tee -- "$jobdir/$name.err" | sed -u "s/^/$name: /" >&2)
  options=()
  [[ $threads != 1 ]] && options=(--threads "$threads")
  stop=()
  (( limit > 0 )) && stop=(timeout --kill-after=10 "$limit")
  status=0
  "${stop[@]}" "$bench" --verify-first "${options[@]}" --no-history "$@" \
    --format json --output "$jobdir/$name.json" || status=$?
  (( limit > 0 && (status == 124 || status == 137) )) &&
    echo "quibex-fleet: the run was stopped after ${limit} s, for the job'"'"'s time limit" >&2
  echo "$status" > "$jobdir/$name.exit"
  exit "$status"
' quibex-fleet-node "$bench" "$jobdir" "$threads" "$limit" "$@"
# A node whose check differed still wrote its report, and says so there;
# a node without one is named by --expect-nodes.
"$bench" --fleet "$jobdir" --expect-nodes "$SLURM_JOB_NODELIST"
