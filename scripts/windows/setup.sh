#!/usr/bin/env bash
# Installs the Debian packages the Windows build needs; those already
# installed are skipped.
#   --deps     building the cross-compiled libraries from Debian's sources
#   --build    cross-compiling the program and its tests
#   --test     running the test suite under Wine
#   --package  assembling the package, its icon and its installer
# Several options may be given; without any, all of them.
set -euo pipefail

deps=(dpkg-dev ca-certificates xz-utils make cmake ninja-build pkg-config perl python3 nasm
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
    qt6-base-dev qt6-base-dev-tools)
build=(cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools
    g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 imagemagick gpg)
test=(wine64 xvfb xauth openssl python3 ffmpeg fonts-liberation fonts-liberation2)
# The packaging fetches and checks yt-dlp.exe and deno.exe with the updater
# command built for this machine (host-updater.sh, whose packages
# scripts/setup.sh installs); releases are pinned with curl; without a
# connection to Deno's releases, the pinned deno.exe comes through npm
# (pinned-deno.sh).
package=(zip nsis fonts-liberation2 binutils-mingw-w64-x86-64 imagemagick x11-utils xdotool
    ca-certificates curl unzip gpgv)
# A machine whose Node.js brings its own npm (its nodejs package conflicts
# with Debian's npm) keeps it.
command -v npm >/dev/null || package+=(npm)

(($# == 0)) && set -- --deps --build --test --package
packages=()
for option in "$@"; do
    case "$option" in
        --deps) packages+=("${deps[@]}") ;;
        --build) packages+=("${build[@]}") ;;
        --test) packages+=("${test[@]}") ;;
        --package) packages+=("${package[@]}") ;;
        *) echo "unknown option: $option" >&2; exit 2 ;;
    esac
done

"$(dirname "${BASH_SOURCE[0]}")/../install-packages.sh" "${packages[@]}"
