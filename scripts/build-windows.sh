#!/usr/bin/env bash
# Builds the Windows x86-64 package on Debian 12: installs what is missing,
# builds the cross-compiled libraries from Debian's source packages (once;
# they are cached outside the clone), cross-compiles the program and the
# whole test suite with warnings as errors, and assembles the package: a
# folder, its zip (for use without installing) and the installer beside them.
# Prints the package folder's path as its last line.
#   --test       also runs the test suite under Wine, then tries the installer
#                there (scripts/windows/try-installer.sh, about 80 s); fails
#                when a test or a try fails
#   --if-cached  does nothing (and says so) unless the libraries are already
#                in the cache, for CI runs that cannot afford building Qt
#   --program-only      builds the program without the test suite (releases)
#   --build-dir DIR     the build folder (default: build-windows here)
#   --offline           makes the package without yt-dlp.exe and deno.exe
#                       instead of fetching them
#   --ytdlp-release URL, --deno-release URL
#                       the release folders they are fetched from (default:
#                       their latest releases)
# SOURCE_DATE_EPOCH (default: the release date's midnight) is every time the
# build records, and the source and build folders are mapped away, so the
# same commit gives the same package, zip and installer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
run_tests=0
if_cached=0
program_only=0
build="$root/build-windows"
package_options=()
while (($#)); do
    case "$1" in
        --test) run_tests=1 ;;
        --if-cached) if_cached=1 ;;
        --program-only) program_only=1 ;;
        --build-dir) build="$2"; shift ;;
        --offline) package_options+=(--offline) ;;
        --ytdlp-release | --deno-release) package_options+=("$1" "$2"); shift ;;
        *)
            echo "usage: $0 [--test] [--if-cached] [--program-only] [--build-dir DIR] [--offline]" \
                "[--ytdlp-release URL] [--deno-release URL]" >&2
            exit 2 ;;
    esac
    shift
done
if ((run_tests && program_only)); then
    echo "build-windows: --test needs the test suite, which --program-only leaves out" >&2
    exit 2
fi

if ((if_cached)) && ! "$root/scripts/windows/deps.sh" --check; then
    echo "Windows build skipped: its libraries are not all built and current in the cache" \
        "(scripts/build-windows.sh builds them: about 40 minutes of CPU from nothing)." >&2
    exit 0
fi

"$root/scripts/windows/setup.sh"

echo "== Windows libraries ==" >&2
prefix="$("$root/scripts/windows/deps.sh" | tail -n1)"
echo "$prefix" >&2

source "$root/scripts/project-info.sh"
project_info "$root"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$project_epoch}"
umask 022

echo "== Program and tests for Windows ==" >&2
mkdir -p "$build"
build="$(cd "$build" && pwd)"
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64-toolchain.cmake" \
    -DCONVERTER_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCONVERTER_WERROR=ON -DCONVERTER_BUILD_BENCH=OFF \
    -DBUILD_TESTING="$( ((program_only)) && echo OFF || echo ON)" \
    -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root=. -ffile-prefix-map=$build=build" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 >&2
cmake --build "$build" --parallel "$jobs" >&2

if ((run_tests)); then
    "$root/scripts/windows/run-tests.sh" "$build" "$prefix" >&2
fi

echo "== Package ==" >&2
package="$("$root/scripts/windows/package.sh" "$build" "$prefix" "${package_options[@]}" | tail -n1)"

echo "== Installer ==" >&2
"$root/scripts/windows/installer.sh" "$package" >&2
if ((run_tests)); then
    "$root/scripts/windows/try-installer.sh" "$package" "$build/try-installer" >&2
fi

echo "$package"
