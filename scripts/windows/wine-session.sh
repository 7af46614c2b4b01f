# Sourced by the scripts that run Windows programs under Wine: a scratch
# folder, an Xvfb display, a fresh Wine prefix and one wineserver kept running
# for the whole session; all of it is taken down when the script exits.
#   start_wine_session SCREEN   e.g. 1280x1024x24
# Sets scratch, DISPLAY, WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES; the
# caller adds its own background processes to the pids array.

wine_session_pids=()
pids=()

stop_wine_session() {
    if [[ -n "${WINEPREFIX:-}" ]]; then
        /usr/lib/wine/wineserver -k 2>/dev/null || true
    fi
    local pid
    for pid in "${pids[@]}" "${wine_session_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        { wait "$pid"; } 2>/dev/null || true
    done
    [[ -n "${scratch:-}" ]] && rm -rf "$scratch"
}

start_wine_session() {
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/corvelle-wine.XXXXXX")"
    trap stop_wine_session EXIT

    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
    wine_session_pids+=($!)
    local _
    for _ in $(seq 100); do
        [[ -s "$scratch/display" ]] && break
        sleep 0.1
    done
    export DISPLAY=":$(cat "$scratch/display")"

    export WINEPREFIX="$scratch/wine"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer dialogs
    mkdir -p "$WINEPREFIX"
    /usr/lib/wine/wineserver -p  # one server for every process: saves seconds each
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
}
