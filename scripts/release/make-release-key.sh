#!/usr/bin/env bash
# Makes the project's OpenPGP release key, once, on the maintainer's own
# machine: an Ed25519 signing key in GNUPGHOME (default ~/.gnupg), asked to be
# protected with a passphrase. The home must hold no secret key yet: a release
# is signed with the one secret key of its home, so the release key gets a
# home of its own (GNUPGHOME=~/.corvelle-release-key, say). Writes its public
# half to dist/release-key.asc and its fingerprint into README.md (the
# "Release key fingerprint" line and the checks users run), for the
# maintainer to review and commit; from then on
# releases are signed with it (scripts/release.sh) and users check them
# against that committed key. Stops when dist/release-key.asc exists already.
# Keep the secret key and the revocation certificate gpg writes into
# GNUPGHOME/openpgp-revocs.d safe, apart from the machine.
#   make-release-key.sh [--user-id "NAME <ADDRESS>"] [--no-passphrase]
# (--no-passphrase is for throwaway keys, such as the release test's.)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/project-info.sh"
project_info "$root"
user_id="$project_publisher release key <${project_maintainer#*<}"
passphrase=()
while (($#)); do
    case "$1" in
        --user-id) user_id="$2"; shift ;;
        --no-passphrase) passphrase=(--batch --passphrase '') ;;
        *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
    shift
done
key_file="$root/dist/release-key.asc"
readme="$root/README.md"
if [[ -e "$key_file" ]]; then
    echo "make-release-key: $key_file exists: the project has its release key already" >&2
    exit 1
fi
grep -q '^fingerprint=' "$readme" && grep -q '^    Release key fingerprint: ' "$readme" &&
    grep -q "^\$fingerprint = '" "$readme" || {
    echo "make-release-key: README.md has no fingerprint lines to fill in" >&2
    exit 1
}
home="${GNUPGHOME:-$HOME/.gnupg}"
secret="$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "sec"' | wc -l)"
if ((secret > 0)); then
    echo "make-release-key: $home holds $secret secret key(s) already; a release is signed with" \
        "the one secret key of its home, so make the release key in a home of its own:" \
        "mkdir -m 700 ~/.corvelle-release-key && GNUPGHOME=~/.corvelle-release-key $0" >&2
    exit 1
fi
echo "make-release-key: making the release key in $home" >&2

fingerprint="$(gpg "${passphrase[@]}" --status-fd 1 --quick-generate-key "$user_id" ed25519 sign never |
    awk '$2 == "KEY_CREATED" { print $4 }')"
[[ "$fingerprint" =~ ^[0-9A-F]{40}$ ]] ||
    { echo "make-release-key: the new key's fingerprint cannot be read" >&2; exit 1; }

mkdir -p "$(dirname "$key_file")"
gpg --batch --armor --export "$fingerprint" >"$key_file"
sed -i -E "s/^fingerprint=.*/fingerprint=$fingerprint/; s/^(    Release key fingerprint: ).*/\1$fingerprint/;
    s/^(\\\$fingerprint = ').*'\$/\1$fingerprint'/" "$readme"
echo "make-release-key: made $fingerprint in $home; review and commit dist/release-key.asc and README.md:" >&2
echo "  git add dist/release-key.asc README.md && git commit -m 'The release key'" >&2
echo "$fingerprint"
