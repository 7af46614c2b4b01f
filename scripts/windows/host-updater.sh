#!/usr/bin/env bash
# Builds the updater command for this machine (Linux), which the Windows
# packaging runs with --windows to fetch and check yt-dlp.exe and deno.exe,
# and prints its path. Only that target is built, in build-host-updater/
# (or BUILD_DIR), configured once; CONVERTER_UPDATE_DOWNLOADER names a
# command already built instead.
#   host-updater.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [[ -n "${CONVERTER_UPDATE_DOWNLOADER:-}" ]]; then
    echo "$CONVERTER_UPDATE_DOWNLOADER"
    exit 0
fi
build="${1:-$root/build-host-updater}"
# The Linux build's packages (Qt, FFmpeg's headers, OpenSSL, CMake).
"$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCONVERTER_BUILD_BENCH=OFF >&2
cmake --build "$build" --target corvelle-converter-update-downloader -j"$(nproc)" >&2
echo "$build/src/updater/corvelle-converter-update-downloader"
