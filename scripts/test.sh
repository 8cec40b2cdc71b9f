#!/usr/bin/env bash
# The test command: installs what is missing, builds the three presets and runs the tiers.
#   scripts/test.sh [--tier unit|win|e2e]... [-R <ctest regex>]
# unit: native GoogleTest under ASan/UBSan; win: mingw GoogleTest under Wine;
# e2e: Windows programs that drive the installed product under Wine and Xvfb.
# Where this machine runs 32-bit programs, the win and e2e tiers run the 32-bit tests against
# the shipping files, then the x86-64 builds' tests against those builds; where it cannot, the
# x86-64 builds stand in, and a test that is 32-bit by nature is reported skipped.
# Ends on "N passed, N failed, K skipped"; exits non-zero on any failure, on a ctest error and
# on a tier that ran no test.
set -euo pipefail
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVO_ROOT"

usage() { echo "usage: scripts/test.sh [--tier unit|win|e2e]... [-R regex]" >&2; exit 2; }
tiers=()
filter=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tier)
      [ $# -ge 2 ] || usage
      case "$2" in
        unit | win | e2e) tiers+=("$2") ;;
        *) echo "scripts/test.sh: unknown tier '$2' (the tiers are unit, win and e2e)" >&2; exit 2 ;;
      esac
      shift 2 ;;
    -R) [ $# -ge 2 ] || usage; filter=(-R "$2"); shift 2 ;;
    *) usage ;;
  esac
done
[ ${#tiers[@]} -gt 0 ] || tiers=(unit win e2e)
wants() { local t; for t in "${tiers[@]}"; do [ "$t" = "$1" ] && return 0; done; return 1; }

start=$(date +%s)
scripts/setup.sh
scripts/build.sh
echo "[test] set-up and build: $(( $(date +%s) - start )) s"

passed=0
failed=0
skipped=0
summary=()
skip_list=()
declare -A tier_count=([unit]=0 [win]=0 [e2e]=0)
logs=$(mktemp -d)

# run_ctest <tier> <build dir> <what it runs> [ctest arguments...]
run_ctest() {
  local tier=$1 dir=$2 what=$3
  shift 3
  local junit="$logs/$tier-$(basename "$dir")-${#summary[@]}.xml" t0 rc=0
  t0=$(date +%s)
  echo "[test] $tier tier, $what"
  ctest --test-dir "$dir" -L "^$tier\$" "$@" "${filter[@]}" --output-on-failure --no-tests=ignore \
    --output-junit "$junit" || rc=$?
  local p=0 f=0 s=0 line
  if [ -f "$junit" ]; then
    local report
    report=$(python3 scripts/ctest-report.py "$junit")
    read -r p f s <<<"$(head -n 1 <<<"$report")"
    while IFS= read -r line; do
      [ -n "$line" ] && skip_list+=("$line")
    done < <(tail -n +2 <<<"$report")
  fi
  local note=""
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    note=" (ctest exited $rc with no failed test)"
    f=1
  fi
  tier_count[$tier]=$((tier_count[$tier] + p + f + s))
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  summary+=("$tier/$(basename "$dir"), $what: $p passed, $f failed, $s skipped, $(( $(date +%s) - t0 )) s$note")
}

home_wine_before=$(stat -c '%Y %i' "$HOME/.wine" 2>/dev/null || echo none)
if wants unit; then
  run_ctest unit build/native "native tests"
fi
if wants win || wants e2e; then
  source scripts/harness.sh
  trap harness_stop EXIT
  t0=$(date +%s)
  harness_probe
  echo "[test] $(harness_mode_line)"
  if harness_start "$ORVO_ROOT/build/wine"; then
    echo "[test] Wine prefix and Xvfb: $(( $(date +%s) - t0 )) s; $(harness_keywatch_build)"
    if [ "$ORVO_WINE32" = yes ]; then
      for tier in win e2e; do
        wants "$tier" || continue
        run_ctest "$tier" build/win32 "32-bit tests of the shipping files"
        run_ctest "$tier" build/win64 "64-bit tests" -LE '^(x64-twin|kit)$'
      done
      if harness_use_x64_build; then
        for tier in win e2e; do
          wants "$tier" || continue
          run_ctest "$tier" build/win64 "x86-64 builds of the 32-bit parts" -L '^x64-twin$'
        done
      else
        summary+=("harness: could not install the x86-64 builds (see above)")
        failed=$((failed + 1))
      fi
    else
      for tier in win e2e; do
        wants "$tier" || continue
        # Only what needs no 32-bit execution: checks of the files, and the tests that are
        # 32-bit by nature, which report themselves skipped.
        run_ctest "$tier" build/win32 "32-bit files, read only" -LE '^wine32$'
        run_ctest "$tier" build/win64 "x86-64 builds in place of the 32-bit ones" -LE '^kit$'
      done
    fi
    # Last: the Windows test kit in a prefix of its own, compared with the tiers above.
    if wants e2e; then
      export ORVO_TIER_RESULTS=$logs
      run_ctest e2e build/win64 "the Windows test kit, unpacked into a fresh prefix" -L '^kit$'
      unset ORVO_TIER_RESULTS
    fi
  else
    summary+=("harness: Wine could not be set up (the line above says why)")
    failed=$((failed + 1))
  fi
  trap - EXIT
  if ! harness_stop; then
    summary+=("harness: processes left running")
    failed=$((failed + 1))
  fi
fi
if [ "$home_wine_before" != "$(stat -c '%Y %i' "$HOME/.wine" 2>/dev/null || echo none)" ]; then
  summary+=("harness: ~/.wine was touched")
  failed=$((failed + 1))
fi
# A tier that ran nothing has lost its tests; with -R, only a run that matched nothing at all.
if [ ${#filter[@]} -eq 0 ]; then
  for tier in "${tiers[@]}"; do
    if [ "${tier_count[$tier]}" -eq 0 ]; then
      summary+=("$tier tier: ran no test")
      failed=$((failed + 1))
    fi
  done
elif [ $((passed + failed + skipped)) -eq 0 ]; then
  summary+=("no test matches ${filter[1]}")
  failed=$((failed + 1))
fi
rm -rf "$logs"

echo
printf '%s\n' "${summary[@]}"
if [ ${#skip_list[@]} -gt 0 ]; then
  echo "skipped:"
  for line in "${skip_list[@]}"; do
    printf '  %s: %s\n' "${line%%$'\t'*}" "${line#*$'\t'}"
  done
fi
echo "[test] total: $(( $(date +%s) - start )) s"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
