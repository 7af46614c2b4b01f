#!/usr/bin/env bash
# Puts a current yt-dlp (the standalone build of its latest release) and Deno
# (the JavaScript runtime yt-dlp needs for YouTube) where the converter looks
# for them. Run it again whenever video sites change.
#
#   update-downloader.sh [--dest DIR] [--release-url URL] [--deno-release-url URL]
#                        [--key ARMORED_KEY] [--no-deno] [--windows] [--if-stale]
#   update-downloader.sh [--dest DIR] [--windows] --remove
#
# This one script serves both a source checkout and an installed program,
# which runs it as corvelle-converter-update-downloader; its defaults follow
# from where it stands. In a source checkout (scripts/ of the project) DIR
# is the folder of the built program, build/src, where scripts/start.sh
# builds it and the program looks first. Installed (share/corvelle-converter/,
# with fetch-release-asset.sh and keys/ beside it, as in scripts/) DIR is the
# user's own folder, $XDG_DATA_HOME/corvelle-converter/bin (by default
# ~/.local/share/corvelle-converter/bin), which the program searches too:
# no administrator rights are needed, and the program uses whichever yt-dlp
# is newest, this one or the distribution's.
#
# The release addresses default to the latest releases on GitHub; tests
# point them at a local server. --windows fetches the Windows x86-64 programs
# (yt-dlp.exe, deno.exe) for the Windows package instead of this machine's.
# --if-stale does nothing when the yt-dlp in DIR was checked against its
# release within the last day (the program's start-up script passes it, so
# that starting it does not wait on the network every time). --remove takes
# out of DIR what this script put there (the package manager does not know
# these files, so removing the package leaves them).
#
# yt-dlp is checked against its release's SHA2-256SUMS, and that file against
# its signature by yt-dlp's signing key kept in keys/ beside this script, with
# gpgv: without gpgv nothing is fetched, and the message names the package to
# install. A release older than the yt-dlp already in DIR is refused, so an
# old release served again as the latest one cannot replace a newer copy: the
# versions are what each copy says when run, or for --windows the release's
# tag (its yt-dlp.exe cannot be run here), recorded in DIR/yt-dlp.exe.version.
# Deno is checked against the checksum file of its release (its releases
# carry no signature); DIR/deno.sha256 records the hash of its archive and of
# the unpacked deno, which each run checks again.
#
# Without a connection, or when the release server answers with an error (a
# rate limit, a renamed file, a proxy's refusal), it says which in one line
# and exits 0: the program then keeps using the yt-dlp it finds (the
# distribution's). A failed check, an older release or a missing tool exits 1
# and leaves the previous files as they were.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The folder the installed program searches; worked out as the program does
# (an XDG_DATA_HOME that is not an absolute path is ignored).
data_home="${XDG_DATA_HOME:-}"
[[ "$data_home" == /* ]] || data_home="${HOME:-}/.local/share"
user_folder="${data_home%/}/corvelle-converter/bin"
if [[ -f "$here/../CMakeLists.txt" ]]; then
    dest="$(cd "$here/.." && pwd)/build/src"
    command_name=scripts/update-downloader.sh
else
    dest="$user_folder"
    command_name=corvelle-converter-update-downloader
fi

release_url="https://github.com/yt-dlp/yt-dlp/releases/latest/download"
deno_release_url="https://github.com/denoland/deno/releases/latest/download"
key="$here/keys/yt-dlp-release.asc"
deno=yes
if_stale=no
remove=no
platform="$(uname -m)"
while (($#)); do
    case "$1" in
        --dest) dest="$2"; shift ;;
        --release-url) release_url="$2"; shift ;;
        --deno-release-url) deno_release_url="$2"; shift ;;
        --key) key="$2"; shift ;;
        --no-deno) deno=no ;;
        --windows) platform=windows ;;
        --if-stale) if_stale=yes ;;
        --remove) remove=yes ;;
        -h | --help)
            echo "Usage: $command_name [--dest DIR] [--if-stale] [--no-deno] [--windows] [--remove]"
            echo "Puts the latest yt-dlp and Deno, checked against their releases, into $dest"
            echo "(or DIR); --remove takes them out again."
            exit 0 ;;
        *) echo "update-downloader: unknown option $1" >&2; exit 1 ;;
    esac
    shift
done

# Written after each successful check of the yt-dlp in DIR (for --windows
# too: the Windows packaging bundles what a run checked).
checked="$dest/.yt-dlp.checked"

if [[ "$remove" == yes ]]; then
    exe=""
    [[ "$platform" != windows ]] || exe=.exe
    removed=()
    for name in "yt-dlp$exe" "deno$exe"; do
        if [[ -e "$dest/$name" ]]; then
            rm -f "$dest/$name"
            removed+=("$name")
        fi
    done
    # Deno's checked hashes, yt-dlp.exe's version, the day of the last check,
    # and the work folders of a run that was cut short.
    rm -rf "$dest/deno$exe.sha256" "$dest/yt-dlp$exe.version" "$checked" "$dest"/.fetch.*
    if [[ "$dest" == "$user_folder" ]]; then
        # The folders were made for these files alone; anything else put there
        # keeps them.
        rmdir "$dest" "$(dirname "$dest")" 2>/dev/null || true
    fi
    if ((${#removed[@]} == 0)); then
        echo "Nothing to remove in $dest."
    else
        list="${removed[*]}"
        echo "Removed ${list// / and } from $dest."
    fi
    exit 0
fi

# What tells yt-dlp's versions apart (see fetch-release-asset.sh --no-older):
# running each copy, or for Windows the release's tag.
exe="" version_from=run
case "$platform" in
    x86_64) ytdlp_asset=yt-dlp_linux deno_asset=deno-x86_64-unknown-linux-gnu.zip ;;
    aarch64) ytdlp_asset=yt-dlp_linux_aarch64 deno_asset=deno-aarch64-unknown-linux-gnu.zip ;;
    windows) ytdlp_asset=yt-dlp.exe deno_asset=deno-x86_64-pc-windows-msvc.zip exe=.exe version_from=tag ;;
    *)
        echo "No standalone yt-dlp for $platform: keeping the distribution's yt-dlp."
        exit 0 ;;
esac
# Names what was installed: with its version when it runs on this machine.
installed() {  # installed NAME COMMAND...
    if [[ -z "$exe" ]]; then
        local line
        line="$("${@:2}" | head -n1)"
        [[ "$line" == "$1 "* ]] || line="$1 $line"
        echo "$line is in $dest."
    else
        echo "$1$exe is in $dest."
    fi
}

if [[ "$if_stale" == yes && -z "$exe" && -x "$dest/yt-dlp" && -n "$(find "$checked" -mmin -1440 2>/dev/null)" ]]; then
    echo "yt-dlp in $dest was checked against its latest release within the last day."
    exit 0
fi

if ! command -v gpgv >/dev/null; then
    echo "gpgv is missing, so yt-dlp's signature cannot be checked: nothing was fetched." >&2
    echo "Install the package gpgv (sudo apt-get install gpgv) and run $command_name again." >&2
    exit 1
fi

mkdir -p "$dest"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
"$here/fetch-release-asset.sh" --url "$release_url" --asset "$ytdlp_asset" --sums SHA2-256SUMS \
    --signature SHA2-256SUMS.sig --key "$key" --no-older "$version_from" \
    --output "$dest/yt-dlp$exe" 2>"$log" || status=$?
if ((status == 2 || status == 3)); then
    if ((status == 2)); then
        reason="No connection to the yt-dlp releases"
    else
        # curl's own message, such as "curl: (22) The requested URL returned error: 429".
        reason="The yt-dlp release server answered with an error ($(tail -n1 "$log"))"
    fi
    if [[ -n "$exe" ]]; then
        echo "$reason: yt-dlp.exe is not included."
    else
        echo "$reason: keeping the distribution's yt-dlp."
    fi
    exit 0
fi
if ((status != 0)); then
    cat "$log" >&2
    echo "yt-dlp was not updated." >&2
    exit 1
fi
touch "$checked"
installed yt-dlp "$dest/yt-dlp$exe" --ignore-config --version

if [[ "$deno" == yes ]]; then
    "$here/fetch-release-asset.sh" --url "$deno_release_url" --asset "$deno_asset" \
        --sums-suffix .sha256sum --unzip "deno$exe" --output "$dest/deno$exe" || {
        echo "Deno was not updated: YouTube may need a JavaScript runtime (Deno, or Node.js 22 or newer)." >&2
        exit 1
    }
    installed deno "$dest/deno$exe" --version
fi
