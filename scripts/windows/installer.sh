#!/usr/bin/env bash
# Builds the Windows installer (NSIS, dist/windows/installer.nsi) from the
# assembled package folder and writes it beside the package's zip. Prints the
# installer's path. The version is the CMake project's, as configured in the
# build folder. --fast compresses with zlib instead of solid LZMA (a quarter
# of the time, a third larger), for the installers try-installer.sh builds
# for its own tries.
#   installer.sh BUILD_DIR PACKAGE_DIR [--fast]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
package="$(cd "$2" && pwd)"
# Warnings stop the build, as the compiler's do; --fast's override of the
# script's compressor is one.
compression=(-WX)
[[ "${3:-}" == --fast ]] && compression=(-X"SetCompressor /FINAL zlib")

"$root/scripts/install-packages.sh" nsis >&2

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
app_id="$(sed -n 's/^set(CONVERTER_APP_ID \([^)]*\))$/\1/p' "$root/CMakeLists.txt")"
if [[ ! "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ || -z "$app_id" ]]; then
    echo "installer: no x.y.z project version in $build/CMakeCache.txt or no CONVERTER_APP_ID" >&2
    exit 1
fi
out="$package-setup.exe"

# What uninstalling removes: every file of the package, then its folders,
# deepest first (the downloader programs are the installer's own business).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
list="$work/uninstall-list.nsh"
(
    cd "$package"
    find . -type f ! -name yt-dlp.exe ! -name deno.exe | sort | while read -r file; do
        file="${file#./}"
        echo "Delete \"\$INSTDIR\\${file//\//\\}\""
    done
    find . -mindepth 1 -type d | sort -r | while read -r dir; do
        dir="${dir#./}"
        echo "RMDir \"\$INSTDIR\\${dir//\//\\}\""
    done
) >"$list"

downloader=()
if [[ -f "$package/yt-dlp.exe" && -f "$package/deno.exe" ]]; then
    downloader=(-DBUNDLED_DOWNLOADER)
elif [[ -f "$package/yt-dlp.exe" || -f "$package/deno.exe" ]]; then
    echo "installer: the package holds only one of yt-dlp.exe and deno.exe" >&2
    exit 1
fi

makensis -V2 -NOCD "${compression[@]}" \
    -DVERSION="$version" -DAPP_ID="$app_id" -DPACKAGE_DIR="$package" \
    -DUNINSTALL_LIST="$list" -DICON="$root/src/shell/windows/corvelle-converter.ico" \
    -DOUTFILE="$out" "${downloader[@]}" "$root/dist/windows/installer.nsi" >&2
echo "installer: $(du -h "$out" | cut -f1) ($(basename "$out")$([[ ${#downloader[@]} -gt 0 ]] \
    && echo ", with yt-dlp.exe and deno.exe" || echo ", without yt-dlp.exe and deno.exe"))" >&2
echo "$out"
