#!/usr/bin/env bash
# Writes DIR/SHA256SUMS, the SHA-256 of every file in DIR (sorted by name),
# and with a key's FINGERPRINT (see signing-key.sh) first exports that public
# key as DIR/corvelle-converter-release-key.asc, so that the sums cover it,
# then signs the sums as DIR/SHA256SUMS.asc (a detached, armored OpenPGP
# signature) and checks the signature. Without a fingerprint the sums stay
# unsigned, and it says so.
#   checksums.sh DIR [FINGERPRINT]
set -euo pipefail
dir="$(cd "$1" && pwd)"
fingerprint="${2:-}"

rm -f "$dir/SHA256SUMS" "$dir/SHA256SUMS.asc" "$dir/corvelle-converter-release-key.asc"
if [[ -n "$fingerprint" ]]; then
    gpg --batch --armor --export "$fingerprint" >"$dir/corvelle-converter-release-key.asc"
    [[ -s "$dir/corvelle-converter-release-key.asc" ]] ||
        { echo "checksums: no public key $fingerprint to export" >&2; exit 1; }
fi
(
    cd "$dir"
    find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%f\n' | LC_ALL=C sort |
        xargs -d '\n' sha256sum >SHA256SUMS
)
if [[ -z "$fingerprint" ]]; then
    echo "checksums: SHA256SUMS is not signed (no signing key)" >&2
    exit 0
fi
gpg --yes --local-user "$fingerprint" --armor --detach-sign --output "$dir/SHA256SUMS.asc" "$dir/SHA256SUMS"
# The signature as a user checks it: against a key ring of that key alone.
keyring="$(mktemp)"
trap 'rm -f "$keyring"' EXIT
gpg --dearmor <"$dir/corvelle-converter-release-key.asc" >"$keyring"
gpgv --keyring "$keyring" "$dir/SHA256SUMS.asc" "$dir/SHA256SUMS" 2>/dev/null ||
    { echo "checksums: the signature just made does not verify" >&2; exit 1; }
echo "checksums: SHA256SUMS signed by $fingerprint" >&2
