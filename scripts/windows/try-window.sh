#!/usr/bin/env bash
# Runs the packaged Windows program under Wine on an Xvfb display as a user
# would: answers the notice, photographs the notice and the form, then
# converts a video into each of FORMATS through the program's own file
# dialogs (Windows' dialogs, as Wine draws them) and checks every result with
# ffprobe. The program's standard output (a GUI program that still prints its
# diagnostic lines) is kept in OUT_DIR/stdout.txt.
#   try-window.sh PACKAGE_DIR OUT_DIR [FORMATS]    (default: "mp3 flac m4a")
# Writes OUT_DIR/notice.png, OUT_DIR/window.png and OUT_DIR/success.png.
set -euo pipefail
package="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
read -r -a formats <<<"${3:-mp3 flac m4a}"

unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"
start_wine_session 1024x768x24

windows_path() { echo "Z:${1//\//\\}"; }

wait_for_window() {  # wait_for_window TITLE: prints the visible window's id
    local id
    for _ in $(seq 300); do
        if id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)" && [[ -n "$id" ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "try-window: no window named \"$1\"" >&2
    return 1
}

grab() {  # grab WINDOW_ID FILE: the window's area of the screen
    local geometry
    geometry="$(xwininfo -id "$1" | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF }
        END { printf "%dx%d+%d+%d", w, h, x, y }')"
    import -window root "$scratch/screen.png"
    convert "$scratch/screen.png" -crop "$geometry" +repage "$2"
    echo "try-window: $2 ($geometry)" >&2
}

keys() { xdotool key --window "$@" 2>/dev/null; }
type_text() { xdotool type --window "$1" --delay 20 "$2" 2>/dev/null; }

# A short video with sound, made on the Linux side.
mkdir -p "$scratch/media"
video="$scratch/media/holiday clip.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=3:sample_rate=44100" \
    -f lavfi -i "testsrc2=size=160x120:rate=10:duration=3" -shortest -c:v libx264 -preset ultrafast \
    -c:a aac -b:a 96k "$video"

(cd "$package" && exec /usr/lib/wine/wine64 ./corvelle-converter.exe >"$out/stdout.txt" 2>/dev/null) &
pids+=($!)
notice="$(wait_for_window 'Code of Conduct')"
sleep 1
grab "$notice" "$out/notice.png"
keys "$notice" Return
window="$(wait_for_window 'Corvelle Converter')"
sleep 2
grab "$window" "$out/window.png"

failed=0
for format in "${formats[@]}"; do
    result="$scratch/media/holiday clip.$format"
    # The form's keyboard order: address, format, the two buttons.
    keys "$window" Tab
    type_text "$window" "$format"
    keys "$window" Tab Tab space
    picker="$(wait_for_window 'Select Video File')"
    sleep 1
    type_text "$picker" "$(windows_path "$video")"
    keys "$picker" Return
    saver=""
    for _ in $(seq 100); do
        saver="$(xdotool search --onlyvisible --name '^Save' 2>/dev/null | head -n1)" && [[ -n "$saver" ]] && break
        sleep 0.1
    done
    sleep 1
    type_text "$saver" "$(windows_path "$result")"
    keys "$saver" Return
    success="$(wait_for_window 'Success')"
    sleep 0.5
    [[ "$format" == "${formats[0]}" ]] && grab "$success" "$out/success.png"
    keys "$success" Return
    sleep 1
    codec="$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$result" || true)"
    duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$result" || true)"
    echo "try-window: $format: ${codec:-no audio} ${duration:+$duration s}" >&2
    [[ -n "$codec" ]] || failed=1
done
exit "$failed"
