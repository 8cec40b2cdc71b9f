#!/usr/bin/env bash
# Builds the Windows presets and runs the keywatch benchmark under its own private prefix
# (build/bench) and Xvfb; prints the figures. Not a test: nothing here passes or fails.
# It measures the keywatch builds this machine can run, and says which: where 32-bit programs
# run, the shipping 32-bit build first, then the x86-64 build of the same sources, and ends on
# the exchange ratio of both.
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
# run_bench <label>: the benchmark against the build now installed; its output is kept for the
# summary.
run_bench() {
  local preset=win32
  [ "$ORVO_INSTALLED_BUILD" = shipping ] || preset=win64
  echo "== $1 ($(harness_keywatch_build))"
  harness_wine "$ORVO_ROOT/build/$preset/keywatch/keywatch_bench.exe" </dev/null 2>/dev/null | tr -d '\r' |
    tee "$ORVO_ROOT/build/bench/keywatch-$preset.txt"
}
ratio() { awk '/exchange p50 \/ baseline p50/ {print $6; exit}' "$ORVO_ROOT/build/bench/keywatch-$1.txt" 2>/dev/null; }
rm -f "$ORVO_ROOT/build/bench/keywatch-win32.txt" "$ORVO_ROOT/build/bench/keywatch-win64.txt"
run_bench "installed build"
# The press history's cost: exchange and press with no reader, a reader attached and a reader
# suspended while it holds the record.
history_preset=win32
[ "$ORVO_INSTALLED_BUILD" = shipping ] || history_preset=win64
harness_wine "$ORVO_ROOT/build/$history_preset/keywatch/press_history_bench.exe" </dev/null 2>/dev/null | tr -d '\r'
if [ "$ORVO_WINE32" = yes ] && harness_use_x64_build >>"$ORVO_ROOT/build/bench.harness.log" 2>&1; then
  run_bench "x86-64 build of the same sources"
fi
echo "== exchange p50 / baseline p50 of both builds (target <= 1.20)"
for preset in win32 win64; do
  r=$(ratio "$preset")
  label="32-bit (shipping)"
  [ "$preset" = win64 ] && label="x86-64"
  if [ -z "$r" ]; then
    echo "  $label: not measured on this machine"
  elif awk -v r="$r" 'BEGIN {exit !(r <= 1.2)}'; then
    echo "  $label: $r  met"
  else
    echo "  $label: $r  MISSED"
  fi
done
