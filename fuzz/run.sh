#!/bin/sh
# One bounded fuzz run: run.sh PROGRAM SEEDS WORK SECONDS
# Starts from the seeds and from what earlier runs found in WORK/corpus; new
# inputs go to WORK/corpus only, so the seeds in the repository stay as they
# are. A crash, sanitizer report, leak or an input that takes longer than
# 10 s is saved as WORK/crash-*, leak-* or timeout-* and fails the run.
set -eu
prog=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus"
exec "$prog" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds"
