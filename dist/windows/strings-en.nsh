; The installer's own English texts (MUI's pages bring their standard ones).

LangString shortcut_comment ${LANG_ENGLISH} "Convert videos into audio files"
LangString removing_previous ${LANG_ENGLISH} "Removing the installed version..."
LangString previous_failed ${LANG_ENGLISH} \
    "The installed version could not be removed. Close Corvelle Converter if it is running, then start this installer again."
LangString finish_run ${LANG_ENGLISH} "Start Corvelle Converter"
LangString finish_readme ${LANG_ENGLISH} "Show README.txt"

; The finish page has room for seven lines above its two boxes.
!ifdef BUNDLED_DOWNLOADER
LangString finish_text ${LANG_ENGLISH} \
    "Corvelle Converter is installed; find it in the Start menu.$\r$\n$\r$\n\
It brings yt-dlp.exe and deno.exe for YouTube, and once a day fetches a newer yt-dlp, checked \
against its signed release, into %LOCALAPPDATA%\Corvelle Converter\bin; uninstalling removes it."
!else
LangString finish_text ${LANG_ENGLISH} \
    "Corvelle Converter is installed; find it in the Start menu.$\r$\n$\r$\n\
For YouTube it needs yt-dlp.exe and deno.exe, which this installer does not carry: the program \
fetches them, checked against their releases, into %LOCALAPPDATA%\Corvelle Converter\bin when \
it starts with a connection, and keeps them current; uninstalling removes them."
!endif
