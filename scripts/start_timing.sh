# Sourced by the start benchmarks. Starts one program and times it to its
# main window shown.
#   rz_work PREFIX       makes the throw-away folder $work, removed at the end
#                        with the X server of our own that it starts unless
#                        DISPLAY is set
#   rz_start_once BIN HOME
# sets rz_us (start to window, microseconds), rz_peak (kB) and rz_cpu (ms of
# the program's own CPU time, user + system). HOME is the run's home folder.
rz_title='Kaldor Vozididozadadirizo'
rz_hz=$(getconf CLK_TCK)
rz_xpid=

rz_own_display() {
  [ -z "${DISPLAY:-}" ] || return 0
  local work=$1
  # an X server of our own; it picks a free display number itself
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  rz_xpid=$!
  until [ -s "$work/display" ]; do sleep 0.05; done
  export DISPLAY=":$(head -n1 "$work/display")"
}

rz_start_once() {
  local bin=$1 home=$2 attempt start end pid shown rc ticks
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache"
  # A run whose program could not reach the X server (seen now and then
  # while other virtual displays come and go) is tried again, twice.
  for attempt in 1 2 3; do
    start=$(date +%s%N)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" NO_AT_BRIDGE=1 "$bin" >"$home/log" 2>&1 &
    pid=$!
    shown=1
    # xdotool's own --sync looks only every half second
    until xdotool search --onlyvisible --pid "$pid" --name "$rz_title" >/dev/null 2>&1; do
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
  rz_us=$(( (end - start) / 1000 ))
  rz_peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  # the program's own CPU time so far, in clock ticks
  ticks=$(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')
  rz_cpu=$(( ticks * 1000 / rz_hz ))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

rz_work() {
  work=$(mktemp -d "/tmp/$1-XXXXXX")
  trap '[ -n "$rz_xpid" ] && kill "$rz_xpid" 2>/dev/null; rm -rf "$work"' EXIT
  rz_own_display "$work"
}
