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
#   corvelle-converter-release-key.asc, SHA256SUMS, SHA256SUMS.asc
# Every file is built so that the same commit gives the same bytes
# (SOURCE_DATE_EPOCH is the release date's midnight), and tried before the
# sums are signed: each .deb installed, started, converting through its
# window and purged in a fresh root of its suite; the installer installed,
# started, upgraded and uninstalled under Wine. A failure stops the release.
# SHA256SUMS is signed with the one secret key in GNUPGHOME; with none the
# release is unsigned and says so.
#
#   release.sh [--out DIR] [--offline] [--without-windows]
#              [--ytdlp-release URL] [--deno-release URL]
#              [--authenticode CERT.pem KEY.pem] [--check-only]
#
#   --check-only         runs the checks that come first (clean checkout, tag,
#                        changelog, signing key) and stops
#   --out DIR            the release folder (default build-release/corvelle-converter-VERSION)
#   --offline            makes the Windows files without yt-dlp.exe and deno.exe and says so
#                        in the notes and on the installer's finish page; without it the
#                        release stops when they cannot be fetched and checked
#   --without-windows    the source and the Debian packages only (while the Windows
#                        libraries are not built); the notes say so
#   --ytdlp-release URL, --deno-release URL
#                        the release folders to take yt-dlp.exe and deno.exe from (default:
#                        their latest releases, pinned to the tag they point to when the
#                        release starts)
#   --authenticode CERT.pem KEY.pem
#                        signs the Windows program, its installer and uninstaller with this
#                        certificate and key (no time-stamp server: the signing time is the
#                        release date)
# Needs root for the Debian roots (it calls sudo otherwise).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arguments=("$@")
out="" offline=no windows=yes authenticode=() check_only=no
ytdlp_release="https://github.com/yt-dlp/yt-dlp/releases/latest/download"
deno_release="https://github.com/denoland/deno/releases/latest/download"
while (($#)); do
    case "$1" in
        --out) out="$2"; shift ;;
        --offline) offline=yes ;;
        --without-windows) windows=no ;;
        --ytdlp-release) ytdlp_release="$2"; shift ;;
        --deno-release) deno_release="$2"; shift ;;
        --authenticode) authenticode=("$2" "$3"); shift 2 ;;
        --check-only) check_only=yes ;;
        *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
    shift
done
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
tags="$(git tag --points-at HEAD | paste -sd ' ')"
if ! git tag --points-at HEAD | grep -qx "v$version"; then
    fail "this commit is not tagged v$version, the version of CMakeLists.txt (its tags: ${tags:-none});" \
        "tag it with: git tag -s v$version"
fi
commit="$(git rev-parse HEAD)"
heading="$(grep -m1 '^## ' CHANGELOG.md || true)"
[[ "$heading" == "## $version ($project_release_date)" ]] ||
    fail "CHANGELOG.md's newest entry is \"$heading\", not \"## $version ($project_release_date)\""
fingerprint="$("$root/scripts/release/signing-key.sh" "$root/dist/release-key.asc")" || exit 1
if ((${#authenticode[@]})); then
    for file in "${authenticode[@]}"; do
        [[ -f "$file" ]] || fail "no Authenticode certificate or key file $file"
    done
fi
# yt-dlp.exe and deno.exe, pinned to one release each, so that what is
# fetched, what the bill of materials names and what a second build fetches
# are the same files.
downloader=(--offline)
if [[ "$windows" == yes && "$offline" == no ]]; then
    ytdlp_release="$("$root/scripts/release/pin-release.sh" "$ytdlp_release" SHA2-256SUMS)" ||
        fail "yt-dlp's release cannot be reached: a release without yt-dlp.exe needs --offline"
    deno_release="$("$root/scripts/release/pin-release.sh" "$deno_release" \
        deno-x86_64-pc-windows-msvc.zip.sha256sum)" ||
        fail "Deno's release cannot be reached: a release without deno.exe needs --offline"
    downloader=(--ytdlp-release "$ytdlp_release" --deno-release "$deno_release")
fi
if [[ "$check_only" == yes ]]; then
    echo "release: v$version ($commit) can be released, $([[ -n "$fingerprint" ]] &&
        echo "signed by $fingerprint" || echo "UNSIGNED")"
    exit 0
fi
if [[ "$(id -u)" != 0 ]]; then
    exec sudo --preserve-env=GNUPGHOME,XDG_CACHE_HOME,DEBIAN_MIRROR,CONVERTER_ROOT_MAX_DAYS "$0" "${arguments[@]}"
fi

"$root/scripts/install-packages.sh" git gzip gpg python3 dpkg-dev >&2
((${#authenticode[@]} == 0)) || "$root/scripts/install-packages.sh" osslsigncode >&2

# One date for every time a file records. The scripts below keep their own
# results apart from the caller's umask, time zone and locale
# (scripts/check-reproducible.sh varies them).
export SOURCE_DATE_EPOCH="$project_epoch"
out="${out:-$root/build-release/$name}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
find "$out" -mindepth 1 -delete
work="$(mktemp -d "${TMPDIR:-/tmp}/corvelle-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT

step "the source of v$version ($commit)"
tarball="$out/$name.tar.gz"
git archive --format=tar --prefix="$name/" "$commit" | gzip -9 -n >"$tarball"
"$root/scripts/release/sbom.py" --artefact "$tarball" --kind source --project-dir "$root" \
    --output "$tarball.cdx.json"

debs=()
for suite in bookworm trixie; do
    step "the Debian package, built in a fresh $suite root"
    deb="$("$root/scripts/package-deb-in-debian.sh" "$suite" "$work/$suite" | tail -n1)"
    debian="$(awk 'NR == 1 { print $3 }' "$work/$suite/build-environment.tsv")"
    release_deb="$out/$name-debian$debian-amd64.deb"
    cp "$deb" "$release_deb"
    "$root/scripts/release/sbom.py" --artefact "$release_deb" --kind deb --project-dir "$root" \
        --build-environment "$work/$suite/build-environment.tsv" --source-tarball "$tarball" \
        --output "$release_deb.cdx.json"
    debs+=("$suite:$release_deb")
done

if [[ "$windows" == yes ]]; then
    step "the Windows program, zip and installer"
    if ((${#authenticode[@]})); then
        export CONVERTER_AUTHENTICODE_CERT="${authenticode[0]}" CONVERTER_AUTHENTICODE_KEY="${authenticode[1]}"
    fi
    package="$("$root/scripts/build-windows.sh" --program-only --build-dir "$work/windows" \
        "${downloader[@]}" | tail -n1)"
    if [[ "$offline" == no && ! (-f "$package/yt-dlp.exe" && -f "$package/deno.exe") ]]; then
        fail "the Windows package holds no checked yt-dlp.exe and deno.exe; a release without them needs --offline"
    fi
    zip="$out/$(basename "$package").zip"
    installer="$out/$(basename "$package")-setup.exe"
    cp "$package.zip" "$zip"
    cp "$package-setup.exe" "$installer"
    "$root/scripts/windows/components.sh" "$package" "${downloader[@]}" >"$work/windows-components.tsv"
    "$root/scripts/release/sbom.py" --artefact "$zip" --kind windows --project-dir "$root" \
        --components "$work/windows-components.tsv" --files-in "$package" --source-tarball "$tarball" \
        --output "$zip.cdx.json"
    # The installer carries NSIS's own code besides the package.
    { cat "$work/windows-components.tsv"; "$root/scripts/windows/components.sh" --installer; } \
        >"$work/installer-components.tsv"
    "$root/scripts/release/sbom.py" --artefact "$installer" --kind windows --project-dir "$root" \
        --components "$work/installer-components.tsv" --files-in "$package" --source-tarball "$tarball" \
        --output "$installer.cdx.json"
fi

notes=()
[[ -z "$fingerprint" ]] || notes+=(--fingerprint "$fingerprint")
[[ "$offline" == no ]] || notes+=(--offline)
[[ "$windows" == yes ]] || notes+=(--without-windows)
"$root/scripts/release/notes.sh" "$root" "$out" "${notes[@]}"

# The trials, on the very files of the release.
for entry in "${debs[@]}"; do
    suite="${entry%%:*}"
    step "trying $(basename "${entry#*:}") in a fresh $suite root"
    "$root/scripts/try-deb-in-debian.sh" "${entry#*:}" "$suite" "$work/try-$suite" >&2 ||
        fail "the package did not pass its trial in $suite (see above)"
done
if [[ "$windows" == yes ]]; then
    step "trying $(basename "$installer") under Wine"
    # The installer beside the zip's own folder, as try-installer.sh expects:
    # the upgrade trials rebuild installers from exactly what the zip holds.
    mkdir -p "$work/shipped"
    (cd "$work/shipped" && unzip -q "$zip")
    cp "$installer" "$work/shipped/$(basename "$package")-setup.exe"
    "$root/scripts/windows/try-installer.sh" "$work/shipped/$(basename "$package")" "$work/try-installer" >&2 ||
        fail "the installer did not pass its trial under Wine (see above)"
fi

step "SHA256SUMS"
"$root/scripts/release/checksums.sh" "$out" "$fingerprint"
if [[ -z "$fingerprint" ]]; then
    echo "release: UNSIGNED: no secret key in ${GNUPGHOME:-~/.gnupg}; RELEASE-NOTES.md says so" >&2
fi
step "done"
ls -l "$out" >&2
echo "$out"
