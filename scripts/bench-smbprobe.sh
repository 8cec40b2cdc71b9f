#!/usr/bin/env bash
# smbprobe benchmarks, each against dmidecode in the same run on the same dump files:
#  1. whole processes, both dynamically linked: the native viewer (optimised, no sanitizers)
#     reading a dump, filling the record and printing it, against `dmidecode --from-dump` on
#     the same file decoding and printing only the structure types that our getters read;
#  2. in-process, per table: our record fill timed inside one process over many fills, against
#     dmidecode's decode and print of those types with its start-up and file reading taken out;
# then the long fuzz run (default 10 minutes; must find nothing).
#   scripts/bench-smbprobe.sh [--runs N] [--fuzz-seconds S]   (S = 0 skips the fuzz run)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=20
fuzz_seconds=600
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --fuzz-seconds) fuzz_seconds=$2; shift 2 ;;
    *) echo "usage: scripts/bench-smbprobe.sh [--runs N] [--fuzz-seconds S]" >&2; exit 2 ;;
  esac
done
scripts/setup.sh
out=$PWD/build/bench-smbprobe
mkdir -p "$out/machines"

core=(smbprobe/ansi-decoder-cp1252.cpp smbprobe/dmi-dump.cpp smbprobe/record-format.cpp smbprobe/smbios-index.cpp
      smbprobe/sysinfo-fill.cpp smbprobe/sysinfo-getters.cpp smbprobe/text-scan.cpp)
echo "[bench] building the optimised viewer, generator and timers"
# Linked dynamically like dmidecode, so both processes pay for loading their shared libraries
# (for the viewer that includes libstdc++, which dmidecode does not use).
g++ -std=c++20 -O2 -I. "${core[@]}" smbprobe/smbview-native.cpp -o "$out/smbview"
g++ -std=c++20 -O2 -I. "${core[@]}" smbprobe/test-machine-generator.cpp smbprobe/test-table-builder.cpp \
  -DSMBPROBE_TESTDATA="\"$PWD/smbprobe/testdata\"" smbprobe/smbgen-native.cpp -o "$out/smbgen"
g++ -std=c++20 -O2 -I. tests/bench/smbprobe/process-timer.cpp -o "$out/process-timer"
g++ -std=c++20 -O2 -I. "${core[@]}" tests/bench/smbprobe/fill-timer.cpp -o "$out/fill-timer"

rm -rf "$out"/machines/* "$out/rebuilt"
mkdir -p "$out/rebuilt"
"$out/smbgen" "$out/machines" 40 --dump --seed 11
cp smbprobe/testdata/*.bin "$out/machines/"
files=("$out"/machines/*.bin)
real=()
for f in smbprobe/testdata/*.bin; do real+=("$out/machines/${f##*/}"); done
dmidecode=$(command -v dmidecode || echo /usr/sbin/dmidecode)
# The structure types that the getters read, from their own constants.
types=$(grep -oP '^constexpr std::uint16_t k\w+ = \K[0-9]+(?=;)' smbprobe/sysinfo-getters.cpp | paste -sd,)
[ -n "$types" ] || { echo "bench-smbprobe: cannot find the structure types in sysinfo-getters.cpp" >&2; exit 1; }

linking() {
  if readelf -l "$1" | grep -q 'program interpreter'; then echo dynamic; else echo static; fi
}
echo "[bench] 1. whole processes, ${#files[@]} dump files x $runs rounds, interleaved;" \
  "smbview linked $(linking "$out/smbview"), dmidecode linked $(linking "$dmidecode")"
"$out/process-timer" "$runs" "${files[@]}" -- "$out/smbview" "{}" -- "$dmidecode" --from-dump "{}" -q -t "$types"
for name in lenovo-thinkpad-t440s dell-xps13-9365; do
  echo "[bench] 1. $name alone:"
  "$out/process-timer" $((runs * 10)) "$out/machines/$name.bin" -- \
    "$out/smbview" "{}" -- "$dmidecode" --from-dump "{}" -q -t "$types"
done
echo "[bench] 2. in one process, the real machines:"
"$out/fill-timer" --each "$runs" "$out/rebuilt" "$types" "$dmidecode" "${real[@]}"
echo "[bench] 2. in one process, all ${#files[@]} dump files:"
"$out/fill-timer" "$runs" "$out/rebuilt" "$types" "$dmidecode" "${files[@]}"

if [ "$fuzz_seconds" -gt 0 ]; then
  echo "[bench] fuzzing for $fuzz_seconds s"
  smbprobe/fuzz/run-fuzz.sh "$out/fuzz" "$fuzz_seconds" "$out/smbgen" 2>&1 | tail -8
fi
