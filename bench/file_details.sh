#!/usr/bin/env bash
# Times what the cover picture and the chapters cost the audio engine on a
# 10-minute source: the extract_audio tool without them, with a 1280x720
# JPEG cover (kept as it is), with a 1280x720 WebP cover (decoded and
# encoded as JPEG), and with ten chapters, for the formats that hold them. Prints
# mean wall and CPU times (user + system) in seconds.
#
#   bench/file_details.sh [BUILD_DIR]
#
# BUILD_DIR holds bench/extract_audio; it is configured when missing. Uses
# the 10-minute clip of audio_engine.sh in $BENCH_DIR (default
# /tmp/converter-bench), made once. RUNS (default 3)
# sets hyperfine's runs, WARMUP (default 1) its warm-up runs. Needs ffmpeg,
# hyperfine and python3.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
work=${BENCH_DIR:-/tmp/converter-bench}
runs=${RUNS:-3}
tool=$build/bench/extract_audio
clip=$work/clip-10min.mp4

source "$repo/bench/bench_shared.sh"
build_bench_tools "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -- extract_audio
make_clip 600 "$clip"
mkdir -p "$work/out"
for kind in jpg webp; do
    [[ -s $work/cover.$kind ]] || ffmpeg -nostdin -loglevel error -y -f lavfi \
        -i "testsrc2=size=1280x720" -frames:v 1 -q:v 3 "$work/cover.$kind"
done

# Mean wall and CPU seconds of one command: "wall cpu".
measure() {
    local json=$work/out/details.json
    hyperfine --style none --warmup "${WARMUP:-1}" --runs "$runs" --export-json "$json" "$1" >/dev/null 2>&1
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print("%.3f %.3f" % (r["mean"], r["user"] + r["system"]))' "$json"
}

printf '%-6s %-12s %9s %9s\n' format variant wall_s cpu_s
for format in mp3 m4a flac ogg; do
    out=$work/out/details.$format
    for variant in plain jpeg-cover webp-cover chapters; do
        case $variant in
            plain) extra="" ;;
            jpeg-cover) extra="--cover $work/cover.jpg" ;;
            webp-cover) extra="--cover $work/cover.webp" ;;
            chapters) extra="--chapters 10" ;;
        esac
        read -r wall cpu < <(measure "$tool $extra $clip $out $format")
        printf '%-6s %-12s %9s %9s\n' "$format" "$variant" "$wall" "$cpu"
    done
done
