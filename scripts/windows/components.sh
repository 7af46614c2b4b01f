#!/usr/bin/env bash
# Lists what the Windows package bundles, for its bill of materials
# (scripts/release/sbom.py): one tab-separated line per component of
# scripts/windows/bundled.tsv (the one list of them, in its order),
#   TYPE NAME VERSION LICENCE DEBIAN_SOURCE DEBIAN_SOURCE_VERSION ADDRESS FILES DESCRIPTION PURL
# with the version and Debian source package it was built from (for the
# libraries, the version deps.sh built, as it records it beside its stamps,
# minizip apart from zlib, and that version's source kept by deps.sh; for the
# MinGW-w64 runtime, the fonts and NSIS, their installed packages), the files
# of PACKAGE_DIR it is in, and its package URL (pkg:deb of that Debian source,
# pkg:github of a fetched program). yt-dlp.exe and deno.exe come with the
# release folders they were fetched from; yt-dlp.exe's version is read from
# the file (the updater command, CONVERTER_UPDATE_DOWNLOADER or built by
# host-updater.sh). deno.exe is always the Deno release the program pins
# (CONVERTER_DENO_VERSION in the top CMakeLists.txt; bundle-downloader.sh
# takes no deno.exe without the pinned SHA-256, whether it came from the
# release's zip or from the npm package of that version), and is listed as
# that release. The program itself is not listed (sbom.py adds it).
#   components.sh PACKAGE_DIR [--offline | --ytdlp-release URL --deno-release URL]
#   components.sh --installer    (what the installer adds: NSIS's own code)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter"
sources="$cache/windows-sources"
built="$cache/windows-prefix/.recipe"
list="$root/scripts/windows/bundled.tsv"

row() { local IFS=$'\t'; echo "$*"; }
# installed_source PACKAGE: "SOURCE<TAB>SOURCE_VERSION<TAB>VERSION" of an installed package.
installed_source() {
    dpkg-query -W -f '${source:Package}\t${source:Version}\t${Version}\n' "$1"
}
# upstream VERSION: a Debian version without its epoch, revision and repacking suffix.
upstream() { sed -E 's/^[0-9]+://; s/-[^-]*$//; s/[+.~]dfsg.*$//' <<<"$1"; }
# debian_purl SOURCE VERSION: the package URL of a Debian source package.
debian_purl() { echo "pkg:deb/debian/$1@$(sed 's/%/%25/g; s/:/%3A/g; s/+/%2B/g' <<<"$2")?arch=source"; }

installer=no
[[ "$1" != --installer ]] || installer=yes
package=""
if [[ "$installer" == no ]]; then
    package="$(cd "$1" && pwd)"
fi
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

# The downloader programs: fetched, not built. yt-dlp.exe's version is its
# own version resource, as the updater command reads it (the release
# folder's name is covered by no signature); Deno's is the pinned one.
source "$root/scripts/project-info.sh"
deno_pin "$root"

while IFS=$'\t' read -r name type licence from patterns description _; do
    [[ -n "$name" && "$name" != \#* ]] || continue
    kind="${from%%:*}" what="${from#*:}"
    # (the installer's own parts with --installer, the package's otherwise)
    if [[ "$kind" == installer ]]; then
        [[ "$installer" == yes ]] || continue
    elif [[ "$installer" == yes ]]; then
        continue
    fi
    globs=()
    [[ "$patterns" == - ]] || read -r -a globs <<<"$patterns"
    # (a fetched program only when the package holds it)
    if [[ "$kind" == fetched && ("$offline" == yes || ! -f "$package/${globs[0]}") ]]; then
        continue
    fi
    # (on its own line, so that a pattern nothing matches stops the list)
    paths=""
    ((${#globs[@]} == 0)) || paths="$(files "${globs[@]}")"
    case "$kind" in
        built)
            IFS=: read -r source_package record <<<"$what"
            IFS=$'\t' read -r source source_version version < <(from_sources "$source_package" "$record")
            row "$type" "$name" "$version" "$licence" "$source" "$source_version" "" "$paths" \
                "$description" "$(debian_purl "$source" "$source_version")" ;;
        installed | installer)
            IFS=$'\t' read -r source source_version version < <(installed_source "$what")
            row "$type" "$name" "$(upstream "$version")" "$licence" "$source" "$source_version" "" \
                "$paths" "$description" \
                "$(debian_purl "$source" "$source_version")" ;;
        fetched)
            if [[ "$what" == yt-dlp ]]; then
                updater="${CONVERTER_UPDATE_DOWNLOADER:-$("$root/scripts/windows/host-updater.sh" | tail -n1)}"
                version="$("$updater" --windows --dest "$package" --show-version)"
                row "$type" "$name" "$version" "$licence" "" "" "$ytdlp_release/yt-dlp.exe" \
                    "$paths" "$description" "pkg:github/yt-dlp/yt-dlp@$version"
            else
                row "$type" "$name" "$deno_version" "$licence" "" "" \
                    "${deno_release:-https://github.com/denoland/deno/releases/download/v$deno_version}/deno-x86_64-pc-windows-msvc.zip" \
                    "$paths" "$description" \
                    "pkg:github/denoland/deno@v$deno_version"
            fi ;;
        *) echo "components: $name: unknown origin $from in $list" >&2; exit 1 ;;
    esac
done <"$list"
