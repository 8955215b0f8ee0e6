#!/usr/bin/env bash
# Times the start of the whole program to its main window shown, with an
# empty address file and with generated files of 10,000, 100,000 and
# 1,000,000 addresses, and reads the program's peak memory once the window is there.
# Each run gets its own home folder whose settings name the file; one
# virtual X server serves all runs. Prints one line per size:
#   Start <rows> <median ms> <peak MB> <CPU ms of the program>
# (peak and CPU time of the run with the median time; the CPU time, user +
# system, depends less on what else the machine is doing)
# Usage: bash scripts/bench_start.sh RUREZADA BENCH_FILE [runs]
# (BENCH_FILE writes the generated files: bench_file --write-addresses N PATH)
set -euo pipefail
bin=$1
gen=$2
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/start_timing.sh"
rz_work rzstart

for rows in 0 10000 100000 1000000; do
  file="$work/adressen$rows.csv"
  if [ "$rows" -eq 0 ]; then
    : >"$file"
  else
    "$gen" --write-addresses "$rows" "$file"
  fi
  results=()
  for run in $(seq "$runs"); do
    home="$work/home$rows-$run"
    mkdir -p "$home"
    printf 'path=%s\nmaxrow=1\n' "$file" >"$home/.Rurezada"
    rz_start_once "$bin" "$home"
    results+=("$rz_us $rz_peak $rz_cpu")
  done
  printf '%s\n' "${results[@]}" | sort -n | awk -v rows="$rows" -v n="$runs" \
    'NR == int((n + 1) / 2) { printf "Start %d %.1f %.1f %d\n", rows, $1 / 1000, $2 / 1024, $3 }'
done
