#!/usr/bin/env bash
# Describes the Debian system a package is built on: its release, then every
# installed Debian package with its version, the source package it was built
# from and the licence its copyright file gives for most of its files
# ("Files: *", when the file is machine-readable). The release's bill of
# materials takes the versions of the package's dependencies from it, and
# anyone who wants to build the same bytes again needs these versions.
#   build-environment.sh    (prints "# debian VERSION_ID CODENAME", then
#                            PACKAGE VERSION ARCH SOURCE SOURCE_VERSION LICENCE
#                            lines, tab-separated)
set -euo pipefail
(. /etc/os-release && echo "# ${ID:-debian} ${VERSION_ID:-} ${VERSION_CODENAME:-}")

# licence COPYRIGHT_FILE: the License of the stanza whose Files field starts
# with "*", in a machine-readable (DEP-5) copyright file; nothing otherwise.
licence() {
    [[ -f "$1" ]] || return 0
    awk '
        NR == 1 && !/^Format:/ { exit }
        /^Files:[ \t]*\*([ \t]|$)/ { wanted = 1; next }
        /^[ \t]*$/ { wanted = 0 }
        wanted && /^License:/ { sub(/^License:[ \t]*/, ""); print; exit }
    ' "$1"
}

dpkg-query -W -f '${db:Status-Abbrev}\t${Package}\t${Version}\t${Architecture}\t${source:Package}\t${source:Version}\n' |
    awk -F '\t' '$1 ~ /^ii/ { print $2 "\t" $3 "\t" $4 "\t" $5 "\t" $6 }' | LC_ALL=C sort |
    while IFS=$'\t' read -r package version arch source source_version; do
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$package" "$version" "$arch" "$source" "$source_version" \
            "$(licence "/usr/share/doc/$package/copyright")"
    done
