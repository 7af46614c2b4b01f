#!/usr/bin/env bash
# Runs the check users run on a download, exactly as README's "Checking a
# download" gives it (its sh block), on the files of RELEASE_DIR against KEY
# (the committed dist/release-key.asc), and passes only when it ends with
# GOOD. The check runs in a folder of its own that links to the release's
# files, with KEY beside them as release-key.asc and an empty GNUPGHOME, so
# the release folder is left as it is and no key of the caller's counts. Its
# output, which says which step failed and why, goes to stderr.
#   user-check.sh README RELEASE_DIR KEY
# `user-check.sh --print README` prints the check alone.
set -euo pipefail
extract() {
    awk '/^### Checking a download/ { section = 1 } section && /^```sh$/ { inside = 1; next }
        inside && /^```$/ { exit } inside' "$1"
}
if [[ "${1:-}" == --print ]]; then
    extract "$2"
    exit 0
fi
readme="$1" release="$(cd "$2" && pwd)" key="$3"
check="$(extract "$readme")"
if [[ -z "$check" ]]; then
    echo "user-check: $readme has no check under \"Checking a download\"" >&2
    exit 1
fi
folder="$(mktemp -d)"
trap 'GNUPGHOME="$folder/gnupg" gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$folder"' EXIT
mkdir "$folder/downloads"
mkdir -m 700 "$folder/gnupg"
find "$release" -maxdepth 1 -type f -exec ln -s {} "$folder/downloads/" \;
cp "$key" "$folder/downloads/release-key.asc"
status=0
(cd "$folder/downloads" && GNUPGHOME="$folder/gnupg" LC_ALL=C sh -c "$check") >"$folder/output" 2>&1 || status=$?
sed 's/^/  | /' "$folder/output" >&2
if ((status != 0)) || ! tail -n1 "$folder/output" | grep -q '^GOOD'; then
    echo "user-check: the README's check does not pass on $release: $(grep -m1 '^BAD' "$folder/output" ||
        echo "it did not end with GOOD")" >&2
    exit 1
fi
