#!/usr/bin/env bash
# The parts of a release that need no build (scripts/release.sh and
# scripts/release/): a release is refused for a commit not tagged with the
# project's version, for a checkout with changes, and for a signing key that
# cannot be told or is not the project's; without a key it is made unsigned
# and says so; SHA256SUMS and its signature verify as a user checks them (with
# a throwaway key), and fail for a changed file; the bill of materials is
# CycloneDX JSON naming the file's hash and each component with its version,
# licence and Debian source package, and the same inputs give the same bytes;
# the notes are the changelog's newest entry.
#   release_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"

work="$(mktemp -d)"
cleanup() {
    gpgconf --kill gpg-agent 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# expect_failure NAME TEXT COMMAND...: COMMAND fails, saying TEXT.
expect_failure() {
    local name="$1" text="$2"
    shift 2
    if "$@" >"$work/out" 2>&1; then
        fail "$name: it went on; output: $(cat "$work/out")"
    elif ! grep -qF -- "$text" "$work/out"; then
        fail "$name: it stopped without saying \"$text\"; output: $(cat "$work/out")"
    fi
}

source "$source_dir/scripts/project-info.sh"
project_info "$source_dir"
version="$project_version"

# A project of its own to tag: the files release.sh reads before it builds.
project="$work/project"
mkdir -p "$project"
cp -r "$source_dir/CMakeLists.txt" "$source_dir/CHANGELOG.md" "$source_dir/scripts" "$project/"
git -C "$project" init -q
git -C "$project" -c user.name=Test -c user.email=test@test.invalid add -A
git -C "$project" -c user.name=Test -c user.email=test@test.invalid commit -qm "the release"
tag() { git -C "$project" tag "$1"; }
untag() { git -C "$project" tag -d "$1" >/dev/null; }

export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
# --offline: no release of yt-dlp or Deno is looked up.
check() { "$project/scripts/release.sh" --check-only --offline; }

echo "== The tag must be the version =="
expect_failure "an untagged commit" "not tagged v$version" check
tag v0.0.1
expect_failure "a commit tagged with another version" "its tags: v0.0.1" check
untag v0.0.1
tag "v$version"
check >"$work/out" 2>&1 || fail "a clean commit tagged v$version was refused: $(cat "$work/out")"
echo "local change" >>"$project/CHANGELOG.md"
expect_failure "a checkout with changes" "clean checkout" check
git -C "$project" checkout -q CHANGELOG.md

echo "== Without a key, unsigned, and saying so =="
check >"$work/out" 2>&1 || true
grep -q "UNSIGNED" "$work/out" || fail "release.sh --check-only does not say the release is unsigned: $(cat "$work/out")"
grep -q "no secret key" "$work/out" || fail "it does not say why the release is unsigned: $(cat "$work/out")"
unsigned="$work/unsigned"
mkdir -p "$unsigned"
echo "package" >"$unsigned/corvelle-converter-$version-debian12-amd64.deb"
"$project/scripts/release/notes.sh" "$project" "$unsigned"
"$project/scripts/release/checksums.sh" "$unsigned" >"$work/out" 2>&1 || fail "unsigned sums: $(cat "$work/out")"
grep -q "not signed" "$work/out" || fail "checksums.sh does not say the sums are unsigned"
[[ ! -e "$unsigned/SHA256SUMS.asc" ]] || fail "an unsigned release has a signature file"
grep -q "This release is not signed" "$unsigned/RELEASE-NOTES.md" || fail "the notes of an unsigned release do not say so"

echo "== Signed with a throwaway key: the sums and the signature verify as a user checks them =="
keygen() { gpg --batch --passphrase '' --quick-gen-key "$1" ed25519 sign never 2>/dev/null; }
keygen "Release test <release@test.invalid>"
fingerprint="$("$project/scripts/release/signing-key.sh")"
[[ "$fingerprint" =~ ^[0-9A-F]{40}$ ]] || fail "signing-key.sh printed \"$fingerprint\", not the key's fingerprint"
signed="$work/signed"
mkdir -p "$signed"
head -c 10000 /dev/urandom >"$signed/corvelle-converter-$version.tar.gz"
echo "package" >"$signed/corvelle-converter-$version-debian13-amd64.deb"
"$project/scripts/release/notes.sh" "$project" "$signed" --fingerprint "$fingerprint"
"$project/scripts/release/checksums.sh" "$signed" "$fingerprint" 2>/dev/null || fail "signing the sums failed"
# What a user runs, in a folder of the downloads alone, with a key ring of the
# published key alone.
user="$work/user"
mkdir -p "$user"
cp "$signed"/* "$user/"
(
    cd "$user"
    failures=0
    sha256sum --check --quiet SHA256SUMS || fail "sha256sum --check fails on the files as made"
    gpg --dearmor <corvelle-converter-release-key.asc >release-key.gpg
    gpgv --keyring ./release-key.gpg SHA256SUMS.asc SHA256SUMS 2>/dev/null || fail "gpgv rejects the signature as made"
    listed="$(awk '{ print $2 }' SHA256SUMS | paste -sd ' ')"
    [[ "$listed" == "RELEASE-NOTES.md corvelle-converter-$version-debian13-amd64.deb corvelle-converter-$version.tar.gz corvelle-converter-release-key.asc" ]] ||
        fail "SHA256SUMS lists \"$listed\", not every file of the release"
    echo "changed" >>"corvelle-converter-$version-debian13-amd64.deb"
    ! sha256sum --check --quiet SHA256SUMS >/dev/null 2>&1 || fail "sha256sum --check accepts a changed package"
    sed -i '1s/^/0/' SHA256SUMS
    ! gpgv --keyring ./release-key.gpg SHA256SUMS.asc SHA256SUMS 2>/dev/null || fail "gpgv accepts changed sums"
    exit "$failures"
) || fail "checking the download as a user"
grep -qF "$fingerprint" "$signed/RELEASE-NOTES.md" || fail "the notes do not name the signing key"
grep -qF "gpgv --keyring ./release-key.gpg SHA256SUMS.asc SHA256SUMS" "$signed/RELEASE-NOTES.md" ||
    fail "the notes do not say how to check the signature"

echo "== A key that cannot be told, or is not the project's, is refused =="
cp -r "$GNUPGHOME" "$work/one-key"
gpg --batch --armor --export "$fingerprint" >"$work/release-key.asc"
keygen "Another key <other@test.invalid>"
expect_failure "two secret keys" "2 secret keys" "$project/scripts/release/signing-key.sh"
export GNUPGHOME="$work/other-key"
mkdir -m 700 "$GNUPGHOME"
keygen "Not the project's <other@test.invalid>"
expect_failure "a key other than dist/release-key.asc" "not the project's release key" \
    "$project/scripts/release/signing-key.sh" "$work/release-key.asc"
export GNUPGHOME="$work/one-key"
"$project/scripts/release/signing-key.sh" "$work/release-key.asc" >/dev/null 2>&1 ||
    fail "the project's own key was refused"

echo "== The notes are the changelog's newest entry =="
first_point="$(awk '/^## / { n++; next } n == 1 && /^- / { print; exit }' "$project/CHANGELOG.md")"
grep -qxF -- "$first_point" "$signed/RELEASE-NOTES.md" || fail "the notes lack the newest entry's first point"
head -n1 "$signed/RELEASE-NOTES.md" | grep -qF "$version ($project_release_date)" ||
    fail "the notes' title does not name the version and date"
sed -i "s/^## $version /## 9.9.9 /" "$project/CHANGELOG.md"
expect_failure "notes from an entry of another version" "not \"## $version" \
    "$project/scripts/release/notes.sh" "$project" "$signed"

echo "== Bills of materials =="
export SOURCE_DATE_EPOCH="$project_epoch"
# A Debian package that depends on one library of its build root and
# recommends a program that root lacked.
mkdir -p "$work/deb/DEBIAN" "$work/deb/usr/bin"
printf '#!/bin/sh\n' >"$work/deb/usr/bin/corvelle-converter"
chmod 755 "$work/deb/usr/bin/corvelle-converter"
cat >"$work/deb/DEBIAN/control" <<CONTROL
Package: corvelle-converter
Version: $version
Architecture: amd64
Maintainer: Test <test@test.invalid>
Depends: libavcodec59 (>= 7:5.1), yt-dlp
Recommends: ffmpeg | libav-tools
Description: test
 test
CONTROL
deb="$work/corvelle-converter-$version-debian12-amd64.deb"
dpkg-deb --root-owner-group --build "$work/deb" "$deb" >/dev/null
printf '# debian 12 bookworm\nlibavcodec59\t7:5.1.9-0+deb12u1\tamd64\tffmpeg\t7:5.1.9-0+deb12u1\tLGPL-2.1+\n' \
    >"$work/build-environment.tsv"
sbom() { "$source_dir/scripts/release/sbom.py" --project-dir "$source_dir" "$@"; }
sbom --artefact "$deb" --kind deb --build-environment "$work/build-environment.tsv" \
    --source-tarball "$signed/corvelle-converter-$version.tar.gz" --output "$work/deb.cdx.json" ||
    fail "no bill of materials for a .deb"

# A Windows package: the program, a library of two files from a Debian source
# package, and a fetched program with its address.
package="$work/windows"
mkdir -p "$package/platforms"
echo "program" >"$package/corvelle-converter.exe"
echo "core" >"$package/Qt6Core.dll"
echo "plugin" >"$package/platforms/qwindows.dll"
echo "yt-dlp" >"$package/yt-dlp.exe"
{
    printf 'library\tQt\t6.4.2\tLGPL-3.0-only\tqt6-base\t6.4.2+dfsg-10\t\tQt6Core.dll,platforms/qwindows.dll\tQt\n'
    printf 'application\tyt-dlp\t2026.11.01\tUnlicense\t\t\thttps://releases.test.invalid/download/2026.11.01/yt-dlp.exe\tyt-dlp.exe\tyt-dlp\n'
} >"$work/components.tsv"
tar -C "$work" -cf "$work/windows.zip" windows
sbom --artefact "$work/windows.zip" --kind windows --components "$work/components.tsv" --files-in "$package" \
    --output "$work/windows.cdx.json" || fail "no bill of materials for a Windows zip"
sbom --artefact "$work/windows.zip" --kind windows --components "$work/components.tsv" --files-in "$package" \
    --output "$work/windows-again.cdx.json"
cmp -s "$work/windows.cdx.json" "$work/windows-again.cdx.json" ||
    fail "the same inputs gave two different bills of materials"
printf 'library\tGone\t1\tMIT\t\t\t\tnot-there.dll\tgone\n' >"$work/missing.tsv"
expect_failure "a component whose file is not in the package" "not-there.dll" \
    sbom --artefact "$work/windows.zip" --kind windows --components "$work/missing.tsv" --files-in "$package" \
    --output "$work/missing.cdx.json"

python3 - "$work" "$version" <<'PYTHON' || fail "the bills of materials (see above)"
import hashlib, json, sys
work, version = sys.argv[1], sys.argv[2]
problems = []
def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()
def load(name, artefact):
    bom = json.load(open(f"{work}/{name}"))
    if (bom.get("bomFormat"), bom.get("specVersion")) != ("CycloneDX", "1.6"):
        problems.append(f"{name}: not CycloneDX 1.6")
    if bom["metadata"]["component"]["hashes"] != [{"alg": "SHA-256", "content": sha256(artefact)}]:
        problems.append(f"{name}: the described file's SHA-256 is not the file's")
    if bom["metadata"]["timestamp"] != "2026-12-15T00:00:00Z":
        problems.append(f"{name}: dated {bom['metadata']['timestamp']}, not at SOURCE_DATE_EPOCH")
    refs = [c["bom-ref"] for c in bom["components"]]
    if len(refs) != len(set(refs)):
        problems.append(f"{name}: bom-refs repeat: {refs}")
    return {c["name"]: c for c in bom["components"]}

deb = load("deb.cdx.json", f"{work}/corvelle-converter-{version}-debian12-amd64.deb")
if sorted(deb) != ["corvelle-converter", "ffmpeg", "libav-tools", "libavcodec59", "yt-dlp"]:
    problems.append(f"deb: components {sorted(deb)}")
program = deb.get("corvelle-converter", {})
if (program.get("version"), program.get("licenses")) != (version, [{"expression": "MIT"}]):
    problems.append(f"deb: the program is {program}")
source = program.get("externalReferences", [{}])[0]
if source.get("type") != "source-distribution" or source.get("hashes", [{}])[0].get("content") != \
        sha256(f"{work}/signed/corvelle-converter-{version}.tar.gz"):
    problems.append(f"deb: the program does not name the source tarball it was built from: {source}")
codec = deb.get("libavcodec59", {})
expected = {"version": "7:5.1.9-0+deb12u1", "scope": "required",
            "purl": "pkg:deb/debian/libavcodec59@7%3A5.1.9-0%2Bdeb12u1?arch=amd64&distro=bookworm",
            "licenses": [{"license": {"name": "LGPL-2.1+"}}]}
for key, value in expected.items():
    if codec.get(key) != value:
        problems.append(f"deb: libavcodec59's {key} is {codec.get(key)!r}, not {value!r}")
if codec.get("pedigree", {}).get("ancestors", [{}])[0].get("purl") != \
        "pkg:deb/debian/ffmpeg@7%3A5.1.9-0%2Bdeb12u1?arch=source":
    problems.append(f"deb: libavcodec59 does not name its source package: {codec.get('pedigree')}")
if "version" in deb.get("yt-dlp", {}) or deb.get("ffmpeg", {}).get("scope") != "optional":
    problems.append("deb: a dependency the build root lacked has a version, or a recommended one is required")

windows = load("windows.cdx.json", f"{work}/windows.zip")
if sorted(windows) != ["Qt", "corvelle-converter", "yt-dlp"]:
    problems.append(f"windows: components {sorted(windows)}")
qt = windows.get("Qt", {})
if [o["location"] for o in qt.get("evidence", {}).get("occurrences", [])] != ["Qt6Core.dll", "platforms/qwindows.dll"]:
    problems.append(f"windows: Qt's files are {qt.get('evidence')}")
if "hashes" in qt or qt.get("licenses") != [{"expression": "LGPL-3.0-only"}] or \
        qt.get("pedigree", {}).get("ancestors", [{}])[0].get("version") != "6.4.2+dfsg-10":
    problems.append(f"windows: Qt is {qt}")
ytdlp = windows.get("yt-dlp", {})
if ytdlp.get("hashes") != [{"alg": "SHA-256", "content": sha256(f"{work}/windows/yt-dlp.exe")}] or \
        ytdlp.get("externalReferences") != [{"type": "distribution",
                                             "url": "https://releases.test.invalid/download/2026.11.01/yt-dlp.exe"}]:
    problems.append(f"windows: yt-dlp.exe lacks its SHA-256 or release address: {ytdlp}")
for problem in problems:
    print("FAILED:", problem)
sys.exit(1 if problems else 0)
PYTHON

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all release checks passed"
