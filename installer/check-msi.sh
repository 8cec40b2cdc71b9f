#!/usr/bin/env bash
# Reads the packages that the build made and checks what they install: the tables, exactly
# the product's files (no stand-in), the folders, the logon shortcut with the product folder
# as its working directory, the upgrade rows, the custom action that ends keywatch, the
# release version, and each file's architecture (32-bit keywatch and smbprobe in the
# shipping package, x86-64 builds in the test package), and the settings program with its
# Start menu shortcut.
#   check-msi.sh <build/installer>
set -uo pipefail
dir=$(cd "$1" && pwd)
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
version=$(tr -d ' \n' <"$ORVO_ROOT/installer/VERSION")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Rows of a table, header lines dropped, tab-separated.
rows() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }

check_package() {
  local msi=$1 kind=$2
  echo "== $msi"
  [ -f "$msi" ] || { fail "$msi was not built"; return; }
  local tables t
  tables=$(msiinfo tables "$msi")
  for t in File Component Directory Shortcut Upgrade CustomAction Binary Icon; do
    grep -qx "$t" <<<"$tables" || fail "no $t table"
  done

  # File names are "SHORT|Long" where the long name is not 8.3.
  local files expected
  files=$(rows "$msi" File | awk -F'\t' '{n=$3; sub(/.*\|/, "", n); print n}' | sort | tr '\n' ' ')
  expected="BackGround-D.bmp BackGround-M.bmp BackGround-N.bmp adaptalert.exe deckicon.ico jumpdeck-settings.exe keywatch.exe slidecard.dll smbprobe.dll "
  [ "$files" = "$expected" ] || fail "File table holds [$files], expected [$expected]"
  echo "File table: $files"

  local dirs
  dirs=$(rows "$msi" Directory)
  grep -qP '^OrvotekFolder\tProgramFiles64Folder\tOrvotek$' <<<"$dirs" || fail "no Orvotek folder under ProgramFiles64Folder"
  grep -qP '^INSTALLDIR\tOrvotekFolder\t[^\t]*Orvo Jumpdeck$' <<<"$dirs" || fail "no Orvo Jumpdeck folder under Orvotek"
  grep -qP '^ImagesFolder\tINSTALLDIR\tImages$' <<<"$dirs" || fail "no Images folder in the product folder"
  # Which directory each picture goes to.
  local comp
  for comp in $(rows "$msi" File | awk -F'\t' '$3 ~ /(bmp|ico)$/ {print $2}' | sort -u); do
    rows "$msi" Component | awk -F'\t' -v c="$comp" '$1 == c {print $3}' | grep -qx ImagesFolder ||
      fail "component $comp of the pictures is not in Images"
  done

  local shortcut
  shortcut=$(rows "$msi" Shortcut)
  echo "Shortcut: $shortcut"
  [ "$(wc -l <<<"$shortcut")" -eq 2 ] || fail "expected two shortcuts"
  awk -F'\t' '$2 == "StartupFolder" {n++; if (!($5 == "[INSTALLDIR]keywatch.exe" && $12 == "INSTALLDIR")) bad=1} END {exit !(n == 1 && !bad)}' <<<"$shortcut" ||
    fail "the Startup shortcut is not keywatch with the product folder as working directory"
  awk -F'\t' '$2 == "ProgramMenuFolder" {n++; if (!($5 == "[INSTALLDIR]jumpdeck-settings.exe" && $3 ~ /Orvo Jumpdeck Button Settings$/)) bad=1} END {exit !(n == 1 && !bad)}' <<<"$shortcut" ||
    fail "no Start menu shortcut \"Orvo Jumpdeck Button Settings\" to jumpdeck-settings.exe"
  rows "$msi" Property | grep -qP '^ALLUSERS\t1$' || fail "not a per-machine package (ALLUSERS), so not the common Startup folder"

  local upgrade code
  code=$(rows "$msi" Property | awk -F'\t' '$1 == "UpgradeCode" {print $2}')
  upgrade=$(rows "$msi" Upgrade)
  grep -qP "^\Q$code\E\t\t$version\t\t" <<<"$upgrade" || fail "no upgrade row for versions below $version: $upgrade"
  rows "$msi" Property | grep -qP "^ProductVersion\t$version\$" || fail "ProductVersion is not $version"
  rows "$msi" Property | grep -qP '^ARPPRODUCTICON\tProductIcon$' || fail "no product icon for Add/Remove Programs"
  [ "$(msiinfo suminfo "$msi" | awk -F': ' '/^Template/ {print $2}')" = "x64;1033" ] || fail "not an x64 package"

  # Type 65: a DLL from the Binary table (1), its result ignored (64).
  rows "$msi" CustomAction | grep -qP '^EndKeywatch\t65\tEndKeywatchDll\tEndKeywatch' ||
    fail "no custom action EndKeywatch from the Binary table"
  rows "$msi" InstallExecuteSequence | grep -qP '^EndKeywatch\tREMOVE="ALL" OR WIX_UPGRADE_DETECTED\t' ||
    fail "EndKeywatch is not sequenced for uninstall and upgrade"
  local ca validate
  ca=$(rows "$msi" InstallExecuteSequence | awk -F'\t' '$1 == "EndKeywatch" {print $3}')
  validate=$(rows "$msi" InstallExecuteSequence | awk -F'\t' '$1 == "InstallValidate" {print $3}')
  [ -n "$ca" ] && [ "$ca" -lt "$validate" ] || fail "EndKeywatch ($ca) does not run before InstallValidate ($validate)"

  local x tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && msiextract "$msi" >/dev/null) || fail "msiextract failed"
  local root="$tmp/Orvotek/Orvo Jumpdeck"  # msiextract drops ProgramFiles64Folder f want got
  for f in keywatch.exe smbprobe.dll adaptalert.exe slidecard.dll jumpdeck-settings.exe; do
    want=pei-x86-64
    if [ "$kind" = shipping ] && { [ $f = keywatch.exe ] || [ $f = smbprobe.dll ]; }; then want=pei-i386; fi
    got=$(objdump -f "$root/$f" 2>/dev/null | awk '/file format/ {print $NF}')
    [ "$got" = "$want" ] || fail "$f in the $kind package is '$got', expected $want"
  done
  for x in BackGround-N.bmp BackGround-M.bmp BackGround-D.bmp deckicon.ico; do
    cmp -s "$root/Images/$x" "$ORVO_ROOT/resources/images/$x" || fail "Images/$x differs from resources/images/$x"
  done
  rm -rf "$tmp"
}

check_package "$dir/OrvoJumpdeck-$version.msi" shipping
check_package "$dir/x64-twin/OrvoJumpdeck-$version-x64-twin.msi" x64
echo "$failures problems"
[ "$failures" -eq 0 ]
