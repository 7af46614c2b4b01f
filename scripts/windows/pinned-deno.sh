#!/usr/bin/env bash
# Prints the path of the pinned deno.exe (CONVERTER_DENO_VERSION, and its
# SHA-256 CONVERTER_DENO_SHA256_WINDOWS_X86_64 in the top CMakeLists.txt),
# kept in CACHE_DIR: the copy there when it has the pinned hash, otherwise
# the program of the npm package @deno/win32-x64 of that version
# (scripts/deno-from-npm.sh), taken only when it has the pinned hash. Exits 1,
# saying why, when there is none; nothing else is ever printed or kept.
#   pinned-deno.sh CACHE_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/project-info.sh"
deno_pin "$root"
cache="$1/deno-$deno_version"
kept="$cache/deno.exe"
pinned() { [[ -f "$1" && ! -L "$1" && "$(sha256sum "$1" | cut -d' ' -f1)" == "$deno_sha256_windows_x86_64" ]]; }

if ! pinned "$kept"; then
    mkdir -p "$cache"
    rm -f "$kept" "$cache/npm.exe"
    if ! "$root/scripts/deno-from-npm.sh" win32-x64 "$deno_version" "$cache/npm.exe"; then
        echo "pinned-deno: Deno $deno_version's deno.exe could not be had through npm" >&2
        exit 1
    fi
    if ! pinned "$cache/npm.exe"; then
        echo "pinned-deno: the deno.exe of @deno/win32-x64@$deno_version does not have the pinned SHA-256" >&2
        rm -f "$cache/npm.exe"
        exit 1
    fi
    mv "$cache/npm.exe" "$kept"
fi
echo "$kept"
