#!/usr/bin/env bash
# Installs what is missing, builds the converter and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$root/build" --target corvelle-converter corvelle-converter-update-downloader -j"$(nproc)"
# A current yt-dlp and Deno beside the built program, when the internet can
# be reached; the distribution's yt-dlp otherwise. Not fetched again when it
# was checked within the last day.
"$root/scripts/update-downloader.sh" --if-stale || echo "Going on with the yt-dlp already installed."
exec "$root/build/src/corvelle-converter"
