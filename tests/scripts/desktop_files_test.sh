#!/usr/bin/env bash
# The desktop entry and the AppStream metadata as configured by the build,
# checked by the validators that menus and software centres follow:
# desktop-file-validate and appstreamcli (without network, so addresses are
# not fetched). An error or warning means a desktop could ignore the entry or
# a software centre the program; hints and notes (which differ between
# AppStream releases) are shown but pass. Skipped (77) when neither tool is
# there.
#   desktop_files_test.sh DESKTOP_FILE METAINFO_FILE
set -euo pipefail
desktop="$1"
metainfo="$2"

ran=0
failures=0
# validate NAME FAILING_LINES COMMAND...: runs a validator, shows what it
# said, and fails on its exit status or on a line matching FAILING_LINES.
validate() {
    local name="$1" failing="$2" messages status=0
    shift 2
    ran=1
    messages="$("$@" 2>&1)" || status=$?
    [[ -n "$messages" ]] && echo "$name: $messages"
    if ((status != 0)) || grep -qE "$failing" <<<"$messages"; then
        echo "FAILED: $name (exit status $status)"
        failures=$((failures + 1))
    fi
}
if command -v desktop-file-validate >/dev/null; then
    # It exits 0 for warnings; each message reads "FILE: KIND: text".
    validate desktop-file-validate ': (error|warning): ' desktop-file-validate "$desktop"
fi
if command -v appstreamcli >/dev/null; then
    appstream=(appstreamcli validate --no-net --pedantic --no-color)
    # The program has no public homepage to name yet. AppStream 1.0 warns
    # about that; 0.16 (Debian 12) neither does nor knows the tag to override.
    version="$(appstreamcli --version | sed -n 's/.*version: *\([0-9]*\)\..*/\1/p')"
    if ((${version:-0} >= 1)); then
        appstream+=(--override=url-homepage-missing=info)
    fi
    validate appstreamcli '^[EW]:' "${appstream[@]}" "$metainfo"
fi
if ((ran == 0)); then
    echo "neither desktop-file-validate nor appstreamcli is installed"
    exit 77
fi
((failures == 0))
