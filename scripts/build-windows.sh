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
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
run_tests=0
if_cached=0
for option in "$@"; do
    case "$option" in
        --test) run_tests=1 ;;
        --if-cached) if_cached=1 ;;
        *) echo "usage: $0 [--test] [--if-cached]" >&2; exit 2 ;;
    esac
done

if ((if_cached)) && ! "$root/scripts/windows/deps.sh" --check; then
    echo "Windows build skipped: its libraries are not all built and current in the cache" \
        "(scripts/build-windows.sh builds them: about 40 minutes of CPU from nothing)." >&2
    exit 0
fi

"$root/scripts/windows/setup.sh"

echo "== Windows libraries ==" >&2
prefix="$("$root/scripts/windows/deps.sh" | tail -n1)"
echo "$prefix" >&2

echo "== Program and tests for Windows ==" >&2
build="$root/build-windows"
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64-toolchain.cmake" \
    -DCONVERTER_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCONVERTER_WERROR=ON -DCONVERTER_BUILD_BENCH=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 >&2
cmake --build "$build" --parallel "$jobs" >&2

if ((run_tests)); then
    "$root/scripts/windows/run-tests.sh" "$build" "$prefix" >&2
fi

echo "== Package ==" >&2
package="$("$root/scripts/windows/package.sh" "$build" "$prefix" | tail -n1)"

echo "== Installer ==" >&2
"$root/scripts/windows/installer.sh" "$build" "$package" >&2
if ((run_tests)); then
    "$root/scripts/windows/try-installer.sh" "$build" "$package" "$build/try-installer" >&2
fi

echo "$package"
