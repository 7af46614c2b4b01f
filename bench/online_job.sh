#!/usr/bin/env bash
# Overhead of the online job over doing the same by hand.
#
# Serves one video page with a two-minute video from 127.0.0.1 and times, for
# each format:
#   by hand  yt-dlp (same format selector and output template), then the
#            ffmpeg command line with the encoder settings the program uses,
#            then removing the download
#   job      online_job_tool: the program's own download and extraction
#            (yt-dlp as a child process, progress parsing, the audio engine)
# The two run in turns (by hand, job, job, by hand, ...) after one warm-up
# each, so that a machine busy with other work slows both alike. Prints the
# median wall time of each, the median of the per-round ratios job / by hand,
# and the ratio of the total CPU time (target: 1.05 or less).
#
# Usage: bench/online_job.sh [rounds] [formats...]   (default 10; mp3 flac wav)
# Environment: BUILD, the build folder holding bench/online_job_tool
# (default build-online). Needs yt-dlp, ffmpeg, python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-10}"
shift || true
formats=("$@")
if [ ${#formats[@]} -eq 0 ]; then formats=(mp3 flac wav); fi
build="${BUILD:-$root/build-online}"
tool="$build/bench/online_job_tool"
source "$root/bench/bench_shared.sh"
make_scratch
build_bench_tools "$build" -- online_job_tool

# Two minutes of stereo sound with a small picture, as a video site would
# serve it (AAC audio in MP4).
mkdir -p "$work/site" "$work/home"
ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "sine=frequency=440:duration=120:sample_rate=44100" \
    -f lavfi -i "color=c=blue:s=320x240:d=120:r=15" \
    -ac 2 -c:a aac -b:a 128k -c:v libx264 -preset veryfast -shortest "$work/site/clip.mp4"
cat >"$work/site/video.html" <<'PAGE'
<!DOCTYPE html>
<html><head><title>Bench Clip</title></head>
<body><video controls><source src="clip.mp4" type="video/mp4"></video></body></html>
PAGE

serve_site "$work/site"
url="$site_address/video.html"
downloads="$work/home/Downloads"
download="$downloads/Bench Clip (1).mp4"

# The encoder settings of the program's audio engine for each format.
encoder_options() {
    case "$1" in
        mp3) echo "-c:a libmp3lame -q:a 2" ;;
        flac) echo "-c:a flac" ;;
        wav) echo "-c:a pcm_s16le" ;;
        aiff) echo "-c:a pcm_s16be -write_id3v2 1" ;;
        ogg) echo "-c:a libvorbis -q:a 5" ;;
        aac | m4a) echo "-c:a copy" ;;
        wma) echo "-c:a wmav2 -b:a 192k -ar 48000" ;;
        *) echo "unknown format $1" >&2; exit 2 ;;
    esac
}

echo "source: $(du -h "$work/site/clip.mp4" | cut -f1) video page at $url"
for format in "${formats[@]}"; do
    by_hand="yt-dlp --ignore-config --quiet --no-warnings -f 'bestaudio/best' --no-playlist \
-o '$downloads/%(title)s.%(ext)s' -- '$url' \
&& ffmpeg -hide_banner -loglevel error -nostdin -y -i '$download' -vn $(encoder_options "$format") \
-metadata title='Bench Clip (1)' '$downloads/Bench Clip (1).$format' && rm '$download'"
    job="'$tool' '$url' $format >/dev/null"
    HOME="$work/home" python3 - "$runs" "$format" "$downloads" "$by_hand" "$job" <<'TIMING'
import resource, shutil, statistics, subprocess, sys, time

rounds, fmt, downloads = int(sys.argv[1]), sys.argv[2], sys.argv[3]
commands = {"by hand": sys.argv[4], "job": sys.argv[5]}

def run(name):
    shutil.rmtree(downloads, ignore_errors=True)
    subprocess.run(["mkdir", "-p", downloads], check=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["bash", "-c", commands[name]], check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

for name in commands:  # warm-up
    run(name)
wall = {name: [] for name in commands}
cpu = {name: 0.0 for name in commands}
for i in range(rounds):
    order = ["by hand", "job"] if i % 2 == 0 else ["job", "by hand"]
    for name in order:
        w, c = run(name)
        wall[name].append(w)
        cpu[name] += c
ratios = [j / h for j, h in zip(wall["job"], wall["by hand"])]
print(f"{fmt}: by hand {statistics.median(wall['by hand']):.3f} s, job {statistics.median(wall['job']):.3f} s "
      f"(medians of {rounds}); overhead: wall {statistics.median(ratios):.3f}x, "
      f"CPU {cpu['job'] / cpu['by hand']:.3f}x (target <= 1.05x)")
TIMING
done
