#!/usr/bin/env bash
# What choosing yt-dlp costs the online job: the first job of a process asks
# every candidate for its version; later jobs only look at the candidate
# files. Runs bench/ytdlp_choice_tool in fresh processes for two set-ups:
#   distribution  the distribution's yt-dlp alone on PATH
#   both          the current yt-dlp of tests/online/fetch_current_ytdlp.sh
#                 in front of it (two candidates, asked at once)
# and prints the medians: first job's wall time and its children's CPU time
# (ms), a later job's wall and CPU time (µs).
#
# Usage: bench/ytdlp_choice.sh [runs]   (default 10)
# Environment: BUILD, the build folder (default build-bench).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-10}"
build="${BUILD:-$root/build-bench}"
tool="$build/bench/ytdlp_choice_tool"
source "$root/bench/bench_shared.sh"
build_bench_tools "$build" -DCMAKE_BUILD_TYPE=Release -- ytdlp_choice_tool

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {  # measure LABEL PATH
    local out
    out="$(mktemp)"
    for _ in $(seq "$runs"); do
        PATH="$2" "$tool" >>"$out"
    done
    printf '| %s | %s | %s | %s | %s | %s |\n' "$1" "$(awk '{ print $1 }' "$out" | sort -u | tr '\n' ' ')" \
        "$(awk '{ print $2 }' "$out" | median)" "$(awk '{ print $3 }' "$out" | median)" \
        "$(awk '{ print $4 }' "$out" | median)" "$(awk '{ print $5 }' "$out" | median)"
    rm -f "$out"
}

echo "| candidates | chosen | first job wall ms | first job children CPU ms | later job wall µs | later job CPU µs |"
echo "|---|---|---:|---:|---:|---:|"
measure distribution "/usr/bin:/bin"
if current="$("$root/tests/online/fetch_current_ytdlp.sh")"; then
    measure both "$current:/usr/bin:/bin"
else
    echo "(no current yt-dlp: only the distribution's was measured)"
fi
