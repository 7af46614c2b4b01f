#!/usr/bin/env bash
# Start-up time to the code-of-conduct notice, by how the logo fetch goes.
#
# Builds the program once per logo address (the address is fixed at build
# time) and measures, under Xvfb, the time from starting it to the notice
# being mapped:
#   none         empty address: fails before any network access (the baseline)
#   served       the logo from a local HTTP server on 127.0.0.1
#   unresolvable a name under .invalid, which no resolver answers
#   silent       a local host that accepts the connection and never answers
# Then takes a screenshot of the window with the logo, after accepting the
# notice, into docs/screenshot-header.png.
#
# Usage: bench/header_startup.sh [runs]        (default 15; silent runs 3)
# Needs: cmake, a C compiler and Xlib headers (libx11-dev), Xvfb, x11-utils,
# ImageMagick, python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-15}"
build="${HEADER_BENCH_BUILD:-$root/build-header-bench}"
logo_port=18731
silent_port=18732
display=:97
source "$root/bench/bench_shared.sh"
make_scratch

wait_for_port() {
    for _ in $(seq 100); do
        if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null; then
            return 0
        fi
        sleep 0.05
    done
    echo "nothing listens on port $1" >&2
    return 1
}

# A non-square logo of our own.
mkdir -p "$work/www"
convert -size 240x160 radial-gradient:'#e7e7e7-#4158D0' \
    -fill '#993cda' -draw 'circle 120,80 120,22' \
    -fill '#e7e7e7' -draw 'rectangle 105,45 135,115' "$work/www/logo.png"

python3 -m http.server "$logo_port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
pids+=($!)
python3 - "$silent_port" >/dev/null 2>&1 <<'PY' &
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(64)
held = []
while True:
    held.append(server.accept()[0])  # read nothing, answer nothing
PY
pids+=($!)
wait_for_port "$logo_port"
wait_for_port "$silent_port"

Xvfb "$display" -screen 0 800x640x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done

cc -std=c11 -O2 -Wall -Wextra -o "$work/notice_timer" "$root/bench/notice_timer.c" -lX11 -ldl

declare -A address=(
    [none]=""
    [served]="http://127.0.0.1:$logo_port/logo.png"
    [unresolvable]="https://logo.invalid/logo.png"
    [silent]="http://127.0.0.1:$silent_port/logo.png"
)
variants=(none served unresolvable silent)

# HEADER_BENCH_REUSE=1 measures the programs built by an earlier run.
mkdir -p "$build/variants"
for variant in "${variants[@]}"; do
    if [[ "${HEADER_BENCH_REUSE:-0}" == 1 && -x "$build/variants/converter-$variant" ]]; then
        continue
    fi
    echo "building with logo address '${address[$variant]}'" >&2
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCONVERTER_BUILD_BENCH=ON "-DCONVERTER_LOGO_URL=${address[$variant]}" >/dev/null
    cmake --build "$build" --target corvelle-converter -j2 >/dev/null
    cp "$build/src/corvelle-converter" "$build/variants/converter-$variant"
done

# summary TIMES [BASELINE]: statistics of one variant, and by how much its
# median exceeds the baseline's.
summary() {
    python3 - "$@" <<'PY'
import statistics, sys
read = lambda path: [float(v) for v in open(path).read().split()]
values = read(sys.argv[1])
line = (f"median {statistics.median(values):8.1f} ms  mean {statistics.mean(values):8.1f}  "
        f"min {min(values):8.1f}  max {max(values):8.1f}  (n={len(values)})")
if len(sys.argv) > 2:
    line += f"  added {statistics.median(values) - statistics.median(read(sys.argv[2])):+8.1f} ms"
print(line)
PY
}

# Round-robin, so that load from elsewhere on the machine falls on every
# variant alike; the silent host costs its time limit, so it runs 3 times.
for variant in "${variants[@]}"; do
    "$work/notice_timer" 20000 "$build/variants/converter-$variant" >/dev/null  # warm caches
    : >"$work/times-$variant"
done
for run in $(seq "$runs"); do
    for variant in "${variants[@]}"; do
        [[ "$variant" == silent && "$run" -gt 3 ]] && continue
        "$work/notice_timer" 20000 "$build/variants/converter-$variant" >>"$work/times-$variant" 2>/dev/null
    done
done
echo
echo "time from start to the notice on screen:"
for variant in "${variants[@]}"; do
    printf '  %-13s %s\n' "$variant" "$(summary "$work/times-$variant" "$work/times-none")"
done
# The fetch on its own, in-process and cold (as at start-up), one process per
# run: this leaves out the start-up's own spread. HEADER_FETCH_BENCH names a
# header_fetch_bench built elsewhere; otherwise the bench target is built.
fetch_bench="${HEADER_FETCH_BENCH:-$build/bench/header_fetch_bench}"
if [[ -z "${HEADER_FETCH_BENCH:-}" ]]; then
    cmake --build "$build" --target header_fetch_bench -j2 >/dev/null 2>&1 || true
fi
if [[ -x "$fetch_bench" ]]; then
    echo
    echo "the fetch on its own, first call in a fresh process:"
    for variant in served unresolvable; do
        : >"$work/fetch-$variant"
        for _ in $(seq "$runs"); do
            QT_QPA_PLATFORM=offscreen "$fetch_bench" "${address[$variant]}" 1 2>/dev/null \
                | sed -n 's/^cold //p' >>"$work/fetch-$variant"
        done
        printf '  %-13s %s\n' "$variant" "$(summary "$work/fetch-$variant")"
    done
else
    echo "(no header_fetch_bench: the in-process figures are left out)"
fi
echo

for variant in unresolvable silent; do
    "$build/variants/converter-$variant" >"$work/stdout-$variant" 2>/dev/null &
    program=$!
    sleep 7
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    echo "standard output ($variant):"
    sed 's/^/    /' "$work/stdout-$variant"
done

# Screenshot: accept the notice, let the form appear, photograph the window.
mkdir -p "$root/docs"
mapfile -t answer < <("$work/notice_timer" --accept 20000 "$build/variants/converter-served")
program="${answer[1]}"
pids+=("$program")
sleep 1.5
geometry="$(xwininfo -name 'Corvelle Converter' | python3 -c '
import sys, re
text = sys.stdin.read()
get = lambda key: int(re.search(key + r":\s+(-?\d+)", text).group(1))
print("{}x{}+{}+{}".format(get("Width"), get("Height"), get("Absolute upper-left X"), get("Absolute upper-left Y")))')"
import -window root "$work/screen.png"
convert "$work/screen.png" -crop "$geometry" +repage "$root/docs/screenshot-header.png"
kill "$program" 2>/dev/null || true
echo "screenshot of the window ($geometry): docs/screenshot-header.png"
