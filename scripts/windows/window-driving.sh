# Sourced by the scripts that drive a program's window under Wine on an Xvfb
# display from outside, as a user would: xdotool for the keyboard and mouse,
# ImageMagick for pictures. Needs `out` (the folder pictures go to) and
# `scratch` (from wine-session.sh); messages start with the script's name.

driver_name="$(basename "$0" .sh)"

wait_for_window() {  # wait_for_window TITLE: prints the visible window's id
    local id
    for _ in $(seq 300); do
        if id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)" && [[ -n "$id" ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    import -window root "$out/failure.png"
    for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
        echo "$driver_name: visible window $id: \"$(xdotool getwindowname "$id" 2>/dev/null)\"" >&2
    done
    echo "$driver_name: no window named \"$1\"; the screen is in $out/failure.png" >&2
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
    echo "$driver_name: $2 ($geometry)" >&2
}

# Input goes through XTest, as from a real keyboard and mouse, to the window
# that has the focus; without a window manager the window is given it first.
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true; }
keys() { focus "$1"; shift; xdotool key --delay 50 "$@" 2>/dev/null; }
type_text() { focus "$1"; xdotool type --delay 20 "$2" 2>/dev/null; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1 2>/dev/null; }  # click WINDOW X Y
