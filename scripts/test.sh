#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test. Then the checked
# runs, each in a build folder of its own: the unit and GUI tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), and every
# fuzz program for a bounded time (build-fuzz, 30 s each). Without a display
# the tests run under a virtual X server. Arguments go to the first ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
"$top/scripts/setup.sh" "$build"

xvfb=()
# -noreset: the server otherwise starts over each time its last client
# leaves, and a test that connects in that moment finds no display.
[ -n "${DISPLAY:-}" ] || xvfb=(xvfb-run -a -s "-screen 0 1600x1200x24 -noreset")

"${xvfb[@]}" ctest --test-dir "$build" --output-on-failure -j2 "$@"

# configure_once DIR OPTIONS...: configures DIR with clang unless done before.
configure_once() {
  local dir=$1
  shift
  [ -f "$dir/CMakeCache.txt" ] ||
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 "$@"
}

start=$SECONDS
asan="$top/build-asan"
configure_once "$asan" -DRZ_SANITIZE=ON
cmake --build "$asan" -j"$(nproc)"
"${xvfb[@]}" ctest --test-dir "$asan" --output-on-failure -j2 -L 'unit|gui'
echo "Sanitizer build and tests: $((SECONDS - start)) s"

start=$SECONDS
fuzz="$top/build-fuzz"
configure_once "$fuzz" -DRZ_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build "$fuzz" --target fuzzers -j"$(nproc)"
echo "Fuzz build: $((SECONDS - start)) s"
ctest --test-dir "$fuzz" --output-on-failure -j2 -L fuzz
