#!/usr/bin/env bash
# Photographs the packaged Windows program under Wine on an Xvfb display:
# starts it in a fresh Wine prefix, answers the notice with OK and saves the
# window with its form as a PNG. Its standard output (the program is a GUI
# program, yet prints its diagnostic lines there) goes to OUTPUT.stdout.txt.
# Usage: screenshot.sh PACKAGE_DIR OUTPUT.png [notice.png]
set -euo pipefail
package="$(cd "$1" && pwd)"
output="$(realpath "$2")"
notice_output="${3:+$(realpath "$3")}"

unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"
start_wine_session 1024x768x24

wait_for_window() {  # wait_for_window NAME: prints the window id
    for _ in $(seq 300); do
        if id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)" && [[ -n "$id" ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "screenshot: no window named $1" >&2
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
    echo "screenshot: $2 ($geometry)" >&2
}

(cd "$package" && exec /usr/lib/wine/wine64 ./corvelle-converter.exe >"$output.stdout.txt" 2>/dev/null) &
pids+=($!)
notice="$(wait_for_window 'Code of Conduct')"
sleep 1
if [[ -n "$notice_output" ]]; then
    grab "$notice" "$notice_output"
fi
xdotool key --window "$notice" Return
sleep 0.5
window="$(wait_for_window 'Corvelle Converter')"
sleep 2
grab "$window" "$output"
