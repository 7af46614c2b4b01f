#!/usr/bin/env bash
# Writes DIR/SHA256SUMS, the SHA-256 of every file in DIR (sorted by name),
# and with a key's FINGERPRINT (see signing-key.sh) signs it as
# DIR/SHA256SUMS.asc (a detached, armored OpenPGP signature), then checks that
# signature as a user does: against PROJECT_KEY (the committed
# dist/release-key.asc) alone. A signature that cannot be made or does not
# verify is removed and the script fails. Without a fingerprint the sums stay
# unsigned, and it says so.
#   checksums.sh DIR [FINGERPRINT PROJECT_KEY]
set -euo pipefail
dir="$(cd "$1" && pwd)"
fingerprint="${2:-}"
project_key="${3:-}"
if [[ -n "$fingerprint" && ! -s "$project_key" ]]; then
    echo "checksums: no project key to check the signature against" >&2
    exit 1
fi

rm -f "$dir/SHA256SUMS" "$dir/SHA256SUMS.asc"
(
    cd "$dir"
    find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%f\n' | LC_ALL=C sort |
        xargs -d '\n' sha256sum >SHA256SUMS
)
if [[ -z "$fingerprint" ]]; then
    echo "checksums: SHA256SUMS is not signed" >&2
    exit 0
fi
keyring="$(mktemp)"
trap 'rm -f "$keyring"' EXIT
if ! gpg --yes --local-user "$fingerprint" --armor --detach-sign --output "$dir/SHA256SUMS.asc" "$dir/SHA256SUMS"; then
    rm -f "$dir/SHA256SUMS.asc"
    echo "checksums: SHA256SUMS could not be signed by $fingerprint" >&2
    exit 1
fi
gpg --batch --dearmor <"$project_key" >"$keyring"
if ! gpgv --keyring "$keyring" "$dir/SHA256SUMS.asc" "$dir/SHA256SUMS" 2>/dev/null; then
    rm -f "$dir/SHA256SUMS.asc"
    echo "checksums: the signature just made does not verify against $project_key" >&2
    exit 1
fi
echo "checksums: SHA256SUMS signed by $fingerprint" >&2
