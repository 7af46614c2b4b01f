#!/usr/bin/env bash
# Puts yt-dlp.exe and deno.exe into the Windows package when this run of
# update-downloader.sh --windows checked them against their releases, and
# nothing otherwise: without a connection to the releases the package is
# made without them, and a failed check (or an older release) stops here
# with exit status 1.
#   bundle-downloader.sh KEEP_DIR PACKAGE_DIR [update-downloader.sh options]
#
# They are fetched into KEEP_DIR, which stays from one build to the next, and
# copied from there: the copy bundled last is the one in place, so a release
# older than it is refused, and the updater's records (checked hashes,
# yt-dlp.exe's version, the day of the check) stay out of the package.
set -euo pipefail
keep="$1"
package="$2"
shift 2

rm -f "$keep/.yt-dlp.checked"
"$(dirname "${BASH_SOURCE[0]}")/../update-downloader.sh" --windows --dest "$keep" "$@"
if [[ -f "$keep/.yt-dlp.checked" ]]; then
    cp "$keep/yt-dlp.exe" "$keep/deno.exe" "$package/"
fi
