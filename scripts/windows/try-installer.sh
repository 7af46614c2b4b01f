#!/usr/bin/env bash
# Tries the Windows installer under Wine on an Xvfb display, as a user would:
#   1. a silent install (/S): the program folder, the Start-menu shortcut and
#      the uninstall entry (version, publisher, uninstaller) are there;
#   2. the program started from that shortcut shows its start-up notice
#      (photographed), then its window;
#   3. a silent uninstall leaves no folder, shortcut or entry, removes the
#      yt-dlp the program keeps current in the user's own folder, and a file
#      in Downloads stays;
#   4. the installer's pages, clicked through: its finish page is
#      photographed (it says whether yt-dlp came with it);
#   5. replacing an installed version: an older version's files that the new
#      one no longer has go, and a yt-dlp.exe that updated itself is kept over
#      an older bundled one but gives way to a newer one. Stand-ins with
#      version resources play yt-dlp.exe and deno.exe, and installers of an
#      older and of the same version with those stand-ins are built from
#      copies of the package. The upgrade over the older version is timed.
#   try-installer.sh PACKAGE_DIR OUT_DIR
# The installer beside PACKAGE_DIR (PACKAGE_DIR-setup.exe) is the one tried;
# it must be of the project's version (scripts/project-info.sh). Writes
# OUT_DIR/notice.png, window.png and finish.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
package="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
installer="$package-setup.exe"
[[ -f "$installer" ]] || { echo "try-installer: no installer $installer" >&2; exit 1; }
source "$root/scripts/project-info.sh"
project_info "$root"
version="$project_version"
app_id="$project_app_id"
triple=x86_64-w64-mingw32
started=$SECONDS

unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"
start_wine_session 1024x768x24

wine() { /usr/lib/wine/wine64 "$@"; }
say() { echo "try-installer: $* ($((SECONDS - started)) s)" >&2; }
fail() { echo "try-installer: FAILED: $*" >&2; exit 1; }

# Where Windows keeps things, as Linux paths into the Wine prefix.
windows_folder() { wine winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')" 2>/dev/null; }
program_dir="$(windows_folder LOCALAPPDATA)/Programs/Corvelle Converter"
shortcut="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Corvelle Converter.lnk"
downloads="$(windows_folder USERPROFILE)/Downloads"
user_bin="$(windows_folder LOCALAPPDATA)/Corvelle Converter/bin"
key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_id"

entry_value() {  # entry_value NAME: the uninstall entry's value, or nothing
    wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

install_silently() {  # install_silently INSTALLER
    wine "$1" /S || fail "$(basename "$1") /S exited with $?"
}

# The uninstaller copies itself to the temporary folder and returns at once;
# its copy does the work. Done when the uninstall entry has gone.
uninstall_silently() {
    wine "$program_dir/uninstall.exe" /S || fail "uninstall.exe /S exited with $?"
    for _ in $(seq 100); do
        [[ -z "$(entry_value DisplayName)" ]] && return 0
        sleep 0.2
    done
    fail "the uninstall entry is still there 20 s after uninstall.exe /S"
}

check_installed() {  # check_installed VERSION
    [[ -f "$program_dir/corvelle-converter.exe" ]] || fail "no corvelle-converter.exe in $program_dir"
    [[ -f "$program_dir/uninstall.exe" ]] || fail "no uninstall.exe"
    [[ -f "$shortcut" ]] || fail "no Start-menu shortcut"
    [[ "$(entry_value DisplayVersion)" == "$1" ]] || fail "the entry's version is \"$(entry_value DisplayVersion)\", not $1"
    [[ "$(entry_value Publisher)" == "$project_publisher" ]] || fail "the entry's publisher is \"$(entry_value Publisher)\""
    [[ "$(entry_value UninstallString)" == *'uninstall.exe"' ]] || fail "the entry's uninstaller is \"$(entry_value UninstallString)\""
}

check_removed() {
    [[ ! -e "$program_dir" ]] || fail "left behind: $(cd "$program_dir" && find . | head)"
    [[ ! -e "$(dirname "$user_bin")" ]] || fail "left behind: $(cd "$(dirname "$user_bin")" && find . | head)"
    [[ ! -e "$shortcut" ]] || fail "the Start-menu shortcut is left behind"
    [[ -z "$(entry_value DisplayName)" ]] || fail "the uninstall entry is left behind"
    [[ -f "$downloads/converted before.mp3" ]] || fail "uninstalling removed a file from Downloads"
}

source "$(dirname "${BASH_SOURCE[0]}")/window-driving.sh"

mkdir -p "$downloads"
echo "audio the user made" >"$downloads/converted before.mp3"

# 1. Silent install.
install_silently "$installer"
check_installed "$version"
say "silent install of $(basename "$installer"): folder, shortcut and entry are there"

# 2. The program, started from its shortcut.
# answer_and_close [NOTICE_PICTURE WINDOW_PICTURE]: answers the program's
# start-up notice, waits for its window and closes it with Alt+F4.
answer_and_close() {
    local notice window
    notice="$(wait_for_window 'Code of Conduct')"
    sleep 1
    [[ -n "${1:-}" ]] && grab "$notice" "$1"
    keys "$notice" Return
    window="$(wait_for_window 'Corvelle Converter')"
    sleep 2
    [[ -n "${2:-}" ]] && grab "$window" "$2"
    keys "$window" alt+F4
    for _ in $(seq 100); do
        [[ -z "$(xdotool search --onlyvisible --name '^Corvelle Converter$' 2>/dev/null)" ]] && break
        sleep 0.1
    done
    [[ -z "$(xdotool search --onlyvisible --name '^Corvelle Converter$' 2>/dev/null)" ]] ||
        fail "the window did not close on Alt+F4"
    # The program's process, on the Linux side, ends too.
    local closed=$SECONDS
    for _ in $(seq 300); do
        pgrep -f 'Corvelle Converter.corvelle-converter\.exe' >/dev/null || break
        sleep 0.1
    done
    say "the program ended $((SECONDS - closed)) s after its window closed"
}
wine start /unix "$shortcut" >"$out/stdout.txt" 2>/dev/null
answer_and_close "$out/notice.png" "$out/window.png"
say "the installed program started from its shortcut and showed its notice"

# 3. Silent uninstall, with what the program's updater keeps in the user's
# folder: a yt-dlp and Deno with their records, the lock, and a working
# folder an update that was ended left.
mkdir -p "$user_bin/.corvelle-0123abcd"
for file in yt-dlp.exe deno.exe deno.exe.sha256 .yt-dlp.checked .update.lock .corvelle-0123abcd/download; do
    echo "the updater's" >"$user_bin/$file"
done
uninstall_silently
check_removed
say "silent uninstall: nothing left, the updater's yt-dlp gone, Downloads untouched"

# 4. The pages, clicked through: Welcome, then the finish page once the files
# are in, whose Finish starts the program (its box is ticked).
wine "$installer" &
pids+=($!)
setup="$(wait_for_window 'Corvelle Converter Setup')"
sleep 1
keys "$setup" Return
for _ in $(seq 300); do
    [[ -n "$(entry_value DisplayName)" ]] && break
    sleep 0.1
done
sleep 2
grab "$setup" "$out/finish.png"
keys "$setup" Return
answer_and_close
wait "${pids[-1]}" || fail "the installer exited with $?"
check_installed "$version"
uninstall_silently
check_removed
say "the installer's pages: finished, the program started from there, then removed again"

# 5. Replacing an installed version. Stand-ins for yt-dlp.exe and deno.exe
# carry a version resource and print their version.
standin() {  # standin NAME VERSION(a,b,c,d) FILE
    cat >"$scratch/standin.c" <<C
#include <stdio.h>
int main(void) { puts("$1 $2"); return 0; }
C
    cat >"$scratch/standin.rc" <<RC
1 VERSIONINFO
FILEVERSION $2
PRODUCTVERSION $2
BEGIN
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x409, 1200
    END
END
RC
    "$triple-windres" "$scratch/standin.rc" -O coff -o "$scratch/standin.res"
    "$triple-gcc" -O2 -s -o "$3" "$scratch/standin.c" "$scratch/standin.res"
}
mkdir -p "$scratch/standins"
standin yt-dlp 2024,1,1,0 "$scratch/standins/yt-dlp-2024.exe"
standin yt-dlp 2025,6,1,0 "$scratch/standins/yt-dlp-2025.exe"
standin yt-dlp 2026,3,1,0 "$scratch/standins/yt-dlp-2026.exe"
standin deno 2,0,0,0 "$scratch/standins/deno-2.exe"

# variant NAME VERSION YT_DLP: an installer of a copy of the package, of
# VERSION, carrying the stand-in YT_DLP (or none) and deno-2.
variant() {
    local folder="$scratch/variants/$1/corvelle-converter-$2-windows-x86_64"
    mkdir -p "$scratch/variants/$1"
    cp -r "$package" "$folder"
    if [[ -n "$3" ]]; then
        cp "$scratch/standins/$3.exe" "$folder/yt-dlp.exe"
        cp "$scratch/standins/deno-2.exe" "$folder/deno.exe"
    fi
    [[ "$1" == older ]] && echo "only in the older version" >"$folder/licenses/dropped-later.txt"
    "$root/scripts/windows/installer.sh" "$folder" --fast --version "$2" 2>/dev/null
}
older="$(variant older 0.0.1 yt-dlp-2024)"
same_older_ytdlp="$(variant same-2024 "$version" yt-dlp-2024)"
same_newer_ytdlp="$(variant same-2026 "$version" yt-dlp-2026)"
say "built the installers with stand-ins"

same_file() { cmp -s "$1" "$2"; }
install_silently "$older"
check_installed 0.0.1
[[ -f "$program_dir/licenses/dropped-later.txt" ]] || fail "the older version's own file is missing"
same_file "$program_dir/yt-dlp.exe" "$scratch/standins/yt-dlp-2024.exe" || fail "the older installer brought no yt-dlp.exe"
# yt-dlp -U: the running copy renamed aside, the new one in its place.
cp "$program_dir/yt-dlp.exe" "$program_dir/yt-dlp.exe.old"
cp "$scratch/standins/yt-dlp-2025.exe" "$program_dir/yt-dlp.exe"

upgrade_started=$(date +%s%N)
install_silently "$installer"
upgrade_ms=$((($(date +%s%N) - upgrade_started) / 1000000))
check_installed "$version"
[[ ! -e "$program_dir/licenses/dropped-later.txt" ]] || fail "a file of the older version stayed after the upgrade"
[[ ! -e "$program_dir/yt-dlp.exe.old" ]] || fail "yt-dlp.exe.old stayed after the upgrade"
same_file "$program_dir/yt-dlp.exe" "$scratch/standins/yt-dlp-2025.exe" ||
    fail "an installer without yt-dlp.exe did not keep the installed one"
# A package made without yt-dlp's releases still carries the pinned deno.exe,
# newer than the stand-in: it takes the installed one's place.
if [[ -f "$package/deno.exe" ]]; then
    same_file "$program_dir/deno.exe" "$package/deno.exe" ||
        fail "the bundled deno.exe did not replace an older installed one"
    kept="yt-dlp.exe kept, the older deno.exe replaced by the bundled one"
else
    same_file "$program_dir/deno.exe" "$scratch/standins/deno-2.exe" ||
        fail "an installer without deno.exe did not keep the installed one"
    kept="yt-dlp.exe and deno.exe kept"
fi
say "upgrade from 0.0.1 in $upgrade_ms ms (the silent installer's run, old uninstaller included)"
say "upgrade by an installer without yt-dlp: stale files gone, $kept"

install_silently "$same_older_ytdlp"
same_file "$program_dir/yt-dlp.exe" "$scratch/standins/yt-dlp-2025.exe" ||
    fail "an older bundled yt-dlp.exe replaced the newer installed one"
install_silently "$same_newer_ytdlp"
same_file "$program_dir/yt-dlp.exe" "$scratch/standins/yt-dlp-2026.exe" ||
    fail "a newer bundled yt-dlp.exe did not replace the older installed one"
[[ "$(wine "$program_dir/yt-dlp.exe" 2>/dev/null | tr -d '\r')" == "yt-dlp 2026,3,1,0" ]] ||
    fail "the installed yt-dlp.exe does not run"
say "reinstalls with yt-dlp: the installed 2025 copy kept over a bundled 2024, replaced by a bundled 2026"

cp "$program_dir/yt-dlp.exe" "$program_dir/yt-dlp.exe.old"
uninstall_silently
check_removed
say "uninstalled after the upgrades: nothing left"
say "all tried"
