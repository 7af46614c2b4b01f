# CHANGELOG.md's newest entry must be this version, released on
# CONVERTER_RELEASE_DATE: the release notes and the Debian changelog are made
# from it, and a release must not go out under an older entry.
function(converter_check_changelog changelog)
    file(READ "${changelog}" text)
    string(REGEX MATCH "\n## ([^ \n]+) \\(([^)\n]+)\\)" newest "${text}")
    if(NOT newest)
        message(FATAL_ERROR "${changelog} has no entry headed \"## VERSION (YYYY-MM-DD)\"")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_2 STREQUAL CONVERTER_RELEASE_DATE)
        message(FATAL_ERROR "The newest entry of ${changelog} is ${CMAKE_MATCH_1} (${CMAKE_MATCH_2}), "
            "but CMakeLists.txt sets version ${PROJECT_VERSION} and CONVERTER_RELEASE_DATE "
            "${CONVERTER_RELEASE_DATE}: write the new version's entry, or correct either.")
    endif()
endfunction()
