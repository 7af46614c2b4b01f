#!/usr/bin/env bash
# What `cmake --install` puts in place, as the Debian package takes it: the
# program, its desktop entry, icons, metadata, manual pages and licence, the
# downloader's updater with what it needs, and nothing else (no test program,
# no benchmark tool, no library's own rules); the entry's command, icon and
# window class point at what was installed; the updater command finds its
# files; every PNG icon is the size its folder says; and the (stripped)
# program has no RPATH/RUNPATH and, when optimised, no path of this source
# tree in it.
#   install_tree_test.sh BUILD_DIR APP_ID keeps-source-paths|no-source-paths SOURCE_DIR
set -euo pipefail
build="$1"
id="$2"
source_paths="$3"
source_dir="$4"
program=corvelle-converter

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$work/usr" --strip >"$work/install.log"
root="$work/usr"

# The whole list: a file that is not here is a leak into every package.
icon_sizes=(16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256)
{
    echo "bin/$program"
    echo "bin/$program-update-downloader"
    echo "share/applications/$id.desktop"
    echo "share/doc/$program/changelog.gz"
    echo "share/doc/$program/copyright"
    for size in "${icon_sizes[@]}"; do
        echo "share/icons/hicolor/$size/apps/$id.png"
    done
    echo "share/icons/hicolor/scalable/apps/$id.svg"
    echo "share/man/man1/$program.1.gz"
    echo "share/man/man1/$program-update-downloader.1.gz"
    echo "share/metainfo/$id.metainfo.xml"
} | sort >"$work/expected"
(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/installed"
if ! diff -u "$work/expected" "$work/installed" >"$work/diff"; then
    fail "installed files differ from the list (- missing, + not expected):"
    sed -n '/^[-+][^-+]/p' "$work/diff"
fi

# desktop_key KEY: its value in the installed desktop entry.
desktop_key() { sed -n "s/^$1=//p" "$root/share/applications/$id.desktop"; }
exec_command="$(desktop_key Exec | cut -d' ' -f1)"
[[ -x "$root/bin/$exec_command" ]] ||
    fail "the menu entry runs \"$exec_command\", which is not an installed program"
[[ "$(desktop_key Icon)" == "$id" ]] ||
    fail "the menu entry's icon \"$(desktop_key Icon)\" is not the installed icon \"$id\""
# Qt names an X11 window's class after the program's file name; a different
# StartupWMClass leaves a dock unable to tie the window to its entry.
[[ "$(desktop_key StartupWMClass)" == "$program" ]] ||
    fail "StartupWMClass \"$(desktop_key StartupWMClass)\" is not the window's class \"$program\""
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/share/metainfo/$id.metainfo.xml" ||
    fail "the AppStream metadata does not launch $id.desktop"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in "${icon_sizes[@]}"; do
    png="$root/share/icons/hicolor/$size/apps/$id.png"
    [[ -f "$png" ]] || continue
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [[ "${width}x${height}" == "$size" ]] || fail "the icon in $size is ${width}x${height}"
done

# The updater runs from wherever it was installed (its fetching is tried in
# tests/updater through the same library).
updater="$root/bin/$program-update-downloader"
if [[ -x "$updater" ]] && ! "$updater" --help >"$work/updater.log" 2>&1; then
    fail "$program-update-downloader --help failed: $(cat "$work/updater.log")"
fi

for file in "$root/share/doc/$program/changelog.gz" "$root/share/man/man1/$program.1.gz" \
    "$root/share/man/man1/$program-update-downloader.1.gz"; do
    if [[ -f "$file" ]] && ! gzip -t "$file" 2>/dev/null; then
        fail "$file is not gzip data"
    fi
done

binary="$root/bin/$program"
if [[ -f "$binary" ]]; then
    if readelf -d "$binary" | grep -qE '\((RPATH|RUNPATH)\)'; then
        fail "the program carries a library search path: $(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')"
    fi
    if [[ "$source_paths" == no-source-paths ]] && grep -qF "$source_dir" "$binary"; then
        fail "the program holds the path of the source tree: $(strings "$binary" | grep -F "$source_dir" | head -n 3)"
    fi
fi
((failures == 0))
