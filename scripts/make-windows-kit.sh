#!/usr/bin/env bash
# Makes the test kit for a real Windows machine from the win32 and win64 trees: the product and
# the simulated machine as the harness installs them, every win and e2e test program that ctest
# lists (scripts/kit-tests.py), the runner, run-tests.cmd, the Windows Sandbox file and the
# README for the person who runs it.
#   make-windows-kit.sh [--build shipping|x64]
# shipping  32-bit keywatch, smbprobe, stand-ins and their tests, the 64-bit rest: what a 64-bit
#           Windows runs (build/kit/OrvoJumpdeck-tests-<version>.zip)
# x64       the x86-64 builds of the 32-bit parts instead, for a machine that runs no 32-bit
#           program (build/kit/x64-twin/OrvoJumpdeck-tests-<version>-x64-twin.zip)
set -euo pipefail
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=shipping
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    *) echo "usage: make-windows-kit.sh [--build shipping|x64]" >&2; exit 2 ;;
  esac
done
version=$(tr -d ' \n' <"$ORVO_ROOT/installer/VERSION")
case "$build" in
  shipping)
    out=$ORVO_ROOT/build/kit; name=OrvoJumpdeck-tests-$version.zip
    about="shipping build: 32-bit keywatch, smbprobe and simulated machine, 64-bit rest" ;;
  x64)
    out=$ORVO_ROOT/build/kit/x64-twin; name=OrvoJumpdeck-tests-$version-x64-twin.zip
    about="x86-64 builds of keywatch, smbprobe and the simulated machine: for testing where no 32-bit program runs" ;;
  *) echo "make-windows-kit.sh: unknown build '$build'" >&2; exit 2 ;;
esac
for preset in win32 win64; do
  [ -f "$ORVO_ROOT/build/$preset/CMakeCache.txt" ] || { echo "make-windows-kit.sh: build/$preset is not built" >&2; exit 1; }
done
runner=$ORVO_ROOT/build/win64/kit/jumpdeck-kit-runner.exe
[ -f "$runner" ] || { echo "make-windows-kit.sh: $runner is not built" >&2; exit 1; }

mkdir -p "$out"
stage=$(mktemp -d "$out/stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
kit=$stage/OrvoJumpdeck-tests
mkdir -p "$kit/runner" "$kit/results" "$kit/tests"

# The machine tree mirrors drive C:, exactly as harness_install puts it into the Wine prefix.
if [ "$build" = shipping ]; then
  cmake --install "$ORVO_ROOT/build/win32" --prefix "$kit/machine" >/dev/null
  cmake --install "$ORVO_ROOT/build/win64" --prefix "$kit/machine" --component Unspecified >/dev/null
else
  cmake --install "$ORVO_ROOT/build/win64" --prefix "$kit/machine" >/dev/null
fi
python3 "$ORVO_ROOT/scripts/kit-tests.py" copy "$build" "$ORVO_ROOT/build/win32" "$ORVO_ROOT/build/win64" "$kit" >"$stage/copied"

cp "$runner" "$kit/runner/"
# Windows' own tools read these with CR LF.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$ORVO_ROOT/kit/run-tests.cmd" "$kit/run-tests.cmd"
crlf "$ORVO_ROOT/kit/OrvoJumpdeck-tests.wsb" "$kit/OrvoJumpdeck-tests.wsb"
sed -e "s/@VERSION@/$version/" -e "s/@BUILD@/$about/" "$ORVO_ROOT/kit/README-kit.txt" >"$stage/readme"
crlf "$stage/readme" "$kit/README.txt"
commit=$(git -C "$ORVO_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
printf 'Orvo Jumpdeck test kit %s (%s), from commit %s\r\n' "$version" "$about" "$commit" >"$kit/kit.txt"

rm -f "$out/$name"
(cd "$stage" && zip -qr -X "$out/$name" OrvoJumpdeck-tests)
echo "make-windows-kit: $out/$name ($build build, $(cat "$stage/copied"))"
