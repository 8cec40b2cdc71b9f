#!/usr/bin/env bash
# Benchmark of a bezel-button press under Wine: firmware event 4 to the started program's
# first instruction, against a bare exchange plus a bare process start in the same run.
# It measures the keywatch build this machine can run, and says which.
set -euo pipefail
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVO_ROOT"
scripts/setup.sh
scripts/build.sh win32 win64
source scripts/harness.sh
trap harness_stop EXIT
harness_start "$ORVO_ROOT/build/bench-actions"
harness_mode_line
harness_keywatch_build
preset=win32
[ "$ORVO_INSTALLED_BUILD" = shipping ] || preset=win64
# Wine's helper processes may keep a pipe open, so the output goes through a file.
out="$ORVO_ROOT/build/bench-actions/bench.txt"
status=0
harness_wine "$ORVO_ROOT/build/$preset/keywatch/bench_button_start.exe" </dev/null >"$out" 2>&1 || status=$?
tr -d '\r' <"$out"
exit "$status"
