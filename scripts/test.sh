#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test. Without a display
# the tests run under a virtual X server.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
"$top/scripts/setup.sh" "$build"

run_ctest=(ctest --test-dir "$build" --output-on-failure -j2)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "${run_ctest[@]}" "$@"
fi
exec "${run_ctest[@]}" "$@"
