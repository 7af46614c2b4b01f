#!/usr/bin/env bash
# Fetches the yt-dlp of Debian's development branch (pure Python) for the
# tests, unpacks it into a cache outside the clone and writes a wrapper that
# runs it with this machine's /usr/bin/python3. Prints the wrapper's folder on
# success. The archive's address is read from the machine's apt configuration;
# the machine's own apt setup is never changed. When the package cannot be
# had it says why in one line and exits 77 (the tests then skip).
set -euo pipefail

cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter/yt-dlp-current"
suite="${CURRENT_YTDLP_SUITE:-sid}"
wrapper="$cache/bin/yt-dlp"

if [[ -x "$wrapper" ]] && "$wrapper" --version >/dev/null 2>&1; then
    echo "$cache/bin"
    exit 0
fi

fail() {
    echo "skipped: no current yt-dlp for the tests: $*"
    exit 77
}

# The first Debian archive the machine uses (not its security archive).
archive_uri() {
    local file uri suites
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -r "$file" ]] || continue
        uri="" suites=""
        while IFS= read -r line || [[ -n "$line" ]]; do
            case "$line" in
                URIs:*) uri="${line#URIs:}" ;;
                Suites:*) suites="${line#Suites:}" ;;
                "")
                    if [[ -n "$uri" && "$suites" != *security* ]]; then
                        echo $uri | cut -d' ' -f1
                        return
                    fi
                    uri="" suites="" ;;
            esac
        done <"$file"
        if [[ -n "$uri" && "$suites" != *security* ]]; then
            echo $uri | cut -d' ' -f1
            return
        fi
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -r "$file" ]] || continue
        # deb [options] URI suite components
        awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                           if ($(i + 1) !~ /security/) { print $i; exit } }' "$file" | head -n1 | grep . && return
    done
    return 1
}

uri="$(archive_uri)" || fail "no Debian archive found in the apt configuration"
command -v apt-get >/dev/null || fail "apt-get is missing"
command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing"
[[ -x /usr/bin/python3 ]] || fail "/usr/bin/python3 is missing"

work="$cache/apt"
mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/debs"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb [signed-by=$keyring] $uri $suite main" >"$work/sources.list"
apt_options=(
    -o "Dir::Etc::sourcelist=$work/sources.list"
    -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache::archives=$work/archives"
    -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache="
    -o "APT::Sandbox::User=root"
    -o "Debug::NoLocking=1"
)
apt-get "${apt_options[@]}" -qq update >"$work/update.log" 2>&1 || fail "apt-get update for $suite failed (see $work/update.log)"
rm -f "$work/debs/"*.deb
(cd "$work/debs" && apt-get "${apt_options[@]}" -qq download yt-dlp) >"$work/download.log" 2>&1 ||
    fail "apt-get download yt-dlp failed (see $work/download.log)"

root="$cache/root.new"
rm -rf "$root"
mkdir -p "$root"
for deb in "$work/debs/"*.deb; do
    dpkg-deb -x "$deb" "$root"
done
site="$cache/root/usr/lib/python3/dist-packages"
[[ -d "$root/usr/lib/python3/dist-packages/yt_dlp" ]] || fail "the package holds no yt_dlp module"
# Compiled once here, as installing the package would: the module is large,
# and a yt-dlp that compiles it on every start is slow to answer.
/usr/bin/python3 -m compileall -q "$root/usr/lib/python3/dist-packages" >/dev/null ||
    fail "the fetched yt-dlp does not compile with /usr/bin/python3"
rm -rf "$cache/root"
mv "$root" "$cache/root"

mkdir -p "$cache/bin"
cat >"$wrapper.new" <<WRAPPER
#!/bin/sh
PYTHONPATH='$site' exec /usr/bin/python3 -m yt_dlp "\$@"
WRAPPER
chmod +x "$wrapper.new"
mv "$wrapper.new" "$wrapper"
"$wrapper" --version >/dev/null 2>&1 || { rm -f "$wrapper"; fail "the fetched yt-dlp does not run with /usr/bin/python3"; }
echo "$cache/bin"
