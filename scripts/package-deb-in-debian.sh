#!/usr/bin/env bash
# Builds the Debian package for another Debian suite: runs scripts/package-deb.sh
# in a fresh minimal root of SUITE (see debian-root.sh), so the package links
# against that suite's libraries and names them in its dependencies (a package
# built on Debian 12 needs FFmpeg's Debian 12 libraries, which Debian 13 no
# longer has). Prints the package's path as its last line, and writes what
# the root held (its Debian release, and each installed package's version and
# source package) into OUT_DIR/build-environment.tsv.
#   package-deb-in-debian.sh SUITE [OUT_DIR]   (OUT_DIR: build-deb/SUITE)
# Needs root (debootstrap, chroot, mount).
set -euo pipefail
if [[ $# -lt 1 || "$1" == -* ]]; then
    echo "usage: $0 SUITE [OUT_DIR]" >&2
    exit 2
fi
if [[ "$(id -u)" != 0 ]]; then
    exec sudo --preserve-env=XDG_CACHE_HOME,DEBIAN_MIRROR,CONVERTER_ROOT_MAX_DAYS,CCACHE_DISABLE "$0" "$@"
fi
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
suite="$1"
out="${2:-$source_dir/build-deb/$suite}"

source "$source_dir/scripts/debian-root.sh"
open_debian_root "$suite" --build-only >&2
copy_project_into_run "$source_dir" >&2

echo "== Building the package in $suite ==" >&2
chroot "$run" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${CCACHE_DISABLE:+CCACHE_DISABLE="$CCACHE_DISABLE"} \
    /bin/bash -c 'cd /src && ./scripts/package-deb.sh /src/build-deb' >"$run/package.log" 2>&1 ||
    { tail -n 40 "$run/package.log" >&2; echo "package-deb-in-debian: the build failed in $suite" >&2; exit 1; }
mkdir -p "$out"
deb="$(tail -n 1 "$run/package.log")"
cp "$run$deb" "$out/"
# What it was built with, beside it (see build-environment.sh).
chroot "$run" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin /src/scripts/build-environment.sh \
    >"$out/build-environment.tsv"
unmount_all
remove_tree "$run"
echo "$out/$(basename "$deb")"
