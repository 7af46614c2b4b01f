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
# KINDS picks the sources, each the same audio (default: opus):
#   opus           WebM, Opus at 160 kb/s, as a video site's best audio
#   chapter-track  M4A, AAC at 192 kb/s, chapters only in a QuickTime chapter
#                  track, as podcast tools write it (not read as it grows)
#   fragmented     fragmented MP4 (as DASH serves it), AAC, with chapters and
#                  no index of its fragments (not read as it grows)
#   id3v1          MP3 at 192 kb/s whose only tag is an ID3v1 tag at its end
#                  (given up as soon as the download is complete)
#   hls            an HLS stream of AAC in MPEG-TS, 6-second segments, whose
#                  length the growing download does not tell; the page that
#                  yt-dlp is given names the stream and its length (JSON-LD),
#                  as a site's page gives yt-dlp the length of its videos
# For the kinds not read as they grow, the job must cost no more than the job
# before.
#
# Usage: bench/streamed_job.sh [rounds] [rates...]
#   rates in bytes a second, 0 for unlimited (default: 2000000 0)
# Environment: BUILD (default build), CLIPS (default 10 60), KINDS (default
# opus), FORMAT (default mp3), CACHE (where the clips are kept between runs,
# default ~/.cache/corvelle-converter/bench).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
shift || true
rates=("$@")
if [ ${#rates[@]} -eq 0 ]; then rates=(2000000 0); fi
build="${BUILD:-$root/build}"
read -r -a clips <<<"${CLIPS:-10 60}"
read -r -a kinds <<<"${KINDS:-opus}"
format="${FORMAT:-mp3}"
cache="${CACHE:-$HOME/.cache/corvelle-converter/bench}"
source "$root/bench/bench_shared.sh"
make_scratch

echo "building the job and the engine's tools in $build"
cmake --build "$build" -j2 --target online_job_tool extract_audio >/dev/null

# A chapter every minute, for the kinds that carry chapters.
chapters_for() {
    local minutes=$1 file=$2
    echo ";FFMETADATA1" >"$file"
    for ((m = 0; m < minutes; m++)); do
        printf '[CHAPTER]\nTIMEBASE=1/1000\nSTART=%d\nEND=%d\ntitle=Minute %d\n' \
            $((m * 60000)) $(((m + 1) * 60000)) $((m + 1)) >>"$file"
    done
}

# make_source KIND MINUTES FILE: the source of that kind, made once.
make_source() {
    local kind=$1 minutes=$2 file=$3 tmp="$3.tmp"
    [[ -s $file ]] && return
    echo "making $file" >&2
    local audio=(-f lavfi -i "anoisesrc=d=$((minutes * 60)):c=pink:r=48000:a=0.2"
        -f lavfi -i "sine=frequency=330:duration=$((minutes * 60)):sample_rate=48000")
    local mix=(-filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo")
    local ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
    case $kind in
    opus) "${ff[@]}" "${audio[@]}" "${mix[@]}" -c:a libopus -b:a 160k -vbr off -f webm "$tmp" ;;
    chapter-track)
        chapters_for "$minutes" "$tmp.txt"
        "${ff[@]}" "${audio[@]}" -i "$tmp.txt" "${mix[@]}" -map_chapters 2 -c:a aac -b:a 192k \
            -movflags +faststart -f ipod "$tmp"
        # ffmpeg also writes a Nero chapter list; podcast tools write none.
        python3 -c 'import sys; p = sys.argv[1]; d = bytearray(open(p, "rb").read()); i = d.index(b"chpl"); d[i:i + 4] = b"free"; open(p, "wb").write(d)' "$tmp"
        ;;
    fragmented)
        chapters_for "$minutes" "$tmp.txt"
        "${ff[@]}" "${audio[@]}" -i "$tmp.txt" "${mix[@]}" -map_chapters 2 -c:a aac -b:a 192k \
            -movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 5000000 -f mp4 "$tmp"
        ;;
    id3v1)
        "${ff[@]}" "${audio[@]}" "${mix[@]}" -c:a libmp3lame -b:a 192k -id3v2_version 0 -f mp3 "$tmp"
        python3 -c 'import sys; open(sys.argv[1], "ab").write(b"TAG" + b"Tune".ljust(30, b"\0") + bytes(94) + b"\xff")' "$tmp"
        ;;
    hls) "${ff[@]}" "${audio[@]}" "${mix[@]}" -c:a aac -b:a 192k -f mpegts "$tmp" ;;
    *) echo "unknown kind $kind" >&2; exit 2 ;;
    esac
    rm -f "$tmp.txt"
    mv "$tmp" "$file"
}

declare -A extension=([opus]=webm [chapter-track]=m4a [fragmented]=mp4 [id3v1]=mp3 [hls]=ts)
echo "making the clips once, in $cache"
mkdir -p "$cache" "$work/site" "$work/home"
for kind in "${kinds[@]}"; do
    for minutes in "${clips[@]}"; do
        name="$kind-$minutes-min"
        [[ $kind == opus ]] && name="opus-$minutes-min"
        make_source "$kind" "$minutes" "$cache/$name.${extension[$kind]}"
        if [[ $kind == hls ]]; then
            mkdir -p "$work/site/$name"
            ffmpeg -hide_banner -loglevel error -nostdin -y -i "$cache/$name.ts" -c copy -f hls -hls_time 6 \
                -hls_list_size 0 "$work/site/$name/$name.m3u8"
        fi
        ln -sf "$cache/$name.${extension[$kind]}" "$work/site/$name.${extension[$kind]}"
    done
done

echo "starting the server"
serve_site "$work/site"
base="$site_address"

for kind in "${kinds[@]}"; do
for minutes in "${clips[@]}"; do
    name="$kind-$minutes-min"
    [[ $kind == opus ]] && name="opus-$minutes-min"
    clip="$work/site/$name.${extension[$kind]}"
    page="$name.${extension[$kind]}"
    [[ $kind == hls ]] && page="$name/$name.m3u8"
    for rate in "${rates[@]}"; do
        url="$base/$page"
        if [ "$rate" != 0 ]; then url="$base/rate/$rate/$page"; fi
        if [[ $kind == hls ]]; then
            printf '<html><head><title>%s</title><script type="application/ld+json">{"@context": "https://schema.org", "@type": "VideoObject", "name": "%s", "contentUrl": "%s", "duration": "PT%dM"}</script></head><body></body></html>\n' \
                "$name" "$name" "$url" "$minutes" >"$work/site/$name-$rate.html"
            url="$base/$name-$rate.html"
        fi
        downloads="$work/home/Downloads"
        HOME="$work/home" python3 - "$rounds" "$name" "$rate" "$downloads" "$url" "$build" "$clip" "$format" <<'TIMING'
import os, resource, shutil, statistics, subprocess, sys, time

rounds, clip_name, rate, downloads, url, build, clip, format = sys.argv[1:]
tool = f"{build}/bench/online_job_tool"
ytdlp = ["yt-dlp", "--ignore-config", "--quiet", "--no-warnings", "-f", "bestaudio/best", "--no-playlist",
         "-o", f"{downloads}/%(title)s.%(ext)s", "--", url]
cli = {"mp3": ["-c:a", "libmp3lame", "-q:a", "2"], "flac": ["-c:a", "flac", "-sample_fmt", "s16"],
       "m4a": ["-c:a", "aac", "-b:a", "192k"], "wma": ["-c:a", "wmav2", "-b:a", "192k"]}[format]
# The one file yt-dlp downloaded, whatever its name.
by_hand = ["bash", "-c", 'd=$1 o=$2; shift 2; ffmpeg -hide_banner -loglevel error -nostdin -y -i "$d"/* -vn "$@" "$o"',
           "-", downloads, f"{downloads}.by-hand.{format}"] + cli
commands = {
    "download": [ytdlp],
    "convert": [[f"{build}/bench/extract_audio", clip, f"{downloads}/engine.{format}", format]],
    "by hand": [ytdlp, by_hand],
    "job before": [[tool, "--after-download", url, format]],
    "job": [[tool, url, format]],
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
print(f"{clip_name} to {format}, {speed}, medians of {rounds}:")
for name in names:
    print(f"  {name:10s} {median[name]:7.2f} s wall, {statistics.median(cpu[name]):7.2f} s CPU")
longer = max(median["download"], median["convert"])
print(f"  job / max(download, convert) = {median['job'] / longer:.2f}x; job / by hand = "
      f"{median['job'] / median['by hand']:.2f}x; job / job before = {median['job'] / median['job before']:.2f}x")
TIMING
    done
done
done
