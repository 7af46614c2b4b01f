#!/usr/bin/env bash
# A long day in one window: its memory over hundreds of jobs.
#
# Runs long_session_tool under Xvfb with HOME in a temporary folder: local
# jobs on a short video cycling the eight formats, every eleventh on a
# two-and-a-half-minute one (encoded in segments where the format is), an
# online job from a page served on 127.0.0.1 every fifth, and a failure every
# seventh. Prints the
# resident memory, threads and open files after the first job and after every
# fiftieth, and the growth from job 50 to the last (target: a few MB at
# most). With a second argument, "massif" or "heaptrack", runs the window
# under that tool instead and leaves its output in the current folder.
#
# Usage: bench/long_session.sh [jobs] [massif|heaptrack]   (default 500)
# Environment: BUILD, the build folder (default build); DISPLAY_NUMBER, the
# X display to start (default :97). Needs Xvfb, yt-dlp,
# ffmpeg, python3; valgrind or heaptrack for the second argument.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${1:-500}"
profiler="${2:-}"
build="${BUILD:-$root/build}"
tool="$build/bench/long_session_tool"
display="${DISPLAY_NUMBER:-:97}"
source "$root/bench/bench_shared.sh"
make_scratch

build_bench_tools "$build" -- long_session_tool

# Two seconds of video with a tone: jobs short enough that hundreds of them
# take minutes, long enough that each one decodes, encodes and writes.
mkdir -p "$work/site" "$work/home/Downloads" "$work/out"
ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "sine=frequency=440:duration=2:sample_rate=44100" \
    -f lavfi -i "color=c=blue:s=160x120:d=2:r=10" \
    -ac 2 -c:a aac -b:a 128k -c:v libx264 -preset veryfast -shortest "$work/site/clip.mp4"
cat >"$work/site/video.html" <<'PAGE'
<!DOCTYPE html>
<html><head><title>Session Clip</title></head>
<body><video controls><source src="clip.mp4" type="video/mp4"></video></body></html>
PAGE
ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:duration=150:sample_rate=48000" \
    -f lavfi -i "color=c=blue:s=160x120:d=150:r=1" \
    -ac 2 -c:a aac -b:a 128k -c:v libx264 -preset veryfast -shortest "$work/long.mp4"
head -c 4096 /dev/urandom >"$work/broken.mp4"

serve_site "$work/site"
site="$site_address"
start_xvfb "$display" 500x540x24

run=("$tool" "$jobs" "$work/site/clip.mp4" "$work/broken.mp4" "$site/video.html" "$site/missing.html" "$work/out"
    "$work/long.mp4")
case "$profiler" in
massif) run=(valgrind --tool=massif --massif-out-file="$PWD/long_session.massif" "${run[@]}") ;;
heaptrack) run=(heaptrack -o "$PWD/long_session.heaptrack" "${run[@]}") ;;
"") ;;
*) echo "unknown profiler: $profiler" >&2; exit 2 ;;
esac

HOME="$work/home" DISPLAY="$display" QT_QPA_PLATFORM=xcb "${run[@]}" 2>"$work/errors" >"$work/jobs"

awk -v jobs="$jobs" '
    $1 != "job" { next }
    { done = $2; rss[done] = $6; result[$5]++ }
    done == 1 || done % 50 == 0 || done == jobs {
        printf "after %4d jobs: %6.1f MB resident, %s threads, %s open files\n", done, $6 / 1024, $7, $8
    }
    END {
        for (r in result) printf "%s: %d jobs\n", r, result[r]
        if (done >= 50) printf "growth from job 50 to %d: %.1f MB\n", done, (rss[done] - rss[50]) / 1024
    }' "$work/jobs"
