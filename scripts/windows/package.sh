#!/usr/bin/env bash
# Assembles the Windows package from a cross build: a folder holding the
# program and everything it loads, and a zip of that folder. Prints the
# folder's path. Nothing is taken from the build folder but the executable.
# Usage: package.sh BUILD_DIR PREFIX [--offline] [--ytdlp-release URL] [--deno-release URL]
#   --offline    without yt-dlp.exe and deno.exe, and no attempt to fetch them
#   --ytdlp-release URL, --deno-release URL: the release folders to fetch them from
# With CONVERTER_AUTHENTICODE_CERT and CONVERTER_AUTHENTICODE_KEY set, the
# program is signed (scripts/windows/authenticode.sh). The zip holds its files
# in name order, dated SOURCE_DATE_EPOCH (default: the release date), so the
# same files always give the same zip.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
prefix="$2"
shift 2
offline=no
downloader_options=()
while (($#)); do
    case "$1" in
        --offline) offline=yes ;;
        --ytdlp-release | --deno-release) downloader_options+=("$1" "$2"); shift ;;
        *) echo "package: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
triple=x86_64-w64-mingw32
umask 022

source "$root/scripts/project-info.sh"
project_info "$root"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$project_epoch}"
name="corvelle-converter-$project_version-windows-x86_64"
out="$build/package/$name"
rm -rf "$out" "$build/package/$name.zip"
mkdir -p "$out"

copy() {  # copy FILE DEST_DIR: a stripped copy
    mkdir -p "$2"
    cp "$1" "$2/"
    "$triple-strip" --strip-unneeded "$2/$(basename "$1")"
}

copy "$build/src/corvelle-converter.exe" "$out"
if [[ -n "${CONVERTER_AUTHENTICODE_CERT:-}" ]]; then
    "$root/scripts/windows/authenticode.sh" "$out/corvelle-converter.exe"
fi
for library in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do
    copy "$prefix/bin/$library.dll" "$out"
done
copy "$prefix/plugins/platforms/qwindows.dll" "$out/platforms"
copy "$prefix/plugins/tls/qschannelbackend.dll" "$out/tls"
for plugin in qico qjpeg qgif; do
    copy "$prefix/plugins/imageformats/$plugin.dll" "$out/imageformats"
done
for library in "$prefix"/bin/{avformat,avcodec,avutil,swresample,swscale}-*.dll; do
    copy "$library" "$out"
done
for library in /usr/lib/gcc/$triple/*-posix/{libstdc++-6,libgcc_s_seh-1}.dll /usr/$triple/lib/libwinpthread-1.dll; do
    copy "$library" "$out"
done

# The window asks for Arial; Liberation Sans has its metrics and stands in
# where Windows lacks it (see add_packaged_fonts in src/shell/theme.cpp).
mkdir -p "$out/fonts"
for style in Regular Bold; do
    cp "/usr/share/fonts/truetype/liberation2/LiberationSans-$style.ttf" "$out/fonts/"
done
cp /usr/share/doc/fonts-liberation2/copyright "$out/fonts/COPYRIGHT-Liberation.txt"

# yt-dlp.exe of its latest release and deno.exe of the pinned Deno release,
# checked by the program's own updater built for this machine (yt-dlp's
# signed checksums, its version from yt-dlp.exe itself and no release older
# than the one bundled last, deno.exe the one plain file of its zip with the
# pinned SHA-256), when they can be fetched; a failed check stops the
# packaging. Without a connection to the releases, deno.exe is the pinned one
# taken through npm and checked against the pin. The copies bundled last are
# kept in the cache. --offline makes the package without them.
if [[ "$offline" == no ]]; then
    downloader_keep="${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter/windows-downloader"
    updater="$("$root/scripts/windows/host-updater.sh" | tail -n1)"
    "$root/scripts/windows/bundle-downloader.sh" "$updater" "$downloader_keep" "$out" --deno-from-npm \
        "${downloader_options[@]}" >&2
fi
# What README.txt says of yt-dlp: the program keeps its own copy current.
updates_text='Video sites change every few weeks, and yt-dlp follows them within days. At
most once a day, a few seconds after its window opens, and at once when a
download fails with an old yt-dlp, the program asks yt-dlp'"'"'s release page
(https://github.com/yt-dlp/yt-dlp/releases) for its latest release. When that
is newer than every yt-dlp.exe it would use, it fetches it, checks it against
the release'"'"'s SHA2-256SUMS and the signature of yt-dlp'"'"'s release key, and
puts it, with deno.exe (the one Deno release this version of the program
takes, checked against the SHA-256 built into it), into

    %LOCALAPPDATA%\Corvelle Converter\bin

Nothing that fails a check is kept or run. Uninstalling removes that folder;
deleting it by hand is safe too (it is fetched again on the next start).'
if [[ -f "$out/yt-dlp.exe" ]]; then
    downloader_text='yt-dlp.exe (the latest release when this package was made, checked against
its signed SHA2-256SUMS) is in the program folder, with deno.exe, the
JavaScript runtime some sites need. A yt-dlp.exe on your PATH is used too
when it is newer: the newest one found wins.'
else
    if [[ "$offline" == yes ]]; then
        downloader_text='This package was made offline, without yt-dlp.exe and deno.exe.'
    elif [[ -f "$out/deno.exe" ]]; then
        downloader_text='yt-dlp.exe could not be included when this package was made; deno.exe, the
JavaScript runtime some sites need, is in the program folder.'
    else
        downloader_text='yt-dlp.exe and deno.exe could not be included when this package was made.'
    fi
    downloader_text+=' The
program fetches them by itself when it starts with a connection (see below).
You can also put yt-dlp.exe from https://github.com/yt-dlp/yt-dlp/releases/latest
(check it against the SHA2-256SUMS file published there) into the program
folder, next to corvelle-converter.exe, or anywhere on your PATH; only a file
named yt-dlp.exe is run.'
fi
downloader_text+="

$updates_text"

cat >"$out/README.txt" <<TEXT
Corvelle Converter for Windows x86-64
=====================================

Installing: the installer

    $name-setup.exe

puts the program, for your user alone and without administrator rights, into

    %LOCALAPPDATA%\Programs\Corvelle Converter

(the program folder), with an entry in the Start menu. Installing a newer
version replaces the older one. To remove it, open Settings > Apps (or
Control Panel > Programs and Features) and uninstall "Corvelle Converter":
the program folder, its Start-menu entry and its uninstall entry go; your
converted audio stays where it is.

Without installing: unpack

    $name.zip

anywhere you may write to; its folder is then the program folder. Start
corvelle-converter.exe there.

"Convert Local Video to Audio" works with the program alone. "Convert YouTube
to Audio" runs yt-dlp.

$downloader_text

The audio lands in the Downloads folder of your user profile.

Licences: Corvelle Converter is under the MIT licence (LICENSE.txt). What it
bundles (Qt, FFmpeg with LAME and libvorbis, the MinGW-w64 runtime, the
Liberation fonts) comes with its own licence texts in the licenses folder;
licenses\LICENSES.txt says which applies to what. yt-dlp is in the public
domain (Unlicense); Deno is under the MIT licence.
TEXT
cp "$root/LICENSE" "$out/LICENSE.txt"
"$root/scripts/windows/licenses.sh" "$out" "$out/licenses"
find "$out/LICENSE.txt" "$out/fonts" -name '*.txt' -exec sed -i 's/\r\?$/\r/' {} +
sed -i 's/$/\r/' "$out/README.txt"

# Every DLL the package's programs import is in the package or part of Windows.
missing=0
while read -r dll; do
    if [[ ! -e "$out/$dll" ]] && [[ "$dll" =~ ^(Qt6|av|sw|lib) ]]; then
        echo "package: $dll is imported but missing" >&2
        missing=1
    fi
done < <(find "$out" -name '*.exe' -o -name '*.dll' | xargs -d '\n' "$triple-objdump" -p |
    sed -n 's/^\s*DLL Name: //p' | sort -u)
((missing == 0))

# Every file dated the same, stored in name order with no owner or time
# beyond the (UTC) date of the zip entry itself.
find "$out" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$build/package" && rm -f "$name.zip" &&
    find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$name.zip")
echo "package: $(du -sh "$out" | cut -f1) folder, $(du -h "$build/package/$name.zip" | cut -f1) zip" >&2
echo "$out"
