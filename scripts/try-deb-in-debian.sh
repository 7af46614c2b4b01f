#!/usr/bin/env bash
# Tries the Debian package the way a user meets it, in a fresh minimal root
# of a Debian suite (see debian-root.sh): `apt-get install ./PACKAGE` must
# bring everything the program needs (checked by starting it with Qt's
# offscreen platform before anything else is installed); the desktop entry's
# command must then start it on an Xvfb display and show the start-up notice
# (photographed into OUT_DIR/notice.png, and the form once the notice is
# answered into window.png); a local video must then convert through the real
# window, driven with xdotool from the keyboard (the box that reports it in
# success.png); `apt-get purge` must leave none of the package's files behind. Prints how long each step took.
#   try-deb-in-debian.sh [PACKAGE [SUITE [OUT_DIR]]]
# PACKAGE defaults to a fresh build by package-deb-in-debian.sh for SUITE
# (packages name the libraries of the suite they were built on), SUITE to bookworm and
# OUT_DIR to build-deb/try-SUITE in the project folder. Needs root.
set -euo pipefail
if [[ "$(id -u)" != 0 ]]; then
    exec sudo --preserve-env=XDG_CACHE_HOME,DEBIAN_MIRROR,CONVERTER_ROOT_MAX_DAYS,CCACHE_DISABLE "$0" "$@"
fi
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="${1:-}"
suite="${2:-bookworm}"
out="${3:-$source_dir/build-deb/try-$suite}"
# Without one, the package is built in a root of the same suite, against the
# libraries that suite has.
[[ -n "$deb" ]] || deb="$("$source_dir/scripts/package-deb-in-debian.sh" "$suite" | tail -n 1)"
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
package="$(dpkg-deb --field "$deb" Package)"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

step_start=$SECONDS
step() {  # step TEXT: ends the step before (with its time) and names the next
    if [[ -n "${step_name:-}" ]]; then
        echo "== $step_name: $((SECONDS - step_start)) s =="
    fi
    step_name="$1"
    step_start=$SECONDS
    [[ -n "$1" ]] && echo "== $1 =="
    return 0
}

source "$source_dir/scripts/debian-root.sh"
step "Preparing a $suite root"
open_debian_root "$suite"
cp "$deb" "$run/tmp/"

# in_root COMMAND...: runs a shell command in the root, with a clean environment.
in_root() {
    chroot "$run" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        DEBIAN_FRONTEND=noninteractive PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c "set -euo pipefail; $1"
}

status=0
failed() {
    echo "try-deb: FAILED: $*" >&2
    status=1
}

step "apt-get install ./$(basename "$deb") (with its recommended packages, as apt does by default)"
in_root "apt-get update -qq && apt-get install -y -qq /tmp/$(basename "$deb") >/tmp/install.log" ||
    { cat "$run/tmp/install.log" >&2; failed "the package did not install"; }
in_root "dpkg-query -L $package" >"$out/files.txt"

step "Starting the program on Qt's offscreen platform, with only the package's dependencies installed"
# Still running after a few seconds means it got as far as waiting for the
# notice to be answered: every library and Qt plugin it loads was there.
in_root "cd /root && QT_QPA_PLATFORM=offscreen timeout 5 corvelle-converter >/tmp/offscreen.log 2>&1" || start=$?
if [[ "${start:-0}" != 124 ]]; then
    cat "$run/tmp/offscreen.log" >&2
    failed "the program stopped at start-up with status ${start:-0}"
fi

step "Installing Xvfb, xdotool and ImageMagick (to drive and photograph the window)"
in_root "apt-get install -y -qq --no-install-recommends xvfb xauth xdotool imagemagick x11-utils >/dev/null"

step "Starting the desktop entry's command on Xvfb"
cat >"$run/tmp/start.sh" <<'SCRIPT'
set -euo pipefail
Xvfb :42 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=:42
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
command="$(sed -n 's/^Exec=//p' "$1")"
echo "Exec=$command"
started=$(date +%s%N)
cd /root && $command >/tmp/program.log 2>&1 &
program=$!
window=""
for _ in $(seq 300); do
    window="$(xdotool search --onlyvisible --name '^Code of Conduct$' 2>/dev/null | head -n 1)" && [[ -n "$window" ]] && break
    sleep 0.1
done
shown=$(date +%s%N)
sleep 1
import -window root /tmp/notice.png
if [[ -z "$window" ]]; then
    kill "$program" "$xvfb" 2>/dev/null || true
    echo "no notice window appeared; program output:"
    cat /tmp/program.log
    exit 1
fi
echo "the notice appeared $(((shown - started) / 1000000)) ms after the command was run"

# wait_for TITLE: the id of the visible window so named, once it shows.
wait_for() {
    local id=""
    for _ in $(seq 150); do
        id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)" && [[ -n "$id" ]] && break
        sleep 0.1
    done
    [[ -n "$id" ]] || { echo "no window \"$1\" appeared"; return 1; }
    echo "$id"
}
keys() { xdotool windowfocus --sync "$1" 2>/dev/null || true; shift; xdotool key --delay 50 "$@"; }
type_text() { xdotool windowfocus --sync "$1" 2>/dev/null || true; xdotool type --delay 10 "$2"; }

# Answered, the notice gives way to the form (the header's logo comes over
# HTTPS, so the photograph shows TLS working too where it can be reached).
keys "$window" Return
form="$(wait_for 'Corvelle Converter')"
sleep 2
import -window root /tmp/window.png

# A local conversion through the window, from the keyboard as a user would:
# Tab from the address to the local button, a video chosen in the open
# dialog and a destination in the save dialog, then the box that reports it.
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 \
    -f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 -c:v mpeg4 -c:a aac -shortest /root/clip.mp4
keys "$form" Tab Tab Tab space
picker="$(wait_for 'Select Video File')"
type_text "$picker" /root/clip.mp4
keys "$picker" Return
saver=""
for _ in $(seq 100); do
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        name="$(xdotool getwindowname "$id" 2>/dev/null || true)"
        [[ "$name" == "Corvelle Converter" || "$name" == "Select Video File" ]] && continue
        saver="$id"
    done
    [[ -n "$saver" ]] && break
    sleep 0.1
done
[[ -n "$saver" ]] || { echo "no save dialog appeared"; exit 1; }
type_text "$saver" /root/clip-audio.mp3
keys "$saver" Return
success="$(wait_for Success)"
sleep 0.5
import -window root /tmp/success.png
keys "$success" Return
kill "$program" "$xvfb" 2>/dev/null || true
wait 2>/dev/null || true
codec="$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 /root/clip-audio.mp3)"
[[ "$codec" == mp3 ]] || { echo "the local conversion wrote no MP3 (codec: \"$codec\")"; exit 1; }
echo "the local conversion through the window wrote /root/clip-audio.mp3 (mp3)"
SCRIPT
desktop="$(grep -m1 '^/usr/share/applications/.*\.desktop$' "$out/files.txt")"
in_root "bash /tmp/start.sh $desktop" || failed "the program did not start, or did not convert through its window"
for file in notice.png window.png success.png program.log offscreen.log install.log; do
    cp "$run/tmp/$file" "$out/" 2>/dev/null && echo "try-deb: $out/$file"
done

step "apt-get purge $package"
in_root "apt-get purge -y -qq $package >/dev/null"
# Every file of the package is gone; a folder may stay only when another
# package still owns it.
while IFS= read -r path; do
    [[ -z "$path" || "$path" == /. ]] && continue
    [[ -e "$run$path" || -L "$run$path" ]] || continue
    if [[ -d "$run$path" ]] && in_root "dpkg-query -S '$path' >/dev/null 2>&1"; then
        continue
    fi
    failed "left behind after the purge: $path"
done <"$out/files.txt"
step ""

unmount_all
if ((status == 0)); then
    remove_tree "$run"
    echo "== $package in $suite: installed, started and purged cleanly =="
else
    echo "== $package in $suite: failed; the root is kept in $run ==" >&2
fi
exit "$status"
