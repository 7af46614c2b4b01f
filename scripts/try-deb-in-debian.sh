#!/usr/bin/env bash
# Tries the Debian package the way a user meets it, in a fresh minimal root
# of a Debian suite (see debian-root.sh): `apt-get install ./PACKAGE` must
# bring everything the program needs (checked by starting it with Qt's
# offscreen platform before anything else is installed); the desktop entry's
# command must then start it on an Xvfb display and show the start-up notice
# (photographed into OUT_DIR/notice.png, and the form once the notice is
# answered into window.png); `apt-get purge` must leave none of
# the package's files behind. Prints how long each step took.
#   try-deb-in-debian.sh [PACKAGE [SUITE [OUT_DIR]]]
# PACKAGE defaults to a fresh build by package-deb.sh, SUITE to bookworm and
# OUT_DIR to build-deb/try-SUITE in the project folder. Needs root.
set -euo pipefail
if [[ "$(id -u)" != 0 ]]; then
    exec sudo --preserve-env=XDG_CACHE_HOME,DEBIAN_MIRROR,CONVERTER_ROOT_MAX_DAYS "$0" "$@"
fi
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="${1:-}"
suite="${2:-bookworm}"
out="${3:-$source_dir/build-deb/try-$suite}"
[[ -n "$deb" ]] || deb="$("$source_dir/scripts/package-deb.sh" | tail -n 1)"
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

step "Installing Xvfb, xdotool and ImageMagick (for the photograph only)"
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
if [[ -n "$window" ]]; then
    # Answered, the notice gives way to the form (the header's logo comes
    # over HTTPS, so the photograph shows TLS working too).
    xdotool windowfocus "$window" key Return 2>/dev/null || true
    sleep 4
    import -window root /tmp/window.png
fi
kill "$program" "$xvfb" 2>/dev/null || true
wait 2>/dev/null || true
if [[ -z "$window" ]]; then
    echo "no notice window appeared; program output:"
    cat /tmp/program.log
    exit 1
fi
echo "the notice appeared $(((shown - started) / 1000000)) ms after the command was run"
SCRIPT
desktop="$(grep -m1 '^/usr/share/applications/.*\.desktop$' "$out/files.txt")"
in_root "bash /tmp/start.sh $desktop" || failed "the desktop entry's command showed no notice"
for file in notice.png window.png program.log offscreen.log install.log; do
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
