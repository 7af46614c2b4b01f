# converter_read_release_key(FILE VARIABLE): the armoured public key in FILE,
# which yt-dlp's releases must be signed with, into VARIABLE. A build without
# it would refuse every release, or, worse, be made without anyone noticing:
# configuring stops here instead when FILE is missing, unreadable or holds no
# armoured public key.
function(converter_read_release_key file variable)
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
        message(FATAL_ERROR "yt-dlp's release key ${file} is missing (CONVERTER_YTDLP_RELEASE_KEY names it)")
    endif()
    # file(READ) stops configuring on its own when the file cannot be read.
    file(READ "${file}" text)
    if(NOT text MATCHES "-----BEGIN PGP PUBLIC KEY BLOCK-----")
        message(FATAL_ERROR "${file} holds no armoured OpenPGP public key (CONVERTER_YTDLP_RELEASE_KEY names it)")
    endif()
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()
