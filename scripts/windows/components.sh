#!/usr/bin/env bash
# Lists what the Windows package bundles, for its bill of materials
# (scripts/release/sbom.py): one tab-separated line per component,
#   TYPE NAME VERSION LICENCE DEBIAN_SOURCE DEBIAN_SOURCE_VERSION ADDRESS FILES DESCRIPTION PURL
# with its SPDX licence, the Debian source package it was built from (for
# the libraries, the version deps.sh built, as it records it beside its
# stamps (minizip, from zlib's source package, apart from zlib), and that
# version's source kept by deps.sh; for the MinGW-w64
# runtime, the fonts and NSIS, their installed packages), the files of
# PACKAGE_DIR it is in, and its package URL (pkg:deb of that Debian source,
# pkg:github of a fetched program). yt-dlp.exe and deno.exe come with the
# release folders they were fetched from; yt-dlp.exe's version is read from
# the file (the updater command, CONVERTER_UPDATE_DOWNLOADER or built by
# host-updater.sh), deno.exe's is its folder's tag. The program itself is
# not listed (sbom.py adds it).
#   components.sh PACKAGE_DIR [--offline | --ytdlp-release URL --deno-release URL]
#   components.sh --installer    (what the installer adds: NSIS's own code)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter"
sources="$cache/windows-sources"
built="$cache/windows-prefix/.recipe"

row() { local IFS=$'\t'; echo "$*"; }
# installed_source PACKAGE: "SOURCE<TAB>SOURCE_VERSION<TAB>VERSION" of an installed package.
installed_source() {
    dpkg-query -W -f '${source:Package}\t${source:Version}\t${Version}\n' "$1"
}
# upstream VERSION: a Debian version without its epoch, revision and repacking suffix.
upstream() { sed -E 's/^[0-9]+://; s/-[^-]*$//; s/[+.~]dfsg.*$//' <<<"$1"; }
# debian_purl SOURCE VERSION: the package URL of a Debian source package.
debian_purl() { echo "pkg:deb/debian/$1@$(sed 's/%/%25/g; s/:/%3A/g; s/+/%2B/g' <<<"$2")?arch=source"; }

if [[ "$1" == --installer ]]; then
    IFS=$'\t' read -r source source_version version < <(installed_source nsis)
    row library NSIS "$(upstream "$version")" "Zlib AND CPL-1.0" "$source" "$source_version" "" "" \
        "The installer's own code and its uninstaller (NSIS stubs, LZMA decoder, Modern UI)" \
        "$(debian_purl "$source" "$source_version")"
    exit 0
fi

package="$(cd "$1" && pwd)"
shift
ytdlp_release="" deno_release="" offline=no
while (($#)); do
    case "$1" in
        --offline) offline=yes ;;
        --ytdlp-release) ytdlp_release="${2%/}"; shift ;;
        --deno-release) deno_release="${2%/}"; shift ;;
        *) echo "components: unknown option $1" >&2; exit 1 ;;
    esac
    shift
done

# files PATTERN...: the package's files that match, comma-separated.
files() {
    (cd "$package" && shopt -s nullglob && printf '%s\n' "$@" | while read -r pattern; do
        compgen -G "$pattern" || { echo "components: nothing in $package matches $pattern" >&2; exit 1; }
    done | LC_ALL=C sort | paste -sd,)
}
# from_sources PACKAGE [RECORD]: "SOURCE<TAB>SOURCE_VERSION<TAB>UPSTREAM_VERSION"
# of the source package deps.sh built (whichever others its cache keeps), as
# it recorded it for RECORD (default: the package; minizip is built from
# zlib's source package and recorded apart).
from_sources() {
    local recorded dsc version record="${2:-$1}"
    recorded="$(cat "$built/version-$record" 2>/dev/null)" ||
        { echo "components: deps.sh has recorded no built version of $record ($built/version-$record)" >&2; exit 1; }
    dsc="$sources/$1_$recorded.dsc"
    [[ -f "$dsc" ]] || { echo "components: the $1 source deps.sh built, $dsc, is not kept" >&2; exit 1; }
    version="$(sed -n 's/^Version: //p' "$dsc")"
    printf '%s\t%s\t%s\n' "$1" "$version" "$(upstream "$version")"
}

IFS=$'\t' read -r source source_version version < <(from_sources qt6-base)
row library Qt "$version" LGPL-3.0-only "$source" "$source_version" "" \
    "$(files 'Qt6*.dll' 'platforms/*.dll' 'tls/*.dll' 'imageformats/*.dll')" \
    "Qt 6 Core, Gui, Widgets and Network, and the plugins the program loads" \
    "$(debian_purl "$source" "$source_version")"
IFS=$'\t' read -r source source_version version < <(from_sources ffmpeg)
row library FFmpeg "$version" LGPL-2.1-or-later "$source" "$source_version" "" \
    "$(files 'avcodec-*.dll' 'avformat-*.dll' 'avutil-*.dll' 'swresample-*.dll' 'swscale-*.dll')" \
    "FFmpeg's libraries, built without GPL parts" \
    "$(debian_purl "$source" "$source_version")"
IFS=$'\t' read -r source source_version version < <(from_sources lame)
row library LAME "$version" LGPL-2.0-or-later "$source" "$source_version" "" "$(files 'avcodec-*.dll')" \
    "The MP3 encoder, linked into FFmpeg's avcodec" \
    "$(debian_purl "$source" "$source_version")"
IFS=$'\t' read -r source source_version version < <(from_sources libvorbis)
row library libvorbis "$version" BSD-3-Clause "$source" "$source_version" "" "$(files 'avcodec-*.dll')" \
    "The Vorbis encoder, linked into FFmpeg's avcodec" \
    "$(debian_purl "$source" "$source_version")"
IFS=$'\t' read -r source source_version version < <(from_sources libogg)
row library libogg "$version" BSD-3-Clause "$source" "$source_version" "" "$(files 'avcodec-*.dll')" \
    "Ogg, linked into FFmpeg's avcodec" \
    "$(debian_purl "$source" "$source_version")"
IFS=$'\t' read -r source source_version version < <(from_sources zlib)
row library zlib "$version" Zlib "$source" "$source_version" "" \
    "$(files 'avcodec-*.dll' 'avformat-*.dll' corvelle-converter.exe)" \
    "Compression, linked into FFmpeg's libraries and into the program" \
    "$(debian_purl "$source" "$source_version")"
IFS=$'\t' read -r source source_version version < <(from_sources zlib minizip)
row library minizip "$version" Zlib "$source" "$source_version" "" "$(files corvelle-converter.exe)" \
    "Zip archives (zlib's contrib/minizip), linked into the program, which unpacks Deno's release with it" \
    "$(debian_purl "$source" "$source_version")"
IFS=$'\t' read -r source source_version version < <(installed_source gcc-mingw-w64-x86-64-posix-runtime)
row library "GCC runtime" "$(sed -E 's/-.*//' <<<"$version")" "GPL-3.0-or-later WITH GCC-exception-3.1" \
    "$source" "$source_version" "" "$(files 'libstdc++-6.dll' 'libgcc_s_seh-1.dll')" \
    "libstdc++ and libgcc of MinGW-w64's GCC" \
    "$(debian_purl "$source" "$source_version")"
IFS=$'\t' read -r source source_version version < <(installed_source mingw-w64-x86-64-dev)
row library winpthreads "$(upstream "$version")" "MIT AND BSD-3-Clause" "$source" "$source_version" "" \
    "$(files 'libwinpthread-1.dll')" "MinGW-w64's POSIX threads" \
    "$(debian_purl "$source" "$source_version")"
IFS=$'\t' read -r source source_version version < <(installed_source fonts-liberation2)
row file "Liberation Sans" "$(upstream "$version")" OFL-1.1 "$source" "$source_version" "" \
    "$(files 'fonts/*.ttf')" "The font that stands in for Arial" \
    "$(debian_purl "$source" "$source_version")"

# The downloader programs: fetched, not built. yt-dlp.exe's version is its
# own version resource, as the updater command reads it (the release
# folder's name is covered by no signature); Deno's is its release folder's
# tag.
tag() { sed -n 's#.*/releases/download/\([^/]*\)$#\1#p' <<<"$1"; }
if [[ "$offline" == no && -f "$package/yt-dlp.exe" ]]; then
    updater="${CONVERTER_UPDATE_DOWNLOADER:-$("$root/scripts/windows/host-updater.sh" | tail -n1)}"
    ytdlp_version="$("$updater" --windows --dest "$package" --show-version)"
    row application yt-dlp "$ytdlp_version" Unlicense "" "" "$ytdlp_release/yt-dlp.exe" \
        yt-dlp.exe "yt-dlp's Windows program, checked against its release's signed SHA2-256SUMS" \
        "pkg:github/yt-dlp/yt-dlp@$ytdlp_version"
fi
if [[ "$offline" == no && -f "$package/deno.exe" ]]; then
    version="$(tag "$deno_release")"
    row application Deno "${version#v}" MIT "" "" "$deno_release/deno-x86_64-pc-windows-msvc.zip" \
        deno.exe "Deno's Windows program, unpacked from this archive after checking its SHA-256" \
        "pkg:github/denoland/deno@$version"
fi
