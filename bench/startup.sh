#!/usr/bin/env bash
# Start-up time of the window under Xvfb: from launching the process to the
# code-of-conduct notice on screen, and to the form painted after OK. The
# header is left out (no logo address), so these are the program's own figures;
# bench/header_startup.sh measures what the logo fetch adds.
#
# Usage: bench/startup.sh [runs]    (default 20)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-20}"
build="${STARTUP_BENCH_BUILD:-$root/build-bench}"
display=:96

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target startup_timing_tool -j"$(nproc)" >/dev/null

Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display"

tool="$build/bench/startup_timing_tool"
"$tool" "$(date +%s%N)" >/dev/null  # warm the file cache

notice=()
form=()
for _ in $(seq "$runs"); do
    out="$("$tool" "$(date +%s%N)")"
    notice+=("$(awk '$1 == "notice" {print $2}' <<<"$out")")
    form+=("$(awk '$1 == "form" {print $2}' <<<"$out")")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
echo "runs: $runs"
echo "to the notice on screen:       median $(median "${notice[@]}") ms (min $(printf '%s\n' "${notice[@]}" | sort -n | head -1), max $(printf '%s\n' "${notice[@]}" | sort -n | tail -1))"
echo "to the form painted after OK:  median $(median "${form[@]}") ms (min $(printf '%s\n' "${form[@]}" | sort -n | head -1), max $(printf '%s\n' "${form[@]}" | sort -n | tail -1))"
