#!/usr/bin/env bash
# Builds the Debian package of the program (an optimised build with Debian's
# hardening flags, then CPack's DEB generator) and prints its path as the
# last line: BUILD_DIR/corvelle-converter_VERSION_ARCH.deb. Runs lintian on it
# when lintian is installed (errors stop the script). Built twice from the
# same commit, the package is the same file (see docs/packaging.md).
#   package-deb.sh [BUILD_DIR]    (default: build-deb in the project folder)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-deb}"

# What building the program needs, then dpkg-shlibdeps and dpkg-buildflags
# (dpkg-dev), binutils' strip (which CPack strips the program with) and file
# (which tells CPack which files are programs).
"$root/scripts/setup.sh" --build-only
"$root/scripts/install-packages.sh" dpkg-dev binutils file

# The same commit gives the same package, byte for byte: one date for every
# time the build records (the package's file times, the compiler's
# __DATE__), the release date's midnight unless given; and the modes Debian
# expects whatever the caller's umask, as dpkg-buildpackage does.
source "$root/scripts/project-info.sh"
project_info "$root"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$project_epoch}"
umask 022

# Only the program and the files under dist/unix: no tests, no benchmark
# tools. Debian's compiler and linker flags, with every hardening feature
# (bindnow included), and the source folder mapped away in debugging paths.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCONVERTER_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(cd "$root" && dpkg-buildflags --get CPPFLAGS) $(cd "$root" && dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >&2
cmake --build "$build" -j"$(nproc)" --target corvelle-converter >&2
(cd "$build" && rm -f ./*.deb && cpack -G DEB) >&2

debs=("$build"/corvelle-converter_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f "${debs[0]}" ]]; then
    echo "package-deb: expected one package in $build, found: ${debs[*]}" >&2
    exit 1
fi
if command -v lintian >/dev/null; then
    # Run as root, lintian says so on every run; the package is what counts.
    lintian --info --tag-display-limit 0 --allow-root "${debs[0]}" >&2
fi
echo "${debs[0]}"
