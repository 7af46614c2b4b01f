# shellcheck shell=bash
# Shared by test-in-debian.sh and try-deb-in-debian.sh (source it; needs
# root): a minimal Debian root of a suite, made by debootstrap from the
# archive in this machine's apt sources (or DEBIAN_MIRROR) and kept under
# ${XDG_CACHE_HOME:-$HOME/.cache}, and a fresh copy of it for each run.
#   open_debian_root SUITE [SETUP_OPTION]
#                            makes the root when needed (one older than
#                            CONVERTER_ROOT_MAX_DAYS, default 14, or one that
#                            no longer runs is made again), copies it to $run
#                            (a mount point of its own) and mounts /proc,
#                            /dev, /sys, the shared package cache and the
#                            suite's ccache folder into the copy; holds a
#                            lock on the suite's cache until the script ends.
#                            With SETUP_OPTION (--tests, --build-only), the
#                            copy is of a root prepared once with what
#                            `scripts/setup.sh SETUP_OPTION` installs (see
#                            prepare_root)
#   unmount_all              undoes the mounts (also done on exit)
#   remove_tree DIR          deletes a tree, never below a mount point

source "$(dirname "${BASH_SOURCE[0]}")/apt-archives.sh"

# The first Debian archive in this machine's apt sources that carries the
# machine's own release (so not its security archive).
debian_mirror() {
    if [[ -n "${DEBIAN_MIRROR:-}" ]]; then
        echo "$DEBIAN_MIRROR"
        return
    fi
    local codename
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    debian_archive_entries | awk -v want="$codename" '$3 == want { print $1; exit }'
}

root_is_good() {
    [[ -f "$base/.made-by-test-in-debian" ]] &&
        [[ -z "$(find "$base/.made-by-test-in-debian" -mtime +"$max_days")" ]] &&
        [[ "$(cat "$base/.made-by-test-in-debian")" == "$mirror" ]] &&
        chroot "$base" /bin/true 2>/dev/null
}

make_root() {
    echo "== Making a $suite root with debootstrap (cached in $cache) =="
    if ! command -v debootstrap >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
            --no-install-recommends debootstrap
    fi
    remove_tree "$base.new"
    mkdir -p "$archives"
    debootstrap --variant=minbase --cache-dir="$archives" "$suite" "$base.new" "$mirror"
    chroot "$base.new" /bin/true
    echo "$mirror" >"$base.new/.made-by-test-in-debian"
    remove_tree "$base"
    mv "$base.new" "$base"
}

# Deletes a tree, never crossing into anything still mounted below it.
remove_tree() {
    [[ -e "$1" ]] || return 0
    if [[ -n "$(mounts_below "$1")" ]]; then
        echo "still mounted below $1; not removing it" >&2
        return 1
    fi
    rm -rf --one-file-system "$1"
}

# Mount points at or below a path, deepest first.
mounts_below() {
    findmnt -rn -o TARGET | awk -v p="$1" '
        index($0, p) == 1 && (length($0) == length(p) || substr($0, length(p) + 1, 1) == "/")' |
        awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- | uniq
}

# A run that was killed outright (SIGKILL, a power cut) could not unmount what
# it had mounted into its copy of the root. The lock is held here, so nothing
# below the run folder is in use any more: detach it before the copy is
# replaced.
clear_stale_mounts() {
    local target tries
    for tries in 1 2 3; do
        [[ -n "$(mounts_below "$run")" ]] || return 0
        echo "== Detaching what an interrupted run left mounted below $run =="
        while IFS= read -r target; do
            [[ -n "$target" ]] && { umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null || true; }
        done < <(mounts_below "$run")
    done
    [[ -z "$(mounts_below "$run")" ]]
}

mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
    done
    mounted=()
}

mount_into_run() {
    local kind="$1" from="$2" to="$run$3"
    mkdir -p "$to"
    if [[ "$kind" == bind ]]; then
        mount --rbind "$from" "$to"
        mount --make-rslave "$to"
    else
        mount -t "$kind" "$from" "$to"
    fi
    mounted+=("$to")
}

# copy_into_run TREE: a fresh copy of TREE as this run's root, a mount point
# of its own, with /proc, /dev, /sys, the shared package cache and the
# suite's compiler cache mounted into it.
copy_into_run() {
    clear_stale_mounts
    remove_tree "$run"
    cp -a "$1" "$run"
    rm -f "$run/etc/resolv.conf"
    cp -L /etc/resolv.conf "$run/etc/resolv.conf"
    # How this machine's apt reaches the archive (a proxy, or a mirror frozen at a
    # date whose Release files have expired) holds inside the root as well.
    apt-config dump Acquire::http::Proxy Acquire::https::Proxy \
        Acquire::Check-Valid-Until Acquire::Check-Date >"$run/etc/apt/apt.conf.d/90archive-access"
    mkdir -p "$archives/partial" "$cache/ccache"
    # The copy as a private mount of its own, so that its / is a mount point:
    # unshare --mount (the full-disk tests' own namespace) changes the
    # propagation of /, which fails on a chroot that is no mount point.
    mount --bind "$run" "$run"
    mount --make-private "$run"
    mounted+=("$run")
    mount_into_run proc proc /proc
    mount_into_run bind /dev /dev
    mount_into_run sysfs sysfs /sys
    mount_into_run bind "$archives" /var/cache/apt/archives
    # ccache's folder for root: builds in every copy of the suite share it.
    mount_into_run bind "$cache/ccache" /root/.cache/ccache
}

# What a prepared root was made from: the base root and the set-up scripts.
prepared_key() {
    {
        echo "$1"
        cat "$base/.made-by-test-in-debian"
        stat -c %Y "$base/.made-by-test-in-debian"
        cat "$source_scripts/setup.sh" "$source_scripts/install-packages.sh"
    } | sha256sum | cut -c1-16
}

# prepare_root SETUP_OPTION: the base root with what `scripts/setup.sh
# SETUP_OPTION` installs, kept beside the base and made again when the set-up
# scripts or the base change (so the set-up is still tried from nothing
# whenever its lists change), or when it is older than the base may be.
prepare_root() {
    local option="$1" key
    prepared="$cache/prepared$option"
    key="$(prepared_key "$option")"
    if [[ "$(cat "$prepared/.prepared-key" 2>/dev/null)" == "$key" ]] &&
        [[ -z "$(find "$prepared/.prepared-key" -mtime +"$max_days")" ]]; then
        return
    fi
    echo "== Preparing a $suite root: scripts/setup.sh $option from nothing =="
    copy_into_run "$base"
    mkdir -p "$run/tmp/setup/scripts"
    cp "$source_scripts/setup.sh" "$source_scripts/install-packages.sh" "$run/tmp/setup/scripts/"
    chroot "$run" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /tmp/setup/scripts/setup.sh "$option"
    unmount_all
    rm -rf "$run/tmp/setup"
    echo "$key" >"$run/.prepared-key"
    remove_tree "$prepared"
    mv "$run" "$prepared"
}

# open_debian_root SUITE [SETUP_OPTION]
open_debian_root() {
    suite="$1"
    cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter/roots/$suite"
    base="$cache/base"          # made by debootstrap, never changed afterwards
    archives="$cache/archives"  # downloaded packages, shared by every run
    run="$cache/run"            # this run's copy of the base root
    max_days="${CONVERTER_ROOT_MAX_DAYS:-14}"
    source_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

    mirror="$(debian_mirror | head -n 1)"
    if [[ -z "$mirror" ]]; then
        echo "No Debian archive found in this machine's apt sources; set DEBIAN_MIRROR." >&2
        exit 1
    fi

    mkdir -p "$cache"
    exec 9>"$cache/lock"
    flock 9

    root_is_good || make_root

    trap unmount_all EXIT
    trap 'exit 130' INT TERM HUP

    local from="$base"
    if [[ -n "${2:-}" ]]; then
        prepare_root "$2"
        from="$prepared"
    fi
    echo "== Copying the $suite root =="
    copy_into_run "$from"
}

# copy_project_into_run SOURCE_DIR: the project's files as they are now (tracked
# and new files of a work tree; never build folders) into the root's /src.
copy_project_into_run() {
    echo "== Copying the project =="
    mkdir -p "$run/src"
    (
        cd "$1"
        if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            git ls-files -z --cached --others --exclude-standard |
                tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null
        else
            tar --exclude='./build*' -cf - .
        fi
    ) | tar -C "$run/src" -xf -
}
