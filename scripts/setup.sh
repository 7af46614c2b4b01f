#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages needed to build, run and test the
# converter (packages already installed are skipped). scripts/start.sh
# brings a current yt-dlp beside the program once it is built.
#   setup.sh [--tests | --bench | --build-only]
set -euo pipefail

# What building the program needs (scripts/package-deb.sh installs these
# alone, with --build-only), then what running it needs.
build_packages=(
    build-essential cmake pkg-config ccache
    qt6-base-dev libgl-dev
    # The checks of a downloaded yt-dlp build on OpenSSL and minizip, whose
    # headers include zlib's (which Debian 13's libminizip-dev does not
    # bring along).
    libssl-dev libminizip-dev zlib1g-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libswscale-dev
    # Configuring checks yt-dlp's release key with gpg (cmake/release_key.cmake).
    gpg
)
packages=("${build_packages[@]}")
if [[ "${1:-}" != "--build-only" ]]; then
    packages+=(yt-dlp ffmpeg ca-certificates curl unzip gpgv fonts-liberation fonts-liberation2)
fi
if [[ "${1:-}" == "--tests" ]]; then
    packages+=(libgtest-dev python3 openssl gpg gpg-agent desktop-file-utils appstream)
    # The downloader tests pack Deno's archives with zip.
    packages+=(zip)
    # The release checks make a throwaway repository to tag, and packages
    # with dpkg-dev's tools; Authenticode signing needs osslsigncode.
    packages+=(git dpkg-dev osslsigncode)
    # The screen reader check: the window under Xvfb, read over AT-SPI.
    packages+=(xvfb xdotool dbus at-spi2-core python3-pyatspi)
    # The full-disk tests: a small tmpfs in a mount namespace of their own.
    packages+=(util-linux mount)
fi
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(hyperfine time xvfb x11-utils xdotool imagemagick libx11-dev python3)
fi

"$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" "${packages[@]}"
