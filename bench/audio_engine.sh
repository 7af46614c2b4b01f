#!/usr/bin/env bash
# Times the audio engine (the extract_audio tool) against the ffmpeg command
# line with the same encoder and settings, for every audio format and for the
# packet copy, and prints wall times, their ratio and peak memory.
#
#   bench/audio_engine.sh [BUILD_DIR]
#
# BUILD_DIR holds bench/extract_audio; it is configured and built (release
# with debug information) when missing. Clips are made once in $BENCH_DIR
# (default /tmp/converter-bench). RUNS (default 3) sets hyperfine's runs.
# Needs ffmpeg, hyperfine, /usr/bin/time and python3.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
work=${BENCH_DIR:-/tmp/converter-bench}
runs=${RUNS:-3}
tool=$build/bench/extract_audio

source "$repo/bench/bench_shared.sh"
build_bench_tools "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -- extract_audio
mkdir -p "$work/out"

long=$work/clip-10min.mp4
short=$work/clip-1min.mp4
make_clip 600 "$long"
make_clip 60 "$short"

formats=(mp3 wav aac ogg flac m4a wma aiff)

ffmpeg_cmd() { # input output settings...
    local input=$1 output=$2
    shift 2
    echo "ffmpeg -nostdin -hide_banner -loglevel error -y -i $input -vn $* $output"
}

# Peak resident memory in MB of one run.
peak_mb() {
    local log
    log=$(mktemp)
    /usr/bin/time -v "$@" 2>"$log" >/dev/null
    awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$log"
    rm -f "$log"
}

# Mean wall time and mean CPU time (user + system) in seconds of the engine
# and of the command line: "wall-engine wall-ffmpeg cpu-engine cpu-ffmpeg".
time_pair() { # name engine-command ffmpeg-command
    local json=$work/out/$1.json
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json" "$2" "$3" >/dev/null 2>&1
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("%.3f %.3f %.3f %.3f" % (r[0]["mean"], r[1]["mean"], r[0]["user"] + r[0]["system"], r[1]["user"] + r[1]["system"]))' "$json"
}

rows=()
for format in "${formats[@]}"; do
    echo "timing $format ..." >&2
    out=$work/out/engine.$format
    ref=$work/out/ffmpeg.$format
    engine="$tool --reencode $long $out $format"
    reference=$(ffmpeg_cmd "$long" "$ref" ${cli[$format]})
    read -r t_engine t_ffmpeg c_engine c_ffmpeg < <(time_pair "$format" "$engine" "$reference")
    m_engine=$(peak_mb $engine)
    m_ffmpeg=$(peak_mb $reference)
    m_short=$(peak_mb "$tool" --reencode "$short" "$work/out/short.$format" "$format")
    rows+=("$format re-encode|$t_engine|$t_ffmpeg|$c_engine|$c_ffmpeg|$m_engine|$m_ffmpeg|$m_short")
done

# The copy path: AAC from the clip into .m4a and .aac without re-encoding,
# against the command line's own copy and against the engine re-encoding.
for format in m4a aac; do
    echo "timing $format copy ..." >&2
    engine="$tool $long $work/out/copy.$format $format"
    reference=$(ffmpeg_cmd "$long" "$work/out/ffcopy.$format" -c:a copy)
    read -r t_engine t_ffmpeg c_engine c_ffmpeg < <(time_pair "copy-$format" "$engine" "$reference")
    m_engine=$(peak_mb $engine)
    m_ffmpeg=$(peak_mb $reference)
    m_short=$(peak_mb "$tool" "$short" "$work/out/short-copy.$format" "$format")
    rows+=("$format copy|$t_engine|$t_ffmpeg|$c_engine|$c_ffmpeg|$m_engine|$m_ffmpeg|$m_short")
done

python3 - "${rows[@]}" <<'PY'
import sys
rows = [r.split("|") for r in sys.argv[1:]]
print("10-minute clip (1280x720 H.264, 48 kHz stereo AAC). Wall and CPU (user + system)")
print("times are hyperfine means in seconds; memory is peak RSS in MB (/usr/bin/time -v).")
print()
print("| case | engine wall | ffmpeg wall | wall ratio | engine CPU | ffmpeg CPU | CPU ratio "
      "| engine MB | ffmpeg MB | memory ratio | engine MB, 1-min clip |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
times = {}
for name, te, tf, ce, cf, me, mf, ms in rows:
    te, tf, ce, cf, me, mf, ms = map(float, (te, tf, ce, cf, me, mf, ms))
    times[name] = te
    print(f"| {name} | {te:.2f} | {tf:.2f} | {te / tf:.2f}x | {ce:.2f} | {cf:.2f} | {ce / cf:.2f}x "
          f"| {me:.1f} | {mf:.1f} | {me / mf:.2f}x | {ms:.1f} |")
print()
for fmt in ("m4a", "aac"):
    enc, cp = times.get(f"{fmt} re-encode"), times.get(f"{fmt} copy")
    if enc and cp:
        print(f"copy speed-up for {fmt}: {enc / cp:.0f}x faster than re-encoding")
PY
