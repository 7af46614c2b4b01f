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
