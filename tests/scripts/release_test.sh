#!/usr/bin/env bash
# A release's checks, signature, notes and bills of materials
# (scripts/release.sh and scripts/release/), as named cases that CTest lists
# one by one (`release_test.sh --list` prints them). Each case makes its own
# project to tag, with stand-ins for the Debian builds and trials (the tag's
# own scripts, as release.sh runs them), and its own throwaway key homes.
#   release_test.sh SOURCE_DIR UPDATE_COMMAND CASE
# (UPDATE_COMMAND: the built corvelle-converter-update-downloader, which
# reads the bundled yt-dlp.exe's version.)
set -euo pipefail
cases=(tag clean_checkout unsigned release_key refused_keys key_shapes authenticode_signer
    out_folders whole_release readme_check lost_key tarball deb_bill windows_bill)
if [[ "${1:-}" == --list ]]; then
    printf '%s\n' "${cases[@]}"
    exit 0
fi
source_dir="$(cd "$1" && pwd)"
update_command="$2"
case_name="$3"
[[ " ${cases[*]} " == *" $case_name "* ]] || { echo "no such case: $case_name" >&2; exit 2; }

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
make_project() {
    mkdir -p "$project"
    cp -r "$source_dir/CMakeLists.txt" "$source_dir/CHANGELOG.md" "$source_dir/README.md" "$source_dir/scripts" \
        "$project/"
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
    git_test init -q
    git_test add -A
    git_test commit -qm "the release"
}
git_test() { git -C "$project" -c user.name=Test -c user.email=test@test.invalid "$@"; }
tag() { git_test tag -f "$1" >/dev/null; }
untag() { git_test tag -d "$1" >/dev/null; }
# commit MESSAGE: the project's changes committed (dated as a checkout's) and tagged.
commit() {
    find "$project" -path "$project/.git" -prune -o -exec touch -d '2026-01-01 00:00:00' {} +
    git_test add -A
    git_test commit -q --allow-empty -m "$1"
    tag "v$version"
}

# keys NAME: a key home of its own for each part, as GNUPGHOME.
keys() {
    export GNUPGHOME="$work/gnupg-$1"
    [[ -d "$GNUPGHOME" ]] || mkdir -m 700 "$GNUPGHOME"
}
keygen() { gpg --batch --passphrase '' --quick-gen-key "$1" ed25519 sign never 2>/dev/null; }
first_fingerprint() { gpg --with-colons --list-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'; }
# The project's release key, made as the maintainer makes it and committed;
# its fingerprint in $fingerprint, its secret half in the home "maintainer".
committed_key() {
    keys maintainer
    fingerprint="$("$project/scripts/release/make-release-key.sh" --no-passphrase 2>"$work/out")" ||
        fail "make-release-key.sh failed: $(cat "$work/out")"
    commit "The release key"
}
# --offline: no release of yt-dlp or Deno is looked up.
check() { "$project/scripts/release.sh" --check-only --offline "$@"; }
# release.sh needs root for the Debian roots; in a user namespace otherwise.
as_root=()
[[ "$(id -u)" == 0 ]] || as_root=(unshare --user --map-root-user)
release() { "${as_root[@]}" "$project/scripts/release.sh" --offline --without-windows "$@"; }

# The commands of the README's "Checking a download", extracted here on
# their own, run as written in a folder of the downloads and the key the user
# took (user_check DOWNLOADS KEY); passes when they end with GOOD.
readme_check() {
    awk '/^### Checking a download/ { section = 1 } section && /^```sh$/ { inside = 1; next }
        inside && /^```$/ { exit } inside' "$project/README.md"
}
user_check() {
    rm -rf "$work/user" "$work/gnupg-user"
    mkdir -m 700 "$work/gnupg-user"
    cp -r "$1" "$work/user"
    cp "$2" "$work/user/release-key.asc"
    (cd "$work/user" && GNUPGHOME="$work/gnupg-user" bash -c "$(readme_check)") >"$work/user.log" 2>&1 &&
        [[ "$(tail -n1 "$work/user.log")" == GOOD* ]]
}

case_tag() {  # the tag must be the version
    make_project
    keys empty
    expect_failure "an untagged commit" "not tagged v$version" check --unsigned
    tag v0.0.1
    expect_failure "a commit tagged with another version" "its tags: v0.0.1" check --unsigned
    untag v0.0.1
    tag "v$version"
    check --unsigned >"$work/out" 2>&1 || fail "a clean commit tagged v$version was refused: $(cat "$work/out")"
}

case_clean_checkout() {  # a checkout that differs from the tag, however git is told about it
    make_project
    keys empty
    tag "v$version"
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
    # Attributes of the clone's own change what git archive writes (here:
    # files left out) while the checkout looks clean.
    printf '*.sh export-ignore\n' >"$project/.git/info/attributes"
    expect_failure "attributes in .git/info/attributes" "info/attributes" check --unsigned
    printf '# nothing but a comment\n\n' >"$project/.git/info/attributes"
    check --unsigned >"$work/out" 2>&1 || fail "the clean checkout was refused after the trials: $(cat "$work/out")"
}

case_unsigned() {  # without the committed release key: unsigned only when asked, and saying so
    make_project
    tag "v$version"
    keys empty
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
}

case_release_key() {  # the maintainer's one-time key: in a home of its own, committed, named by the README
    make_project
    # A home that holds the maintainer's own key is refused: the release
    # would then find two secret keys.
    keys own
    keygen "Maintainer <maintainer@test.invalid>"
    expect_failure "a key home that holds a secret key" "holds 1 secret key" \
        "$project/scripts/release/make-release-key.sh" --no-passphrase
    [[ ! -e "$project/dist/release-key.asc" ]] || fail "the refused key home still gave dist/release-key.asc"
    committed_key
    [[ "$fingerprint" =~ ^[0-9A-F]{40}$ ]] || fail "make-release-key.sh printed \"$fingerprint\", not a fingerprint"
    [[ "$(gpg --show-keys --with-colons "$project/dist/release-key.asc" 2>/dev/null | awk -F: '$1 == "fpr" { print $10 }')" == \
        "$fingerprint" ]] || fail "dist/release-key.asc is not the new key alone"
    grep -qx "    Release key fingerprint: $fingerprint" "$project/README.md" &&
        grep -qx "fingerprint=$fingerprint" "$project/README.md" &&
        grep -qx "\$fingerprint = '$fingerprint'" "$project/README.md" ||
        fail "the README does not print the new key's fingerprint in its text and both its checks"
    expect_failure "a second key over the first" "exists" "$project/scripts/release/make-release-key.sh" --no-passphrase
    check >"$work/out" 2>&1 && grep -q "signed by $fingerprint" "$work/out" ||
        fail "the committed key's release was refused: $(cat "$work/out")"
    # Without GNUPGHOME the home is HOME's .gnupg, resolved before sudo (which
    # resets HOME) and named as such.
    mkdir -p "$work/home"
    cp -r "$work/gnupg-maintainer" "$work/home/.gnupg"
    (unset GNUPGHOME; HOME="$work/home" check) >"$work/out" 2>&1 &&
        grep -qF "secret key in $work/home/.gnupg" "$work/out" ||
        fail "without GNUPGHOME, the release does not use and name HOME's .gnupg: $(cat "$work/out")"
    GNUPGHOME="$work/home/.gnupg" gpgconf --kill gpg-agent 2>/dev/null || true
}

case_refused_keys() {  # a key that cannot be told, is not the project's, or cannot sign, refused before the build
    make_project
    committed_key
    cp -r "$GNUPGHOME" "$work/gnupg-two"
    keys two
    keygen "Another key <other@test.invalid>"
    expect_failure "two secret keys" "2 secret keys" check
    keys other
    keygen "Not the project's <other@test.invalid>"
    expect_failure "a key other than dist/release-key.asc" "not the project's release key" check
    # A README whose check names another key than the committed one: every
    # user's check would fail.
    keys maintainer
    sed -i "s/^fingerprint=.*/fingerprint=$(GNUPGHOME="$work/gnupg-other" first_fingerprint)/" "$project/README.md"
    commit "a stale fingerprint"
    expect_failure "a README naming another key" "README.md's check names the key" check
    git_test show HEAD~1:README.md >"$project/README.md"
    commit "the fingerprint again"
    # A key that expired in 2020, committed as the project's key, README and all.
    keys expired
    gpg --batch --passphrase '' --faked-system-time '20200101T000000!' \
        --quick-gen-key "Expired <expired@test.invalid>" ed25519 sign 1d 2>/dev/null
    gpg --batch --armor --export >"$project/dist/release-key.asc"
    sed -i "s/$fingerprint/$(first_fingerprint)/" "$project/README.md"
    commit "an expired key"
    expect_failure "an expired key" "cannot sign" check
}

case_key_shapes() {  # the shapes a committed key can take: --check-only and the README's check agree
    make_project
    committed_key
    primary="$fingerprint"
    # the primary key with an encryption subkey
    cp -r "$work/gnupg-maintainer" "$work/gnupg-subkey"
    GNUPGHOME="$work/gnupg-subkey" gpg --batch --passphrase '' --quick-add-key "$primary" cv25519 encr never 2>/dev/null
    # a new key beside the old one, while the maintainer moves to it
    keys new
    keygen "New release key <new@test.invalid>"
    # shellcheck disable=SC2034  # (read through ${!named})
    new="$(first_fingerprint)"
    GNUPGHOME="$work/gnupg-maintainer" gpg --armor --export >"$work/old.asc"
    while IFS='|' read -r shape home named expected; do
        keys "$home"
        { gpg --armor --export; [[ "$shape" != "two keys" ]] || cat "$work/old.asc"; } >"$project/dist/release-key.asc"
        sed -i -E "s/^fingerprint=.*/fingerprint=${!named}/" "$project/README.md"
        commit "the key: $shape"
        check >"$work/out" 2>&1 && release_check=passes || release_check=refuses
        # a release signed by that home's key, as users check it
        rm -rf "$work/shape"
        mkdir "$work/shape"
        echo "package" >"$work/shape/$name-debian12-amd64.deb"
        (cd "$work/shape" && sha256sum -- * >SHA256SUMS &&
            gpg --batch --armor --local-user "${!named}!" --detach-sign SHA256SUMS 2>/dev/null)
        user_check "$work/shape" "$project/dist/release-key.asc" && users_check=passes || users_check=refuses
        [[ "$release_check" == "$expected" && "$users_check" == "$expected" ]] ||
            fail "$shape: --check-only $release_check, the README's check $users_check; both should say $expected:" \
                "$(cat "$work/out" "$work/user.log")"
    done <<'SHAPES'
primary key only|maintainer|primary|passes
primary key and a subkey|subkey|primary|refuses
two keys|new|new|refuses
SHAPES
}

case_authenticode_signer() {  # the Authenticode signer the README names, and what the notes say of it
    make_project
    keys empty
    tag "v$version"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/signing.key" -out "$work/signing.pem" -days 30 \
        -subj "/C=DE/O=Corvelle, Test/CN=Corvelle Converter test signer" -addext extendedKeyUsage=codeSigning \
        2>/dev/null
    expect_failure "a certificate the README does not name" "names the signer \"none yet\"" \
        check --unsigned --authenticode "$work/signing.pem" "$work/signing.key"
    IFS=$'\t' read -r subject thumbprint last_day < <("$project/scripts/release/authenticode-signer.sh" "$work/signing.pem")
    [[ "$subject" == 'CN=Corvelle Converter test signer, O="Corvelle, Test", C=DE' ]] ||
        fail "the subject reads \"$subject\", not as Windows prints it"
    [[ "$thumbprint" == "$(openssl x509 -in "$work/signing.pem" -outform der | sha256sum | cut -c1-64 | tr a-f A-F)" ]] ||
        fail "the thumbprint $thumbprint is not the certificate's SHA-256"
    # The lines the refusal gives, put into the README as the maintainer would.
    grep -F "\$subject = " "$work/out" >"$work/line" || fail "the refusal does not give the README's line"
    awk -v line="$(cat "$work/line")" '/^\$subject = / { print line; next } { print }' "$project/README.md" >"$work/README.md"
    cp "$work/README.md" "$project/README.md"
    commit "the Authenticode signer"
    check --unsigned --authenticode "$work/signing.pem" "$work/signing.key" >"$work/out" 2>&1 &&
        grep -qF "Authenticode signer: $subject, SHA-256 thumbprint $thumbprint, certificate valid until $last_day" \
            "$work/out" || fail "the release does not print the Authenticode signer: $(cat "$work/out")"
    expect_failure "a time-stamp service without a certificate" "goes with --authenticode" \
        check --unsigned --timestamp http://127.0.0.1:9/
    # What the notes say of the signatures.
    while IFS='|' read -r what options text; do
        rm -rf "$work/notes"
        mkdir "$work/notes"
        # shellcheck disable=SC2086
        "$project/scripts/release/notes.sh" "$project" "$work/notes" $options
        grep -qF "$text" "$work/notes/RELEASE-NOTES.md" ||
            fail "the notes of $what do not say \"$text\": $(cat "$work/notes/RELEASE-NOTES.md")"
    done <<CASES
Windows files signed without a time stamp|--authenticode-until $last_day|WITHOUT a time stamp: they verify only until the certificate's last
Windows files signed without a time stamp|--authenticode-until $last_day|a rebuild matches them, their bills and SHA256SUMS only as they were before signing
time-stamped Windows files|--authenticode-until $last_day --timestamped|time-stamped: they stay valid after the certificate's last day
Windows files without Authenticode|--fingerprint none-yet|The Windows files carry no Authenticode signature
CASES
}

case_out_folders() {  # release folders named by --out: refused unless empty, never removed
    make_project
    keys empty
    tag "v$version"
    mkdir -p "$work/kept"
    echo "keep me" >"$work/kept/notes.txt"
    expect_failure "a release folder that is not empty" "not an empty folder" release --unsigned --out "$work/kept"
    expect_failure "a reproducibility check into a folder that is not empty" "not an empty folder" \
        "$project/scripts/check-reproducible.sh" --out "$work/kept"
    expect_failure "a reproducibility check into a folder that is not empty, --out last" "not an empty folder" \
        "$project/scripts/check-reproducible.sh" --without-windows --out "$work/kept"
    [[ "$(cat "$work/kept/notes.txt" 2>/dev/null)" == "keep me" ]] || fail "a file in the folder named by --out was deleted"
    # An empty folder named through a link, with a mode of its own: used as it
    # is. (A stand-in dpkg-query says every package is installed; the builds
    # themselves stop at an option release.sh does not know.)
    mkdir -p "$work/bin" "$work/target"
    chmod 750 "$work/target"
    ln -s "$work/target" "$work/link"
    printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
    chmod +x "$work/bin/dpkg-query"
    PATH="$work/bin:$PATH" "$project/scripts/check-reproducible.sh" --no-such-option --out "$work/link" \
        >"$work/out" 2>&1 && fail "the reproducibility check went on past an unknown option"
    [[ -L "$work/link" && "$(stat -c %a "$work/target")" == 750 && -f "$work/target/first.log" ]] ||
        fail "the folder named by --out (a link to a folder of mode 750) was not used as it was: $(ls -la "$work")"
    [[ ! -e "$project/build-reproducible" ]] || fail "the default folder was used, not the one --out names"
}

# A whole release with stand-ins for the Debian builds and trials, signed by
# the committed key, into $genuine.
genuine="$work/genuine"
genuine_release() {
    release --out "$genuine" >"$work/release.log" 2>&1 || fail "the release failed: $(tail -n 20 "$work/release.log")"
}

case_whole_release() {  # built from the tag alone, every file summed, checked as users check it
    make_project
    committed_key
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
    [[ -z "$("${as_root[@]}" git -C "$project" status --porcelain)" ]] ||
        fail "the hidden change is not hidden: the trial below proves nothing"
    genuine_release
    for suite in 12 13; do
        dpkg-deb --fsys-tarfile "$genuine/$name-debian$suite-amd64.deb" 2>/dev/null |
            tar -xO ./usr/share/corvelle-converter/CMakeLists.txt >"$work/built-from" 2>/dev/null || true
        git -C "$project" show "v$version:CMakeLists.txt" | cmp -s - "$work/built-from" ||
            fail "the Debian $suite package was not built from the tag's CMakeLists.txt (the working tree's change reached it)"
    done
    tar -xzOf "$genuine/$name.tar.gz" "$name/CMakeLists.txt" | grep -q '^X' && fail "the tarball holds the working tree's change"

    listed="$(awk '{ print $2 }' "$genuine/SHA256SUMS" | paste -sd ' ')"
    [[ "$listed" == "RELEASE-NOTES.md $name-debian12-amd64.deb $name-debian12-amd64.deb.cdx.json $name-debian13-amd64.deb $name-debian13-amd64.deb.cdx.json $name.tar.gz $name.tar.gz.cdx.json" ]] ||
        fail "SHA256SUMS lists \"$listed\", not every file of the release"
    # The release ran the README's own check on its files.
    grep -q "^  | GOOD" "$work/release.log" && grep -qF "  | whole: $name.tar.gz" "$work/release.log" ||
        fail "the release did not run the README's check on its files: $(cat "$work/release.log")"
    grep -qF "OpenPGP release key fingerprint: $fingerprint" "$work/release.log" ||
        fail "the release does not print the key users compare against"
    # The notes, which lie beside the download, send the reader to the README
    # for the key and the check, and name no key themselves.
    grep -qF "$fingerprint" "$genuine/RELEASE-NOTES.md" && fail "the notes state the fingerprint themselves"
    grep -qF '`dist/release-key.asc`, and the check from its README.md' "$genuine/RELEASE-NOTES.md" ||
        fail "the notes do not send the reader to the repository's key and the README's check"
    first_point="$(awk '/^## / { n++; next } n == 1 && /^- / { print; exit }' "$project/CHANGELOG.md")"
    grep -qxF -- "$first_point" "$genuine/RELEASE-NOTES.md" || fail "the notes lack the changelog's newest entry"
    head -n1 "$genuine/RELEASE-NOTES.md" | grep -qF "$version ($project_release_date)" ||
        fail "the notes' title does not name the version and date"
}

case_readme_check() {  # the README's check, as written, against the committed key
    make_project
    committed_key
    genuine_release
    committed="$project/dist/release-key.asc"
    # Everything swapped for another key's release: its own package, bills,
    # notes, that key beside them, sums and signature.
    swapped="$work/swapped"
    cp -r "$genuine" "$swapped"
    rm "$swapped/SHA256SUMS.asc"
    echo "another program" >"$swapped/$name-debian12-amd64.deb"
    keys attacker
    keygen "Corvelle Converter release key <attacker@test.invalid>"
    gpg --armor --export >"$work/attacker.asc"
    (cd "$swapped" && rm SHA256SUMS && sha256sum -- * >SHA256SUMS && gpg --armor --detach-sign SHA256SUMS)
    keys maintainer
    # The genuine release, with one thing changed.
    for way in unsigned changed renamed sums; do cp -r "$genuine" "$work/$way"; done
    rm "$work/unsigned/SHA256SUMS.asc"
    echo "changed" >>"$work/changed/$name-debian12-amd64.deb"
    # a browser's second download of a changed package, beside the first
    cp "$work/changed/$name-debian12-amd64.deb" "$work/renamed/$name-debian12-amd64 (1).deb"
    find "$work/sums" -type f ! -name 'SHA256SUMS*' -delete
    while IFS='|' read -r what downloads key says; do
        if user_check "$work/$downloads" "$key"; then
            [[ "$says" == GOOD* ]] || fail "the README's check passes $what: $(cat "$work/user.log")"
        elif [[ "$says" == GOOD* ]]; then
            fail "the README's check refuses $what: $(cat "$work/user.log")"
        fi
        grep -qF -- "$says" "$work/user.log" || fail "the README's check of $what does not say \"$says\": $(cat "$work/user.log")"
    done <<CASES
the genuine release|genuine|$committed|GOOD: signed by the project's release key, and every file here (7) is whole
a release swapped for another key's, against the committed key|swapped|$committed|BAD: SHA256SUMS is not signed by the project's release key
a release swapped for another key's, against the key beside it|swapped|$work/attacker.asc|BAD: release-key.asc is not the project's release key alone
the genuine release, against a key beside the download|genuine|$work/attacker.asc|BAD: release-key.asc is not the project's release key alone
an unsigned release|unsigned|$committed|BAD: SHA256SUMS is not signed by the project's release key
a changed package|changed|$committed|BAD: $name-debian12-amd64.deb is not the file SHA256SUMS names
a changed package downloaded again under another name|renamed|$committed|BAD: $name-debian12-amd64 (1).deb is not named in SHA256SUMS
the sums alone|sums|$committed|BAD: no downloaded file here to check
CASES
    # It names every file it checked.
    user_check "$genuine" "$committed"
    for file in "$genuine"/*; do
        case "$(basename "$file")" in SHA256SUMS | SHA256SUMS.asc) continue ;; esac
        grep -qxF "whole: $(basename "$file")" "$work/user.log" || fail "the README's check does not name $(basename "$file")"
    done
}

case_lost_key() {  # a signature that fails at the end leaves no notes that claim one
    make_project
    committed_key
    cp -r "$GNUPGHOME" "$work/gnupg-lost"
    keys lost
    RELEASE_TEST_LOSE_KEY=1 expect_failure "a key lost before the signature" "could not be signed" \
        release --out "$work/lost"
    for file in RELEASE-NOTES.md SHA256SUMS SHA256SUMS.asc; do
        [[ ! -e "$work/lost/$file" ]] || fail "a release whose signature failed left $file"
    done
}

case_tarball() {  # the source tarball does not depend on the builder's git settings
    make_project
    keys empty
    tag "v$version"
    release --unsigned --out "$work/plain" >"$work/out" 2>&1 || fail "the release failed: $(tail -n 20 "$work/out")"
    # Line endings converted on the way out, a mode mask and attributes of
    # the builder's own.
    printf '*.md export-ignore\n' >"$work/attributes"
    printf '[core]\n\tautocrlf = true\n\tattributesFile = %s\n[tar]\n\tumask = 077\n' "$work/attributes" \
        >"$work/gitconfig"
    GIT_CONFIG_GLOBAL="$work/gitconfig" release --unsigned --out "$work/settings" >"$work/out" 2>&1 ||
        fail "the release with the builder's git settings failed: $(tail -n 20 "$work/out")"
    cmp -s "$work/plain/$name.tar.gz" "$work/settings/$name.tar.gz" ||
        fail "core.autocrlf=true (and the builder's attributes and tar.umask) changed the tarball"
    if tar -xzOf "$work/plain/$name.tar.gz" "$name/scripts/release.sh" | grep -q $'\r'; then
        fail "the tarball's scripts have CRLF line endings"
    fi
}

sbom() { "$source_dir/scripts/release/sbom.py" --project-dir "$source_dir" "$@"; }
# check_bills KIND: the bills of materials this case wrote, read back (the
# Python below, for deb or windows).
check_bills() {
    deno_pin "$source_dir"
    python3 - "$work" "$version" "$1" "$deno_version" <<'PYTHON' || fail "the bills of materials (see above)"
import hashlib, json, sys
work, version, kind, deno_version = sys.argv[1:5]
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

if kind == "deb":
    deb = load("deb.cdx.json", f"{work}/corvelle-converter-{version}-debian12-amd64.deb")
    if sorted(deb) != ["corvelle-converter", "ffmpeg", "libav-tools", "libavcodec59", "libdual1", "libfree1", "yt-dlp"]:
        problems.append(f"deb: components {sorted(deb)}")
    program = deb.get("corvelle-converter", {})
    if (program.get("version"), program.get("licenses")) != (version, [{"expression": "MIT"}]):
        problems.append(f"deb: the program is {program}")
    source = program.get("externalReferences", [{}])[0]
    if source.get("type") != "source-distribution" or source.get("hashes", [{}])[0].get("content") != \
            sha256(f"{work}/corvelle-converter-{version}.tar.gz"):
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
else:
    windows = load("windows.cdx.json", f"{work}/windows.zip")
    installer = load("installer.cdx.json", f"{work}/windows.zip")
    bundled = ["Deno", "FFmpeg", "GCC runtime", "LAME", "Liberation Sans", "Qt", "corvelle-converter",
               "libogg", "libvorbis", "minizip", "winpthreads", "yt-dlp", "zlib"]
    if sorted(windows) != bundled or sorted(installer) != sorted(bundled + ["NSIS"]):
        problems.append(f"windows: components {sorted(windows)}, installer {sorted(installer)}")
    # What a scanner matches by: the version built, and a purl for each part.
    # zlib was updated and only minizip rebuilt: zlib stays the version the
    # FFmpeg libraries and the program were built with.
    purls = {
        "FFmpeg": ("5.1.8", "pkg:deb/debian/ffmpeg@7%3A5.1.8-0%2Bdeb12u1?arch=source"),
        "Qt": ("6.4.2", "pkg:deb/debian/qt6-base@6.4.2%2Bdfsg-10?arch=source"),
        "zlib": ("1.2.13", "pkg:deb/debian/zlib@1%3A1.2.13.dfsg-1?arch=source"),
        "minizip": ("1.3", "pkg:deb/debian/zlib@1%3A1.3.dfsg-3?arch=source"),
        "GCC runtime": ("12.2.0", "pkg:deb/debian/gcc-mingw-w64@26.2?arch=source"),
        "yt-dlp": ("2026.10.30", "pkg:github/yt-dlp/yt-dlp@2026.10.30"),
        # deno.exe is the pinned release, whatever folder the packaging named.
        "Deno": (deno_version, f"pkg:github/denoland/deno@v{deno_version}"),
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
    # Where each is linked in.
    for name, files in (("zlib", ["avcodec-59.dll", "avformat-59.dll", "corvelle-converter.exe"]),
                        ("minizip", ["corvelle-converter.exe"])):
        found = [o["location"] for o in windows.get(name, {}).get("evidence", {}).get("occurrences", [])]
        if found != files:
            problems.append(f"windows: {name} is in {found}, not {files}")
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
}

case_deb_bill() {  # a .deb's bill: the program, its source tarball, and what apt installs with it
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
    echo "source" | gzip -n >"$work/$name.tar.gz"
    sbom --artefact "$deb" --kind deb --build-environment "$work/build-environment.tsv" \
        --source-tarball "$work/$name.tar.gz" --output "$work/deb.cdx.json" ||
        fail "no bill of materials for a .deb"
    check_bills deb
}

case_windows_bill() {  # the Windows components are what deps.sh built, where they are linked in
    export SOURCE_DATE_EPOCH="$project_epoch"
    deno_pin "$source_dir"
    # A Windows package as package.sh leaves it, and the cache deps.sh leaves:
    # each library's source, FFmpeg's in two versions, and the version built
    # recorded beside the stamps; zlib updated since, and only minizip rebuilt
    # from the new one. The MinGW-w64 runtime, the fonts and NSIS are the build
    # machine's installed packages (a stand-in dpkg-query names them).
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
        libvorbis:1.3.7-1 libogg:1.3.5-3 zlib:1:1.2.13.dfsg-1 zlib:1:1.3.dfsg-3; do
        package_name="${source%%:*}" package_version="${source#*:}"
        printf 'Format: 3.0 (quilt)\nSource: %s\nVersion: %s\n' "$package_name" "$package_version" \
            >"$cache/windows-sources/${package_name}_${package_version#*:}.dsc"
        echo "${package_version#*:}" >"$cache/windows-prefix/.recipe/version-$package_name"
    done
    echo "1.2.13.dfsg-1" >"$cache/windows-prefix/.recipe/version-zlib"
    echo "1.3.dfsg-3" >"$cache/windows-prefix/.recipe/version-minizip"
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
            --deno-release "$releases/deno/releases/download/v$deno_version" >"$work/components.tsv" ||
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
    # Components that are not what the package holds, or not what the list
    # of bundled parts names.
    while IFS='|' read -r what change says; do
        awk -F '\t' -v OFS='\t' "$change" "$work/components.tsv" >"$work/wrong.tsv"
        expect_failure "$what" "$says" sbom --artefact "$work/windows.zip" --kind windows \
            --components "$work/wrong.tsv" --files-in "$package" --output "$work/wrong.cdx.json"
    done <<'CASES'
a component whose file is not in the package|$2 == "LAME" { $8 = "not-there.dll" } { print }|not-there.dll
a component left out|$2 != "zlib"|leave out zlib
a component the list does not name|{ print } END { print "library", "Gone", "1", "MIT", "", "", "", "", "gone", "" }|Gone: not in
CASES
    check_bills windows
}

echo "== $case_name =="
"case_$case_name"
if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "passed"
