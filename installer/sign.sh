#!/usr/bin/env bash
# Signs files in place with Authenticode (osslsigncode): PE files and Windows Installer packages.
#   sign.sh <signing dir> <file>...
# ORVO_SIGN_CERT and ORVO_SIGN_KEY name a PEM certificate and its PEM private key. Without
# them, a throw-away self-signed test certificate is made once in <signing dir> and used, and
# the run says so: such a signature proves the files unchanged, not who made them.
# <signing dir>/signer.pem is left as a copy of the certificate used, for verification.
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
cert=${ORVO_SIGN_CERT:-}
key=${ORVO_SIGN_KEY:-}
if [ -n "$cert" ] || [ -n "$key" ]; then
  if [ -z "$cert" ] || [ -z "$key" ] || [ ! -f "$cert" ] || [ ! -f "$key" ]; then
    echo "sign: ORVO_SIGN_CERT and ORVO_SIGN_KEY must both name readable PEM files" >&2
    exit 1
  fi
  echo "sign: signing with the certificate in ORVO_SIGN_CERT ($(openssl x509 -in "$cert" -noout -subject))"
else
  cert=$dir/test-cert.pem
  key=$dir/test-key.pem
  if [ ! -f "$cert" ] || [ ! -f "$key" ]; then
    openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 365 -keyout "$key" -out "$cert" \
      -subj "/O=Orvotek/CN=Orvo Jumpdeck TEST signing - not trusted" \
      -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" 2>/dev/null
  fi
  echo "sign: ORVO_SIGN_CERT/ORVO_SIGN_KEY not set: signing with a throw-away self-signed TEST certificate ($cert)"
fi
cp "$cert" "$dir/signer.pem"
for f in "$@"; do
  # No time stamp: the build machine reaches no time-stamping service.
  osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Orvo Jumpdeck Buttons" \
    -in "$f" -out "$f.signed" >/dev/null
  mv "$f.signed" "$f"
done
