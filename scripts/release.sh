#!/usr/bin/env bash
# Makes a release of the commit checked out here, which must be clean and
# tagged vVERSION with the version of CMakeLists.txt, into one folder, and
# prints that folder's path as its last line:
#   corvelle-converter-VERSION.tar.gz                 the source (git archive)
#   corvelle-converter-VERSION-debianN-amd64.deb      for Debian 12 and 13, each
#                                                     built in a fresh root of its suite
#   corvelle-converter-VERSION-windows-x86_64.zip     the Windows program, and its
#   corvelle-converter-VERSION-windows-x86_64-setup.exe  installer
#   FILE.cdx.json                                     each file's bill of materials
#   RELEASE-NOTES.md                                  from CHANGELOG.md's newest entry
#   SHA256SUMS, SHA256SUMS.asc                        the sums of every file, and their signature
# Every file is built from the tagged source alone (the tarball, unpacked
# into a fresh folder; never the working tree), so that the same commit gives
# the same bytes (SOURCE_DATE_EPOCH is the release date's midnight), and
# tried before the sums are signed: each .deb installed, started, converting
# through its window and purged in a fresh root of its suite; the installer
# installed, started, upgraded and uninstalled under Wine. A failure stops
# the release. SHA256SUMS is signed with the project's release key
# (dist/release-key.asc of the tag, one key without subkeys, its fingerprint
# named by the tag's README.md; its secret half the one secret key in
# GNUPGHOME, default ~/.gnupg of the user who starts the release, kept under
# sudo), which must pass the README's own check before anything is built;
# without it, only --unsigned makes a release, and its notes say that it
# proves nothing about who made it. Last, the README's check is run on the
# release as users run it, against the committed key: a release it does not
# pass is left without notes and sums.
#
#   release.sh [--out DIR] [--offline] [--without-windows] [--unsigned]
#              [--ytdlp-release URL] [--deno-release URL]
#              [--authenticode CERT.pem KEY.pem [--timestamp URL]] [--check-only]
#
#   --check-only         runs the checks that come first (clean checkout, tag,
#                        changelog, release folder, the key checks and a
#                        signature that passes the README's check, the
#                        Authenticode signer the README names) and stops
#   --out DIR            the release folder, empty or new (default
#                        build-release/corvelle-converter-VERSION); nothing in it is deleted
#   --unsigned           makes the release without signing SHA256SUMS
#   --offline            makes the Windows files without yt-dlp.exe and deno.exe and says so
#                        in the notes and on the installer's finish page; without it the
#                        release stops when they cannot be fetched and checked
#   --without-windows    the source and the Debian packages only (while the Windows
#                        libraries are not built); the notes say so
#   --ytdlp-release URL, --deno-release URL
#                        the release folders to take yt-dlp.exe and deno.exe from (default:
#                        yt-dlp's latest release, pinned to the tag it points to when the
#                        release starts, and the Deno release the source pins,
#                        CONVERTER_DENO_VERSION; no other deno.exe is ever taken)
#   --authenticode CERT.pem KEY.pem
#                        signs the Windows program, its installer and uninstaller with this
#                        certificate and key; CERT.pem holds the certificate, then its
#                        intermediates; the signatures are checked against the root
#                        in CONVERTER_AUTHENTICODE_CA (see scripts/windows/authenticode.sh).
#                        The README must name its subject and SHA-256 thumbprint.
#   --timestamp URL      time-stamps those signatures at this RFC 3161 service, so that they
#                        verify after the certificate expires (the signed files then differ
#                        with each build; the time stamps are checked against the root in
#                        CONVERTER_AUTHENTICODE_TSA_CA, else the machine's trusted
#                        certificates); without it the signing time is the release date,
#                        and the notes say that the signatures end with the certificate
# Needs root for the Debian roots (it calls sudo otherwise).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# A release compiles every file itself: its bytes never depend on what a
# compiler cache on the builder's machine holds.
export CCACHE_DISABLE=1
arguments=("$@")
out="" offline=no windows=yes authenticode=() timestamp="" check_only=no unsigned=no
ytdlp_release="https://github.com/yt-dlp/yt-dlp/releases/latest/download"
deno_release=""
while (($#)); do
    case "$1" in
        --out) out="$2"; shift ;;
        --offline) offline=yes ;;
        --without-windows) windows=no ;;
        --ytdlp-release) ytdlp_release="$2"; shift ;;
        --deno-release) deno_release="$2"; shift ;;
        --authenticode) authenticode=("$2" "$3"); shift 2 ;;
        --timestamp) timestamp="$2"; shift ;;
        --check-only) check_only=yes ;;
        --unsigned) unsigned=yes ;;
        *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
    shift
done
[[ -z "$out" || "$out" == /* ]] || out="$PWD/$out"
for i in "${!authenticode[@]}"; do
    [[ "${authenticode[i]}" == /* ]] || authenticode[i]="$PWD/${authenticode[i]}"
done
[[ -z "$timestamp" ]] || ((${#authenticode[@]})) ||
    { echo "release: --timestamp goes with --authenticode" >&2; exit 2; }
# The key home, resolved here, so that the one the message names is the one
# used, under sudo too (which resets HOME).
export GNUPGHOME="${GNUPGHOME:-$HOME/.gnupg}"
started=$SECONDS
step() { echo "== release: $* ($((SECONDS - started)) s) ==" >&2; }
fail() { echo "release: $*" >&2; exit 1; }

source "$root/scripts/project-info.sh"
project_info "$root"
version="$project_version"
name="corvelle-converter-$version"

# Checks that cost nothing come first: what is built must be exactly the
# tagged commit, and the release must be signable (or knowingly unsigned).
cd "$root"
[[ -z "$(git status --porcelain)" ]] ||
    fail "the checkout has changes or files git does not know; a release is made from a clean checkout"
# Files whose changes git is told not to see are left out of the status
# above, but not out of the scripts this one runs.
hidden="$(git ls-files -v | sed -n 's/^[a-zS] //p' | paste -sd ' ')"
[[ -z "$hidden" ]] ||
    fail "git is told to overlook changes to $hidden (skip-worktree or assume-unchanged);" \
        "a release is made from a clean checkout: git update-index --no-skip-worktree --no-assume-unchanged FILE"
# The tarball is git archive's: attributes of this clone's own (not of the
# tag) would change it, leaving files out or converting them.
info_attributes="$(git rev-parse --git-path info/attributes)"
if [[ -n "$(sed '/^[[:space:]]*\(#.*\)\{0,1\}$/d' "$info_attributes" 2>/dev/null)" ]]; then
    fail "$info_attributes gives git attributes of this clone's own, which would change the" \
        "source tarball; a release is made without them (move it away)"
fi
tags="$(git tag --points-at HEAD | paste -sd ' ')"
if ! git tag --points-at HEAD | grep -qx "v$version"; then
    fail "this commit is not tagged v$version, the version of CMakeLists.txt (its tags: ${tags:-none});" \
        "tag it with: git tag -s v$version"
fi
commit="$(git rev-parse HEAD)"
heading="$(git show "$commit:CHANGELOG.md" | grep -m1 '^## ' || true)"
[[ "$heading" == "## $version ($project_release_date)" ]] ||
    fail "CHANGELOG.md's newest entry is \"$heading\", not \"## $version ($project_release_date)\""
out="${out:-$root/build-release/$name}"
if [[ -e "$out" && ! (-d "$out" && -z "$(ls -A "$out")") ]]; then
    fail "$out is not an empty folder: a release goes into an empty or new folder," \
        "and nothing already there is deleted (choose another with --out)"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/corvelle-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The release key and the README as the tag holds them; the signing key must
# be that key, the README must name it, and a signature by it must pass the
# README's check.
fingerprint=""
if git cat-file -e "$commit:dist/release-key.asc" 2>/dev/null; then
    git show "$commit:dist/release-key.asc" >"$work/release-key.asc"
fi
git show "$commit:README.md" >"$work/README.md"
if [[ "$unsigned" == no ]]; then
    fingerprint="$("$root/scripts/release/signing-key.sh" "$work/release-key.asc" "$work/README.md")" || exit 1
fi
signer=()
if ((${#authenticode[@]})); then
    for file in "${authenticode[@]}"; do
        [[ -f "$file" ]] || fail "no Authenticode certificate or key file $file"
    done
    signer_line="$("$root/scripts/release/authenticode-signer.sh" "${authenticode[0]}" "$work/README.md")" ||
        exit 1
    IFS=$'\t' read -r -a signer <<<"$signer_line"
fi
# yt-dlp.exe and deno.exe, pinned to one release each, so that what is
# fetched, what the bill of materials names and what a second build fetches
# are the same files.
downloader=(--offline)
if [[ "$windows" == yes && "$offline" == no ]]; then
    ytdlp_release="$("$root/scripts/release/pin-release.sh" "$ytdlp_release" SHA2-256SUMS)" ||
        fail "yt-dlp's release cannot be reached: a release without yt-dlp.exe needs --offline"
    deno_pin "$root"
    deno_release="${deno_release:-https://github.com/denoland/deno/releases/download/v$deno_version}"
    downloader=(--ytdlp-release "$ytdlp_release" --deno-release "$deno_release")
fi
# What users compare a release against, as the README names it.
signers() {
    if [[ -n "$fingerprint" ]]; then
        echo "release: OpenPGP release key fingerprint: $fingerprint (secret key in $GNUPGHOME)"
    fi
    if ((${#signer[@]})); then
        echo "release: Authenticode signer: ${signer[0]}, SHA-256 thumbprint ${signer[1]}," \
            "certificate valid until ${signer[2]}$([[ -n "$timestamp" ]] && echo ", time-stamped at $timestamp")"
    fi
}
if [[ "$check_only" == yes ]]; then
    echo "release: v$version ($commit) can be released, $([[ -n "$fingerprint" ]] &&
        echo "signed by $fingerprint" || echo "UNSIGNED (--unsigned: it will prove nothing about who made it)")"
    signers
    exit 0
fi
if [[ "$(id -u)" != 0 ]]; then
    rm -rf "$work"
    exec sudo --preserve-env=GNUPGHOME,XDG_CACHE_HOME,DEBIAN_MIRROR,CONVERTER_ROOT_MAX_DAYS,CONVERTER_AUTHENTICODE_CA,CONVERTER_AUTHENTICODE_TSA_CA,CCACHE_DISABLE "$0" "${arguments[@]}"
fi

"$root/scripts/install-packages.sh" git gzip gpg python3 dpkg-dev >&2
((${#authenticode[@]} == 0)) || "$root/scripts/install-packages.sh" osslsigncode >&2

# One date for every time a file records. The scripts below keep their own
# results apart from the caller's umask, time zone and locale
# (scripts/check-reproducible.sh varies them).
export SOURCE_DATE_EPOCH="$project_epoch"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# Everything below is built from the tarball, unpacked into a fresh folder,
# with the tag's own scripts: nothing of the working tree reaches a file of
# the release.
step "the source of v$version ($commit)"
tarball="$out/$name.tar.gz"
# Line endings and modes as the tag holds them, whatever this machine's git
# settings say.
git -c core.autocrlf=false -c core.eol=lf -c core.attributesFile=/dev/null -c tar.umask=002 \
    archive --format=tar --prefix="$name/" "$commit" | gzip -9 -n >"$tarball"
mkdir "$work/source"
tar -xzf "$tarball" -C "$work/source"
src="$work/source/$name"
"$src/scripts/release/sbom.py" --artefact "$tarball" --kind source --project-dir "$src" \
    --output "$tarball.cdx.json"

debs=()
for suite in bookworm trixie; do
    step "the Debian package, built in a fresh $suite root"
    deb="$("$src/scripts/package-deb-in-debian.sh" "$suite" "$work/$suite" | tail -n1)"
    debian="$(awk 'NR == 1 { print $3 }' "$work/$suite/build-environment.tsv")"
    release_deb="$out/$name-debian$debian-amd64.deb"
    cp "$deb" "$release_deb"
    "$src/scripts/release/sbom.py" --artefact "$release_deb" --kind deb --project-dir "$src" \
        --build-environment "$work/$suite/build-environment.tsv" --source-tarball "$tarball" \
        --output "$release_deb.cdx.json"
    debs+=("$suite:$release_deb")
done

if [[ "$windows" == yes ]]; then
    step "the Windows program, zip and installer"
    if ((${#authenticode[@]})); then
        export CONVERTER_AUTHENTICODE_CERT="${authenticode[0]}" CONVERTER_AUTHENTICODE_KEY="${authenticode[1]}"
        [[ -z "$timestamp" ]] || export CONVERTER_AUTHENTICODE_TIMESTAMP="$timestamp"
    fi
    package="$("$src/scripts/build-windows.sh" --program-only --build-dir "$work/windows" \
        "${downloader[@]}" | tail -n1)"
    if [[ "$offline" == no && ! (-f "$package/yt-dlp.exe" && -f "$package/deno.exe") ]]; then
        fail "the Windows package holds no checked yt-dlp.exe and deno.exe; a release without them needs --offline"
    fi
    zip="$out/$(basename "$package").zip"
    installer="$out/$(basename "$package")-setup.exe"
    cp "$package.zip" "$zip"
    cp "$package-setup.exe" "$installer"
    "$src/scripts/windows/components.sh" "$package" "${downloader[@]}" >"$work/windows-components.tsv"
    "$src/scripts/release/sbom.py" --artefact "$zip" --kind windows --project-dir "$src" \
        --components "$work/windows-components.tsv" --files-in "$package" --source-tarball "$tarball" \
        --output "$zip.cdx.json"
    # The installer carries NSIS's own code besides the package.
    { cat "$work/windows-components.tsv"; "$src/scripts/windows/components.sh" --installer; } \
        >"$work/installer-components.tsv"
    "$src/scripts/release/sbom.py" --artefact "$installer" --kind windows --project-dir "$src" \
        --components "$work/installer-components.tsv" --files-in "$package" --source-tarball "$tarball" \
        --output "$installer.cdx.json"
fi

# The trials, on the very files of the release.
for entry in "${debs[@]}"; do
    suite="${entry%%:*}"
    step "trying $(basename "${entry#*:}") in a fresh $suite root"
    "$src/scripts/try-deb-in-debian.sh" "${entry#*:}" "$suite" "$work/try-$suite" >&2 ||
        fail "the package did not pass its trial in $suite (see above)"
done
if [[ "$windows" == yes ]]; then
    step "trying $(basename "$installer") under Wine"
    # The installer beside the zip's own folder, as try-installer.sh expects:
    # the upgrade trials rebuild installers from exactly what the zip holds.
    mkdir -p "$work/shipped"
    (cd "$work/shipped" && unzip -q "$zip")
    cp "$installer" "$work/shipped/$(basename "$package")-setup.exe"
    "$src/scripts/windows/try-installer.sh" "$work/shipped/$(basename "$package")" "$work/try-installer" >&2 ||
        fail "the installer did not pass its trial under Wine (see above)"
fi

# The notes, which say whether the release is signed, then the sums over
# every file and their signature. A signature that cannot be made or checked
# takes the notes and the sums along: nothing is left that claims one.
step "RELEASE-NOTES.md, SHA256SUMS$([[ -z "$fingerprint" ]] || echo " and its signature")"
notes=()
[[ -z "$fingerprint" ]] || notes+=(--fingerprint "$fingerprint")
[[ "$offline" == no ]] || notes+=(--offline)
[[ "$windows" == yes ]] || notes+=(--without-windows)
if [[ "$windows" == yes ]] && ((${#signer[@]})); then
    notes+=(--authenticode-until "${signer[2]}")
    [[ -z "$timestamp" ]] || notes+=(--timestamped)
fi
"$src/scripts/release/notes.sh" "$src" "$out" "${notes[@]}"
if ! "$src/scripts/release/checksums.sh" "$out" ${fingerprint:+"$fingerprint" "$work/release-key.asc"}; then
    rm -f "$out/RELEASE-NOTES.md" "$out/SHA256SUMS" "$out/SHA256SUMS.asc"
    fail "SHA256SUMS could not be signed and checked; the release is left without notes and sums"
fi
if [[ -n "$fingerprint" ]]; then
    step "the README's check, as users run it, against the committed key"
    if ! "$src/scripts/release/user-check.sh" "$src/README.md" "$out" "$work/release-key.asc"; then
        rm -f "$out/RELEASE-NOTES.md" "$out/SHA256SUMS" "$out/SHA256SUMS.asc"
        fail "the README's check does not pass on this release (above), so no user's would;" \
            "the release is left without notes and sums"
    fi
else
    echo "release: UNSIGNED (--unsigned): it proves nothing about who made it; RELEASE-NOTES.md says so" >&2
fi
step "done"
signers >&2
ls -l "$out" >&2
echo "$out"
