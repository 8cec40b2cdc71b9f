#!/usr/bin/env bash
# Builds the signed Windows Installer package from the win32 and win64 install trees.
#   make-msi.sh [--build shipping|x64] [--version X.Y.Z] [--out <dir>]
# shipping  the 32-bit keywatch and smbprobe beside the 64-bit adaptalert and slidecard: the
#           package that ships (build/installer/OrvoJumpdeck-<version>.msi)
# x64       the x86-64 builds of keywatch and smbprobe instead, for testing on machines that
#           cannot run 32-bit programs (build/installer/x64-twin/OrvoJumpdeck-<version>-x64-twin.msi)
# The release version lives in installer/VERSION alone; --version is for the upgrade test.
set -euo pipefail
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=shipping
version=$(tr -d ' \n' <"$ORVO_ROOT/installer/VERSION")
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: make-msi.sh [--build shipping|x64] [--version X.Y.Z] [--out <dir>]" >&2; exit 2 ;;
  esac
done
case "$build" in
  shipping) name=OrvoJumpdeck-$version.msi; out=${out:-$ORVO_ROOT/build/installer} ;;
  x64) name=OrvoJumpdeck-$version-x64-twin.msi; out=${out:-$ORVO_ROOT/build/installer/x64-twin} ;;
  *) echo "make-msi.sh: unknown build '$build'" >&2; exit 2 ;;
esac
for preset in win32 win64; do
  [ -f "$ORVO_ROOT/build/$preset/CMakeCache.txt" ] || { echo "make-msi.sh: build/$preset is not built" >&2; exit 1; }
done
closer=$ORVO_ROOT/build/win64/installer/end-keywatch.dll
[ -f "$closer" ] || { echo "make-msi.sh: $closer is not built" >&2; exit 1; }

mkdir -p "$out"
stage=$(mktemp -d "$out/stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
# The install trees hold the stand-ins too; the package takes the product's files only.
if [ "$build" = shipping ]; then
  cmake --install "$ORVO_ROOT/build/win32" --prefix "$stage/tree" >/dev/null
  cmake --install "$ORVO_ROOT/build/win64" --prefix "$stage/tree" --component Unspecified >/dev/null
else
  cmake --install "$ORVO_ROOT/build/win64" --prefix "$stage/tree" >/dev/null
fi
product="$stage/tree/Program Files/Orvotek/Orvo Jumpdeck"
payload=$stage/payload
mkdir -p "$payload/Images"
for f in keywatch.exe smbprobe.dll adaptalert.exe slidecard.dll jumpdeck-settings.exe \
         Images/BackGround-N.bmp Images/BackGround-M.bmp Images/BackGround-D.bmp Images/deckicon.ico; do
  cp "$product/$f" "$payload/$f"
done
cp "$closer" "$stage/end-keywatch.dll"

signing=$ORVO_ROOT/build/installer/signing
"$ORVO_ROOT/installer/sign.sh" "$signing" "$payload/keywatch.exe" "$payload/smbprobe.dll" \
  "$payload/adaptalert.exe" "$payload/slidecard.dll" "$payload/jumpdeck-settings.exe" "$stage/end-keywatch.dll"
# wixl takes source paths relative to where it runs.
cp "$ORVO_ROOT/resources/icons/product.ico" "$ORVO_ROOT/installer/orvo-jumpdeck.wxs" "$stage/"
(cd "$stage" && wixl -a x64 -D Version="$version" -D Payload=payload -D EndKeywatch=end-keywatch.dll \
  -D ProductIcon=product.ico -o "$name" orvo-jumpdeck.wxs)
"$ORVO_ROOT/installer/sign.sh" "$signing" "$stage/$name" >/dev/null
mv "$stage/$name" "$out/$name"
echo "make-msi: $out/$name ($build build of keywatch and smbprobe, version $version)"
