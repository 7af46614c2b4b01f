#!/usr/bin/env bash
# Writes the release notes, RELEASE_DIR/RELEASE-NOTES.md: the newest entry of
# CHANGELOG.md (which must be this version's), what each file of the release
# is, how to check a download (where to find the check of the project's
# README.md, which must name FINGERPRINT: the notes lie beside the download,
# so they send the reader to the README rather than name a key), whether the
# release is signed, whether its Windows files carry Authenticode signatures
# and whether those are time-stamped, whether it has Windows files and they
# carry yt-dlp.exe and deno.exe, and which files a rebuild gives bit for bit.
# Without a fingerprint the notes say that the release proves nothing about
# who made it.
#   notes.sh PROJECT_DIR RELEASE_DIR [--fingerprint FINGERPRINT] [--offline] [--without-windows]
#            [--authenticode-until YYYY-MM-DD [--timestamped]]
set -euo pipefail
project="$(cd "$1" && pwd)"
release="$(cd "$2" && pwd)"
shift 2
fingerprint="" offline=no windows=yes authenticode_until="" timestamped=no
while (($#)); do
    case "$1" in
        --fingerprint) fingerprint="$2"; shift ;;
        --authenticode-until) authenticode_until="$2"; shift ;;
        --timestamped) timestamped=yes ;;
        --offline) offline=yes ;;
        --without-windows) windows=no ;;
        *) echo "notes: unknown option $1" >&2; exit 1 ;;
    esac
    shift
done
source "$project/scripts/project-info.sh"
project_info "$project"
name="corvelle-converter-$project_version"

# The newest entry's points, which must be this version's.
heading="$(grep -m1 '^## ' "$project/CHANGELOG.md" || true)"
if [[ "$heading" != "## $project_version ($project_release_date)" ]]; then
    echo "notes: CHANGELOG.md's newest entry is \"$heading\", not \"## $project_version ($project_release_date)\"" >&2
    exit 1
fi
changes="$(awk '/^## / { if (seen++) exit; next } seen' "$project/CHANGELOG.md" | sed -e '/./,$!d')"
# The check users run, as the README gives it, and the fingerprint in it,
# which must be the signing key's.
check="$("$project/scripts/release/user-check.sh" --print "$project/README.md")"
readme_fingerprint="$(sed -n 's/^fingerprint=//p' <<<"$check")"
if [[ -z "$check" || -z "$readme_fingerprint" ]]; then
    echo "notes: README.md's \"Checking a download\" has no check with a fingerprint=... line" >&2
    exit 1
fi
if [[ -n "$fingerprint" && "$readme_fingerprint" != "$fingerprint" ]]; then
    echo "notes: README.md's check names the key $readme_fingerprint, not the signing key $fingerprint" >&2
    exit 1
fi

describe() {  # describe FILE: what it is, for the list of files
    case "$1" in
        "$name.tar.gz") echo "the source, as tagged v$project_version" ;;
        *-debian[0-9]*-amd64.deb)
            local release="${1##*-debian}"
            echo "the package for Debian ${release%%-*} (amd64): \`sudo apt-get install ./$1\`" ;;
        *-windows-x86_64-setup.exe) echo "the Windows installer (x86-64, per user, no administrator rights)" ;;
        *-windows-x86_64.zip) echo "the Windows program without installing: unpack and start corvelle-converter.exe" ;;
        *.cdx.json) echo "the bill of materials of ${1%.cdx.json} (CycloneDX 1.6)" ;;
        RELEASE-NOTES.md) echo "these notes" ;;
        *) echo "part of the release" ;;
    esac
}

{
    echo "# Corvelle Converter $project_version ($project_release_date)"
    echo
    echo "$changes"
    echo
    echo "## Files"
    echo
    # What is here now, then what checksums.sh adds: the sums and their
    # signature.
    for file in $( (cd "$release" && ls -A; echo RELEASE-NOTES.md) | grep -v '^SHA256SUMS' | LC_ALL=C sort -u); do
        echo "- \`$file\`: $(describe "$file")"
    done
    echo "- \`SHA256SUMS\`: the SHA-256 of every file above"
    [[ -z "$fingerprint" ]] || echo "- \`SHA256SUMS.asc\`: the OpenPGP signature of SHA256SUMS"
    if [[ "$windows" == no ]]; then
        echo
        echo "This release has no Windows files: it was made from the source and the Debian packages only."
    elif [[ "$offline" == yes ]]; then
        echo
        echo "This release was made offline: its Windows installer and zip carry no yt-dlp.exe and"
        echo "deno.exe. \"Convert YouTube to Audio\" needs them; README.txt in the program's folder says"
        echo "where to get them and where to put them. Converting local videos works without them."
    fi
    echo
    echo "## Checking a download"
    echo
    if [[ -n "$fingerprint" ]]; then
        echo "SHA256SUMS is signed by the project's release key. Its fingerprint, the key itself and"
        echo "the check to run are in the project's repository, not here: these notes lie beside the"
        echo "download, and whoever swapped a download could swap them too. Take the key from the"
        echo "repository, \`dist/release-key.asc\`, and the check from its README.md, \"Checking a"
        echo "download\" (at the tag v$project_version), and run that check in a folder holding only"
        echo "this release's files. It ends with GOOD only when the key is the project's, the"
        echo "signature is that key's and every file in the folder is whole; a line starting with"
        echo "BAD says what failed. Refuse a download for which it does not end with GOOD. On"
        echo "Windows, the README says how to check the installer's Authenticode signer and, with"
        echo "Gpg4win, the same OpenPGP signature."
    else
        echo "This release is NOT signed. SHA256SUMS shows that a download arrived whole, but"
        echo "nothing proves who made it: anyone could have made these files and their sums."
        echo "Refuse it unless you know by other means that it is the project's, or build it"
        echo "yourself from the tag."
        echo
        echo '```sh'
        echo "sha256sum --check --ignore-missing SHA256SUMS"
        echo '```'
        echo
        echo "It names each file it checked (\"OK\"); a file it does not name was not checked."
    fi
    if [[ "$windows" == yes ]]; then
        echo
        if [[ -z "$authenticode_until" ]]; then
            echo "The Windows files carry no Authenticode signature: Windows names no publisher for"
            echo "them. Check them by the OpenPGP signature above."
        elif [[ "$timestamped" == yes ]]; then
            echo "The Windows program and installer carry Authenticode signatures by the signer the"
            echo "README names, time-stamped: they stay valid after the certificate's last day"
            echo "($authenticode_until)."
        else
            echo "The Windows program and installer carry Authenticode signatures by the signer the"
            echo "README names, WITHOUT a time stamp: they verify only until the certificate's last"
            echo "day, $authenticode_until. After that, Windows reports them as not valid (the"
            echo "certificate has expired), though the files are unchanged; the OpenPGP signature"
            echo "above is then the check that holds."
        fi
    fi
    echo
    echo "Anyone can build these files again from the tag with \`scripts/release.sh\` in a clean"
    echo "checkout of v$project_version, given the Debian package versions the bills of materials name$(
        [[ "$windows" == no ]] || echo " and, for
the Windows files, the libraries \`scripts/windows/deps.sh\` builds from Debian 12's sources") (see"
    echo "docs/packaging.md)."
    if [[ "$windows" == yes && -n "$authenticode_until" ]]; then
        echo "The source tarball, the Debian packages, their bills of materials and these notes come"
        echo "out bit for bit the same. The Windows program and installer carry Authenticode signatures"
        echo "that only the certificate's holder can make$([[ "$timestamped" == no ]] || echo ", with a time stamp of its own time"):"
        echo "a rebuild matches them, their bills and SHA256SUMS only as they were before signing."
    else
        echo "Every file comes out bit for bit the same$([[ -z "$fingerprint" ]] ||
            echo ", but for SHA256SUMS.asc, whose signature carries its own time")."
    fi
} >"$release/RELEASE-NOTES.md"
