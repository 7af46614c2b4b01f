#!/usr/bin/env bash
# Puts yt-dlp.exe and deno.exe into the Windows package when this run of the
# updater command (corvelle-converter-update-downloader --windows, built for
# this machine: scripts/windows/host-updater.sh) checked them against their
# releases, and nothing otherwise: without a connection to the releases the
# package is made without them, and a failed check (or an older release)
# stops here with exit status 1. The checks are the program's own: yt-dlp's
# signed checksums, its version read from yt-dlp.exe's version resource, and
# deno.exe as the one plain file of its checked zip.
#   bundle-downloader.sh COMMAND KEEP_DIR PACKAGE_DIR [--ytdlp-release URL] [--deno-release URL]
#
# They are fetched into KEEP_DIR, which stays from one build to the next, and
# copied from there: the copy bundled last is the one in place, so a release
# older than it is refused, and the updater's records (Deno's checked hashes,
# the day of the check) stay out of the package. The day's record is written
# only when both were checked, so its absence means nothing is bundled.
set -euo pipefail
command="$1"
keep="$2"
package="$3"
shift 3

rm -f "$keep/.yt-dlp.checked"
"$command" --windows --dest "$keep" "$@"
if [[ -f "$keep/.yt-dlp.checked" ]]; then
    cp "$keep/yt-dlp.exe" "$package/"
    if [[ -f "$keep/deno.exe" ]]; then
        cp "$keep/deno.exe" "$package/"
    fi
fi
