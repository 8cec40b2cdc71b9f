#!/usr/bin/env bash
# The Windows test kit, proven under Wine as a maintainer would use it on Windows: the zip
# unpacked into a fresh prefix of its own (its own wineserver, the harness's X display), the
# runner started through Wine's cmd.exe. Shows, in this order:
#   without the disposable-machine marker the runner refuses, says why and changes nothing;
#   in a copy of the kit with a broken keywatch.exe, one test fails, the runner exits non-zero
#   and the machine is put back all the same;
#   with the marker, the whole kit runs: the same test programs and the same passes as the
#   win and e2e tiers of this run (ORVO_TIER_RESULTS, the tiers' JUnit files), and afterwards
#   the prefix's files and the registry keys the runner touches are as they were.
# Where this machine cannot run 32-bit programs, the kit of the x86-64 builds is run instead.
# The last line is the runner's own "N passed, N failed, K skipped".
#   kit-under-wine.sh <source root>
set -uo pipefail
ORVO_ROOT=$1
# shellcheck source=../scripts/harness.sh
source "$ORVO_ROOT/scripts/harness.sh"
version=$(tr -d ' \n' <"$ORVO_ROOT/installer/VERSION")
if [ "${ORVO_WINE32:-no}" = yes ]; then
  flavour=shipping
  zip=$ORVO_ROOT/build/kit/OrvoJumpdeck-tests-$version.zip
  echo "kit: the shipping one (32-bit keywatch, smbprobe and simulated machine, 64-bit rest)"
else
  flavour=x64
  zip=$ORVO_ROOT/build/kit/x64-twin/OrvoJumpdeck-tests-$version-x64-twin.zip
  echo "kit: this machine cannot run 32-bit programs (${ORVO_WINE32#no: }): the kit of the x86-64 builds stands in for the shipping one"
fi
[ -f "$zip" ] || { echo "FAIL: $zip was not made (scripts/make-windows-kit.sh)"; exit 1; }

work=$ORVO_ROOT/build/kit-e2e
harness_own_prefix "$work" || exit 1
trap 'harness_end_wine_processes' EXIT
# run-tests.cmd waits for a key when started from a console; nobody is at this one.
export ORVO_KIT_NO_PAUSE=1
drive=$WINEPREFIX/drive_c
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
w() { harness_wine "$@" </dev/null; }

unzip -q "$zip" -d "$drive" || { echo "FAIL: cannot unpack $zip"; exit 1; }
echo "unpacked $(basename "$zip") into C:\\OrvoJumpdeck-tests"

# What the machine had before: a setting of the user's in the key the tests write, and the
# maker's own service under the simulated one's name (the prefix's wmplayer.exe stands at a
# fixed path of the simulated machine already).
w reg.exe add 'HKCU\Software\Orvotek\Orvo Jumpdeck\Event\Bezel Button\0009' /v ApplicationPath /t REG_SZ \
  /d 'C:\mine\kept.exe' /f >/dev/null 2>&1
w sc.exe create fwbridge binpath= 'C:\maker\fwbridge.exe' start= demand displayname= "Firmware bridge" >/dev/null 2>&1

# The machine as the runner may leave it: every file outside the kits and the temporary folders
# (the tests' own scratch space) with its size and time, and the registry keys it touches.
keys=('HKCU\Software\Orvotek' 'HKCU\Software\OrvoSim' 'HKCU\Software\OrvoTest' 'HKLM\Software\OrvoSim'
      'HKCU\Software\OrvoKitBackup' 'HKLM\Software\OrvoKitBackup')
snapshot() {
  # A folder's own time changes with any file moved out and back: folders by name only.
  (cd "$drive" && find . \( -path './OrvoJumpdeck-*' -o -ipath './users/*/temp' -o -ipath './windows/temp' \) -prune \
    -o -type d -printf 'd %p\n' -o -printf '%y %p %s %T@\n' | sort)
  local key
  for key in "${keys[@]}"; do
    echo "[$key]"
    w reg.exe query "$key" /s 2>/dev/null | tr -d '\r' | grep -v '^$'
  done
  # The service's configuration (its key also holds Wine's own bookkeeping, such as whether
  # the program that created it was a 32-bit one).
  echo "[service fwbridge]"
  w reg.exe query 'HKLM\System\CurrentControlSet\Services\fwbridge' 2>/dev/null | tr -d '\r' |
    grep -E '^ +(DisplayName|ErrorControl|ImagePath|ObjectName|Start|Type) '
}
same_as() {  # <file of the earlier snapshot> <what>
  snapshot >"$work/now.txt"
  if cmp -s "$1" "$work/now.txt"; then
    echo "$2: the prefix's files and the runner's registry keys are as they were"
  else
    fail "$2: the prefix differs from before:"
    diff "$1" "$work/now.txt" | head -n 20
  fi
}
runner() {  # <kit folder under C:> [switches...]: the runner through cmd.exe; its output in $work/<log>
  local folder=$1 log=$2
  shift 2
  w cmd.exe /c "C:\\$folder\\run-tests.cmd" "$@" >"$work/$log.raw" 2>&1
  local code=$?
  # Wine's console ends lines as Windows does.
  tr -d '\r' <"$work/$log.raw" >"$work/$log"
  return $code
}

echo "== without the marker: the runner refuses"
snapshot >"$work/before-refusal.txt"
runner OrvoJumpdeck-tests refused.txt
code=$?
sed -n '/^Refused/p' "$work/refused.txt"
[ "$code" -eq 3 ] || fail "the runner's exit code was $code, not 3 (refused)"
grep -q '^This kit changes this machine' "$work/refused.txt" || fail "the runner did not say what it would change"
grep -q 'Nothing was changed' "$work/refused.txt" || fail "the refusal does not say that nothing was changed"
same_as "$work/before-refusal.txt" "after the refusal"

echo "== with C:\\orvo-disposable-machine.txt"
: >"$drive/orvo-disposable-machine.txt"
snapshot >"$work/before.txt"
grep -q 'wmplayer.exe' "$work/before.txt" || fail "the fresh prefix has no wmplayer.exe for the runner to replace"
grep -q 'C:\\maker\\fwbridge.exe' "$work/before.txt" || fail "the maker's fwbridge service was not created"

echo "== a broken keywatch.exe in a copy of the kit"
cp -r "$drive/OrvoJumpdeck-tests" "$drive/OrvoJumpdeck-broken"
rm -rf "$drive/OrvoJumpdeck-broken/results"/*
broken="$drive/OrvoJumpdeck-broken/machine/Program Files/Orvotek/Orvo Jumpdeck/keywatch.exe"
head -c 4096 "$broken" >"$work/keywatch-head" && cp "$work/keywatch-head" "$broken"
runner OrvoJumpdeck-broken broken.txt /only keywatch_e2e_test.KeywatchFaultsTest
code=$?
grep -E 'FAILED|passed, ' "$work/broken.txt" | tail -n 2
[ "$code" -eq 1 ] || fail "with a broken keywatch.exe the runner's exit code was $code, not 1"
grep -qx '0 passed, 1 failed, 0 skipped' "$work/broken.txt" || fail "the broken keywatch.exe was not reported as one failed test"
grep -q 'the machine is as it was before the run' "$work/broken.txt" || fail "the runner did not report the machine put back"
[ -f "$drive/OrvoJumpdeck-broken/results/summary.txt" ] || fail "no summary.txt after the failed run"
same_as "$work/before.txt" "after the failed run"
rm -rf "$drive/OrvoJumpdeck-broken"

echo "== the whole kit"
t0=$(date +%s)
runner OrvoJumpdeck-tests run.txt
code=$?
echo "runner exit code $code, $(( $(date +%s) - t0 )) s"
results=$drive/OrvoJumpdeck-tests/results
grep -E '^\[[0-9]+/[0-9]+\]|^(kept aside|put back|the machine)' "$work/run.txt"
same_as "$work/before.txt" "after the run"
grep -q 'kept.exe' "$work/now.txt" || fail "the user's own setting under HKCU\\Software\\Orvotek is gone"
grep -q 'replaces the service "fwbridge"' "$work/run.txt" || fail "the runner did not say it replaces the service"
[ -f "$results/junit.xml" ] || fail "no results\\junit.xml"
[ -f "$results/summary.txt" ] || fail "no results\\summary.txt"
closing=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$work/run.txt" | tail -n 1)
[ -n "$closing" ] || fail "the runner's output does not end on its counts"
[ "$(tr -d '\r' <"$results/summary.txt" | tail -n 1)" = "$closing" ] || fail "summary.txt does not end on the runner's counts"

# The kit against ctest's own listing and against the tiers of this run.
python3 "$ORVO_ROOT/scripts/kit-tests.py" plan "$flavour" "$ORVO_ROOT/build/win32" "$ORVO_ROOT/build/win64" >"$work/plan.txt"
python3 "$ORVO_ROOT/kit/kit-compare.py" "$work/plan.txt" "$results/junit.xml" "${ORVO_TIER_RESULTS:-}"
compared=$?
# A test that fails in the tiers fails in the kit too, and is the tiers' failure, counted
# there; the runner's exit code must follow its own count either way.
kit_failed=$(awk '{print $3}' <<<"$closing")
if [ "${kit_failed:-0}" -gt 0 ]; then
  [ "$code" -eq 1 ] || fail "the runner exited $code with $kit_failed failed tests, not 1"
  [ "$compared" -eq 0 ] || fail "$kit_failed tests failed in the kit, and no tier of this run shows the same"
else
  [ "$code" -eq 0 ] || fail "the runner exited $code with no failed test"
fi
[ "$compared" -eq 1 ] && failures=$((failures + 1))
harness_end_wine_processes
echo "$failures problems"
echo "$closing"
[ "$failures" -eq 0 ] || exit 1
harness_drop_own_prefix
[ "$compared" -eq 77 ] && exit 77
exit 0
