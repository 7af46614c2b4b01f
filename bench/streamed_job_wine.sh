#!/usr/bin/env bash
# The online job converting while it downloads, on Windows (under Wine),
# against what it is made of: bench/streamed_job.sh's measurement for the
# Windows build.
#
# The real yt-dlp.exe cannot be fetched here, so the download is the Windows
# tests' stand-in yt-dlp.exe (tests/windows/ytdlp_standin.cpp), which writes
# the clip into "<name>.part" at a set rate, announcing it and reporting its
# progress as yt-dlp does, and renames it when whole. For the 60-minute Opus
# clip (WebM, 160 kb/s) at each rate, in turns, it times:
#   download    the stand-in alone
#   convert     the engine alone on the finished clip (extract_audio.exe, mp3)
#   job before  online_job_tool.exe --after-download: converting the finished
#               download only
#   job         online_job_tool.exe: converting while downloading
# and prints the medians and job / max(download, convert).
# Target at 2 MB/s: <= 1.15x.
#
# Usage: bench/streamed_job_wine.sh [rounds] [rates...]
#   rates in bytes a second, 0 for at once (default: 2000000)
# Environment: BUILD (default build-windows-bench: configured and built here
# with the benchmark tools, from the libraries scripts/windows/deps.sh built),
# CLIP_MINUTES (default 60), CACHE (default ~/.cache/corvelle-converter/bench).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
shift || true
rates=("$@")
if [ ${#rates[@]} -eq 0 ]; then rates=(2000000); fi
build="${BUILD:-$root/build-windows-bench}"
minutes="${CLIP_MINUTES:-60}"
cache="${CACHE:-$HOME/.cache/corvelle-converter/bench}"

prefix="$("$root/scripts/windows/deps.sh" --check >/dev/null && "$root/scripts/windows/deps.sh" | tail -n1)" || {
    echo "the Windows libraries are not built: run scripts/build-windows.sh first" >&2
    exit 1
}
echo "building the Windows job and engine tools in $build"
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64-toolchain.cmake" \
    -DCONVERTER_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCONVERTER_BUILD_BENCH=ON \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target online_job_tool extract_audio ytdlp_standin >/dev/null

clip="$cache/opus-$minutes-min.webm"
if [ ! -s "$clip" ]; then
    echo "making the clip once, in $cache"
    mkdir -p "$cache"
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i "anoisesrc=d=$((minutes * 60)):c=pink:r=48000:a=0.2" \
        -f lavfi -i "sine=frequency=330:duration=$((minutes * 60)):sample_rate=48000" \
        -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
        -c:a libopus -b:a 160k -vbr off "$clip.tmp.webm"
    mv "$clip.tmp.webm" "$clip"
fi

source "$root/scripts/windows/wine-session.sh"
start_wine_session 1024x768x24

# The tools, and the stand-in as the only yt-dlp.exe on the PATH; the DLLs
# are found where they were built, as the test suite finds them.
program="$scratch/program"
mkdir -p "$program/bin" "$scratch/profile"
cp "$build/bench/online_job_tool.exe" "$build/bench/extract_audio.exe" "$program/"
cp "$build/tests/online/standin/yt-dlp-standin.exe" "$program/bin/yt-dlp.exe"
cp "$clip" "$scratch/clip.webm"

windows_path() { echo "Z:${1//\//\\}"; }
winepath=""
for dir in "$program/bin" "$prefix/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib; do
    winepath+="${winepath:+;}$(windows_path "$dir")"
done
export WINEPATH="$winepath"
export QT_PLUGIN_PATH="$(windows_path "$prefix/plugins")"
export QT_QPA_PLATFORM=offscreen
export CONVERTER_STANDIN_MEDIA="$(windows_path "$scratch/clip.webm")"
export CONVERTER_STANDIN_TITLE="clip"
export USERPROFILE="$(windows_path "$scratch/profile")"

for rate in "${rates[@]}"; do
    python3 - "$rounds" "$rate" "$scratch" <<'TIMING'
import os, shutil, statistics, subprocess, sys, time

rounds, rate, scratch = sys.argv[1:]
wine = "/usr/lib/wine/wine64"
program = f"{scratch}/program"
downloads = f"{scratch}/profile/Downloads"
os.environ["CONVERTER_STANDIN_RATE"] = rate if rate != "0" else ""
standin = [wine, f"{program}/bin/yt-dlp.exe", "--output", "%(title)s.%(ext)s", "--progress-template",
           "download:[progress] %(progress.status)s %(progress.downloaded_bytes)s %(progress.total_bytes)s",
           "--", "https://video.example/watch"]
commands = {
    "download": standin,
    "convert": [wine, f"{program}/extract_audio.exe", f"{scratch}/clip.webm", f"{downloads}/engine.mp3", "mp3"],
    "job before": [wine, f"{program}/online_job_tool.exe", "--after-download", "https://video.example/watch", "mp3"],
    "job": [wine, f"{program}/online_job_tool.exe", "https://video.example/watch", "mp3"],
}

def run(name):
    shutil.rmtree(downloads, ignore_errors=True)
    os.makedirs(downloads)
    start = time.perf_counter()
    subprocess.run(commands[name], check=True, stdout=subprocess.DEVNULL, cwd=downloads)
    return time.perf_counter() - start

wall = {name: [] for name in commands}
names = list(commands)
for i in range(int(rounds)):
    for name in (names if i % 2 == 0 else reversed(names)):
        wall[name].append(run(name))
median = {name: statistics.median(values) for name, values in wall.items()}
speed = "at once" if rate == "0" else f"{int(rate) / 1e6:g} MB/s"
print(f"under Wine, {speed}, medians of {rounds}:")
for name in names:
    print(f"  {name:10s} {median[name]:7.2f} s  ({', '.join(f'{v:.1f}' for v in wall[name])})")
longer = max(median["download"], median["convert"])
print(f"  job / max(download, convert) = {median['job'] / longer:.2f}x; "
      f"job before / max = {median['job before'] / longer:.2f}x")
TIMING
done
