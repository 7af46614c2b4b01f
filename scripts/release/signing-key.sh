#!/usr/bin/env bash
# Prints the fingerprint of the key a release is signed with: the one secret
# key in GNUPGHOME (default ~/.gnupg), which must be the project's release key
# PROJECT_KEY (dist/release-key.asc of the tagged commit) and must be able to
# sign: a signature is made with it and checked against PROJECT_KEY alone, as
# a user checks a release. Stops, saying why, when there is no project key,
# no secret key, more than one (which would be chosen cannot be told), another
# key, or a key that cannot sign (expired, revoked, without its secret half).
#   signing-key.sh PROJECT_KEY
set -euo pipefail
project_key="$1"
home="${GNUPGHOME:-~/.gnupg}"

if [[ ! -s "$project_key" ]]; then
    echo "signing-key: the project has no release key ($project_key): make it once with" \
        "scripts/release/make-release-key.sh and commit it, or release with --unsigned" >&2
    exit 1
fi
mapfile -t keys < <(gpg --batch --with-colons --list-secret-keys 2>/dev/null |
    awk -F: '$1 == "sec" { want = 1; next } want && $1 == "fpr" { print $10; want = 0 }')
if ((${#keys[@]} == 0)); then
    echo "signing-key: no secret key in $home: the release key's secret half is needed to sign" \
        "(or release with --unsigned)" >&2
    exit 1
fi
if ((${#keys[@]} > 1)); then
    echo "signing-key: ${#keys[@]} secret keys in $home (${keys[*]}): keep only the" \
        "release key there, or point GNUPGHOME at a folder that holds it alone" >&2
    exit 1
fi
fingerprint="${keys[0]}"
project_fingerprints="$(gpg --batch --with-colons --import-options show-only --import "$project_key" 2>/dev/null |
    awk -F: '$1 == "pub" { want = 1; next } want && $1 == "fpr" { print $10; want = 0 }')"
if ! grep -qx "$fingerprint" <<<"$project_fingerprints"; then
    echo "signing-key: the secret key $fingerprint is not the project's release key ($project_key):" \
        "users check the signature against that one" >&2
    exit 1
fi

# A signature made and checked now, so that a key that cannot sign stops the
# release before anything is built.
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo "Corvelle Converter release key probe" >"$probe/text"
if ! gpg --batch --yes --local-user "$fingerprint" --armor --detach-sign \
    --output "$probe/text.asc" "$probe/text" 2>"$probe/gpg.log"; then
    echo "signing-key: the release key $fingerprint cannot sign (expired, revoked, or its secret" \
        "half missing?): $(tr '\n' ' ' <"$probe/gpg.log")" >&2
    exit 1
fi
gpg --batch --dearmor <"$project_key" >"$probe/keyring.gpg"
if ! gpgv --keyring "$probe/keyring.gpg" "$probe/text.asc" "$probe/text" 2>"$probe/gpgv.log"; then
    echo "signing-key: a signature by $fingerprint does not verify against $project_key:" \
        "$(tr '\n' ' ' <"$probe/gpgv.log")" >&2
    exit 1
fi
echo "$fingerprint"
