#!/usr/bin/env bash
# scripts/update-downloader.sh against an HTTPS server on 127.0.0.1 that
# imitates the layout of the yt-dlp and Deno releases, signed with a key made
# here; scripts/windows/bundle-downloader.sh, which puts yt-dlp.exe and
# deno.exe into the Windows package; with BUILD_DIR (a configured build on
# Linux) also the installed command corvelle-converter-update-downloader, as
# its install rules put it in place (its folder and --remove; its fetching is
# tried in tests/updater).
#   update_downloader_test.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
update="$root/scripts/update-downloader.sh"
build="${1:-}"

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

# The release key, and a release signed with it.
mkdir -m 700 "$work/gnupg"
gpg=(gpg --homedir "$work/gnupg" --batch --quiet --passphrase '')
"${gpg[@]}" --quick-gen-key 'Release Test <release@test.invalid>' ed25519 sign never 2>/dev/null
"${gpg[@]}" --armor --export >"$work/release-key.asc"

# A Deno release, the same in every release folder.
deno_release="$work/deno-release"
mkdir -p "$deno_release/unpacked"
executable_script "$deno_release/unpacked/deno" "deno 9.9.9 (test)"
cp "$deno_release/unpacked/deno" "$deno_release/unpacked/deno.exe"
for asset in deno-x86_64-unknown-linux-gnu.zip deno-aarch64-unknown-linux-gnu.zip deno-x86_64-pc-windows-msvc.zip; do
    member=deno
    [[ "$asset" != *windows* ]] || member=deno.exe
    (cd "$deno_release/unpacked" && python3 -m zipfile -c "../$asset" "$member")
    (cd "$deno_release" && sha256sum "$asset" >"$asset.sha256sum")
done

make_release() {  # make_release FOLDER VERSION: a yt-dlp release tagged VERSION and a Deno release
    local ytdlp="$1/yt-dlp"
    mkdir -p "$ytdlp"
    echo "$2" >"$ytdlp/tag"
    for asset in yt-dlp_linux yt-dlp_linux_aarch64 yt-dlp.exe; do
        executable_script "$ytdlp/$asset" "$2"
    done
    (cd "$ytdlp" && sha256sum yt-dlp_linux yt-dlp_linux_aarch64 yt-dlp.exe >SHA2-256SUMS)
    "${gpg[@]}" --detach-sign --output "$ytdlp/SHA2-256SUMS.sig" "$ytdlp/SHA2-256SUMS"
    cp -r "$deno_release" "$1/deno"
}

site="$work/site"
make_release "$site/good" 2026.10.26
make_release "$site/tampered" 2026.10.26
executable_script "$site/tampered/yt-dlp/yt-dlp_linux" "2026.10.26 with something added"
executable_script "$site/tampered/yt-dlp/yt-dlp_linux_aarch64" "2026.10.26 with something added"
executable_script "$site/tampered/yt-dlp/yt-dlp.exe" "2026.10.26 with something added"
make_release "$site/unsigned" 2026.10.26
echo "0000000000000000000000000000000000000000000000000000000000000000  other" >>"$site/unsigned/yt-dlp/SHA2-256SUMS"
# Changed files with checksums to match, and no signature.
make_release "$site/resummed" 2026.10.26
for asset in yt-dlp_linux yt-dlp_linux_aarch64 yt-dlp.exe; do
    executable_script "$site/resummed/yt-dlp/$asset" "2026.10.26 with something added"
done
(cd "$site/resummed/yt-dlp" && sha256sum yt-dlp_linux yt-dlp_linux_aarch64 yt-dlp.exe >SHA2-256SUMS)
rm "$site/resummed/yt-dlp/SHA2-256SUMS.sig"
# Well signed releases, named after their versions, for the order of versions.
for version in 2025.01.01 2026.11.01 2026.11.01.1 2026.11.01.10; do
    make_release "$site/$version" "$version"
done

# The server: HTTPS, as the releases' addresses redirect only to HTTPS
# addresses, with GitHub's addresses of a release: .../releases/latest/download/NAME
# redirects to .../releases/download/TAG/NAME, which serves the release's NAME.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/server.key" -out "$work/server.crt" 2>/dev/null
export CURL_CA_BUNDLE="$work/server.crt"
cat >"$work/server.py" <<'PYTHON'
import http.server, pathlib, re, ssl, sys

site, certificate, key = sys.argv[1:]

class Releases(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=site, **kwargs)

    def send_head(self):
        latest = re.fullmatch(r"/([^/]+)/yt-dlp/releases/latest/download/([^/]+)", self.path)
        tagged = re.fullmatch(r"/([^/]+)/yt-dlp/releases/download/([^/]+)/([^/]+)", self.path)
        if latest or tagged:
            release = (latest or tagged).group(1)
            tag_file = pathlib.Path(site, release, "yt-dlp", "tag")
            tag = tag_file.read_text().strip() if tag_file.is_file() else None
            if tag is None or (tagged and tagged.group(2) != tag):
                self.send_error(404)
                return None
            if latest:
                self.send_response(302)
                self.send_header("Location", f"https://127.0.0.1:{self.server.server_address[1]}"
                                 f"/{release}/yt-dlp/releases/download/{tag}/{latest.group(2)}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            self.path = f"/{release}/yt-dlp/{tagged.group(3)}"
        return super().send_head()

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Releases)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(f"port {server.server_address[1]}", flush=True)
server.serve_forever()
PYTHON
python3 -u "$work/server.py" "$site" "$work/server.crt" "$work/server.key" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
    port="$(grep -o -E 'port [0-9]+' "$work/server.log" | head -n1 | cut -d' ' -f2 || true)"
    [[ -n "$port" ]] && break
    sleep 0.1
done
[[ -n "$port" ]] || { echo "the test server did not start"; exit 1; }
base="https://127.0.0.1:$port"
latest() { echo "$base/$1/yt-dlp/releases/latest/download"; }  # latest RELEASE: its yt-dlp address

run_update() {  # run_update DEST RELEASE [options]: status in $status, output in $out
    local dest="$1" release="$2"
    shift 2
    status=0
    out="$("$update" --dest "$dest" --release-url "$(latest "$release")" \
        --deno-release-url "$base/$release/deno" --key "$work/release-key.asc" "$@" 2>"$work/stderr")" || status=$?
}

# A good release replaces the old yt-dlp and brings Deno.
dest="$work/good"
mkdir -p "$dest"
executable_script "$dest/yt-dlp" 2023.03.04
run_update "$dest" good
[[ "$status" == 0 ]] || fail "good release: exit status $status: $(cat "$work/stderr")"
[[ "$("$dest/yt-dlp" --version)" == 2026.10.26 ]] || fail "good release: yt-dlp was not replaced"
[[ -x "$dest/deno" && "$("$dest/deno")" == "deno 9.9.9 (test)" ]] || fail "good release: Deno is missing"
[[ "$out" == *"yt-dlp 2026.10.26 is in $dest."* ]] || fail "good release: output was: $out"
[[ -z "$(find "$dest" -name '.fetch.*')" ]] || fail "good release: fetch folders were left behind"

# Run again with the assets gone from the server: what is installed is
# current, so nothing else is fetched.
mv "$site/good/yt-dlp/yt-dlp_linux" "$site/good/yt-dlp/yt-dlp_linux.gone"
mv "$site/good/deno/deno-x86_64-unknown-linux-gnu.zip" "$site/good/deno/gone.zip"
run_update "$dest" good
[[ "$status" == 0 ]] || fail "second run: exit status $status: $(cat "$work/stderr")"

# Started from the set-up script with --if-stale: a yt-dlp checked within the
# last day is not fetched again; one checked longer ago is checked against the
# release again.
run_update "$dest" good --if-stale
[[ "$status" == 0 && "$out" == *"checked against its latest release within the last day"* ]] ||
    fail "recently checked: status $status, output: $out"
touch -d '2 days ago' "$dest/.yt-dlp.checked"
run_update "$dest" good --if-stale
[[ "$status" == 0 && "$out" == *"yt-dlp 2026.10.26 is in $dest."* && -n "$(find "$dest/.yt-dlp.checked" -mmin -5)" ]] ||
    fail "checked two days ago: not checked again (status $status, output: $out)"
mv "$site/good/yt-dlp/yt-dlp_linux.gone" "$site/good/yt-dlp/yt-dlp_linux"
mv "$site/good/deno/gone.zip" "$site/good/deno/deno-x86_64-unknown-linux-gnu.zip"

# A Deno changed after it was put in place is not taken for the checked one:
# it is replaced by the release's.
executable_script "$dest/deno" "deno changed in place"
run_update "$dest" good
[[ "$status" == 0 ]] || fail "changed Deno: exit status $status: $(cat "$work/stderr")"
cmp -s "$dest/deno" "$site/good/deno/unpacked/deno" || fail "changed Deno: kept, it says: $("$dest/deno")"

# The Windows package's programs: yt-dlp.exe and deno.exe, checked the same way.
dest="$work/windows"
mkdir -p "$dest"
run_update "$dest" good --windows
[[ "$status" == 0 ]] || fail "windows: exit status $status: $(cat "$work/stderr")"
cmp -s "$dest/yt-dlp.exe" "$site/good/yt-dlp/yt-dlp.exe" || fail "windows: yt-dlp.exe is missing"
cmp -s "$dest/deno.exe" "$site/good/deno/unpacked/deno.exe" || fail "windows: deno.exe is missing"
[[ ! -e "$dest/yt-dlp" && ! -e "$dest/deno" ]] || fail "windows: Linux programs were installed"
run_update "$work/windows-tampered" tampered --windows
[[ "$status" == 1 && ! -e "$work/windows-tampered/yt-dlp.exe" ]] ||
    fail "windows, tampered: status $status, or the file was installed"

# yt-dlp.exe's version is its release's tag, as the redirect from the latest
# release's address names it. After 2026.11.01, the well signed 2025.01.01 is
# refused, and so is a release whose version cannot be told (an address
# without a tag).
dest="$work/windows-versions"
run_update "$dest" 2026.11.01 --windows --no-deno
[[ "$status" == 0 && "$(cat "$dest/yt-dlp.exe.version")" == 2026.11.01 ]] ||
    fail "windows, 2026.11.01: status $status, version recorded: $(cat "$dest/yt-dlp.exe.version" 2>/dev/null) $(cat "$work/stderr")"
for release_url in "$(latest 2025.01.01)" "$base/2025.01.01/yt-dlp"; do
    run_update "$dest" 2025.01.01 --windows --no-deno --release-url "$release_url"
    [[ "$status" == 1 ]] || fail "windows, 2025.01.01 from $release_url after 2026.11.01: exit status $status"
    cmp -s "$dest/yt-dlp.exe" "$site/2026.11.01/yt-dlp/yt-dlp.exe" ||
        fail "windows, 2025.01.01 from $release_url after 2026.11.01: yt-dlp.exe was replaced"
done

# An asset that does not match its checksum, or a checksum file without a
# valid signature: nothing new is executable and the old yt-dlp stays.
for release in tampered unsigned; do
    dest="$work/$release"
    mkdir -p "$dest"
    executable_script "$dest/yt-dlp" 2023.03.04
    run_update "$dest" "$release"
    [[ "$status" == 1 ]] || fail "$release: exit status $status, expected 1"
    [[ "$("$dest/yt-dlp" --version)" == 2023.03.04 ]] || fail "$release: the old yt-dlp was not kept"
    executables="$(find "$dest" -type f -perm -u+x | sort)"
    [[ "$executables" == "$dest/yt-dlp" ]] || fail "$release: executable files: $executables"
    [[ -z "$(find "$dest" -mindepth 1 -not -name yt-dlp)" ]] || fail "$release: files left: $(ls -A "$dest")"
done
grep -q "does not match its checksum" <(run_update "$work/tampered" tampered; cat "$work/stderr") ||
    fail "tampered: the checksum mismatch was not named"

# Without gpgv the signature cannot be checked: nothing is fetched, whatever
# the checksums say, and the message names the package to install.
no_gpgv="$work/no-gpgv"  # the programs on PATH but gpgv
mkdir "$no_gpgv"
IFS=: read -r -a path_folders <<<"$PATH"
for folder in "${path_folders[@]}"; do
    [[ "$folder" != /* || ! -d "$folder" ]] || ln -s "$folder"/* "$no_gpgv/" 2>/dev/null || true
done
rm -f "$no_gpgv/gpgv"
for platform in linux windows; do
    dest="$work/no-gpgv-$platform"
    mkdir -p "$dest"
    executable_script "$dest/yt-dlp" 2023.03.04
    options=()
    [[ "$platform" == linux ]] || options=(--windows)
    PATH="$no_gpgv" run_update "$dest" resummed "${options[@]}"
    [[ "$status" == 1 ]] || fail "no gpgv, $platform: exit status $status, expected 1 (output: $out)"
    grep -q "Install the package gpgv" "$work/stderr" || fail "no gpgv, $platform: the message was: $(cat "$work/stderr")"
    [[ "$("$dest/yt-dlp" --version)" == 2023.03.04 && "$(ls -A "$dest")" == yt-dlp ]] ||
        fail "no gpgv, $platform: the folder holds: $(ls -A "$dest")"
done

# A release older than the yt-dlp in place is refused; the versions are
# compared number by number.
version_cases=(  # the yt-dlp in place, the release's (a release named after it), taken or refused
    "2026.11.01 2025.01.01 refused"
    "2026.11.01.1 2026.11.01 refused"
    "2026.11.01.10 2026.11.01.1 refused"
    "2026.11.01 2026.11.01.1 taken"
    "2026.11.01.1 2026.11.01.10 taken"
    "2025.01.01 2026.11.01 taken"
    "unknown 2025.01.01 taken"
)
for version_case in "${version_cases[@]}"; do
    read -r in_place release expected <<<"$version_case"
    dest="$work/versions"
    rm -rf "$dest"
    mkdir -p "$dest"
    executable_script "$dest/yt-dlp" "$in_place"
    run_update "$dest" "$release" --no-deno
    if [[ "$expected" == taken ]]; then
        [[ "$status" == 0 && "$("$dest/yt-dlp" --version)" == "$release" ]] ||
            fail "$release over $in_place: not taken (status $status: $(cat "$work/stderr"))"
    else
        [[ "$status" == 1 && "$("$dest/yt-dlp" --version)" == "$in_place" ]] ||
            fail "$release over $in_place: not refused (status $status)"
        grep -q "older than the $in_place in" "$work/stderr" || fail "$release over $in_place: the message was: $(cat "$work/stderr")"
        [[ "$(ls -A "$dest")" == yt-dlp ]] || fail "$release over $in_place: left: $(ls -A "$dest")"
    fi
done

# The well signed 2025.01.01, served again after 2026.11.01 was put in place.
dest="$work/replayed"
run_update "$dest" 2026.11.01
run_update "$dest" 2025.01.01
[[ "$status" == 1 && "$("$dest/yt-dlp" --version)" == 2026.11.01 ]] ||
    fail "2025.01.01 after 2026.11.01: status $status, yt-dlp is $("$dest/yt-dlp" --version)"

# No connection: one line, exit status 0, nothing changed.
closed_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
dest="$work/offline"
mkdir -p "$dest"
status=0
out="$("$update" --dest "$dest" --release-url "http://127.0.0.1:$closed_port/yt-dlp" \
    --deno-release-url "http://127.0.0.1:$closed_port/deno" 2>&1)" || status=$?
[[ "$status" == 0 ]] || fail "offline: exit status $status"
[[ "$out" == "No connection to the yt-dlp releases: keeping the distribution's yt-dlp." ]] ||
    fail "offline: output was: $out"
[[ -z "$(ls -A "$dest")" ]] || fail "offline: files left: $(ls -A "$dest")"

# A server that answers with an error is not taken for a missing connection:
# the user is told what it answered.
dest="$work/refused"
mkdir -p "$dest"
run_update "$dest" no-such-release
[[ "$status" == 0 ]] || fail "server error: exit status $status"
[[ "$out" == "The yt-dlp release server answered with an error ("*"404"*"): keeping the distribution's yt-dlp." ]] ||
    fail "server error: output was: $out"
[[ -z "$(ls -A "$dest")" ]] || fail "server error: files left: $(ls -A "$dest")"

# The Windows package gets yt-dlp.exe and deno.exe when this build's run of
# the updater checked them, and nothing else of the updater's; the folder
# they are kept in between builds holds the copy bundled last.
keep="$work/bundle-keep"
bundle_cases=(  # one build after another: the release, the exit status, what is bundled
    "2026.11.01 0 bundled"
    "2025.01.01 1 nothing"
    "no-such-release 0 nothing"
    "tampered 1 nothing"
    "2026.11.01.1 0 bundled"
)
for bundle_case in "${bundle_cases[@]}"; do
    read -r release expected_status expected <<<"$bundle_case"
    package="$work/package-$release"
    mkdir -p "$package"
    status=0
    "$root/scripts/windows/bundle-downloader.sh" "$keep" "$package" --release-url "$(latest "$release")" \
        --deno-release-url "$base/$release/deno" --key "$work/release-key.asc" >"$work/bundle.log" 2>&1 || status=$?
    [[ "$status" == "$expected_status" ]] ||
        fail "bundling $release: exit status $status, expected $expected_status: $(cat "$work/bundle.log")"
    if [[ "$expected" == bundled ]]; then
        [[ "$(ls -A "$package" | tr '\n' ' ')" == "deno.exe yt-dlp.exe " ]] ||
            fail "bundling $release: the package holds: $(ls -A "$package")"
        if ! cmp -s "$package/yt-dlp.exe" "$site/$release/yt-dlp/yt-dlp.exe" ||
            ! cmp -s "$package/deno.exe" "$site/$release/deno/unpacked/deno.exe"; then
            fail "bundling $release: not the release's yt-dlp.exe and deno.exe"
        fi
    else
        [[ -z "$(ls -A "$package")" ]] || fail "bundling $release: the package holds: $(ls -A "$package")"
    fi
done

# In a source checkout the default folder is the built program's, whatever
# the user's folder is.
checkout="$work/checkout"
mkdir -p "$checkout/scripts"
cp "$root/CMakeLists.txt" "$checkout/"
cp "$root/scripts/update-downloader.sh" "$root/scripts/fetch-release-asset.sh" "$checkout/scripts/"
status=0
out="$(HOME="$work/checkout-home" "$checkout/scripts/update-downloader.sh" --release-url "$(latest good)" \
    --deno-release-url "$base/good/deno" --key "$work/release-key.asc" 2>"$work/stderr")" || status=$?
[[ "$status" == 0 && "$("$checkout/build/src/yt-dlp" --version)" == 2026.10.26 && -x "$checkout/build/src/deno" ]] ||
    fail "source checkout: not put into build/src (status $status, output: $out $(cat "$work/stderr"))"
[[ ! -e "$work/checkout-home" ]] || fail "source checkout: the user's folder was written: $(find "$work/checkout-home")"

if [[ -n "$build" ]]; then
    # The installed command, the program's own updater built in C++, reached
    # through a link as from a user's ~/bin. Its release addresses are built
    # in, so it fetches nothing here (tests/updater tries its fetching
    # through the same library); what it is tried for is the user's folder
    # and --remove.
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
    run_installed "$home" unset --release-url https://127.0.0.1:1/
    [[ "$status" == 1 && "$(cat "$work/stderr")" == *"unknown option --release-url"* ]] ||
        fail "the installed command took a release address: status $status"
fi

if ((failures > 0)); then
    exit 1
fi
echo "update-downloader: all cases passed"
