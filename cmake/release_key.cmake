# converter_read_release_key(FILE FINGERPRINT VARIABLE): the armoured public
# key in FILE, which yt-dlp's releases must be signed with, into VARIABLE. A
# build without it would refuse every release, or, worse, trust another key
# without anyone noticing: configuring stops here instead when FILE is
# missing, unreadable or holds no armoured public key, and unless gpg reads
# it as exactly one key whose fingerprint is FINGERPRINT, with no subkeys
# (the program takes signatures by the primary key alone).
function(converter_read_release_key file fingerprint variable)
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
        message(FATAL_ERROR "yt-dlp's release key ${file} is missing (CONVERTER_YTDLP_RELEASE_KEY names it)")
    endif()
    # file(READ) stops configuring on its own when the file cannot be read.
    file(READ "${file}" text)
    if(NOT text MATCHES "-----BEGIN PGP PUBLIC KEY BLOCK-----")
        message(FATAL_ERROR "${file} holds no armoured OpenPGP public key (CONVERTER_YTDLP_RELEASE_KEY names it)")
    endif()

    find_program(CONVERTER_GPG gpg)
    if(NOT CONVERTER_GPG)
        message(FATAL_ERROR "gpg is needed to check yt-dlp's release key ${file} (Debian package gpg)")
    endif()
    # gpg only lists the key here (--show-keys imports nothing), in a home of
    # its own so that no keyring of the user's is read or made.
    string(RANDOM LENGTH 8 ALPHABET 0123456789abcdef suffix)
    set(home "${CMAKE_BINARY_DIR}/CMakeFiles/release-key-gnupg-${suffix}")
    file(MAKE_DIRECTORY "${home}")
    file(CHMOD "${home}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(
        COMMAND "${CONVERTER_GPG}" --homedir "${home}" --batch --no-autostart --with-colons --show-keys "${file}"
        RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
    file(REMOVE_RECURSE "${home}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gpg cannot read yt-dlp's release key ${file}: ${errors}")
    endif()
    string(REGEX MATCHALL "(^|\n)(pub|sub):[^\n]*" keys "${listing}")
    string(REGEX MATCHALL "(^|\n)fpr:[^\n]*" prints "${listing}")
    list(LENGTH keys key_count)
    string(TOUPPER "${fingerprint}" wanted)
    set(found "")
    if(prints MATCHES "fpr:::::::::([0-9A-F]+):")
        set(found "${CMAKE_MATCH_1}")
    endif()
    if(NOT key_count EQUAL 1 OR NOT keys MATCHES "pub:" OR NOT found STREQUAL wanted)
        message(FATAL_ERROR "${file} is not yt-dlp's release key ${wanted} alone, without subkeys "
                            "(CONVERTER_YTDLP_RELEASE_KEY names the file, CONVERTER_YTDLP_RELEASE_KEY_FINGERPRINT "
                            "the key); gpg lists:\n${listing}")
    endif()
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()
