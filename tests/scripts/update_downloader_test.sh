#!/usr/bin/env bash
# scripts/update-downloader.sh, the source checkout's wrapper of the updater
# command, and scripts/windows/bundle-downloader.sh, which puts yt-dlp.exe
# and deno.exe into the Windows package, against an HTTPS release host on
# 127.0.0.1 (tests/updater/release_host.py) signed with a key made here.
# They run TEST_COMMAND, the updater command built with the test's host,
# key and certificate (update_downloader_under_test.cpp); COMMAND, the real
# one, is tried for what needs no host. With BUILD_DIR (a configured build
# on Linux) also the installed command, as its install rules put it in place
# (its folder, --remove, and the release addresses it refuses). And the
# build's check of the release key it compiles in (cmake/release_key.cmake).
#   update_downloader_test.sh TEST_COMMAND COMMAND [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
test_command="$1"
command="$2"
build="${3:-}"

work="$(mktemp -d)"
server=""
cleanup() {
    [[ -n "$server" ]] && kill "$server" 2>/dev/null
    gpgconf --homedir "$work/gnupg" --kill gpg-agent 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

executable_script() {  # executable_script FILE TEXT: a shell script printing TEXT
    printf '#!/bin/sh\necho "%s"\n' "$2" >"$1"
    chmod 755 "$1"
}

# The release key.
mkdir -m 700 "$work/gnupg"
gpg=(gpg --homedir "$work/gnupg" --batch --quiet --passphrase '')
"${gpg[@]}" --quick-gen-key 'Release Test <release@test.invalid>' rsa2048 sign never 2>/dev/null
"${gpg[@]}" --armor --export >"$work/release-key.asc"

# The host's layout: SITE/yt-dlp/latest-tag names the tag that
# SITE/yt-dlp/latest/download/NAME redirects to, SITE/yt-dlp/download/TAG/NAME;
# the same for SITE/deno.
host="$work/host"
ytdlp_release() {  # ytdlp_release SITE TAG VERSION: a release tagged TAG whose programs are VERSION, made latest
    local folder="$host/$1/yt-dlp/download/$2"
    mkdir -p "$folder"
    executable_script "$folder/yt-dlp_linux" "$3"
    python3 "$root/tests/ytdlp/make_pe.py" "$folder/yt-dlp.exe" --file-version "$3" --product-version "$3"
    (cd "$folder" && sha256sum yt-dlp_linux yt-dlp.exe >SHA2-256SUMS)
    "${gpg[@]}" --detach-sign --output "$folder/SHA2-256SUMS.sig" "$folder/SHA2-256SUMS"
    echo "$2" >"$host/$1/yt-dlp/latest-tag"
}
deno_release() {  # deno_release SITE [symlink]: Deno 9.9.9, its deno(.exe) a plain file or a link to /bin/sh
    local folder="$host/$1/deno/download/v9.9.9"
    mkdir -p "$folder/unpacked"
    (
        cd "$folder/unpacked"
        if [[ "${2:-}" == symlink ]]; then
            ln -sf /bin/sh deno
            ln -sf /bin/sh deno.exe
        else
            executable_script deno "deno 9.9.9 (test)"
            cp deno deno.exe
        fi
        # Links are stored as links (zip -y).
        zip -q -y ../deno-x86_64-unknown-linux-gnu.zip deno
        zip -q -y ../deno-x86_64-pc-windows-msvc.zip deno.exe
    )
    (cd "$folder" && for zip in *.zip; do sha256sum "$zip" >"$zip.sha256sum"; done)
    echo v9.9.9 >"$host/$1/deno/latest-tag"
}

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/host.key" -out "$work/host.crt" 2>/dev/null
mkdir -p "$host"
python3 -u "$root/tests/updater/release_host.py" "$host" "$work/host.crt" "$work/host.key" >"$work/host.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
    port="$(head -n1 "$work/host.log" | grep -E '^[0-9]+$' || true)"
    [[ -n "$port" ]] && break
    sleep 0.1
done
[[ -n "$port" ]] || { echo "the release host did not start: $(cat "$work/host.log")"; exit 1; }
base="https://127.0.0.1:$port"

export HOME="$work/home" CONVERTER_TEST_CA="$work/host.crt" CONVERTER_TEST_RELEASE_KEY="$work/release-key.asc"
# The Deno the test command takes: deno_release's program, on every platform.
executable_script "$work/pinned-deno" "deno 9.9.9 (test)"
export CONVERTER_TEST_DENO_VERSION=9.9.9 CONVERTER_TEST_DENO_SHA256="$(sha256sum "$work/pinned-deno" | cut -d' ' -f1)"
export CONVERTER_UPDATE_DOWNLOADER="$test_command"
use_site() {  # use_site SITE: the site the test command fetches from
    export CONVERTER_TEST_YTDLP_RELEASES="$base/$1/yt-dlp/" CONVERTER_TEST_DENO_RELEASES="$base/$1/deno/"
}
run() {  # run COMMAND...: status in $status, standard output in $out, standard error in $work/stderr
    status=0
    out="$("$@" 2>"$work/stderr")" || status=$?
}
said() { echo "status $status, output: $out $(cat "$work/stderr")"; }

# The wrapper in a source checkout of its own: before the command is built it
# says so and leaves everything alone; built, it puts yt-dlp and Deno beside
# the built program, build/src.
checkout="$work/checkout"
mkdir -p "$checkout/scripts"
cp "$root/scripts/update-downloader.sh" "$checkout/scripts/"
wrapper="$checkout/scripts/update-downloader.sh"
run env -u CONVERTER_UPDATE_DOWNLOADER "$wrapper" --if-stale
[[ "$status" == 0 && "$out" == *"not built yet"*"build the program first"* && ! -e "$checkout/build" ]] ||
    fail "wrapper before the build: $(said)"

use_site good
ytdlp_release good 2026.11.01 2026.11.01
deno_release good
run "$wrapper"
[[ "$status" == 0 && "$("$checkout/build/src/yt-dlp" --version)" == 2026.11.01 && -x "$checkout/build/src/deno" &&
    -f "$checkout/build/src/.yt-dlp.checked" ]] || fail "wrapper: not put into build/src: $(said)"
[[ ! -e "$HOME/.local" ]] || fail "wrapper: the user's folder was written: $(find "$HOME/.local")"
run "$wrapper" --if-stale
[[ "$status" == 0 && "$out" == *"within the last day"* ]] || fail "wrapper, --if-stale after a check: $(said)"
run "$wrapper" --remove
[[ "$status" == 0 && "$out" == "Removed yt-dlp and deno from $checkout/build/src." ]] || fail "wrapper --remove: $(said)"

# A Deno that is not the pinned one, though its checksum file matches it, is
# never put in place: the day's record is not written and the run exits 1;
# the refusal is remembered, so --if-stale does not fetch that release again
# within the day, and a run without it does.
dest="$work/deno-fails"
use_site deno-fails
ytdlp_release deno-fails 2026.11.01 2026.11.01
deno_release deno-fails
(
    cd "$host/deno-fails/deno/download/v9.9.9"
    executable_script unpacked/deno "deno 9.9.9 (not the pinned one)"
    rm -f deno-x86_64-unknown-linux-gnu.zip
    (cd unpacked && zip -q ../deno-x86_64-unknown-linux-gnu.zip deno)
    sha256sum deno-x86_64-unknown-linux-gnu.zip >deno-x86_64-unknown-linux-gnu.zip.sha256sum
)
run "$wrapper" --dest "$dest" --if-stale
[[ "$status" == 1 && -x "$dest/yt-dlp" && ! -e "$dest/deno" && ! -e "$dest/.yt-dlp.checked" &&
    "$(cat "$work/stderr")" == *"Deno was not updated"* ]] || fail "Deno not the pinned one: $(said)"
deno_release deno-fails
run "$wrapper" --dest "$dest" --if-stale
[[ "$status" == 0 && ! -e "$dest/deno" && "$out" == *"within the last day"* ]] ||
    fail "Deno refused: the next --if-stale run fetched it again: $(said)"
run "$wrapper" --dest "$dest"
[[ "$status" == 0 && -x "$dest/deno" && -f "$dest/.yt-dlp.checked" ]] ||
    fail "Deno refused: a run without --if-stale did not try it again: $(said)"

# The Windows package: yt-dlp.exe and deno.exe, checked by the same command.
bundle="$root/scripts/windows/bundle-downloader.sh"
keep="$work/windows-keep"
package() {  # package NAME: an empty package folder
    rm -rf "$work/package-$1"
    mkdir -p "$work/package-$1"
    echo "$work/package-$1"
}
same() { cmp -s "$1" "$2"; }

# yt-dlp.exe's version is the one it carries, whatever the address says: the
# well signed 2025.01.01 served as the release 2099.12.31 is refused (its
# version is not its tag's, and older than the oldest the program takes),
# nothing is bundled, and the genuine 2026.11.01 that follows is.
use_site replayed
ytdlp_release replayed 2025.01.01 2025.01.01
mv "$host/replayed/yt-dlp/download/2025.01.01" "$host/replayed/yt-dlp/download/2099.12.31"
echo 2099.12.31 >"$host/replayed/yt-dlp/latest-tag"
deno_release replayed
into="$(package replayed)"
run "$bundle" "$test_command" "$keep" "$into"
[[ "$status" == 1 && -z "$(ls -A "$into")" &&
    "$(cat "$work/stderr")" == *"yt-dlp's release 2099.12.31 holds yt-dlp 2025.01.01, not the version its tag names"* ]] ||
    fail "replayed release: $(said), package: $(ls -A "$into")"
ytdlp_release replayed 2026.11.01 2026.11.01
into="$(package genuine)"
run "$bundle" "$test_command" "$keep" "$into"
[[ "$status" == 0 ]] && same "$into/yt-dlp.exe" "$host/replayed/yt-dlp/download/2026.11.01/yt-dlp.exe" &&
    [[ -f "$into/deno.exe" ]] || fail "the genuine release after a replayed one: not bundled: $(said)"
# An older release after it does not replace it: the package gets the
# 2026.11.01 checked before.
ytdlp_release replayed 2026.10.01 2026.10.01
into="$(package older)"
run "$bundle" "$test_command" "$keep" "$into"
[[ "$status" == 0 && "$out" == *"not newer than 2026.11.01"* ]] &&
    same "$into/yt-dlp.exe" "$host/replayed/yt-dlp/download/2026.11.01/yt-dlp.exe" ||
    fail "an older release after 2026.11.01: $(said), package: $(ls -A "$into")"

# A release folder named on the command line (release.sh pins one), taken
# only for --windows.
use_site nowhere
into="$(package pinned)"
run "$bundle" "$test_command" "$work/pinned-keep" "$into" \
    --ytdlp-release "$base/good/yt-dlp/download/2026.11.01" --deno-release "$base/good/deno/latest/download"
[[ "$status" == 0 && -f "$into/yt-dlp.exe" && -f "$into/deno.exe" ]] || fail "pinned release folders: $(said)"
run "$test_command" --dest "$work/pinned-linux" --ytdlp-release "$base/good/yt-dlp/download/2026.11.01"
[[ "$status" == 1 && "$(cat "$work/stderr")" == *"release addresses are built in"* && ! -e "$work/pinned-linux" ]] ||
    fail "a release address without --windows was taken: $(said)"

# A Deno zip whose deno.exe is a link is refused: nothing is bundled, the
# build stops, and nothing in the kept folder points out of it.
use_site linked
ytdlp_release linked 2026.11.02 2026.11.02
deno_release linked symlink
into="$(package linked)"
run "$bundle" "$test_command" "$work/linked-keep" "$into"
[[ "$status" == 1 && -z "$(ls -A "$into")" && "$(cat "$work/stderr")" == *"Deno was not updated"* ]] ||
    fail "Deno as a link: $(said), package: $(ls -A "$into")"
[[ -z "$(find "$work/linked-keep" -type l)" ]] || fail "Deno as a link: links kept: $(find "$work/linked-keep" -type l)"

# The release key a build compiles in: configuring stops when the file is
# missing, holds no armoured public key, or is not exactly the key of the
# pinned fingerprint without subkeys, and takes the one it should.
key_check() {  # key_check FILE FINGERPRINT: status in $status, messages in $out
    status=0
    out="$(cd "$work" && cmake -DFILE="$1" -DFINGERPRINT="$2" -P "$work/key_check.cmake" 2>&1)" || status=$?
}
cat >"$work/key_check.cmake" <<CMAKE
include("$root/cmake/release_key.cmake")
converter_read_release_key("\${FILE}" "\${FINGERPRINT}" key)
message(STATUS "key of \${FILE}: \${key}")
CMAKE
pinned="$(sed -n 's/^set(CONVERTER_YTDLP_RELEASE_KEY_FINGERPRINT "\([0-9A-F]*\)")$/\1/p' "$root/CMakeLists.txt")"
test_print="$("${gpg[@]}" --with-colons --fingerprint release@test.invalid | sed -n 's/^fpr:::::::::\([0-9A-F]*\):$/\1/p' | head -n1)"
echo "not a key" >"$work/not-a-key.asc"
mkdir "$work/folder.asc"
cat "$root/scripts/keys/yt-dlp-release.asc" "$work/release-key.asc" >"$work/two-keys.asc"
mkdir -m 700 "$work/gnupg-subkeyed"
subkeyed=(gpg --homedir "$work/gnupg-subkeyed" --batch --quiet --passphrase '')
"${subkeyed[@]}" --quick-gen-key 'Subkeyed <subkeyed@test.invalid>' rsa2048 cert never 2>/dev/null
subkeyed_print="$("${subkeyed[@]}" --with-colons --fingerprint | sed -n 's/^fpr:::::::::\([0-9A-F]*\):$/\1/p' | head -n1)"
"${subkeyed[@]}" --quick-add-key "$subkeyed_print" rsa2048 sign never 2>/dev/null
"${subkeyed[@]}" --armor --export >"$work/subkeyed.asc"
gpgconf --homedir "$work/gnupg-subkeyed" --kill gpg-agent 2>/dev/null || true
for file_and_print in "$work/missing.asc:$pinned" "$work/not-a-key.asc:$pinned" "$work/folder.asc:$pinned" \
    "$work/release-key.asc:$pinned" "$work/two-keys.asc:$pinned" "$work/subkeyed.asc:$subkeyed_print"; do
    file="${file_and_print%%:*}"
    key_check "$file" "${file_and_print#*:}"
    [[ "$status" != 0 && "$out" == *"$file"* && "$out" != *"key of"* ]] ||
        fail "release key $file: configuring went on: status $status, output: $out"
done
key_check "$work/release-key.asc" "$test_print"
[[ "$status" == 0 ]] || fail "a test key without subkeys was refused: status $status, output: $out"
key_check "$root/scripts/keys/yt-dlp-release.asc" "$pinned"
[[ "$status" == 0 && "$out" == *"BEGIN PGP PUBLIC KEY BLOCK"* ]] ||
    fail "the project's release key was not taken: status $status, output: $out"

# The real command, as a build makes it: its release addresses are built in.
run "$command" --windows --dest "$work/real" --ytdlp-release http://127.0.0.1:1/releases/latest/download
[[ "$status" == 1 && "$(cat "$work/stderr")" == *"needs an https:// address"* ]] ||
    fail "the command took a plain HTTP address: $(said)"

if [[ -n "$build" ]]; then
    # The installed command, reached through a link as from a user's ~/bin.
    # Its release addresses are built in, so it fetches nothing here (the
    # cases above try its fetching through the same code); what it is tried
    # for is the user's folder, --remove and its refusal of other addresses.
    prefix="$work/prefix"
    cmake --install "$build" --prefix "$prefix" --component downloader >"$work/install.log"
    mkdir -p "$work/links"
    ln -s "$prefix/bin/corvelle-converter-update-downloader" "$work/links/updater"
    run_installed() {  # run_installed HOME DATA_HOME|unset [options]: status in $status, output in $out
        local home="$1" data_home=(XDG_DATA_HOME="$2")
        shift 2
        [[ "${data_home[0]}" != XDG_DATA_HOME=unset ]] || data_home=(-u XDG_DATA_HOME)
        status=0
        out="$(env "${data_home[@]}" HOME="$home" "$work/links/updater" "$@" 2>"$work/stderr")" || status=$?
    }
    # Deno and yt-dlp as a run of the updater leaves them.
    fill() {  # fill FOLDER
        mkdir -p "$1"
        executable_script "$1/yt-dlp" 2026.10.26
        executable_script "$1/deno" "deno 9.9.9"
        echo "a b" >"$1/deno.sha256"
        touch "$1/.yt-dlp.checked"
    }

    # The user's folder, as the program works it out (the same cases as in
    # ytdlp_choice_test.cpp).
    data="$work/data"
    cases=(  # XDG_DATA_HOME (or "unset") and the folder, under HOME when relative
        "unset:.local/share/corvelle-converter/bin"
        ":.local/share/corvelle-converter/bin"
        "relative/data:.local/share/corvelle-converter/bin"
        "$data:$data/corvelle-converter/bin"
        "$data/:$data/corvelle-converter/bin"
    )
    for case_number in "${!cases[@]}"; do
        data_home="${cases[$case_number]%%:*}"
        folder="${cases[$case_number]#*:}"
        home="$work/home$case_number"
        [[ "$folder" == /* ]] || folder="$home/$folder"
        rm -rf "$data"
        run_installed "$home" "$data_home" --help
        what="installed, XDG_DATA_HOME \"$data_home\""
        [[ "$status" == 0 && "$out" == *"into $folder"* ]] ||
            fail "$what: --help does not name $folder (status $status, output: $out $(cat "$work/stderr"))"
        fill "$folder"
        run_installed "$home" "$data_home" --remove
        [[ "$status" == 0 && "$out" == "Removed yt-dlp and deno from $folder." && ! -e "$folder" ]] ||
            fail "$what: --remove: status $status, output: $out $(cat "$work/stderr")"
    done

    # --remove takes out what the updater put there, with the folders it made,
    # and leaves everything else.
    home="$work/home-remove"
    folder="$home/.local/share/corvelle-converter/bin"
    mkdir -p "$home/.local/share/other-program"
    fill "$folder"
    mkdir "$folder/.corvelle-0123abcd"
    run_installed "$home" unset --remove
    [[ "$status" == 0 && "$out" == "Removed yt-dlp and deno from $folder." ]] ||
        fail "remove: status $status, output: $out $(cat "$work/stderr")"
    [[ ! -e "$home/.local/share/corvelle-converter" && -d "$home/.local/share/other-program" ]] ||
        fail "remove: left: $(cd "$home" && find . -mindepth 1)"
    run_installed "$home" unset --remove
    [[ "$status" == 0 && "$out" == "Nothing to remove in $folder." ]] ||
        fail "remove, again: status $status, output: $out $(cat "$work/stderr")"
    # A file the user put there keeps its folder.
    fill "$folder"
    echo "mine" >"$folder/notes.txt"
    run_installed "$home" unset --remove
    [[ "$status" == 0 && "$(ls -A "$folder")" == notes.txt ]] ||
        fail "remove beside a file of the user's: status $status, left: $(ls -A "$folder")"
    # Release addresses are built in: the command takes others only for the
    # Windows bundling, whose files never run here.
    for option in --ytdlp-release --deno-release; do
        run_installed "$home" unset "$option" https://127.0.0.1:1/releases/latest/download
        [[ "$status" == 1 && "$(cat "$work/stderr")" == *"release addresses are built in"* ]] ||
            fail "the installed command took $option without --windows: status $status"
    done
fi

if ((failures > 0)); then
    exit 1
fi
echo "update-downloader: all cases passed"
