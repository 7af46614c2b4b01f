#!/usr/bin/env bash
# Long sources: the audio engine (segments on every core where the format
# allows it) against the engine on one encoder and against the ffmpeg command
# line with the same encoder and settings, on a 60-minute clip whose noisy
# stereo audio is Opus (as video sites serve it, so no format is copied).
# Prints one table: wall and CPU (user + system) seconds, their ratios, peak
# memory on the 10- and 60-minute clips, and the seam figures of the joined
# outputs (worst 50 ms window around a seam, and the whole file, as dB of
# error against the source beyond the one encoder's).
#
#   bench/long_source.sh [BUILD_DIR] > table.md
#
# Progress goes to standard error, the table to standard output. BUILD_DIR
# holds bench/extract_audio and bench/seam_report; it is configured and built
# (release with debug information) when they are missing. Clips are made once
# in $BENCH_DIR (default /tmp/converter-long-bench). FORMATS (default
# "mp3 aac m4a ogg flac wma") picks the formats. Needs ffmpeg, /usr/bin/time
# and python3. One run per case: on a busy machine compare CPU times.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
work=${BENCH_DIR:-/tmp/converter-long-bench}
read -r -a formats <<<"${FORMATS:-mp3 aac m4a ogg flac wma}"
tool=$build/bench/extract_audio
seams=$build/bench/seam_report

source "$repo/bench/bench_shared.sh"
build_bench_tools "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -- extract_audio seam_report
mkdir -p "$work/out"

# A small picture over Opus at 128 kb/s: the audio is what is measured.
clip_audio=(-c:a libopus -b:a 128k)
long=$work/clip-60min.mkv
short=$work/clip-10min.mkv
make_clip 3600 "$long" 320x180 "${clip_audio[@]}"
make_clip 600 "$short" 320x180 "${clip_audio[@]}"

# Encoder frame sizes at 48 kHz, to place the seams; the engine's segment
# length is its default.
declare -A frame=([mp3]=1152 [aac]=1024 [m4a]=1024 [ogg]=64 [flac]=4608 [wma]=2048)
segment_seconds=15
# The formats the engine cuts into segments; the others go to one encoder,
# so for them the engine's run is the one-encoder run.
joined=" mp3 flac wma "

# "wall cpu peak-MB" of one run of a command.
measure() {
    local log
    log=$(mktemp)
    /usr/bin/time -f "%e %U %S %M" -o "$log" "$@" >/dev/null 2>&1
    awk '{ printf "%.2f %.2f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$log"
    rm -f "$log"
}

rows=()
for format in "${formats[@]}"; do
    echo "timing $format ..." >&2
    out=$work/out
    read -r w_eng c_eng m_eng < <(measure "$tool" --reencode "$long" "$out/engine.$format" "$format")
    if [[ $joined == *" $format "* ]]; then
        read -r w_one c_one _ < <(measure "$tool" --reencode --encoders 1 "$long" "$out/one.$format" "$format")
    else
        w_one=$w_eng c_one=$c_eng
        cp "$out/engine.$format" "$out/one.$format"
    fi
    # shellcheck disable=SC2086
    read -r w_ff c_ff _ < <(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i "$long" -vn \
        ${cli[$format]} "$out/ffmpeg.$format")
    read -r _ _ m_short < <(measure "$tool" --reencode "$short" "$out/short.$format" "$format")
    seam="- - - -"
    same="one encoder"
    if [[ $joined == *" $format "* ]]; then
        if cmp -s <(ffprobe -v error -show_entries packet=size,pts -of csv "$out/engine.$format") \
                  <(ffprobe -v error -show_entries packet=size,pts -of csv "$out/one.$format"); then
            same=yes
        else
            same=no
        fi
        echo "measuring the seams of $format ..." >&2
        seam=$("$seams" "$long" "$out/one.$format" "$out/engine.$format" "$segment_seconds" "${frame[$format]}" 48000 |
            awk '{ print $1, $2, $4, ($6 - $7) }')
    fi
    warnings=$(ffmpeg -nostdin -hide_banner -v warning -i "$out/engine.$format" -f null - 2>&1 |
        grep -vc "Guessed Channel Layout" || true)
    rows+=("$format|$w_eng|$c_eng|$w_one|$c_one|$w_ff|$c_ff|$m_short|$m_eng|$same|$seam|$warnings")
done

python3 - "${rows[@]}" <<'PY'
import sys
print("60-minute clip (320x180 H.264, 48 kHz stereo Opus of noise and tones). One run each;")
print("wall and CPU (user + system) in seconds, peak RSS in MB. 'same packets': the joined")
print("output is the one encoder's, packet for packet ('one encoder': the format is not cut into")
print("segments, so the engine's run is the one-encoder run). Seams: count, worst 50 ms window and")
print("whole file (dB of error beyond the one encoder's), length difference in samples.")
print()
print("| format | engine wall | engine CPU | one-encoder wall | one-encoder CPU | ffmpeg wall | ffmpeg CPU "
      "| wall vs ffmpeg | CPU vs one encoder | MB, 10 min | MB, 60 min | same packets | seams | worst seam dB "
      "| whole file dB | length diff | decoder warnings |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|")
for row in sys.argv[1:]:
    fmt, we, ce, wo, co, wf, cf, ms, ml, same, seam, warn = row.split("|")
    n, worst, whole, diff = seam.split()
    we, ce, wo, co, wf, cf = map(float, (we, ce, wo, co, wf, cf))
    print(f"| {fmt} | {we:.1f} | {ce:.1f} | {wo:.1f} | {co:.1f} | {wf:.1f} | {cf:.1f} | {we / wf:.2f}x "
          f"| {ce / co:.2f}x | {ms} | {ml} | {same} | {n} | {worst} | {whole} | {diff} | {warn} |")
PY
