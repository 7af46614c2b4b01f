#!/usr/bin/env bash
# Puts yt-dlp.exe and deno.exe into the Windows package when this run of the
# updater command (corvelle-converter-update-downloader --windows, built for
# this machine: scripts/windows/host-updater.sh) checked them against their
# releases, and nothing otherwise: without a connection to the releases the
# package is made without yt-dlp.exe, and a failed check (or an older release)
# stops here with exit status 1. The checks are the program's own: yt-dlp's
# signed checksums, its version read from yt-dlp.exe's version resource, and
# deno.exe as the one plain file of its zip with the SHA-256 pinned in the
# source (CONVERTER_DENO_SHA256_WINDOWS_X86_64).
#   bundle-downloader.sh COMMAND KEEP_DIR PACKAGE_DIR [--deno-from-npm] [--ytdlp-release URL] [--deno-release URL]
#
# They are fetched into KEEP_DIR, which stays from one build to the next, and
# copied from there: the copy bundled last is the one in place, so a release
# older than it is refused, and the updater's records (the day of the check)
# stay out of the package. The day's record is written only when both were
# checked, so its absence means nothing of that run is bundled. With
# --deno-from-npm, deno.exe is then the pinned one that
# scripts/windows/pinned-deno.sh takes through npm and checks against the pin
# (kept in KEEP_DIR-deno), when there is one: a package made without a
# connection to Deno's releases carries it too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
command="$1"
keep="$2"
package="$3"
shift 3
from_npm=no
if [[ "${1:-}" == --deno-from-npm ]]; then
    from_npm=yes
    shift
fi

rm -f "$keep/.yt-dlp.checked"
"$command" --windows --dest "$keep" "$@"
if [[ -f "$keep/.yt-dlp.checked" ]]; then
    cp "$keep/yt-dlp.exe" "$package/"
    if [[ -f "$keep/deno.exe" ]]; then
        cp "$keep/deno.exe" "$package/"
    fi
fi
if [[ "$from_npm" == yes && ! -f "$package/deno.exe" ]]; then
    if deno="$("$root/scripts/windows/pinned-deno.sh" "$keep-deno")"; then
        cp "$deno" "$package/deno.exe"
        echo "bundle-downloader: deno.exe is the pinned one, taken through npm" >&2
    else
        echo "bundle-downloader: the package is made without deno.exe" >&2
    fi
fi
