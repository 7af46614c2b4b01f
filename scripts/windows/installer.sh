#!/usr/bin/env bash
# Builds the Windows installer (NSIS, dist/windows/installer.nsi) from the
# assembled package folder and writes it beside the package's zip. Prints the
# installer's path. The version, application id and publisher are the
# project's (scripts/project-info.sh); --version gives another version, for
# the older installers try-installer.sh upgrades from. --fast compresses with
# zlib instead of solid LZMA (a quarter of the time, a third larger), for the
# installers try-installer.sh builds for its own tries. With
# CONVERTER_AUTHENTICODE_CERT and CONVERTER_AUTHENTICODE_KEY set, the
# installer and its uninstaller are signed (scripts/windows/authenticode.sh).
# The files keep their dates (package.sh sets them to SOURCE_DATE_EPOCH), so
# the same package gives the same installer.
#   installer.sh PACKAGE_DIR [--fast] [--version VERSION]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
package="$(cd "$1" && pwd)"
shift
source "$root/scripts/project-info.sh"
project_info "$root"
version="$project_version"
# Warnings stop the build, as the compiler's do; --fast's override of the
# script's compressor is one.
compression=(-WX)
while (($#)); do
    case "$1" in
        --fast) compression=(-X"SetCompressor /FINAL zlib") ;;
        --version) version="$2"; shift ;;
        *) echo "installer: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
if [[ ! "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    echo "installer: the version \"$version\" is not x.y.z" >&2
    exit 1
fi

"$root/scripts/install-packages.sh" nsis >&2
out="$package-setup.exe"

# What uninstalling removes: every file of the package, then its folders,
# deepest first (the downloader programs are the installer's own business).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
list="$work/uninstall-list.nsh"
(
    cd "$package"
    find . -type f ! -name yt-dlp.exe ! -name deno.exe | LC_ALL=C sort | while read -r file; do
        file="${file#./}"
        echo "Delete \"\$INSTDIR\\${file//\//\\}\""
    done
    find . -mindepth 1 -type d | LC_ALL=C sort -r | while read -r dir; do
        dir="${dir#./}"
        echo "RMDir \"\$INSTDIR\\${dir//\//\\}\""
    done
) >"$list"

# yt-dlp.exe and deno.exe, each when the package holds it: a package made
# without a connection to yt-dlp's releases holds the pinned deno.exe alone.
downloader=() bundled=()
[[ ! -f "$package/yt-dlp.exe" ]] || { downloader+=(-DBUNDLED_YTDLP); bundled+=(yt-dlp.exe); }
[[ ! -f "$package/deno.exe" ]] || { downloader+=(-DBUNDLED_DENO); bundled+=(deno.exe); }
((${#bundled[@]} == 0)) || downloader+=(-DBUNDLED_DOWNLOADER)

signing=()
if [[ -n "${CONVERTER_AUTHENTICODE_CERT:-}" ]]; then
    signing=(-DSIGN_COMMAND="$root/scripts/windows/authenticode.sh")
fi

makensis -V2 -NOCD "${compression[@]}" "${signing[@]}" \
    -DVERSION="$version" -DAPP_ID="$project_app_id" -DPUBLISHER="$project_publisher" -DPACKAGE_DIR="$package" \
    -DUNINSTALL_LIST="$list" -DICON="$root/src/shell/windows/corvelle-converter.ico" \
    -DOUTFILE="$out" "${downloader[@]}" "$root/dist/windows/installer.nsi" >&2
echo "installer: $(du -h "$out" | cut -f1) ($(basename "$out"), $( ((${#bundled[@]})) \
    && echo "with ${bundled[*]}" || echo "without yt-dlp.exe and deno.exe"))" >&2
echo "$out"
