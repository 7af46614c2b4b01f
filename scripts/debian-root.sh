# shellcheck shell=bash
# Shared by test-in-debian.sh and try-deb-in-debian.sh (source it; needs
# root): a minimal Debian root of a suite, made by debootstrap from the
# archive in this machine's apt sources (or DEBIAN_MIRROR) and kept under
# ${XDG_CACHE_HOME:-$HOME/.cache}, and a fresh copy of it for each run.
#   open_debian_root SUITE   makes the root when needed (one older than
#                            CONVERTER_ROOT_MAX_DAYS, default 14, or one that
#                            no longer runs is made again), copies it to $run
#                            (a mount point of its own) and mounts /proc,
#                            /dev, /sys and the shared
#                            package cache into the copy; holds a lock on the
#                            suite's cache until the script ends
#   unmount_all              undoes the mounts (also done on exit)
#   remove_tree DIR          deletes a tree, never below a mount point

# The first Debian archive in this machine's apt sources that carries the
# machine's own release (so not its security archive).
debian_mirror() {
    if [[ -n "${DEBIAN_MIRROR:-}" ]]; then
        echo "$DEBIAN_MIRROR"
        return
    fi
    local codename
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    local files=()
    shopt -s nullglob
    files=(/etc/apt/sources.list.d/*.sources)
    shopt -u nullglob
    if ((${#files[@]})); then
        # deb822: one stanza per paragraph.
        awk -v want="$codename" '
            function done_stanza() {
                if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ") && uri != "") {
                    print uri; found = 1; exit
                }
                types = suites = uri = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { done_stanza(); next }
            /^Types:/  { sub(/^Types:[ \t]*/, ""); types = $0 }
            /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
            /^URIs:/   { sub(/^URIs:[ \t]*/, ""); split($0, u, /[ \t]+/); uri = u[1] }
            END { if (!found) done_stanza() }
        ' "${files[@]}" | head -n 1
    fi
    local lists=() list
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f "$list" ]] && lists+=("$list")
    done
    if ((${#lists[@]})); then
        # One-line form: deb [options] URI SUITE COMPONENTS...
        sed -E 's/\[[^]]*\]//' "${lists[@]}" |
            awk -v want="$codename" '$1 == "deb" && $3 == want { print $2; exit }'
    fi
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

open_debian_root() {
    suite="$1"
    cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter/roots/$suite"
    base="$cache/base"          # made by debootstrap, never changed afterwards
    archives="$cache/archives"  # downloaded packages, shared by every run
    run="$cache/run"            # this run's copy of the base root
    max_days="${CONVERTER_ROOT_MAX_DAYS:-14}"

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

    echo "== Copying the $suite root =="
    clear_stale_mounts
    remove_tree "$run"
    cp -a "$base" "$run"
    rm -f "$run/etc/resolv.conf"
    cp -L /etc/resolv.conf "$run/etc/resolv.conf"
    # How this machine's apt reaches the archive (a proxy, or a mirror frozen at a
    # date whose Release files have expired) holds inside the root as well.
    apt-config dump Acquire::http::Proxy Acquire::https::Proxy \
        Acquire::Check-Valid-Until Acquire::Check-Date >"$run/etc/apt/apt.conf.d/90archive-access"
    mkdir -p "$archives/partial"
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
