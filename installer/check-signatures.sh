#!/usr/bin/env bash
# Verifies the Authenticode signatures of the shipping package and of the four files inside
# it, as extracted from the package: one signer each, by the certificate the build used
# (build/installer/signing/signer.pem, a throw-away test certificate unless one was given).
#   check-signatures.sh <build/installer>
set -uo pipefail
dir=$(cd "$1" && pwd)
ORVO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
version=$(tr -d ' \n' <"$ORVO_ROOT/installer/VERSION")
msi=$dir/OrvoJumpdeck-$version.msi
signer=$dir/signing/signer.pem
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -f "$msi" ] || { echo "FAIL: $msi was not built"; exit 1; }
[ -f "$signer" ] || { echo "FAIL: no $signer"; exit 1; }
subject_path=$(openssl x509 -in "$signer" -noout -subject -nameopt compat | sed 's/^subject=\///')
echo "signer: /$subject_path"

verify() {
  local f=$1 out
  out=$(osslsigncode verify -CAfile "$signer" -in "$f" 2>&1)
  # One signer: exactly one "Signer #" in the certificate listing, and one signature verified.
  local signers
  signers=$(sed -n '/^Signer.s certificate:/,/^$/p' <<<"$out" | grep -c 'Signer #')
  [ "$signers" = 1 ] || fail "$(basename "$f"): $signers signers (expected 1)"
  grep -q '^Number of verified signatures: 1$' <<<"$out" || fail "$(basename "$f"): not one verified signature"
  grep -q '^Signature verification: ok' <<<"$out" || fail "$(basename "$f"): verification failed: $(grep -i 'verif\|error' <<<"$out" | head -3 | tr '\n' ' ')"
  grep -qF "Subject: /$subject_path" <<<"$out" || fail "$(basename "$f"): not signed by $subject_path"
  echo "$(basename "$f"): $signers signer, $(grep -m1 '^Signature verification' <<<"$out")"
}

verify "$msi"
tmp=$(mktemp -d)
(cd "$tmp" && msiextract "$msi" >/dev/null) || fail "msiextract failed"
for f in keywatch.exe smbprobe.dll adaptalert.exe slidecard.dll; do
  verify "$tmp/Orvotek/Orvo Jumpdeck/$f"  # msiextract drops ProgramFiles64Folder
done
# The custom action in the Binary table runs on the user's machine too.
msiinfo extract "$msi" Binary.EndKeywatchDll >"$tmp/end-keywatch.dll" 2>/dev/null && verify "$tmp/end-keywatch.dll" ||
  fail "cannot extract the custom action DLL"
rm -rf "$tmp"
echo "$failures problems"
[ "$failures" -eq 0 ]
