#!/usr/bin/env bash
# The settings import's fuzz target for 10 minutes (or SECONDS), with its corpus kept in
# build/fuzz/settings-import. Exits non-zero when the fuzzer finds a fault.
#   scripts/fuzz-import.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
exec "$root/settings/fuzz/run-fuzz.sh" "$root/build/fuzz/settings-import" "${1:-600}"
