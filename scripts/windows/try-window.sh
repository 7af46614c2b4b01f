#!/usr/bin/env bash
# Runs the packaged Windows program under Wine on an Xvfb display as a user
# would: answers the notice, photographs the notice and the form, then
# converts a video into each of FORMATS through the program's own file
# dialogs (Windows' dialogs, as Wine draws them) and checks every result with
# ffprobe. The program's standard output (a GUI program that still prints its
# diagnostic lines) is kept in OUT_DIR/stdout.txt.
#   try-window.sh PACKAGE_DIR OUT_DIR [FORMATS]    (default: "mp3 flac m4a")
# Writes OUT_DIR/notice.png, window.png, chosen.png (the first format picked)
# and success.png (its message box).
set -euo pipefail
package="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
read -r -a formats <<<"${3:-mp3 flac m4a}"

unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"
start_wine_session 1024x768x24

windows_path() { echo "Z:${1//\//\\}"; }

source "$(dirname "${BASH_SOURCE[0]}")/window-driving.sh"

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
    # The format list, then the local button: where the form puts them when
    # the window has no header (the logo cannot be reached from here).
    # Clicking the list opens it; closed again, it takes the name typed.
    click "$window" 250 500  # an empty place: the window is active again after a dialog
    sleep 0.5
    click "$window" 250 242
    sleep 0.5
    keys "$window" Escape
    sleep 0.3
    type_text "$window" "$format"
    sleep 0.5
    [[ "$format" == "${formats[0]}" ]] && grab "$window" "$out/chosen.png"
    click "$window" 250 338
    picker="$(wait_for_window 'Select Video File')"
    sleep 1
    type_text "$picker" "$(windows_path "$video")"
    keys "$picker" Return
    for _ in $(seq 100); do
        [[ -z "$(xdotool search --onlyvisible --name '^Select Video File$' 2>/dev/null)" ]] && break
        sleep 0.1
    done
    sleep 0.5
    # The save dialog has no title of its own under Wine: it is the large
    # window that shows up once the picker has gone.
    saver=""
    for _ in $(seq 100); do
        for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
            [[ "$id" == "$window" || "$id" == "$picker" ]] && continue
            width="$(xwininfo -id "$id" 2>/dev/null | awk '/Width:/ { print $NF }')"
            if ((${width:-0} >= 400)); then
                saver="$id"
            fi
        done
        [[ -n "$saver" ]] && break
        sleep 0.1
    done
    [[ -n "$saver" ]] || { echo "try-window: no save dialog" >&2; exit 1; }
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
