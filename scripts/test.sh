#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# an optimised build with warnings as errors, and a build under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/scripts/setup.sh" --tests

run_suite() {
    local dir="$1"
    shift
    cmake -S "$root" -B "$dir" -DCONVERTER_WERROR=ON "$@"
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

echo "== Release build =="
run_suite "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [[ "${1:-}" != "--no-sanitizers" ]]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
    run_suite "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DCONVERTER_SANITIZE=ON \
        -DCONVERTER_BUILD_BENCH=OFF
fi
