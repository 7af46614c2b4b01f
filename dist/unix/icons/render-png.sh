#!/usr/bin/env bash
# Renders the icon's PNG sizes from scalable/converter.svg into <size>/.
# The PNGs are kept in the repository, so building needs no SVG renderer;
# run this after changing the SVG and commit the results.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/../../../scripts/install-packages.sh" librsvg2-bin
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "$here/${size}x${size}"
    rsvg-convert --width "$size" --height "$size" --output "$here/${size}x${size}/converter.png" \
        "$here/scalable/converter.svg"
done
