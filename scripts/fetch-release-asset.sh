#!/usr/bin/env bash
# Fetches one file of a program's release and installs it only after it has
# been checked. Shared by the Linux set-up (update-downloader.sh) and the
# Windows packaging (yt-dlp.exe, deno.exe).
#
#   fetch-release-asset.sh --url RELEASE_URL --asset NAME --output FILE
#       (--sums NAME | --sums-suffix SUFFIX)
#       [--signature NAME --key ARMORED_KEY] [--unzip MEMBER]
#       [--no-older run | --no-older tag]
#
# RELEASE_URL is the folder the release's files are served from (NAME is
# fetched from RELEASE_URL/NAME). The checksum comes from --sums, a file of
# "HASH  NAME" lines for the whole release, or from NAME+SUFFIX, a file for
# this asset alone. With --signature, the sums file must carry a valid
# signature by the key in ARMORED_KEY (checked with gpgv, which must then be
# installed). With --unzip, the asset is a zip archive and FILE becomes its
# member MEMBER; FILE.sha256 then records the release's hash of the archive
# and the hash of FILE as unpacked.
#
# --no-older refuses a release older than the FILE already in place. The
# versions are yt-dlp's, dates YYYY.MM.DD with an optional .N, compared
# number by number. With "run" each file says its own version (its first line
# for --ignore-config --version; the release's file is asked once it has
# passed every other check). With "tag" the release's version is its tag, the
# TAG of a .../releases/download/TAG/... address that RELEASE_URL is or
# redirects to, and FILE's is the one recorded in FILE.version when it was
# put in place (for files this machine cannot run). When FILE has a version
# and the release's cannot be told, the release is refused too.
#
# FILE is replaced in one step (rename) by an executable copy only once every
# check has passed; anything fetched is removed otherwise. When FILE already
# is the checked release file, nothing more is fetched.
#
# Exit status: 0 installed or already current; 2 the release's server could
# not be reached (its name did not resolve, the connection was refused or
# timed out); 3 the server, or a proxy on the way, answered the first request
# with an error (an HTTP status such as 403, 404 or 429, a failed TLS
# handshake); 1 any other failure (a check that failed, an older release, a
# missing tool).
# For 2 and 3, curl's message is on standard error.
set -euo pipefail

url="" asset="" output="" sums="" sums_suffix="" signature="" key="" member="" no_older=""
while (($#)); do
    case "$1" in
        --url) url="$2" ;;
        --asset) asset="$2" ;;
        --output) output="$2" ;;
        --sums) sums="$2" ;;
        --sums-suffix) sums_suffix="$2" ;;
        --signature) signature="$2" ;;
        --key) key="$2" ;;
        --unzip) member="$2" ;;
        --no-older) no_older="$2" ;;
        *) echo "fetch-release-asset: unknown option $1" >&2; exit 1 ;;
    esac
    shift 2
done
if [[ -z "$url" || -z "$asset" || -z "$output" || -z "$sums$sums_suffix" ]]; then
    echo "fetch-release-asset: --url, --asset, --output and --sums or --sums-suffix are needed" >&2
    exit 1
fi
if [[ -n "$signature" && -z "$key" ]]; then
    echo "fetch-release-asset: --signature needs --key" >&2
    exit 1
fi
if [[ -n "$no_older" && "$no_older" != run && "$no_older" != tag ]]; then
    echo "fetch-release-asset: --no-older takes run or tag" >&2
    exit 1
fi
command -v curl >/dev/null || { echo "fetch-release-asset: curl is missing" >&2; exit 1; }
if [[ -n "$signature" ]] && ! command -v gpgv >/dev/null; then
    echo "fetch-release-asset: gpgv is missing: the signature of the release cannot be checked" >&2
    exit 1
fi

mkdir -p "$(dirname "$output")"
work="$(mktemp -d "$(dirname "$output")/.fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT

fetch() {  # fetch NAME [curl options]: RELEASE_URL/NAME into the work folder
    local name="$1"
    shift
    curl --fail --location --silent --show-error --proto-redir '=https' \
        --connect-timeout 15 --max-time 900 --retry 2 "$@" \
        --output "$work/$name" "${url%/}/$name"
}

sums_name="${sums:-$asset$sums_suffix}"
# The first file, a small one, decides whether the release can be reached at
# all: one try with a short time-out, so that a machine whose network drops
# packets is not held up for long. Later options override earlier ones.
status=0
fetch "$sums_name" --connect-timeout 5 --max-time 60 --retry 0 --dump-header "$work/headers" \
    2>"$work/error" || status=$?
if ((status != 0)); then
    cat "$work/error" >&2
    case "$status" in
        5 | 6 | 7 | 28) exit 2 ;;  # proxy or host name unresolved, connection refused, timed out
        *) exit 3 ;;
    esac
fi

if [[ -n "$signature" ]]; then
    fetch "$signature" || exit 1
    # gpgv takes a binary key ring: the armored key without its armor.
    sed -e '1,/^\s*$/d' -e '/^=/,$d' -e '/^-----/d' "$key" | base64 -d >"$work/key.gpg"
    if ! gpgv --keyring "$work/key.gpg" "$work/$signature" "$work/$sums_name" 2>"$work/gpgv.log"; then
        cat "$work/gpgv.log" >&2
        echo "fetch-release-asset: $sums_name does not carry a valid signature by $key" >&2
        exit 1
    fi
fi

# The hash listed for the asset: the line naming it in a release's sums file
# ("HASH  NAME", or "HASH *NAME"), or the one hash in a file of its own (any
# layout, such as the table a Windows tool writes).
if [[ -n "$sums" ]]; then
    expected="$(awk -v name="$asset" '{ file = $2; sub(/^\*/, "", file) } file == name { print tolower($1); exit }' \
        "$work/$sums_name")"
else
    expected="$(grep -o -i -E '\b[0-9a-f]{64}\b' "$work/$sums_name" | head -n1 | tr 'A-F' 'a-f' || true)"
fi
if [[ ! "$expected" =~ ^[0-9a-f]{64}$ ]]; then
    echo "fetch-release-asset: $sums_name lists no SHA-256 for $asset" >&2
    exit 1
fi

sha256_of() { sha256sum <"$1" | cut -d' ' -f1; }

# Already in place: the same file, or for an archive, the member unpacked from
# this very archive and unchanged since (both hashes in the stamp).
stamp="$output.sha256"
if [[ -f "$output" ]]; then
    if [[ -z "$member" && "$(sha256_of "$output")" == "$expected" ]]; then
        exit 0
    fi
    if [[ -n "$member" && -f "$stamp" ]]; then
        read -r archive_hash file_hash <"$stamp" || true
        if [[ "${archive_hash:-}" == "$expected" && "$(sha256_of "$output")" == "${file_hash:-}" ]]; then
            exit 0
        fi
    fi
fi

fetch "$asset" || exit 1
actual="$(sha256_of "$work/$asset")"
if [[ "$actual" != "$expected" ]]; then
    echo "fetch-release-asset: $asset does not match its checksum (expected $expected, got $actual)" >&2
    exit 1
fi

new="$work/$asset"
if [[ -n "$member" ]]; then
    command -v unzip >/dev/null || { echo "fetch-release-asset: unzip is missing" >&2; exit 1; }
    unzip -q -o "$work/$asset" "$member" -d "$work/unpacked"
    new="$work/unpacked/$member"
fi
chmod 755 "$new"

# Versions, for --no-older.
is_version() { [[ "$1" =~ ^[0-9]{4}\.[0-9]{2}\.[0-9]{2}(\.[0-9]{1,9})?$ ]]; }
older() {  # older A B: whether version A comes before version B
    local -a a b
    local i
    IFS=. read -r -a a <<<"$1"
    IFS=. read -r -a b <<<"$2"
    for i in 0 1 2 3; do
        if ((10#${a[i]:-0} != 10#${b[i]:-0})); then
            ((10#${a[i]:-0} < 10#${b[i]:-0}))
            return
        fi
    done
    return 1
}
version_of() {  # version_of FILE: what the program FILE says its version is
    timeout 30 "$1" --ignore-config --version 2>/dev/null | head -n1 || true
}
release_tag() {  # the TAG of .../releases/download/TAG/... in RELEASE_URL or the redirects
    { echo "${url%/}/"; grep -i '^location:' "$work/headers" | cut -d: -f2- | tr -d '\r '; } |
        sed -n 's#.*/releases/download/\([^/?]*\)/.*#\1#p' | tail -n1 || true
}

if [[ -n "$no_older" ]]; then
    in_place="" release=""
    if [[ "$no_older" == run ]]; then
        [[ ! -x "$output" ]] || in_place="$(version_of "$output")"
        release="$(version_of "$new")"
    else
        [[ ! -f "$output" || ! -f "$output.version" ]] || in_place="$(head -n1 "$output.version")"
        release="$(release_tag)"
    fi
    is_version "$in_place" || in_place=""
    is_version "$release" || release=""
    if [[ -n "$in_place" && -z "$release" ]]; then
        echo "fetch-release-asset: the version of this release's $asset cannot be told, so it may be older" \
            "than the $in_place in $output, which stays" >&2
        exit 1
    fi
    if [[ -n "$in_place" ]] && older "$release" "$in_place"; then
        echo "fetch-release-asset: this release's $asset is version $release, older than the $in_place in" \
            "$output, which stays: a release older than the copy in place is refused" >&2
        exit 1
    fi
fi

[[ -z "$member" ]] || file_hash="$(sha256_of "$new")"
mv -f "$new" "$output"
if [[ -n "$member" ]]; then
    echo "$expected $file_hash" >"$stamp"
fi
if [[ "$no_older" == tag ]]; then
    if [[ -n "$release" ]]; then
        echo "$release" >"$output.version"
    else
        rm -f "$output.version"
    fi
fi
