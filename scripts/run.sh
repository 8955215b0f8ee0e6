#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Rurezada.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build"
exec "$top/build/rurezada"
