#!/bin/sh
# Makes a test "installer" signed under a test root: a copy of a small program
# (Windows checks the signature by content, so it verifies as one) named .msi,
# and the root's SHA-1 thumbprint as hex, for the signer comparison.
# Usage: make_signed_installer.sh <program> <output folder>
set -e
in="$1"
out="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/root.key" -out "$tmp/root.pem" -days 3650 \
    -subj "/CN=Tavimo Test Root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$tmp/signer.key" -out "$tmp/signer.csr" \
    -subj "/CN=Tavimo Test Signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > "$tmp/ext"
openssl x509 -req -in "$tmp/signer.csr" -CA "$tmp/root.pem" -CAkey "$tmp/root.key" -CAcreateserial \
    -out "$tmp/signer.pem" -days 3650 -extfile "$tmp/ext" 2>/dev/null
cat "$tmp/signer.pem" "$tmp/root.pem" > "$tmp/chain.pem"
rm -f "$out/signed_installer.msi"
osslsigncode sign -certs "$tmp/chain.pem" -key "$tmp/signer.key" -h sha256 -n "Test installer" \
    -in "$in" -out "$out/signed_installer.msi" >/dev/null
openssl x509 -in "$tmp/root.pem" -outform DER | sha1sum | cut -c1-40 > "$out/signed_installer_root.txt"
