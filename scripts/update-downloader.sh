#!/usr/bin/env bash
# Puts a current yt-dlp (the standalone build of its latest release) and Deno
# (the JavaScript runtime yt-dlp needs for YouTube) beside the program built
# in this source checkout, build/src, where the program looks first. Run it
# again whenever video sites change.
#
#   update-downloader.sh [--dest DIR] [--if-stale] [--no-deno] [--remove]
#
# It runs the updater command built with the program,
# build/src/updater/corvelle-converter-update-downloader (the command the
# Linux packages install), which fetches and checks everything: yt-dlp's
# signed checksums with the key compiled into the build, no release older
# than a copy already found, Deno's checksum file (see "Keeping yt-dlp
# current" in docs/architecture.md). All options go to it; without --dest
# the folder is build/src. CONVERTER_UPDATE_DOWNLOADER names another build
# of the command.
#
# Before the command is built (scripts/start.sh builds it) this says so and
# exits 0: the program then keeps using the distribution's yt-dlp, as it does
# without a connection to the releases.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command="${CONVERTER_UPDATE_DOWNLOADER:-$root/build/src/updater/corvelle-converter-update-downloader}"

if [[ ! -x "$command" ]]; then
    echo "The updater is not built yet ($command): build the program first (scripts/start.sh does)." \
        "Keeping the distribution's yt-dlp."
    exit 0
fi
dest=(--dest "$root/build/src")
for argument in "$@"; do
    [[ "$argument" != --dest ]] || dest=()
done
exec "$command" "${dest[@]}" "$@"
