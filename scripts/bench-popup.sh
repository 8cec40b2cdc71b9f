#!/usr/bin/env bash
# Prints the popup's fade figures measured under Wine and Xvfb: the cost of one alpha update,
# the duration of each paced fade, and what the literal 235,000 updates per fade would take.
# Runs in its own prefix (build/bench-popup), never in the tests' one.
set -euo pipefail
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVO_ROOT"
scripts/setup.sh
scripts/build.sh win32 win64 >/dev/null
source scripts/harness.sh
trap harness_stop EXIT
dir="$ORVO_ROOT/build/bench-popup"
harness_start "$dir" 2>/dev/null
# Output goes through a file: the persistent wineserver keeps any pipe open.
harness_wine build/win64/tests/bench/popup/popup_fade_bench.exe >"$dir/bench-popup.txt" 2>&1 </dev/null
tr -d '\r' <"$dir/bench-popup.txt"
