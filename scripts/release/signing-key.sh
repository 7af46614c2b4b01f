#!/usr/bin/env bash
# Prints the fingerprint of the key a release is signed with, after the
# checks that users' own check (README's "Checking a download") makes later:
# PROJECT_KEY (dist/release-key.asc of the tagged commit) must hold exactly
# one key without subkeys (one fingerprint), README must name that
# fingerprint, and the one secret key in GNUPGHOME (default ~/.gnupg) must be
# it and able to sign. Then a small folder is signed with it as a release is,
# and README's check is run on it against PROJECT_KEY alone; only a key that
# passes it is printed. Stops, saying why, otherwise.
#   signing-key.sh PROJECT_KEY README
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
project_key="$1"
readme="$2"
home="${GNUPGHOME:-$HOME/.gnupg}"
fail() { echo "signing-key: $*" >&2; exit 1; }

[[ -s "$project_key" ]] ||
    fail "the project has no release key ($project_key): make it once with" \
        "scripts/release/make-release-key.sh and commit it, or release with --unsigned"
mapfile -t committed < <(gpg --batch --show-keys --with-colons "$project_key" 2>/dev/null |
    awk -F: '$1 == "fpr" { print $10 }')
((${#committed[@]} > 0)) || fail "$project_key holds no OpenPGP key"
if ((${#committed[@]} > 1)); then
    fail "$project_key holds ${#committed[@]} fingerprints (${committed[*]}): a second key or a" \
        "subkey, while users' check wants the release key alone, without subkeys; commit only" \
        "the signing key: gpg --armor --export FINGERPRINT! >dist/release-key.asc"
fi
fingerprint="${committed[0]}"
named="$("$here/user-check.sh" --print "$readme" | sed -n 's/^fingerprint=//p')"
[[ "$named" == "$fingerprint" ]] ||
    fail "README.md's check names the key \"$named\", not the committed release key $fingerprint:" \
        "every user's check would fail; put $fingerprint on its fingerprint lines"
mapfile -t keys < <(gpg --batch --with-colons --list-secret-keys 2>/dev/null |
    awk -F: '$1 == "sec" { want = 1; next } want && $1 == "fpr" { print $10; want = 0 }')
((${#keys[@]} > 0)) ||
    fail "no secret key in $home: the release key's secret half is needed to sign (or release with --unsigned)"
((${#keys[@]} == 1)) ||
    fail "${#keys[@]} secret keys in $home (${keys[*]}): keep only the release key there," \
        "or point GNUPGHOME at a folder that holds it alone"
[[ "${keys[0]}" == "$fingerprint" ]] ||
    fail "the secret key ${keys[0]} in $home is not the project's release key $fingerprint" \
        "($project_key): users check the signature against that one"

# A small release signed now and checked as users check one, so that a key
# that cannot sign, or a check that cannot pass, stops the release before
# anything is built.
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
mkdir "$probe/release"
echo "Corvelle Converter release key probe" >"$probe/release/probe.txt"
(cd "$probe/release" && sha256sum probe.txt >SHA256SUMS)
if ! gpg --batch --yes --local-user "$fingerprint!" --armor --detach-sign \
    --output "$probe/release/SHA256SUMS.asc" "$probe/release/SHA256SUMS" 2>"$probe/gpg.log"; then
    fail "the release key $fingerprint in $home cannot sign (expired, revoked, or its secret" \
        "half missing?): $(tr '\n' ' ' <"$probe/gpg.log")"
fi
"$here/user-check.sh" "$readme" "$probe/release" "$project_key" 2>"$probe/check.log" ||
    fail "a signature by $fingerprint does not pass README.md's check against $project_key:" \
        "$(cat "$probe/check.log")"
echo "$fingerprint"
