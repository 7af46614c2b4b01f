#!/usr/bin/env bash
# Installs what is missing, builds the converter and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$root/build" --target corvelle-converter -j"$(nproc)"
exec "$root/build/src/corvelle-converter"
