# The Debian package (cpack -G DEB): what the install rules put in place,
# under /usr, with the dependencies dpkg-shlibdeps finds in the program's
# libraries plus what it runs or reads without linking to it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CONVERTER_EXECUTABLE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${CONVERTER_PUBLISHER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # corvelle-converter_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CONVERTER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "convert videos into audio files
Corvelle Converter saves the sound of a video as an audio file: MP3, WAV,
AAC, OGG, FLAC, M4A, WMA or AIFF. It takes a video page's address, which it
downloads with yt-dlp, or a video file on disk (MP4, MOV, AVI, MKV). Title,
artist, cover picture and chapters are kept where the format has room for
them.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the program links (Qt, FFmpeg, and for the checks of the
# yt-dlp and Deno it updates by itself, OpenSSL's libcrypto and minizip) are
# named by dpkg-shlibdeps: libssl3 and libminizip1 on Debian 12, their t64
# forms on Debian 13.
# yt-dlp downloads the videos; Liberation Sans stands in for Arial, the
# font the window asks for. yt-dlp is asked for one file of the best audio
# (no merging, no conversion: the program converts it itself), so ffmpeg is
# only what yt-dlp repairs some downloads with (DASH m4a, HLS streams):
# recommended, not required. The program and
# corvelle-converter-update-downloader fetch, check and unpack a newer
# yt-dlp and Deno with their own code (above): no curl, unzip or gpgv.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "yt-dlp, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
include(CPack)
