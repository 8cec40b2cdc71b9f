#!/usr/bin/env bash
# Reads the version information and manifests back out of the built files (windres decodes
# their resource section) and compares them with what each file must carry.
#   check-versions.sh <windres> <file>...   (keywatch.exe, smbprobe.dll, adaptalert.exe)
set -uo pipefail
windres=$1
shift
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected() {
  case "$1" in
    keywatch.exe) cat <<'X'
FILEVERSION 1, 0, 0, 0
PRODUCTVERSION 1, 0, 0, 0
BLOCK "040904e4"
VALUE "ProductName", "Orvo Jumpdeck Buttons"
VALUE "FileVersion", "1, 0, 0, 0"
VALUE "ProductVersion", "1, 0, 0, 0"
VALUE "Translation", 0x409, 1252
X
    ;;
    smbprobe.dll) cat <<'X'
FILEVERSION 6, 5, 2, 1
PRODUCTVERSION 6, 5, 2, 1
BLOCK "040904e4"
VALUE "FileDescription", "Get BIOS information"
VALUE "FileVersion", "6.5.2.1"
VALUE "InternalName", "smbprobe.dll"
VALUE "OriginalFilename", "smbprobe.dll"
VALUE "ProductName", "Orvo Jumpdeck Buttons"
VALUE "ProductVersion", "6.5.2.1"
VALUE "Translation", 0x409, 1252
X
    ;;
    adaptalert.exe) cat <<'X'
FILEVERSION 1, 0, 0, 0
PRODUCTVERSION 1, 0, 0, 0
BLOCK "040904e4"
VALUE "ProductName", "Orvo Jumpdeck"
VALUE "FileVersion", "1, 0, 0, 0"
VALUE "ProductVersion", "1, 0, 0, 0"
VALUE "Translation", 0x409, 1252
X
    ;;
  esac
}
# The manifest each file carries: resource ID and the execution level it asks for.
manifest_id() {
  case "$1" in keywatch.exe | adaptalert.exe) echo 1 ;; smbprobe.dll) echo 2 ;; esac
}

for f in "$@"; do
  name=$(basename "$f")
  [ -f "$f" ] || { fail "$f is missing"; continue; }
  rc=$("$windres" -i "$f" -O rc 2>&1) || { fail "$name: windres cannot read it: $rc"; continue; }
  # The VERSIONINFO block, its ID 1, and only the lines that carry values.
  block=$(awk '/^[0-9]+ VERSIONINFO/ {on=1} on {print} on && /^END/ {exit}' <<<"$rc")
  ids=$(grep -c 'VERSIONINFO' <<<"$rc")
  [ "$ids" -eq 1 ] || fail "$name: $ids version resources"
  grep -q '^1 VERSIONINFO' <<<"$block" || fail "$name: version information is not resource 1"
  got=$(grep -E '^ *(FILEVERSION|PRODUCTVERSION|BLOCK "[0-9A-Fa-f]{8}"|VALUE)' <<<"$block" | sed 's/^ *//')
  if [ "$got" != "$(expected "$name")" ]; then
    fail "$name: version information differs:"
    diff <(expected "$name") <(echo "$got") | sed 's/^/    /'
  fi
  # windres prints a manifest as "<id> 24" followed by its bytes as strings.
  manifest=$(awk -v id="$(manifest_id "$name")" '$1 == id && $2 == "24" {on=1} on {print} on && /^END/ {exit}' <<<"$rc")
  [ -n "$manifest" ] || fail "$name: no manifest $(manifest_id "$name")"
  grep -q 'requestedExecutionLevel level=""asInvoker"" uiAccess=""false""' <<<"$manifest" ||
    fail "$name: manifest $(manifest_id "$name") does not ask for asInvoker without user-interface access"
  echo "$name: $(grep -m1 FILEVERSION <<<"$block" | sed 's/^ *//'), block $(grep -m1 -o 'BLOCK "[0-9A-Fa-f]\{8\}"' <<<"$block"), manifest $(manifest_id "$name")"
done
echo "$failures problems"
[ "$failures" -eq 0 ]
