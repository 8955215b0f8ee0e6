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
work=$(mktemp -d /tmp/rzstart-XXXXXX)
xpid=
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
if [ -z "${DISPLAY:-}" ]; then
  # an X server of our own; it picks a free display number itself
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xpid=$!
  until [ -s "$work/display" ]; do sleep 0.05; done
  export DISPLAY=":$(head -n1 "$work/display")"
fi
title='Kaldor Vozididozadadirizo'
hz=$(getconf CLK_TCK)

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
    mkdir -p "$home/.config" "$home/.local/share" "$home/.cache"
    printf 'path=%s\nmaxrow=1\n' "$file" >"$home/.Rurezada"
    # A run whose program could not reach the X server (seen now and then
    # while other virtual displays come and go) is tried again, twice.
    for attempt in 1 2 3; do
      start=$(date +%s%N)
      HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" NO_AT_BRIDGE=1 "$bin" >"$home/log" 2>&1 &
      pid=$!
      shown=1
      # xdotool's own --sync looks only every half second
      until xdotool search --onlyvisible --pid "$pid" --name "$title" >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null; then
          rc=0; wait "$pid" || rc=$?
          shown=0
          if [ "$attempt" -eq 3 ] || ! grep -q "initialize GTK" "$home/log"; then
            echo "the program ended before its window (exit status $rc):" >&2
            cat "$home/log" >&2
            exit 1
          fi
          break
        fi
        sleep 0.005
      done
      [ "$shown" -eq 1 ] && break
    done
    end=$(date +%s%N)
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
    # the program's own CPU time so far (user + system), in clock ticks
    ticks=$(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    results+=("$(( (end - start) / 1000 )) $peak $(( ticks * 1000 / hz ))")
  done
  printf '%s\n' "${results[@]}" | sort -n | awk -v rows="$rows" -v n="$runs" \
    'NR == int((n + 1) / 2) { printf "Start %d %.1f %.1f %d\n", rows, $1 / 1000, $2 / 1024, $3 }'
done
