#!/usr/bin/env bash
# The empty start against its yardstick: the program with an empty address
# file and a minimal wx program with a window of the same kind
# (bench/bench_min_start.cpp), started in turns, each in a fresh home folder,
# each timed to its window shown. Prints the median of each and their ratio:
#   Empty start <program ms> <minimal ms> <ratio>  (CPU ms <program> <minimal>)
# Usage: bash scripts/bench_empty_start.sh RUREZADA BENCH_MIN_START [runs]
set -euo pipefail
bin=$1
min=$2
runs=${3:-7}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/start_timing.sh"
rz_work rzempty

: >"$work/adressen.csv"
ours=() theirs=()
for run in $(seq "$runs"); do
  home="$work/ours$run"
  mkdir -p "$home"
  printf 'path=%s\nmaxrow=1\n' "$work/adressen.csv" >"$home/.Rurezada"
  rz_start_once "$bin" "$home"
  ours+=("$rz_us $rz_cpu")
  rz_start_once "$min" "$work/min$run"
  theirs+=("$rz_us $rz_cpu")
done
median() { printf '%s\n' "$@" | sort -n | awk -v n="$#" 'NR == int((n + 1) / 2)'; }
read -r o oc <<<"$(median "${ours[@]}")"
read -r m mc <<<"$(median "${theirs[@]}")"
awk -v o="$o" -v m="$m" -v oc="$oc" -v mc="$mc" \
  'BEGIN { printf "Empty start %.1f %.1f %.2f  (CPU ms %d %d)\n", o / 1000, m / 1000, o / m, oc, mc }'
