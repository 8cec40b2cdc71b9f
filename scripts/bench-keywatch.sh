#!/usr/bin/env bash
# Builds the Windows presets and runs the keywatch benchmark under its own private prefix
# (build/bench) and Xvfb; prints the figures. Not a test: nothing here passes or fails.
# It measures the keywatch build this machine can run, and says which.
set -euo pipefail
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVO_ROOT"
scripts/setup.sh
scripts/build.sh win32 win64
source scripts/harness.sh
trap harness_stop EXIT
mkdir -p "$ORVO_ROOT/build/bench"
harness_start "$ORVO_ROOT/build/bench" >"$ORVO_ROOT/build/bench.harness.log" 2>&1 ||
  { grep -v '^$' "$ORVO_ROOT/build/bench.harness.log" | tail -n 1 >&2; exit 1; }
harness_mode_line
harness_keywatch_build
preset=win32
[ "$ORVO_INSTALLED_BUILD" = shipping ] || preset=win64
harness_wine "$ORVO_ROOT/build/$preset/keywatch/keywatch_bench.exe" </dev/null 2>/dev/null | tr -d '\r'
# The press history's cost: exchange and press with no reader, a reader attached and a reader
# suspended while it holds the record.
harness_wine "$ORVO_ROOT/build/$preset/keywatch/press_history_bench.exe" </dev/null 2>/dev/null | tr -d '\r'
