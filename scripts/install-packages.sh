#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not
# installed yet (with sudo when not root); does nothing when all are there.
# Without root and without sudo (a Debian installed with a root password has
# no sudo), it names the missing packages and the command to run as root.
#   install-packages.sh PACKAGE...
set -euo pipefail

missing=()
for package in $(printf '%s\n' "$@" | sort -u); do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [[ "$status" != "install ok installed" ]]; then
        missing+=("$package")
    fi
done
((${#missing[@]} == 0)) && exit 0

# sudo's env_reset drops the caller's environment, so the setting that keeps
# apt-get from stopping at a package's question goes through env.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [[ "$(id -u)" != 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "Missing Debian packages: ${missing[*]}. sudo is not installed; run as root:" \
            "apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo "${as_root[@]}")
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
