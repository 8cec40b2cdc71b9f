#!/usr/bin/env bash
# Builds the import's fuzz target with clang (libFuzzer, ASan, UBSan) and runs it.
#   run-fuzz.sh WORK_DIR SECONDS
# WORK_DIR keeps the binary and the growing corpus; the seeds are small exports written here.
# Exits non-zero when the fuzzer finds a crash, a leak or a broken round trip.
set -euo pipefail
work=$(mkdir -p "$1" && cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
mkdir -p "$work/corpus" "$work/seeds"

sources=("$here/events-json-fuzz.cpp" "$src/settings/events-json.cpp" "$src/settings/event-entries.cpp"
  "$src/buttonrules/press-preview.cpp" "$src/buttonrules/button-actions-rules.cpp"
  "$src/buttonrules/start-application-plan.cpp")
binary="$work/events-json-fuzz"
. "$src/scripts/fuzz-build.sh"
fuzz_build "$binary" "$src" "$src/settings/*.h $src/buttonrules/*.h" "${sources[@]}"

head='{"format":"orvo-jumpdeck-events","version":1,"entries":['
printf '%s]}' "$head" > "$work/seeds/empty.json"
printf '%s{"kind":"bezel","number":8553,"values":[{"name":"ApplicationPath","type":1,"text":"C:\\\\a b\\\\x.exe -q"},{"name":"ActionName","type":1,"text":"caf\xc3\xa9 \\u65e5"}]}]}' \
  "$head" > "$work/seeds/program.json"
printf '%s{"kind":"hotkey","number":305,"values":[{"name":"Show","type":4,"dword":4294967295},{"name":"B","type":3,"hex":"00ff10"},{"name":"E","type":2,"hex":"2500"}]},{"kind":"bezel","number":0,"values":[]}]}' \
  "$head" > "$work/seeds/mixed.json"

cd "$work"
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 corpus seeds
