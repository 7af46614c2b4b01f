# Sourced by the benchmark scripts: building their tools, a scratch folder
# cleaned up at exit, the clips they share, the ffmpeg command line's
# settings for each format (the engine's own) in `cli`, and the tests' media
# server for the online job's benchmarks.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Builds the benchmark tools TARGETS in BUILD, configuring BUILD first with
# CMAKE_OPTIONS when it has not been configured yet.
#   build_bench_tools BUILD [CMAKE_OPTION...] -- TARGET...
build_bench_tools() {
    local build=$1 options=()
    shift
    while [[ $1 != -- ]]; do
        options+=("$1")
        shift
    done
    shift
    [[ -f $build/CMakeCache.txt ]] || cmake -S "$bench_root" -B "$build" "${options[@]}" >/dev/null
    cmake --build "$build" -j2 --target "$@" >/dev/null
}

# A new temporary folder in `work`; at exit, the processes listed in `pids`
# (serve_site's server among them) are stopped and the folder is removed.
pids=()
make_scratch() {
    work="$(mktemp -d)"
    trap remove_scratch EXIT
}
remove_scratch() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}

declare -A cli=(
    [mp3]="-c:a libmp3lame -q:a 2"
    [wav]="-c:a pcm_s16le"
    [aac]="-c:a aac -b:a 192k"
    [ogg]="-c:a libvorbis -q:a 5"
    [flac]="-c:a flac -sample_fmt s16"
    [m4a]="-c:a aac -b:a 192k"
    [wma]="-c:a wmav2 -b:a 192k"
    [aiff]="-c:a pcm_s16be"
)

# An H.264 clip whose 48 kHz stereo track is hard to encode: pink and white
# noise under two steady tones, different in each channel. The container
# follows FILE's extension.
#   make_clip SECONDS FILE [PICTURE_SIZE [AUDIO_CODEC_OPTIONS...]]
# Defaults: 1280x720 and AAC at 192 kb/s.
make_clip() {
    local seconds=$1 file=$2 size=${3:-1280x720}
    local audio=("${@:4}")
    ((${#audio[@]})) || audio=(-c:a aac -b:a 192k)
    [[ -s $file ]] && return
    local extension=${file##*.} container=()
    [[ $extension == mp4 ]] && container=(-movflags +faststart)
    echo "making $file ($seconds s) ..." >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
        -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:amplitude=0.3:seed=1:duration=$seconds" \
        -f lavfi -i "anoisesrc=color=white:sample_rate=48000:amplitude=0.1:seed=2:duration=$seconds" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
        -f lavfi -i "sine=frequency=1234:sample_rate=48000:duration=$seconds" \
        -filter_complex "[1][3]amix=inputs=2:normalize=0[l];[2][4]amix=inputs=2:normalize=0[r];[l][r]join=inputs=2:channel_layout=stereo[a]" \
        -map 0:v -map "[a]" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
        "${audio[@]}" "${container[@]}" "$file.part.$extension"
    mv "$file.part.$extension" "$file"
}

# Starts Xvfb on DISPLAY (":N") with one screen of SIZE (WIDTHxHEIGHTxDEPTH),
# its process in `pids`, and waits until it takes connections.
#   start_xvfb DISPLAY SIZE
start_xvfb() {
    Xvfb "$1" -screen 0 "$2" -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        if [ -e "/tmp/.X11-unix/X${1#:}" ]; then break; fi
        sleep 0.05
    done
}

# Serves SITE with the tests' media server on 127.0.0.1 (tests/online/
# media_server.py); sets `site_address` (http://127.0.0.1:PORT). Its port
# file goes into `work`, and its process into `pids`.
serve_site() {
    python3 "$bench_root/tests/online/media_server.py" "$1" >"$work/port" &
    pids+=($!)
    for _ in $(seq 100); do
        if [ -s "$work/port" ]; then break; fi
        sleep 0.05
    done
    site_address="http://127.0.0.1:$(head -n1 "$work/port")"
}
