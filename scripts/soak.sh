#!/usr/bin/env bash
# Soak run of the installed product in its own private prefix (build/soak or build/soak-short)
# and Xvfb: a flood from four senders, faults of the bridge, the answer folder, the registry
# and the popup's files, and a long run with resource figures. Prints one table and ends with
# "soak: N checks, N held, N failed"; exits non-zero when a check failed.
#   --short     the reduced run that CI runs (at most 2 minutes)
#   --no-build  use the builds as they are (ctest runs it after the build)
set -euo pipefail
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVO_ROOT"
length=full build=yes
for arg in "$@"; do
  case "$arg" in
    --short) length=short ;;
    --no-build) build=no ;;
    *) echo "usage: scripts/soak.sh [--short] [--no-build]" >&2; exit 2 ;;
  esac
done
if [ "$build" = yes ]; then
  scripts/setup.sh >/dev/null
  scripts/build.sh win32 win64 >/dev/null
fi
source scripts/harness.sh
trap harness_stop EXIT
dir="$ORVO_ROOT/build/soak-$length"
mkdir -p "$dir"
harness_start "$dir" >"$dir.harness.log" 2>&1 ||
  { grep -v '^$' "$dir.harness.log" | tail -n 1 >&2; exit 1; }
preset=win32
[ "$ORVO_INSTALLED_BUILD" = shipping ] || preset=win64
echo "soak ($length): $(harness_mode_line); $(harness_keywatch_build)"
echo "figures are noisy: this 2-core machine is shared with other builds and tests"

raw="$dir/soak.out"
started=$(date +%s)
limit=$([ "$length" = short ] && echo 240 || echo 900)
set +e
timeout --kill-after=10 "$limit" "$ORVO_ROOT/scripts/wine" "$ORVO_ROOT/build/$preset/tests/soak/soak.exe" run "$length" \
  </dev/null 2>"$dir/soak.err" | tr -d '\r' >"$raw"
status=${PIPESTATUS[0]}
set -e
elapsed=$(( $(date +%s) - started ))

awk -F'\t' '
  $1 == "row"   { printf "  %-7s %-44s %s\n", $2, $3, $4 }
  $1 == "check" { printf "  %-7s %-90s %s", $3, $2, ""; if ($4 != "") printf "(%s)", $4; printf "\n" }
' "$raw"
checks=$(grep -c '^check' "$raw" || true)
held=$(grep -c $'^check\t[^\t]*\theld' "$raw" || true)
failed=$(( checks - held ))
echo "  run     wall time                                    ${elapsed} s (soak.exe exit $status)"
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  # The program ended without naming a failed check (a crash or the time limit): one more.
  checks=$(( checks + 1 )); failed=1
  echo "  FAILED  soak.exe ended with $status without a verdict ($(tail -n 1 "$dir/soak.err" 2>/dev/null))"
fi
if [ "$length" = short ] && [ "$elapsed" -gt 120 ]; then
  checks=$(( checks + 1 )); failed=$(( failed + 1 ))
  echo "  FAILED  the short run took ${elapsed} s, more than 120 s"
elif [ "$length" = short ]; then
  checks=$(( checks + 1 )); held=$(( held + 1 ))
elif [ "$elapsed" -gt 600 ]; then
  checks=$(( checks + 1 )); failed=$(( failed + 1 ))
  echo "  FAILED  the full run took ${elapsed} s, more than 600 s"
else
  checks=$(( checks + 1 )); held=$(( held + 1 ))
fi
echo "soak: $checks checks, $held held, $failed failed"
[ "$failed" -eq 0 ]
