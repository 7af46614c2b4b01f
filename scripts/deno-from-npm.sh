#!/usr/bin/env bash
# Writes to OUT the Deno program of the official npm package @deno/PLATFORM
# at VERSION (PLATFORM: linux-x64-glibc, linux-arm64-glibc or win32-x64),
# fetched with the machine's npm client and its own registry settings. Deno's
# release tooling (tools/release/npm/build.ts in Deno's repository) makes
# these packages by unpacking each platform's release zip unchanged, so the
# file is the release's own program. Nothing here checks it: the callers
# compare it with the pinned SHA-256 (scripts/windows/pinned-deno.sh) or
# pin it (scripts/release/bump-deno.sh).
#   deno-from-npm.sh PLATFORM VERSION OUT
set -euo pipefail
platform="$1"
version="$2"
out="$3"
[[ "$platform" =~ ^(linux-x64-glibc|linux-arm64-glibc|win32-x64)$ && "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
    echo "deno-from-npm: usage: deno-from-npm.sh linux-x64-glibc|linux-arm64-glibc|win32-x64 X.Y.Z OUT" >&2
    exit 2
}
command -v npm >/dev/null || { echo "deno-from-npm: npm is not installed (Debian package npm)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@deno/$platform@$version" >/dev/null)
tarball=("$work"/*.tgz)
[[ -f "${tarball[0]}" ]] || { echo "deno-from-npm: npm brought no package for @deno/$platform@$version" >&2; exit 1; }
program=deno
[[ "$platform" == win32-* ]] && program=deno.exe
tar -xzf "${tarball[0]}" -C "$work" "package/$program"
[[ -f "$work/package/$program" && ! -L "$work/package/$program" ]] || {
    echo "deno-from-npm: @deno/$platform@$version holds no plain $program" >&2
    exit 1
}
cp "$work/package/$program" "$out.part"
mv "$out.part" "$out"
