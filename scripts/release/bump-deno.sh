#!/usr/bin/env bash
# Moves the program to another Deno release, for the maintainer before a
# release of the program: takes VERSION's official builds through npm
# (scripts/deno-from-npm.sh: @deno/linux-x64-glibc, @deno/linux-arm64-glibc
# and @deno/win32-x64, each the program of that release's zip), checks that
# the Linux x86-64 one runs here and says it is VERSION, writes VERSION and
# each program's SHA-256 into the top CMakeLists.txt (CONVERTER_DENO_VERSION
# and CONVERTER_DENO_SHA256_*, the only Deno the program and the Windows
# package then take) and prints the new lines, to be reviewed and committed.
# Without VERSION, the latest version of npm's package deno.
#   bump-deno.sh [VERSION]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/project-info.sh"
version="${1:-}"
if [[ -z "$version" ]]; then
    version="$(npm view deno version)"
fi
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "bump-deno: \"$version\" is not a version x.y.z" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
declare -A hashes
for platform in linux-x64-glibc linux-arm64-glibc win32-x64; do
    "$root/scripts/deno-from-npm.sh" "$platform" "$version" "$work/$platform"
    hashes[$platform]="$(sha256sum "$work/$platform" | cut -d' ' -f1)"
done
if [[ "$(uname -m)" == x86_64 ]]; then
    chmod 755 "$work/linux-x64-glibc"
    said="$("$work/linux-x64-glibc" --version | head -n1)"
    [[ "$said" == "deno $version "* ]] || { echo "bump-deno: the Linux program says \"$said\", not deno $version" >&2; exit 1; }
fi

file="$root/CMakeLists.txt"
set_pin() {  # set_pin NAME VALUE: rewrites the line set(NAME "...")
    grep -q "^set($1 \"" "$file" || { echo "bump-deno: $file has no line set($1 ...)" >&2; exit 1; }
    sed -i "s/^set($1 \"[^\"]*\")\$/set($1 \"$2\")/" "$file"
}
set_pin CONVERTER_DENO_VERSION "$version"
set_pin CONVERTER_DENO_SHA256_LINUX_X86_64 "${hashes[linux-x64-glibc]}"
set_pin CONVERTER_DENO_SHA256_LINUX_AARCH64 "${hashes[linux-arm64-glibc]}"
set_pin CONVERTER_DENO_SHA256_WINDOWS_X86_64 "${hashes[win32-x64]}"
deno_pin "$root"
[[ "$deno_version" == "$version" && "$deno_sha256_windows_x86_64" == "${hashes[win32-x64]}" ]] || {
    echo "bump-deno: $file does not read back as written" >&2
    exit 1
}
grep -E '^set\(CONVERTER_DENO_(VERSION|SHA256_)' "$file"
