#!/usr/bin/env bash
# A picture of the window while the online job downloads.
#
# Serves a two-megabyte video slowly (about 1 MiB a second) from 127.0.0.1,
# runs online_screenshot_tool under Xvfb with HOME in a temporary folder, and
# saves the X screen once the progress label is between 20% and 90%.
#
# Usage: bench/online_screenshot.sh [png]   (default docs/screenshot-online.png)
# Environment: BUILD, the build folder (default build-online). Needs Xvfb,
# ImageMagick, yt-dlp, ffmpeg, python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
png="$(realpath -m "${1:-$root/docs/screenshot-online.png}")"
build="${BUILD:-$root/build-online}"
tool="$build/bench/online_screenshot_tool"
display=:96
source "$root/bench/bench_shared.sh"
make_scratch

build_bench_tools "$build" -- online_screenshot_tool

mkdir -p "$work/site" "$work/home" "$(dirname "$png")"
ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "sine=frequency=440:duration=60:sample_rate=44100" \
    -f lavfi -i "color=c=blue:s=320x240:d=60:r=15" \
    -ac 2 -c:a aac -b:a 128k -c:v libx264 -preset veryfast -b:v 150k -shortest "$work/site/clip.mp4"
cat >"$work/site/video.html" <<'PAGE'
<!DOCTYPE html>
<html><head><title>Sample Video</title></head>
<body><video controls><source src="/slow/clip.mp4" type="video/mp4"></video></body></html>
PAGE

serve_site "$work/site"
url="$site_address/video.html"
start_xvfb "$display" 500x540x24

HOME="$work/home" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$tool" "$url" flac "$png"
