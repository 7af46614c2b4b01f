#!/usr/bin/env bash
# Runs scripts/test.sh inside a minimal Debian root of the given suite, so the
# set-up is tried on a machine that starts empty, with that suite's compilers,
# Qt and FFmpeg.
#
#   scripts/test-in-debian.sh SUITE [test.sh options]    e.g. trixie, sid
#
# Needs root (debootstrap, chroot, mount); installs debootstrap when missing.
# The archive's address comes from this machine's apt configuration, or from
# DEBIAN_MIRROR when set. A pristine root made by debootstrap, and the packages
# apt downloads, are kept under ${XDG_CACHE_HOME:-$HOME/.cache} and reused;
# each run works in a fresh copy of that root, so scripts/setup.sh always
# starts from nothing. A root older than CONVERTER_ROOT_MAX_DAYS (default 14)
# or one that no longer runs is made again.
set -euo pipefail

if [[ $# -lt 1 || "$1" == -* ]]; then
    echo "usage: $0 SUITE [test.sh options]" >&2
    exit 2
fi
suite="$1"
shift
if [[ "$(id -u)" != 0 ]]; then
    exec sudo --preserve-env=XDG_CACHE_HOME,DEBIAN_MIRROR,CONVERTER_ROOT_MAX_DAYS,CCACHE_DISABLE "$0" "$suite" "$@"
fi

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$source_dir/scripts/debian-root.sh"
open_debian_root "$suite" --tests

copy_project_into_run "$source_dir"

echo "== Running scripts/test.sh $* in $suite =="
status=0
chroot "$run" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c 'cd /src && ./scripts/test.sh "$@"' test.sh "$@" || status=$?

unmount_all
if ((status == 0)); then
    remove_tree "$run"
    echo "== $suite: passed =="
else
    echo "== $suite: failed (status $status); the root is kept in $run ==" >&2
fi
exit "$status"
