#!/usr/bin/env bash
# Configures and builds the three presets (native, win32, win64), then the signed Windows
# Installer packages from the win32 and win64 trees (installer/make-msi.sh) and the test kits
# for real Windows machines (scripts/make-windows-kit.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in "${@:-native win32 win64}"; do
  for p in $preset; do
    # Always re-run: a folder added since the last configure must join the build.
    cmake --preset "$p" >/dev/null
    cmake --build --preset "$p" -j "$(nproc)"
  done
done

# The package and the kits need both Windows trees and win64's own parts: made when win64 was built.
case " ${*:-win64} " in
  *" win64 "*)
    if [ -f build/win32/CMakeCache.txt ] && [ -f build/win64/CMakeCache.txt ]; then
      installer/make-msi.sh --build shipping
      installer/make-msi.sh --build x64
      scripts/make-windows-kit.sh --build shipping
      scripts/make-windows-kit.sh --build x64
    fi ;;
esac
