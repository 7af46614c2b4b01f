#!/usr/bin/env bash
# Builds the release of the commit checked out here twice, as two people
# would who never met: from two clones in different folders, one after the
# other, the second with another umask, time zone and locale, both unsigned
# (the signature carries its own time). Then compares them file by file and
# prints each file's verdict; for a file that differs, Debian's diffoscope
# says where, in OUT_DIR/NAME.diffoscope.txt. Exits 1 when a file differs.
#   check-reproducible.sh [--out OUT_DIR] [release.sh options]
# --out may come anywhere among the options. OUT_DIR, empty or new, is the
# caller's: it is made when missing and never removed, so its mode, owner or
# link stay as they are. Without it, build-reproducible here is used, its
# contents deleted first (the folder itself stays).
# The commit must be tagged as release.sh wants; the Debian roots and the
# Windows libraries come from the same caches in both builds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="" release_options=()
while (($#)); do
    case "$1" in
        --out)
            (($# >= 2)) || { echo "check-reproducible: --out needs a folder" >&2; exit 2; }
            out="$2"; shift 2 ;;
        --out=*) out="${1#--out=}"; shift ;;
        # release.sh's options with values, passed on whole, so that a value
        # is never taken for an option
        --ytdlp-release | --deno-release | --timestamp) release_options+=("${@:1:2}"); shift 2 ;;
        --authenticode) release_options+=("${@:1:3}"); shift 3 ;;
        *) release_options+=("$1"); shift ;;
    esac
done
if [[ -n "$out" ]]; then
    if [[ -e "$out" && ! (-d "$out" && -z "$(ls -A "$out")") ]]; then
        echo "check-reproducible: $out is not an empty folder; name an empty or new one" >&2
        exit 1
    fi
    mkdir -p "$out"
else
    out="$root/build-reproducible"
    mkdir -p "$out"
    find "$out/" -mindepth 1 -delete
fi
"$root/scripts/install-packages.sh" diffoscope-minimal locales git >&2
# Both builds compile every file (release.sh says so too): a compiler cache
# would hand the second the first one's objects, and the check would pass
# whatever the compiler does.
export CCACHE_DISABLE=1

out="$(cd "$out" && pwd)"
export GNUPGHOME="$out/no-keys"
mkdir -m 700 "$GNUPGHOME"
git clone -q --no-local "$root" "$out/first/corvelle-converter"
# A locale of its own for the second build (LOCPATH), so that the machine's
# configuration is left alone.
mkdir -p "$out/locales"
localedef -i de_DE -f UTF-8 "$out/locales/de_DE.UTF-8" 2>/dev/null || true

echo "== First build: $out/first, umask 022, UTC, C.UTF-8 ==" >&2
started=$SECONDS
(cd "$out/first/corvelle-converter" && umask 022 && TZ=UTC LC_ALL=C.UTF-8 \
    ./scripts/release.sh --unsigned --out "$out/first-release" "${release_options[@]}") >"$out/first.log" 2>&1 ||
    { tail -n 30 "$out/first.log" >&2; echo "check-reproducible: the first build failed" >&2; exit 1; }
echo "== First build: $((SECONDS - started)) s ==" >&2

# Cloned only now: other file times, another folder, a later hour.
git clone -q --no-local "$root" "$out/second/elsewhere/corvelle-converter"
echo "== Second build: $out/second/elsewhere, umask 077, Pacific/Chatham, de_DE.UTF-8 ==" >&2
started=$SECONDS
(cd "$out/second/elsewhere/corvelle-converter" && umask 077 && TZ=Pacific/Chatham LOCPATH="$out/locales" \
    LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 ./scripts/release.sh --unsigned --out "$out/second-release" "${release_options[@]}") \
    >"$out/second.log" 2>&1 ||
    { tail -n 30 "$out/second.log" >&2; echo "check-reproducible: the second build failed" >&2; exit 1; }
echo "== Second build: $((SECONDS - started)) s ==" >&2

differ=0
for file in "$out/first-release"/*; do
    name="$(basename "$file")"
    if [[ ! -f "$out/second-release/$name" ]]; then
        echo "missing in the second build: $name"
        differ=1
    elif cmp -s "$file" "$out/second-release/$name"; then
        echo "identical: $name ($(sha256sum "$file" | cut -c1-16)...)"
    else
        echo "DIFFERS: $name (diffoscope: $out/$name.diffoscope.txt)"
        diffoscope --text "$out/$name.diffoscope.txt" "$file" "$out/second-release/$name" >/dev/null 2>&1 || true
        differ=1
    fi
done
exit "$differ"
