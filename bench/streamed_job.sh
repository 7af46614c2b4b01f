#!/usr/bin/env bash
# The online job converting while it downloads, against what it is made of.
#
# Serves a 10- and a 60-minute clip of Opus audio (WebM, 160 kb/s, as a video
# site's best audio) from 127.0.0.1 at set rates, and times for each clip and
# rate, in turns (a busy machine slows all alike):
#   download    yt-dlp alone
#   convert     the program's engine alone on the finished file (mp3)
#   by hand     yt-dlp, then the ffmpeg command line (libmp3lame -q:a 2)
#   job before  online_job_tool --after-download: the job converting the
#               finished file, as it did before
#   job         online_job_tool: the job converting while it downloads
# and prints the medians and job / max(download, convert), job / by hand.
# Targets at 2 MB/s on the 60-minute clip: <= 1.15x and <= 0.7x.
#
# Usage: bench/streamed_job.sh [rounds] [rates...]
#   rates in bytes a second, 0 for unlimited (default: 2000000 0)
# Environment: BUILD (default build), CLIPS (default 10 60), CACHE (where the
# clips are kept between runs, default ~/.cache/corvelle-converter/bench).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
shift || true
rates=("$@")
if [ ${#rates[@]} -eq 0 ]; then rates=(2000000 0); fi
build="${BUILD:-$root/build}"
read -r -a clips <<<"${CLIPS:-10 60}"
cache="${CACHE:-$HOME/.cache/corvelle-converter/bench}"
work="$(mktemp -d)"
source "$root/bench/bench_clips.sh"
trap stop_serving EXIT

echo "building the job and the engine's tools in $build"
cmake --build "$build" -j2 --target online_job_tool extract_audio >/dev/null

echo "making the clips once, in $cache"
mkdir -p "$cache" "$work/site" "$work/home"
for minutes in "${clips[@]}"; do
    clip="$cache/opus-$minutes-min.webm"
    if [ ! -s "$clip" ]; then
        ffmpeg -hide_banner -loglevel error -nostdin -y \
            -f lavfi -i "anoisesrc=d=$((minutes * 60)):c=pink:r=48000:a=0.2" \
            -f lavfi -i "sine=frequency=330:duration=$((minutes * 60)):sample_rate=48000" \
            -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
            -c:a libopus -b:a 160k -vbr off "$clip.tmp.webm"
        mv "$clip.tmp.webm" "$clip"
    fi
    ln -sf "$clip" "$work/site/clip$minutes.webm"
done

echo "starting the server"
serve_site "$work/site"
base="$site_address"

for minutes in "${clips[@]}"; do
    for rate in "${rates[@]}"; do
        url="$base/clip$minutes.webm"
        if [ "$rate" != 0 ]; then url="$base/rate/$rate/clip$minutes.webm"; fi
        downloads="$work/home/Downloads"
        HOME="$work/home" python3 - "$rounds" "$minutes" "$rate" "$downloads" "$url" "$build" \
            "$work/site/clip$minutes.webm" <<'TIMING'
import os, resource, shutil, statistics, subprocess, sys, time

rounds, minutes, rate, downloads, url, build, clip = sys.argv[1:]
tool = f"{build}/bench/online_job_tool"
ytdlp = ["yt-dlp", "--ignore-config", "--quiet", "--no-warnings", "-f", "bestaudio/best", "--no-playlist",
         "-o", f"{downloads}/%(title)s.%(ext)s", "--", url]
download = f"{downloads}/clip{minutes}.webm"
commands = {
    "download": [ytdlp],
    "convert": [[f"{build}/bench/extract_audio", clip, f"{downloads}/engine.mp3", "mp3"]],
    "by hand": [ytdlp, ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", download, "-vn",
                        "-c:a", "libmp3lame", "-q:a", "2", f"{downloads}/by-hand.mp3"]],
    "job before": [[tool, "--after-download", url, "mp3"]],
    "job": [[tool, url, "mp3"]],
}

def run(name):
    shutil.rmtree(downloads, ignore_errors=True)
    os.makedirs(downloads)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    for command in commands[name]:
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

wall = {name: [] for name in commands}
cpu = {name: [] for name in commands}
names = list(commands)
for i in range(int(rounds)):
    for name in (names if i % 2 == 0 else reversed(names)):
        w, c = run(name)
        wall[name].append(w)
        cpu[name].append(c)
median = {name: statistics.median(values) for name, values in wall.items()}
speed = "unlimited" if rate == "0" else f"{int(rate) / 1e6:g} MB/s"
print(f"{minutes} min clip, {speed}, medians of {rounds}:")
for name in names:
    print(f"  {name:10s} {median[name]:7.2f} s wall, {statistics.median(cpu[name]):7.2f} s CPU")
longer = max(median["download"], median["convert"])
print(f"  job / max(download, convert) = {median['job'] / longer:.2f}x; job / by hand = "
      f"{median['job'] / median['by hand']:.2f}x; job / job before = {median['job'] / median['job before']:.2f}x")
TIMING
    done
done
