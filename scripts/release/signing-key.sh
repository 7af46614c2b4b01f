#!/usr/bin/env bash
# Prints the fingerprint of the key a release is signed with: the one secret
# key in GNUPGHOME (default ~/.gnupg). With none it prints nothing and says on
# standard error that the release will be unsigned. Stops with more than one
# (which would be chosen cannot be told), or with one other than the project's
# own key when PROJECT_KEY, the project's public key file, exists.
#   signing-key.sh [PROJECT_KEY]
set -euo pipefail
project_key="${1:-}"

mapfile -t keys < <(gpg --batch --with-colons --list-secret-keys 2>/dev/null |
    awk -F: '$1 == "sec" { want = 1; next } want && $1 == "fpr" { print $10; want = 0 }')
if ((${#keys[@]} == 0)); then
    echo "signing-key: no secret key in ${GNUPGHOME:-~/.gnupg}: the release is made unsigned," \
        "and its notes say so" >&2
    exit 0
fi
if ((${#keys[@]} > 1)); then
    echo "signing-key: ${#keys[@]} secret keys in ${GNUPGHOME:-~/.gnupg} (${keys[*]}): keep only the" \
        "release key there, or point GNUPGHOME at a folder that holds it alone" >&2
    exit 1
fi
if [[ -n "$project_key" && -f "$project_key" ]]; then
    project_fingerprints="$(gpg --batch --with-colons --import-options show-only --import "$project_key" 2>/dev/null |
        awk -F: '$1 == "fpr" { print $10 }')"
    if ! grep -qx "${keys[0]}" <<<"$project_fingerprints"; then
        echo "signing-key: the secret key ${keys[0]} is not the project's release key ($project_key):" \
            "users check the signature against that one" >&2
        exit 1
    fi
fi
echo "${keys[0]}"
