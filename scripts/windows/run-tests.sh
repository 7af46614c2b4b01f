#!/usr/bin/env bash
# Runs the cross-built test suite under Wine: a fresh Wine prefix in a
# temporary folder, the offscreen Qt platform on an Xvfb display (Qt programs
# under Wine need an X display to exit), one wineserver kept running for the
# whole suite, and the tool bridge serving ffmpeg, ffprobe and openssl.
# Usage: run-tests.sh BUILD_DIR PREFIX [ctest options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath "$1")"
prefix="$(realpath "$2")"
shift 2
jobs="$(nproc)"

# Tests that need the real yt-dlp (a Python program started by name and the
# test's Python web server), which the Windows build cannot run; the online
# job on Windows is tested against the stand-in instead.
excluded='^(ProgressHook\.|YtdlpLookup\.|YtdlpUnderTest\.)'

source "$root/scripts/windows/wine-session.sh"

windows_path() { echo "Z:${1//\//\\}"; }

export QT_QPA_PLATFORM=offscreen
mingw_dlls=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
winepath=""
for dir in "$prefix/bin" "${mingw_dlls[@]}" "$build/tests/windows/tools"; do
    winepath+="${winepath:+;}$(windows_path "$dir")"
done
export WINEPATH="$winepath"
export QT_PLUGIN_PATH="$(windows_path "$prefix/plugins")"

start_wine_session 1280x1024x24

python3 "$root/scripts/windows/tool-bridge.py" "$scratch/bridge-port" &
pids+=($!)

for _ in $(seq 100); do
    [[ -s "$scratch/bridge-port" ]] && break
    sleep 0.1
done
export CONVERTER_TOOL_BRIDGE_PORT="$(cat "$scratch/bridge-port")"

# The first Windows processes of a fresh prefix finish its set-up; started
# here, before the tests.
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true

# Tests that hung under Wine, each once in about ten suite runs, when they
# were among the first test processes of a fresh prefix, and never in a later
# position or on Linux: a start-up hang of Wine, not yet explained. They run
# first, as they did then, and a failure is tried once more; a fault of the
# program still fails twice. Every other test runs once.
#   Workers.ShutdownWaitsForTheRunningJob         hung until its time limit (CI, Dec 2026)
#   Workers.TwentyJobsInARowLeaveNoFinishedThreads hung until its time limit (Dec 2026)
wine_startup_hangs='^Workers\.(ShutdownWaitsForTheRunningJob|TwentyJobsInARowLeaveNoFinishedThreads)$'

echo "== Test suite under Wine =="
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" -R "$wine_startup_hangs" --repeat until-pass:2 "$@" ||
    status=$?
suite_status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" -E "$excluded|$wine_startup_hangs" "$@" |
    tee "$scratch/suite.log" || suite_status=$?

# A test process that printed GoogleTest's verdict "[  PASSED  ]" and then did
# not end until its time limit, or was ended by a signal, has passed its
# test: what hung or died is the process's exit under Wine (a hang seen once
# in about ten suite runs, in tests of every kind, on a loaded machine; a
# signal once, in a keyboard test of the window that touches no file or
# process; never on Linux, where the same tests run under the sanitizers
# too). Only such tests run once more; a test that failed, crashed or hung
# before its verdict fails the suite as it is.
if ((suite_status != 0)); then
    exit_hangs="$(python3 - "$build/Testing/Temporary" "$scratch/suite.log" <<'PY'
import pathlib, re, sys
folder = pathlib.Path(sys.argv[1])
console = pathlib.Path(sys.argv[2]).read_text(errors="replace")
failed = [line.split(":", 1) for line in (folder / "LastTestsFailed.log").read_text().splitlines() if ":" in line]
log = (folder / "LastTest.log").read_text(errors="replace")
hung_after_passing = []
for number, name in failed:
    name = name.strip()
    if not re.search(r"Test +#" + number.strip() + r": .*(\*\*\*Timeout|Subprocess killed\*\*\*Exception)", console):
        sys.exit(0)  # failed rather than timed out or killed: nothing is run again
    match = re.search(r"^\d+/\d+ Test: " + re.escape(name) + r"\n(.*?)\nTest time = .*?\n-+\nTest Failed\.", log, re.S | re.M)
    if not match or "[  PASSED  ] 1 test." not in match.group(1).split("<end of output>")[0]:
        sys.exit(0)  # some other failure: nothing is run again
    hung_after_passing.append(name.split("  # ")[0])
print("\n".join(hung_after_passing))
PY
)"
    if [[ -n "$exit_hangs" ]]; then
        echo "== Passed, then did not exit cleanly under Wine; run once more: ==" >&2
        echo "$exit_hangs" >&2
        names="$(echo "$exit_hangs" | sed 's/[][\.*^$()+?{}|/]/\\&/g' | paste -sd '|')"
        suite_status=0
        ctest --test-dir "$build" --output-on-failure -j"$jobs" -R "^($names)\$" "$@" || suite_status=$?
    fi
fi
((suite_status == 0)) || status=$suite_status
exit "$status"
