# shellcheck shell=bash
# Source it: reads the Debian archives this machine's apt already uses, so
# scripts that need an archive (a root made by debootstrap, source packages
# for the Windows libraries) never name one of their own.
#   debian_archive_entries   prints "URI KEYRING SUITE" for each enabled
#                            binary ("deb") entry and each of its suites, in
#                            the order apt reads them (KEYRING is "-" when
#                            the entry names none); both the one-line form
#                            (*.list) and deb822 (*.sources) are read

debian_archive_entries() {
    local files=()
    [[ -f /etc/apt/sources.list ]] && files+=(/etc/apt/sources.list)
    shopt -s nullglob
    files+=(/etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
    shopt -u nullglob
    ((${#files[@]})) || return 0
    awk '
        function flush(   n, i, list) {
            if (uri != "" && (" " types " ") ~ / deb /) {
                n = split(suites, list, /[ \t]+/)
                for (i = 1; i <= n; i++)
                    if (list[i] != "") print uri, (key == "" ? "-" : key), list[i]
            }
            uri = ""; suites = ""; key = ""; types = ""
        }
        FNR == 1 { flush() }
        /^[ \t]*#/ { next }
        FILENAME ~ /\.sources$/ {
            if ($0 ~ /^[ \t]*$/) { flush(); next }
            if ($1 == "Types:") { $1 = ""; types = $0 }
            if ($1 == "URIs:") uri = $2
            if ($1 == "Suites:") { $1 = ""; suites = $0 }
            if ($1 == "Signed-By:") key = $2
            if ($1 == "Enabled:" && $2 == "no") types = ""
            next
        }
        /^deb(-src)?[ \t]/ {
            flush()
            if (match($0, /signed-by=[^] ]+/)) key = substr($0, RSTART + 10, RLENGTH - 10)
            sub(/\[[^]]*\][ \t]*/, "")
            types = $1; uri = $2; suites = $3
            flush()
        }
        END { flush() }
    ' "${files[@]}"
}
