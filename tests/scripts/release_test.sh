#!/usr/bin/env bash
# A release's checks, signature, notes and bills of materials
# (scripts/release.sh and scripts/release/): a release is refused for a
# commit not tagged with the project's version, for a checkout with changes
# (those git is told to overlook too), for a release folder that is not
# empty (nor does check-reproducible.sh take one), and for a signing key
# that is not the committed release key or cannot sign; unsigned only with
# --unsigned, and saying so. Whole releases are made with stand-ins for the
# Debian builds and trials (the tag's own scripts, as release.sh runs them):
# what they build is the tag's source whatever the working tree holds; the
# README's check, run as written against the committed key, passes the
# release and fails one swapped for another key's; a signature that fails at
# the end leaves no notes claiming one. The bill of materials is CycloneDX
# JSON naming the file's hash and each component with its version, SPDX
# licence, purl and Debian source package; the Windows components are the
# versions deps.sh built.
#   release_test.sh SOURCE_DIR UPDATE_COMMAND
# (UPDATE_COMMAND: the built corvelle-converter-update-downloader, which
# reads the bundled yt-dlp.exe's version.)
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
update_command="$2"

work="$(mktemp -d)"
cleanup() {
    for home in "$work"/gnupg-*; do
        GNUPGHOME="$home" gpgconf --kill gpg-agent 2>/dev/null || true
    done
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
name="corvelle-converter-$version"

# A project of its own to tag: the files release.sh reads, with stand-ins for
# the Debian builds and trials, which need Debian roots. The stand-in package
# carries the CMakeLists.txt of the source it was built from. The files are
# dated in the past, as a checkout's are, so that git trusts their dates.
project="$work/project"
mkdir -p "$project"
cp -r "$source_dir/CMakeLists.txt" "$source_dir/CHANGELOG.md" "$source_dir/README.md" "$source_dir/scripts" "$project/"
cat >"$project/scripts/package-deb-in-debian.sh" <<'STANDIN'
#!/usr/bin/env bash
# Stand-in for the release test: a package of this source folder's CMakeLists.txt.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
suite="$1" out="$2"
mkdir -p "$out/root/DEBIAN" "$out/root/usr/share/corvelle-converter"
cp "$source_dir/CMakeLists.txt" "$out/root/usr/share/corvelle-converter/"
printf 'Package: corvelle-converter\nVersion: 1\nArchitecture: amd64\nMaintainer: T <t@t.invalid>\nDescription: t\n t\n' \
    >"$out/root/DEBIAN/control"
dpkg-deb --root-owner-group --build "$out/root" "$out/corvelle-converter_1_amd64.deb" >/dev/null
[[ "$suite" == bookworm ]] && echo "# debian 12 bookworm" >"$out/build-environment.tsv" ||
    echo "# debian 13 trixie" >"$out/build-environment.tsv"
echo "$out/corvelle-converter_1_amd64.deb"
STANDIN
cat >"$project/scripts/try-deb-in-debian.sh" <<'STANDIN'
#!/usr/bin/env bash
# Stand-in for the release test: passes; with RELEASE_TEST_LOSE_KEY set, the
# signing key's secret half is gone afterwards (a card pulled, a key moved).
if [[ -n "${RELEASE_TEST_LOSE_KEY:-}" ]]; then
    gpgconf --kill gpg-agent
    rm -rf "$GNUPGHOME/private-keys-v1.d"
fi
STANDIN
find "$project" -exec touch -d '2026-01-01 00:00:00' {} +
git_test() { git -C "$project" -c user.name=Test -c user.email=test@test.invalid "$@"; }
git_test init -q
git_test add -A
git_test commit -qm "the release"
tag() { git_test tag -f "$1" >/dev/null; }
untag() { git_test tag -d "$1" >/dev/null; }

# GNUPGHOME_NAME: a key ring of its own for each part.
keys() {
    export GNUPGHOME="$work/gnupg-$1"
    [[ -d "$GNUPGHOME" ]] || mkdir -m 700 "$GNUPGHOME"
}
keygen() { gpg --batch --passphrase '' --quick-gen-key "$1" ed25519 sign never 2>/dev/null; }
keys empty
# --offline: no release of yt-dlp or Deno is looked up.
check() { "$project/scripts/release.sh" --check-only --offline "$@"; }

echo "== The tag must be the version =="
expect_failure "an untagged commit" "not tagged v$version" check --unsigned
tag v0.0.1
expect_failure "a commit tagged with another version" "its tags: v0.0.1" check --unsigned
untag v0.0.1
tag "v$version"
check --unsigned >"$work/out" 2>&1 || fail "a clean commit tagged v$version was refused: $(cat "$work/out")"

echo "== A tracked file that differs from the tag is refused, however git is told about it =="
while IFS='|' read -r way change; do
    eval "$change"
    expect_failure "a checkout with a change ($way)" "clean checkout" check --unsigned
    git_test update-index --no-skip-worktree CMakeLists.txt
    git_test update-index --no-assume-unchanged CMakeLists.txt
    git_test show HEAD:CMakeLists.txt >"$project/CMakeLists.txt"
done <<'WAYS'
changed|echo "# local change" >>"$project/CMakeLists.txt"
skip-worktree|git_test update-index --skip-worktree CMakeLists.txt; echo "# local change" >>"$project/CMakeLists.txt"
assume-unchanged|git_test update-index --assume-unchanged CMakeLists.txt; echo "# local change" >>"$project/CMakeLists.txt"
WAYS
check --unsigned >"$work/out" 2>&1 || fail "the clean checkout was refused after the trials: $(cat "$work/out")"

echo "== Without the committed release key: unsigned only when asked, and saying so =="
expect_failure "a release without --unsigned and no project key" "no release key" check
keys stray
keygen "Stray <stray@test.invalid>"
expect_failure "a secret key that was never committed as the project's" "no release key" check
keys empty
check --unsigned >"$work/out" 2>&1 || true
grep -q "UNSIGNED" "$work/out" && grep -q "nothing about who made it" "$work/out" ||
    fail "release.sh --check-only --unsigned does not say the release is unsigned and proves nothing: $(cat "$work/out")"
unsigned="$work/unsigned"
mkdir -p "$unsigned"
echo "package" >"$unsigned/$name-debian12-amd64.deb"
"$project/scripts/release/notes.sh" "$project" "$unsigned"
"$project/scripts/release/checksums.sh" "$unsigned" >"$work/out" 2>&1 || fail "unsigned sums: $(cat "$work/out")"
grep -q "not signed" "$work/out" || fail "checksums.sh does not say the sums are unsigned"
[[ ! -e "$unsigned/SHA256SUMS.asc" ]] || fail "an unsigned release has a signature file"
grep -q "This release is NOT signed" "$unsigned/RELEASE-NOTES.md" &&
    grep -q "nothing proves who made it" "$unsigned/RELEASE-NOTES.md" ||
    fail "the notes of an unsigned release do not say that it proves nothing about who made it"

echo "== The maintainer's one-time key: committed, its fingerprint in the README =="
keys maintainer
fingerprint="$("$project/scripts/release/make-release-key.sh" --no-passphrase 2>"$work/out")" ||
    fail "make-release-key.sh failed"
[[ "$fingerprint" =~ ^[0-9A-F]{40}$ ]] || fail "make-release-key.sh printed \"$fingerprint\", not a fingerprint"
[[ "$(gpg --show-keys --with-colons "$project/dist/release-key.asc" 2>/dev/null | awk -F: '$1 == "fpr" { print $10 }')" == \
    "$fingerprint" ]] || fail "dist/release-key.asc is not the new key alone"
grep -qx "    Release key fingerprint: $fingerprint" "$project/README.md" && grep -qx "fingerprint=$fingerprint" "$project/README.md" ||
    fail "the README does not print the new key's fingerprint in its text and its check"
expect_failure "a second key over the first" "exists" "$project/scripts/release/make-release-key.sh" --no-passphrase
find "$project/dist" "$project/README.md" -exec touch -d '2026-01-01 00:00:00' {} +
git_test add -A
git_test commit -qm "The release key"
tag "v$version"
check >"$work/out" 2>&1 && grep -q "signed by $fingerprint" "$work/out" ||
    fail "the committed key's release was refused: $(cat "$work/out")"

echo "== A key that cannot be told, is not the project's, or cannot sign is refused before the build =="
cp -r "$GNUPGHOME" "$work/gnupg-two"
keys two
keygen "Another key <other@test.invalid>"
expect_failure "two secret keys" "2 secret keys" check
keys other
keygen "Not the project's <other@test.invalid>"
expect_failure "a key other than dist/release-key.asc" "not the project's release key" check
# A key that expired in 2020, committed as the project's key of a clone.
keys expired
gpg --batch --passphrase '' --faked-system-time '20200101T000000!' \
    --quick-gen-key "Expired <expired@test.invalid>" ed25519 sign 1d 2>/dev/null
git clone -q "$project" "$work/expired-project"
gpg --batch --armor --export >"$work/expired-project/dist/release-key.asc"
git -C "$work/expired-project" -c user.name=Test -c user.email=test@test.invalid commit -qam "an expired key"
git -C "$work/expired-project" tag -f "v$version" >/dev/null
expect_failure "an expired key" "cannot sign" "$work/expired-project/scripts/release.sh" --check-only --offline
keys maintainer

echo "== Whole releases, with stand-ins for the Debian builds and trials =="
# release.sh needs root for the Debian roots; in a user namespace otherwise.
as_root=()
[[ "$(id -u)" == 0 ]] || as_root=(unshare --user --map-root-user)
release() { "${as_root[@]}" "$project/scripts/release.sh" --offline --without-windows "$@"; }

mkdir -p "$work/kept"
echo "keep me" >"$work/kept/notes.txt"
expect_failure "a release folder that is not empty" "not an empty folder" release --out "$work/kept"
expect_failure "a reproducibility check into a folder that is not empty" "not an empty folder" \
    "$project/scripts/check-reproducible.sh" --out "$work/kept"
[[ "$(cat "$work/kept/notes.txt" 2>/dev/null)" == "keep me" ]] || fail "a file in the folder named by --out was deleted"

# A change git cannot see: the same size and date, and git told not to
# trust the inode's change time. The checkout looks clean to release.sh (in
# its user namespace, where the files' owner differs from the index's).
git_test config core.trustctime false
touch -d '2026-01-01 00:00:00' "$project/CMakeLists.txt"
"${as_root[@]}" git -C "$project" update-index --refresh >/dev/null
python3 - "$project/CMakeLists.txt" <<'PYTHON'
import sys
with open(sys.argv[1], "r+b") as file:
    file.write(b"X")
PYTHON
touch -d '2026-01-01 00:00:00' "$project/CMakeLists.txt"
[[ -z "$("${as_root[@]}" git -C "$project" status --porcelain)" ]] || fail "the hidden change is not hidden: the trial below proves nothing"
genuine="$work/genuine"
release --out "$genuine" >"$work/release.log" 2>&1 || fail "the release failed: $(tail -n 20 "$work/release.log")"
for suite in 12 13; do
    dpkg-deb --fsys-tarfile "$genuine/$name-debian$suite-amd64.deb" 2>/dev/null |
        tar -xO ./usr/share/corvelle-converter/CMakeLists.txt >"$work/built-from" 2>/dev/null || true
    git -C "$project" show "v$version:CMakeLists.txt" | cmp -s - "$work/built-from" ||
        fail "the Debian $suite package was not built from the tag's CMakeLists.txt (the working tree's change reached it)"
done
tar -xzOf "$genuine/$name.tar.gz" "$name/CMakeLists.txt" | grep -q '^X' && fail "the tarball holds the working tree's change"
git -C "$project" show "v$version:CMakeLists.txt" >"$project/CMakeLists.txt"
git_test config core.trustctime true

listed="$(awk '{ print $2 }' "$genuine/SHA256SUMS" | paste -sd ' ')"
[[ "$listed" == "RELEASE-NOTES.md $name-debian12-amd64.deb $name-debian12-amd64.deb.cdx.json $name-debian13-amd64.deb $name-debian13-amd64.deb.cdx.json $name.tar.gz $name.tar.gz.cdx.json" ]] ||
    fail "SHA256SUMS lists \"$listed\", not every file of the release"
grep -qF "$fingerprint" "$genuine/RELEASE-NOTES.md" || fail "the notes do not name the release key's fingerprint"
first_point="$(awk '/^## / { n++; next } n == 1 && /^- / { print; exit }' "$project/CHANGELOG.md")"
grep -qxF -- "$first_point" "$genuine/RELEASE-NOTES.md" || fail "the notes lack the changelog's newest entry"
head -n1 "$genuine/RELEASE-NOTES.md" | grep -qF "$version ($project_release_date)" ||
    fail "the notes' title does not name the version and date"

echo "== The README's check, as written, against the committed key =="
# The commands of the README's "Checking a download", run in a folder of the
# downloads and the key the user took from the repository.
readme_check="$(awk '/^### Checking a download/ { section = 1 } section && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit } inside' "$project/README.md")"
grep -qF "$readme_check" "$genuine/RELEASE-NOTES.md" || fail "the notes do not give the README's check"
user_check() {  # user_check DOWNLOADS KEY: the README's check there, with KEY as release-key.asc
    rm -rf "$work/user"
    cp -r "$1" "$work/user"
    cp "$2" "$work/user/release-key.asc"
    (cd "$work/user" && GNUPGHOME="$work/gnupg-user" bash -c "$readme_check") >"$work/user.log" 2>&1 &&
        grep -q '^GOOD' "$work/user.log"
}
mkdir -m 700 "$work/gnupg-user"
committed_key="$project/dist/release-key.asc"
user_check "$genuine" "$committed_key" || fail "the README's check refuses the genuine release: $(cat "$work/user.log")"
# Everything swapped for another key's release: its own package, bills,
# notes naming its key, that key beside them, sums and signature.
swapped="$work/swapped"
cp -r "$genuine" "$swapped"
rm "$swapped/SHA256SUMS.asc"
echo "another program" >"$swapped/$name-debian12-amd64.deb"
keys attacker
keygen "Corvelle Converter release key <attacker@test.invalid>"
gpg --armor --export >"$swapped/corvelle-converter-release-key.asc"
sed -i "s/$fingerprint/$(gpg --with-colons --list-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')/" \
    "$swapped/RELEASE-NOTES.md"
(cd "$swapped" && rm SHA256SUMS && sha256sum -- * >SHA256SUMS && gpg --armor --detach-sign SHA256SUMS)
keys maintainer
while IFS='|' read -r what downloads key; do
    user_check "$work/$downloads" "$key" && fail "the README's check passes $what: $(cat "$work/user.log")"
done <<CASES
a release swapped for another key's, against the committed key|swapped|$committed_key
a release swapped for another key's, against the key beside it|swapped|$swapped/corvelle-converter-release-key.asc
the genuine release, against a key beside the download|genuine|$swapped/corvelle-converter-release-key.asc
an unsigned release|unsigned|$committed_key
CASES
cp "$genuine/$name-debian12-amd64.deb" "$work/genuine.deb"
echo "changed" >>"$genuine/$name-debian12-amd64.deb"
user_check "$genuine" "$committed_key" && fail "the README's check passes a changed package"
cp "$work/genuine.deb" "$genuine/$name-debian12-amd64.deb"

echo "== A signature that fails at the end leaves no notes that claim one =="
cp -r "$GNUPGHOME" "$work/gnupg-lost"
keys lost
RELEASE_TEST_LOSE_KEY=1 expect_failure "a key lost before the signature" "could not be signed" \
    release --out "$work/lost"
for file in RELEASE-NOTES.md SHA256SUMS SHA256SUMS.asc; do
    [[ ! -e "$work/lost/$file" ]] || fail "a release whose signature failed left $file"
done
keys maintainer

echo "== Bills of materials =="
export SOURCE_DATE_EPOCH="$project_epoch"
# A Debian package that depends on libraries of its build root (under
# licences Debian names, one of which SPDX has no identifier for) and
# recommends a program that root lacked.
mkdir -p "$work/deb/DEBIAN" "$work/deb/usr/bin"
printf '#!/bin/sh\n' >"$work/deb/usr/bin/corvelle-converter"
chmod 755 "$work/deb/usr/bin/corvelle-converter"
cat >"$work/deb/DEBIAN/control" <<CONTROL
Package: corvelle-converter
Version: $version
Architecture: amd64
Maintainer: Test <test@test.invalid>
Depends: libavcodec59 (>= 7:5.1), libdual1, libfree1, yt-dlp
Recommends: ffmpeg | libav-tools
Description: test
 test
CONTROL
deb="$work/corvelle-converter-$version-debian12-amd64.deb"
dpkg-deb --root-owner-group --build "$work/deb" "$deb" >/dev/null
{
    printf '# debian 12 bookworm\nlibavcodec59\t7:5.1.9-0+deb12u1\tamd64\tffmpeg\t7:5.1.9-0+deb12u1\tLGPL-2.1+\n'
    printf 'libdual1\t1.0-1\tamd64\tdual\t1.0-1\tGPL-2+ or Expat\n'
    printf 'libfree1\t2.0-1\tamd64\tfree\t2.0-1\tpublic-domain\n'
} >"$work/build-environment.tsv"
sbom() { "$source_dir/scripts/release/sbom.py" --project-dir "$source_dir" "$@"; }
sbom --artefact "$deb" --kind deb --build-environment "$work/build-environment.tsv" \
    --source-tarball "$genuine/$name.tar.gz" --output "$work/deb.cdx.json" ||
    fail "no bill of materials for a .deb"

echo "== The Windows components are what deps.sh built =="
# A Windows package as package.sh leaves it, and the cache deps.sh leaves:
# each library's source, FFmpeg's in two versions, and the version built
# recorded beside the stamps. The MinGW-w64 runtime, the fonts and NSIS are
# the build machine's installed packages (a stand-in dpkg-query names them).
package="$work/windows"
mkdir -p "$package"/{platforms,tls,imageformats,fonts} "$work/bin"
for file in corvelle-converter.exe Qt6Core.dll platforms/qwindows.dll tls/qschannelbackend.dll \
    imageformats/qjpeg.dll avcodec-59.dll avformat-59.dll avutil-57.dll swresample-4.dll swscale-6.dll \
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll fonts/LiberationSans-Regular.ttf yt-dlp.exe deno.exe; do
    echo "$file" >"$package/$file"
done
# yt-dlp.exe's version is its own, not its release folder's name.
python3 "$source_dir/tests/ytdlp/make_pe.py" "$package/yt-dlp.exe" --file-version 2026.10.30
cache="$work/cache/corvelle-converter"
mkdir -p "$cache/windows-sources" "$cache/windows-prefix/.recipe"
for source in qt6-base:6.4.2+dfsg-10 ffmpeg:7:5.1.7-0+deb12u1 ffmpeg:7:5.1.8-0+deb12u1 lame:3.100-6 \
    libvorbis:1.3.7-1 libogg:1.3.5-3 zlib:1:1.2.13.dfsg-1; do
    package_name="${source%%:*}" package_version="${source#*:}"
    printf 'Format: 3.0 (quilt)\nSource: %s\nVersion: %s\n' "$package_name" "$package_version" \
        >"$cache/windows-sources/${package_name}_${package_version#*:}.dsc"
    echo "${package_version#*:}" >"$cache/windows-prefix/.recipe/version-$package_name"
done
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
# Stand-in: SOURCE, SOURCE_VERSION and VERSION of a Windows build machine's packages.
for package; do :; done
case "$package" in
    gcc-mingw-w64-x86-64-posix-runtime) printf 'gcc-mingw-w64\t26.2\t12.2.0-14+25.2\n' ;;
    mingw-w64-x86-64-dev) printf 'mingw-w64\t10.0.0-3\t10.0.0-3\n' ;;
    fonts-liberation2) printf 'fonts-liberation2\t2.1.5-1\t2.1.5-1\n' ;;
    nsis) printf 'nsis\t3.08-3\t3.08-3\n' ;;
    *) exit 1 ;;
esac
STANDIN
chmod +x "$work/bin/dpkg-query"
releases="https://releases.test.invalid"
components() {
    XDG_CACHE_HOME="$work/cache" PATH="$work/bin:$PATH" CONVERTER_UPDATE_DOWNLOADER="$update_command" \
        "$source_dir/scripts/windows/components.sh" "$@"
}
for built in 5.1.7-0+deb12u1 5.1.8-0+deb12u1; do
    echo "$built" >"$cache/windows-prefix/.recipe/version-ffmpeg"
    components "$package" --ytdlp-release "$releases/yt-dlp/releases/download/2026.11.01" \
        --deno-release "$releases/deno/releases/download/v2.1.4" >"$work/components.tsv" ||
        fail "components.sh failed"
    named="$(awk -F '\t' '$2 == "FFmpeg" { print $3 " " $6 }' "$work/components.tsv")"
    [[ "$named" == "${built%%-*} 7:$built" ]] || fail "with FFmpeg $built built, the components name \"$named\""
done
{ cat "$work/components.tsv"; components --installer; } >"$work/installer-components.tsv"
rm "$cache/windows-prefix/.recipe/version-lame"
expect_failure "a library deps.sh recorded no version of" "no built version of lame" components "$package" --offline

tar -C "$work" -cf "$work/windows.zip" windows
sbom --artefact "$work/windows.zip" --kind windows --components "$work/components.tsv" --files-in "$package" \
    --output "$work/windows.cdx.json" || fail "no bill of materials for a Windows zip"
sbom --artefact "$work/windows.zip" --kind windows --components "$work/components.tsv" --files-in "$package" \
    --output "$work/windows-again.cdx.json"
cmp -s "$work/windows.cdx.json" "$work/windows-again.cdx.json" ||
    fail "the same inputs gave two different bills of materials"
sbom --artefact "$work/windows.zip" --kind windows --components "$work/installer-components.tsv" \
    --files-in "$package" --output "$work/installer.cdx.json" || fail "no bill of materials for an installer"
printf 'library\tGone\t1\tMIT\t\t\t\tnot-there.dll\tgone\t\n' >"$work/missing.tsv"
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
if sorted(deb) != ["corvelle-converter", "ffmpeg", "libav-tools", "libavcodec59", "libdual1", "libfree1", "yt-dlp"]:
    problems.append(f"deb: components {sorted(deb)}")
program = deb.get("corvelle-converter", {})
if (program.get("version"), program.get("licenses")) != (version, [{"expression": "MIT"}]):
    problems.append(f"deb: the program is {program}")
source = program.get("externalReferences", [{}])[0]
if source.get("type") != "source-distribution" or source.get("hashes", [{}])[0].get("content") != \
        sha256(f"{work}/genuine/corvelle-converter-{version}.tar.gz"):
    problems.append(f"deb: the program does not name the source tarball it was built from: {source}")
codec = deb.get("libavcodec59", {})
expected = {"version": "7:5.1.9-0+deb12u1", "scope": "required",
            "purl": "pkg:deb/debian/libavcodec59@7%3A5.1.9-0%2Bdeb12u1?arch=amd64&distro=bookworm"}
for key, value in expected.items():
    if codec.get(key) != value:
        problems.append(f"deb: libavcodec59's {key} is {codec.get(key)!r}, not {value!r}")
if codec.get("pedigree", {}).get("ancestors", [{}])[0].get("purl") != \
        "pkg:deb/debian/ffmpeg@7%3A5.1.9-0%2Bdeb12u1?arch=source":
    problems.append(f"deb: libavcodec59 does not name its source package: {codec.get('pedigree')}")
# Debian's licence names as SPDX identifiers, where they have one.
for package, licences in (("libavcodec59", [{"license": {"id": "LGPL-2.1-or-later"}}]),
                          ("libdual1", [{"expression": "GPL-2.0-or-later OR MIT"}]),
                          ("libfree1", [{"license": {"name": "public-domain"}}])):
    if deb.get(package, {}).get("licenses") != licences:
        problems.append(f"deb: {package}'s licences are {deb.get(package, {}).get('licenses')}, not {licences}")
if "version" in deb.get("yt-dlp", {}) or deb.get("ffmpeg", {}).get("scope") != "optional":
    problems.append("deb: a dependency the build root lacked has a version, or a recommended one is required")

windows = load("windows.cdx.json", f"{work}/windows.zip")
installer = load("installer.cdx.json", f"{work}/windows.zip")
bundled = ["Deno", "FFmpeg", "GCC runtime", "LAME", "Liberation Sans", "Qt", "corvelle-converter",
           "libogg", "libvorbis", "winpthreads", "yt-dlp", "zlib"]
if sorted(windows) != bundled or sorted(installer) != sorted(bundled + ["NSIS"]):
    problems.append(f"windows: components {sorted(windows)}, installer {sorted(installer)}")
# What a scanner matches by: the version built, and a purl for each part.
purls = {
    "FFmpeg": ("5.1.8", "pkg:deb/debian/ffmpeg@7%3A5.1.8-0%2Bdeb12u1?arch=source"),
    "Qt": ("6.4.2", "pkg:deb/debian/qt6-base@6.4.2%2Bdfsg-10?arch=source"),
    "zlib": ("1.2.13", "pkg:deb/debian/zlib@1%3A1.2.13.dfsg-1?arch=source"),
    "GCC runtime": ("12.2.0", "pkg:deb/debian/gcc-mingw-w64@26.2?arch=source"),
    "yt-dlp": ("2026.10.30", "pkg:github/yt-dlp/yt-dlp@2026.10.30"),
    "Deno": ("2.1.4", "pkg:github/denoland/deno@v2.1.4"),
    "NSIS": ("3.08", "pkg:deb/debian/nsis@3.08-3?arch=source"),
}
for name, (expected_version, purl) in purls.items():
    component = installer.get(name, {})
    if (component.get("version"), component.get("purl")) != (expected_version, purl):
        problems.append(f"installer: {name} is version {component.get('version')}, purl {component.get('purl')},"
                        f" not {expected_version}, {purl}")
without_purl = [name for name, component in installer.items() if name != "corvelle-converter" and "purl" not in component]
if without_purl:
    problems.append(f"installer: no purl for {without_purl}")
ffmpeg = windows.get("FFmpeg", {})
if ffmpeg.get("pedigree", {}).get("ancestors", [{}])[0].get("version") != "7:5.1.8-0+deb12u1":
    problems.append(f"windows: FFmpeg's source package is {ffmpeg.get('pedigree')}")
qt = windows.get("Qt", {})
if [o["location"] for o in qt.get("evidence", {}).get("occurrences", [])] != \
        ["Qt6Core.dll", "imageformats/qjpeg.dll", "platforms/qwindows.dll", "tls/qschannelbackend.dll"]:
    problems.append(f"windows: Qt's files are {qt.get('evidence')}")
if "hashes" in qt or qt.get("licenses") != [{"expression": "LGPL-3.0-only"}]:
    problems.append(f"windows: Qt is {qt}")
ytdlp = windows.get("yt-dlp", {})
if ytdlp.get("hashes") != [{"alg": "SHA-256", "content": sha256(f"{work}/windows/yt-dlp.exe")}] or \
        ytdlp.get("externalReferences") != [{"type": "distribution",
            "url": "https://releases.test.invalid/yt-dlp/releases/download/2026.11.01/yt-dlp.exe"}]:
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
