#!/usr/bin/env bash
# How soon the online job reports a download that yt-dlp gives up on, with
# the conversion running beside the download and without it.
#
# A stand-in yt-dlp writes a long FLAC (about 150 MB) into its ".part" file in
# pieces, reporting its progress as yt-dlp does, and then fails with the file
# whole on disk ("whole, then failed"); or writes half of it, starts again
# from its first byte and finishes it ("restarted, then finished"), which
# the job converts.
# For each case it times online_job_tool, converting while downloading and
# converting only the finished download (--after-download), and prints the
# medians. The stand-in takes the same time in both, so the job must report
# no later while downloading than after the download.
#
# Usage: bench/given_up_download.sh [rounds]
# Environment: BUILD (default build), CACHE (default
# ~/.cache/corvelle-converter/bench).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
build="${BUILD:-$root/build}"
cache="${CACHE:-$HOME/.cache/corvelle-converter/bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "building the job in $build"
cmake --build "$build" -j2 --target online_job_tool >/dev/null

clip="$cache/flac-15-min.flac"
mkdir -p "$cache" "$work/bin" "$work/home"
if [ ! -s "$clip" ]; then
    echo "making a 15-minute FLAC once, in $cache"
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i "anoisesrc=d=900:c=white:r=96000:a=0.5" -ac 2 -sample_fmt s32 -c:a flac \
        "$clip.tmp.flac"
    mv "$clip.tmp.flac" "$clip"
fi

# The stand-in: writes the clip in 8 MB pieces, each followed by a progress
# record; "restart" writes half of it, then all of it from its first byte,
# and succeeds.
cat >"$work/bin/yt-dlp" <<'STANDIN'
#!/usr/bin/env python3
import json, os, sys, time
if "--version" in sys.argv:
    print("2026.11.01")
    sys.exit(0)
clip, how = os.environ["STANDIN_CLIP"], os.environ["STANDIN_HOW"]
size = os.path.getsize(clip)
print("[details] " + json.dumps({"_filename": "00001.flac", "title": "given up"}), flush=True)
def write(part, upto):
    with open(clip, "rb") as source:
        done = 0
        while done < upto:
            piece = source.read(min(8 << 20, upto - done))
            part.write(piece)
            part.flush()
            done += len(piece)
            print(f"[progress] downloading {done} {size}", flush=True)
            time.sleep(0.05)
with open("00001.flac.part", "wb") as part:
    write(part, size if how == "whole" else size // 2)
if how == "restart":
    with open("00001.flac.part", "wb") as part:
        write(part, size)
    os.replace("00001.flac.part", "00001.flac")
    print("[file] " + json.dumps({"filepath": os.path.abspath("00001.flac"), "title": "given up"}), flush=True)
    sys.exit(0)
time.sleep(0.2)
print("ERROR: [download] Got error: the site went away", file=sys.stderr, flush=True)
sys.exit(1)
STANDIN
chmod +x "$work/bin/yt-dlp"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run() {  # prints when the job started and ended
    local how="$1" flag="$2" start end failed
    start=$(date +%s.%N)
    local status=0
    HOME="$work/home" PATH="$work/bin:$PATH" STANDIN_CLIP="$clip" STANDIN_HOW="$how" \
        "$build/bench/online_job_tool" $flag "https://example.invalid/video" mp3 2>"$work/err" >/dev/null || status=$?
    end=$(date +%s.%N)
    if [ "$how" = whole ]; then
        grep -q "the site went away" "$work/err" || { echo "unexpected: $(cat "$work/err")" >&2; exit 1; }
    else
        [ "$status" = 0 ] || { echo "the job failed: $(cat "$work/err")" >&2; exit 1; }
        rm -f "$work/home/Downloads/"*
    fi
    echo "$start $end"
}

for how in whole restart; do
    for mode in streamed after; do
        flag=""; [ "$mode" = after ] && flag="--after-download"
        : >"$work/times"
        for _ in $(seq "$rounds"); do
            read -r start end < <(run "$how" "$flag")
            echo "$start $end" | awk '{ printf "%.2f\n", $2 - $1 }' >>"$work/times"
        done
        printf '%-8s %-22s job %ss (median of %s)\n' "$how" \
            "$([ "$mode" = after ] && echo "after the download" || echo "while downloading")" \
            "$(median <"$work/times")" "$rounds"
    done
done
