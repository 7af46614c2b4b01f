#!/usr/bin/env bash
# Prints the release folder that RELEASE_URL stands for now: for an address
# ending in /releases/latest/download, the /releases/download/TAG folder its
# ASSET redirects to, so that everything after this fetches from one release
# whatever is published meanwhile; any other address as it is. Exits 2 when
# the release cannot be reached or names no tag.
#   pin-release.sh RELEASE_URL ASSET
set -euo pipefail
url="${1%/}"
asset="$2"
if [[ "$url" != */releases/latest/download ]]; then
    echo "$url"
    exit 0
fi
location="$(curl --silent --show-error --head --proto '=https' --connect-timeout 10 --max-time 60 \
    --output /dev/null --write-out '%{redirect_url}' "$url/$asset")" || exit 2
pinned="$(sed -n "s#^\(https://.*/releases/download/[^/]*\)/$asset\$#\1#p" <<<"$location")"
if [[ -z "$pinned" ]]; then
    echo "pin-release: $url/$asset leads to \"$location\", not to a tagged release" >&2
    exit 2
fi
echo "$pinned"
