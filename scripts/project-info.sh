# shellcheck shell=bash
# The project's version, release date, application id, publisher and
# maintainer, read from the top CMakeLists.txt, where each is set once. Source
# this file, then call
#   project_info SOURCE_DIR
# which sets project_version (x.y.z), project_release_date (YYYY-MM-DD),
# project_epoch (that day's midnight, UTC, in seconds: SOURCE_DATE_EPOCH of a
# release), project_app_id, project_publisher and project_maintainer, or
# stops when one of them is missing or malformed.

# shellcheck disable=SC2034  # the variables are for the scripts that source this file
project_info() {
    local file="$1/CMakeLists.txt"
    # cmake_value NAME: the value of a top-level set(NAME value) line.
    cmake_value() {
        sed -n "s/^set($1 \(.*\))\$/\1/p" "$file" | sed 's/^"\(.*\)"$/\1/' | head -n 1
    }
    project_version="$(sed -n 's/^project(corvelle_converter VERSION \([^ )]*\).*/\1/p' "$file")"
    project_release_date="$(cmake_value CONVERTER_RELEASE_DATE)"
    project_app_id="$(cmake_value CONVERTER_APP_ID)"
    project_publisher="$(cmake_value CONVERTER_PUBLISHER)"
    project_maintainer="$(cmake_value CONVERTER_MAINTAINER)"
    if [[ ! "$project_version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ||
        ! "$project_release_date" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ||
        -z "$project_app_id" || -z "$project_publisher" || "$project_maintainer" != *'<'*'@'*'>' ]]; then
        echo "project-info: $file lacks an x.y.z version, a YYYY-MM-DD CONVERTER_RELEASE_DATE," \
            "CONVERTER_APP_ID, CONVERTER_PUBLISHER or a CONVERTER_MAINTAINER with an address" >&2
        return 1
    fi
    project_epoch="$(TZ=UTC date -d "$project_release_date 00:00:00" +%s)"
}

# deno_pin SOURCE_DIR: the Deno release the program takes and its programs'
# SHA-256, from the same file: deno_version (x.y.z), deno_sha256_linux_x86_64,
# deno_sha256_linux_aarch64 and deno_sha256_windows_x86_64 (64 lower-case hex
# digits each); stops when one is missing or malformed.
deno_pin() {
    local file="$1/CMakeLists.txt" name
    pin_value() {
        sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$file" | head -n 1
    }
    deno_version="$(pin_value CONVERTER_DENO_VERSION)"
    deno_sha256_linux_x86_64="$(pin_value CONVERTER_DENO_SHA256_LINUX_X86_64)"
    deno_sha256_linux_aarch64="$(pin_value CONVERTER_DENO_SHA256_LINUX_AARCH64)"
    deno_sha256_windows_x86_64="$(pin_value CONVERTER_DENO_SHA256_WINDOWS_X86_64)"
    [[ "$deno_version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
        echo "project-info: $file lacks an x.y.z CONVERTER_DENO_VERSION" >&2
        return 1
    }
    for name in deno_sha256_linux_x86_64 deno_sha256_linux_aarch64 deno_sha256_windows_x86_64; do
        [[ "${!name}" =~ ^[0-9a-f]{64}$ ]] || {
            echo "project-info: $file lacks a SHA-256 for ${name#deno_sha256_} (CONVERTER_DENO_SHA256_...)" >&2
            return 1
        }
    done
}
