#!/usr/bin/env bash
# scripts/install-packages.sh for a user who is not root: with sudo, the
# setting that keeps apt-get from asking questions reaches apt-get; without
# sudo, one line names what is missing and how to install it, and the exit
# status is not 0. apt-get itself never runs: sudo is a stand-in that records
# what it was asked to do.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy the user the test drops to can read wherever the project lies (a
# clone in a folder of mktemp's is readable by its owner alone).
install="$work/install-packages.sh"
cp "$root/scripts/install-packages.sh" "$install"
chmod 755 "$install"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Commands the script needs, and nothing else: no sudo unless a case adds it.
mkdir "$work/bin"
for command in bash dpkg-query sort printf id env cat; do
    ln -s "$(command -v "$command")" "$work/bin/$command"
done

# As a user who is not root: root's tests drop to nobody.
as_user() {
    if [[ "$(id -u)" == 0 ]]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH="$work/bin" "$@"
    else
        env -i PATH="$work/bin" "$@"
    fi
}

missing_package=corvelle-test-no-such-package

# No sudo.
status=0
out="$(as_user bash "$install" bash "$missing_package" 2>&1)" || status=$?
[[ "$status" != 0 ]] || fail "without sudo: exit status 0"
expected="Missing Debian packages: $missing_package. sudo is not installed; run as root:"
expected+=" apt-get install --no-install-recommends $missing_package"
[[ "$out" == "$expected" ]] || fail "without sudo: output was: $out"

# A stand-in sudo.
cat >"$work/bin/sudo" <<'STANDIN'
#!/bin/sh
echo "$*" >>"$SUDO_RECORD"
STANDIN
chmod 755 "$work/bin/sudo"
touch "$work/sudo.log"
chmod 666 "$work/sudo.log"
status=0
out="$(as_user SUDO_RECORD="$work/sudo.log" bash "$install" "$missing_package" 2>&1)" || status=$?
[[ "$status" == 0 ]] || fail "with sudo: exit status $status: $out"
expected="env DEBIAN_FRONTEND=noninteractive apt-get update -qq
env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing_package"
[[ "$(cat "$work/sudo.log")" == "$expected" ]] || fail "with sudo: sudo was asked: $(cat "$work/sudo.log")"

# Nothing missing: sudo is not asked at all.
: >"$work/sudo.log"
as_user SUDO_RECORD="$work/sudo.log" bash "$install" bash >/dev/null 2>&1 || fail "nothing missing: failed"
[[ ! -s "$work/sudo.log" ]] || fail "nothing missing: sudo was asked: $(cat "$work/sudo.log")"

if ((failures > 0)); then
    exit 1
fi
echo "install-packages: all cases passed"
