#!/usr/bin/env bash
# Writes the licence texts of everything the Windows package bundles into
# DEST (the package's licenses folder), taken from the Debian source packages
# the libraries were built from (kept by deps.sh in the cache; the versions it
# built; which texts, scripts/windows/bundled.tsv says) and from the
# copyright files of the Debian packages that provide the MinGW-w64 runtime.
# Stops when a text is missing, or when the FFmpeg DLLs report a licence other
# than the LGPL 2.1 this folder is written for (a configure change that makes
# them GPL must bring the GPL's texts and a new LICENSES.txt along).
#   licenses.sh PACKAGE_DIR DEST
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
package="$(cd "$1" && pwd)"
dest="$2"
sources="${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter/windows-sources"
built="${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter/windows-prefix/.recipe"
triple=x86_64-w64-mingw32

rm -rf "$dest"
mkdir -p "$dest"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# source_archive PACKAGE KIND: the cached PACKAGE_*.KIND.tar.* (orig or
# debian) of the version deps.sh built, as it records it beside its stamps.
source_archive() {
    local recorded found
    recorded="$(cat "$built/version-$1" 2>/dev/null)" ||
        { echo "licenses: deps.sh has recorded no built version of $1 ($built/version-$1)" >&2; exit 1; }
    [[ "$2" == orig ]] && recorded="${recorded%-*}"
    mapfile -t found < <(find "$sources" -maxdepth 1 -name "$1_$recorded.$2.tar.*" ! -name '*.asc')
    if ((${#found[@]} != 1)); then
        echo "licenses: no single $2 archive of $1 $recorded in $sources (scripts/windows/deps.sh keeps them)" >&2
        exit 1
    fi
    echo "${found[0]}"
}

# from_source PACKAGE DIR FILE...: FILEs of PACKAGE's upstream archive
# (paths below its top folder) into DEST/DIR, named .txt for Notepad. One
# pass over the archive for all of them.
from_source() {
    local package_name="$1" dir="$2" file name
    shift 2
    local patterns=("${@/#/*/}")
    rm -rf "$work/unpacked"
    mkdir -p "$work/unpacked" "$dest/$dir"
    tar -xf "$(source_archive "$package_name" orig)" -C "$work/unpacked" \
        --wildcards --no-wildcards-match-slash "${patterns[@]}"
    for file in "$@"; do
        name="$(basename "$file")"
        [[ "$name" == *.txt ]] || name+=.txt
        cp "$work/unpacked"/*/"$file" "$dest/$dir/$name"
    done
}

# from_debian PACKAGE DIR: the Debian copyright file of a source package,
# which names the licence of every file of it.
from_debian() {
    local archive
    archive="$(source_archive "$1" debian)"
    mkdir -p "$dest/$2"
    tar -xOf "$archive" debian/copyright >"$dest/$2/debian-copyright.txt"
}

# Each FFmpeg library carries its licence as a string ("libavcodec license:
# LGPL version 2.1 or later").
for library in "$package"/{avcodec,avformat,avutil,swresample,swscale}-*.dll; do
    if ! "$triple-strings" "$library" | grep ' license: LGPL version 2.1 or later$' >/dev/null; then
        echo "licenses: $(basename "$library") is not built under the LGPL 2.1 or later; update this script" >&2
        exit 1
    fi
done

# Qt (qtbase) under the LGPL 3, with the texts of the third-party code built
# into it as its attribution files name them: one pass over its large archive.
mkdir -p "$dest/qt"
from_debian qt6-base qt
python3 - "$(source_archive qt6-base orig)" "$dest/qt" <<'PYTHON'
import json, posixpath, re, sys, tarfile
archive, out = sys.argv[1], sys.argv[2]
# Attributions of code for other platforms (Android, WebAssembly, X11, macOS,
# D-Bus, fork) and of QtTest (not shipped) are left out.
elsewhere = {"android", "wasm", "xcb", "cocoa", "dbus", "forkfd", "gradle", "testlib"}
own_texts = ["LGPL-3.0-only", "GPL-2.0-only", "GPL-3.0-only", "Qt-GPL-exception-1.0"]
wanted = re.compile(r"(licen[cs]e|copying|copyright|notice)[^/]*$", re.IGNORECASE)
texts, attributions = {}, {}
with tarfile.open(archive) as tar:
    for member in tar:
        if not member.isfile():
            continue
        path = member.name.split("/", 1)[1]
        if path.startswith("src/") and path.endswith("/qt_attribution.json"):
            attributions[path] = tar.extractfile(member).read().decode("utf-8")
        elif path.startswith("LICENSES/") or (path.startswith("src/") and wanted.search(path)):
            texts[path] = tar.extractfile(member).read().decode("utf-8", errors="replace")
for name in own_texts:
    with open(f"{out}/{name}.txt", "w", encoding="utf-8") as file:
        file.write(texts[f"LICENSES/{name}.txt"])
parts = []
for path in sorted(attributions):
    if elsewhere & set(path.split("/")):
        continue
    entries = json.loads(attributions[path], strict=False)
    for entry in entries if isinstance(entries, list) else [entries]:
        files = [posixpath.normpath(posixpath.join(posixpath.dirname(path), name))
                 for name in entry.get("LicenseFile", "").split()]
        parts.append("\n".join([
            "=" * 72, entry.get("Name", entry.get("Id", "")), "=" * 72,
            "Used: " + " ".join(entry.get("QtUsage", "").split()),
            "Licence: " + entry.get("License", ""), entry.get("Copyright", ""), ""]
            + [texts[name] for name in files]))
with open(f"{out}/third-party.txt", "w", encoding="utf-8") as file:
    file.write("\n".join(parts))
PYTHON

# The other libraries deps.sh built (FFmpeg as it configures it, LGPL 2.1 or
# later, LAME, libvorbis, libogg and zlib linked into its DLLs and zlib into
# the program): the texts scripts/windows/bundled.tsv names, into a folder
# named for the source package.
while IFS=$'\t' read -r name _ _ from _ _ texts; do
    [[ -n "$name" && "$name" != \#* && "$from" == built:* && "$texts" != - ]] || continue
    source_package="${from#built:}"
    source_package="${source_package%%:*}"
    read -r -a files <<<"$texts"
    upstream=()
    for file in "${files[@]}"; do
        if [[ "$file" == debian/copyright ]]; then
            from_debian "$source_package" "$source_package"
        else
            upstream+=("$file")
        fi
    done
    ((${#upstream[@]} == 0)) || from_source "$source_package" "$source_package" "${upstream[@]}"
done <"$root/scripts/windows/bundled.tsv"

# The MinGW-w64 runtime: libwinpthread (MIT/expat and others, in the
# copyright file of mingw-w64) and GCC's libstdc++ and libgcc (GPL 3 with the
# GCC Runtime Library Exception, whose text is in GCC's copyright file).
mkdir -p "$dest/mingw-w64-runtime"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$dest/mingw-w64-runtime/winpthreads-copyright.txt"
cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$dest/mingw-w64-runtime/gcc-runtime-copyright.txt"
cp /usr/share/common-licenses/GPL-3 "$dest/mingw-w64-runtime/GPL-3.txt"

cp /usr/share/doc/fonts-liberation2/copyright "$dest/liberation-fonts.txt"

cat >"$dest/LICENSES.txt" <<'TEXT'
What this package bundles, and under which licence
===================================================

Corvelle Converter itself: the MIT licence (LICENSE.txt beside the program).

Qt 6 (Qt6Core, Qt6Gui, Qt6Widgets, Qt6Network and the plugins in platforms,
tls and imageformats): GNU LGPL version 3 (qt/LGPL-3.0-only.txt). Built from
Debian 12's qt6-base source package without changes; the third-party code
inside it is listed with its licences in qt/third-party.txt, and every file's
licence in qt/debian-copyright.txt.

FFmpeg (the avcodec, avformat, avutil, swresample and swscale DLLs): GNU
LGPL version 2.1 or later (ffmpeg/COPYING.LGPLv2.1.txt), built from Debian
12's ffmpeg source package without GPL parts. Linked into these DLLs:
  LAME (MP3 encoder): GNU LGPL (lame/COPYING.txt)
  libvorbis and libogg (Ogg Vorbis): BSD licence (libvorbis/, libogg/)
  zlib: zlib licence (zlib/LICENSE.txt)

zlib and minizip (zlib's contrib/minizip, for zip archives), linked into
corvelle-converter.exe: zlib licence (zlib/LICENSE.txt).

MinGW-w64 runtime: libwinpthread-1.dll under the MIT (expat) and BSD-style
licences in mingw-w64-runtime/winpthreads-copyright.txt; libstdc++-6.dll and
libgcc_s_seh-1.dll under the GNU GPL version 3 with the GCC Runtime Library
Exception (mingw-w64-runtime/gcc-runtime-copyright.txt, GPL-3.txt).

Liberation Sans fonts (fonts folder): SIL Open Font License 1.1
(liberation-fonts.txt).

yt-dlp.exe, when present: public domain (the Unlicense). deno.exe, when
present: MIT licence.

The sources of Qt, FFmpeg, LAME, libvorbis, libogg and zlib (minizip too)
are Debian 12's source packages of the same names, which anyone can fetch from Debian's
archive; the build recipe that turns them into these DLLs is
scripts/windows/deps.sh in Corvelle Converter's sources.
TEXT

find "$dest" -name '*.txt' -exec sed -i 's/\r\?$/\r/' {} +
