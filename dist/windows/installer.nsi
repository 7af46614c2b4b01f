; The Windows installer: a per-user installation (no administrator rights)
; into %LOCALAPPDATA%\Programs\Corvelle Converter, with a Start-menu shortcut
; and an entry in the installed-programs list. Built by
; scripts/windows/installer.sh, which defines:
;   VERSION         the CMake project's version (x.y.z)
;   APP_ID          the program's reverse-DNS id: the name of its uninstall entry
;   PUBLISHER       who publishes the program (CONVERTER_PUBLISHER)
;   PACKAGE_DIR     the assembled package folder (scripts/windows/package.sh)
;   UNINSTALL_LIST  a generated file of Delete/RMDir lines, one per file and
;                   folder of the package, so that uninstalling removes exactly
;                   what was installed and nothing the user put beside it
;   ICON            the program's .ico
;   OUTFILE         where the installer is written
;   BUNDLED_YTDLP, BUNDLED_DENO  (each defined when PACKAGE_DIR holds
;                   yt-dlp.exe, or deno.exe)
;   BUNDLED_DOWNLOADER  (defined when it holds either)
;   SIGN_COMMAND    (optional) a command that signs the file it is given in
;                   place: the installer and the uninstaller are signed with it

Unicode true
; A 64-bit installer for a 64-bit program; it writes the 64-bit registry view.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Corvelle Converter"
!define PROGRAM "corvelle-converter.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

!ifdef SIGN_COMMAND
    !finalize '"${SIGN_COMMAND}" "%1"' = 0
    !uninstfinalize '"${SIGN_COMMAND}" "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}; MIT licence"

; The folder of the installation being replaced, from its uninstall entry
; (empty when there is none).
Var previous_dir

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_TEXT "$(finish_text)"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "$(finish_run)"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(finish_readme)"
!ifdef BUNDLED_DOWNLOADER
    !define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!endif
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!include "${__FILEDIR__}/strings-en.nsh"

Function .onInit
    SetShellVarContext current
    SetRegView 64
    ReadRegStr $previous_dir HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ; Replace an installation in place, unless /D= asked for another folder.
    ${If} $previous_dir != ""
    ${AndIf} $INSTDIR == "$LOCALAPPDATA\Programs\${PRODUCT}"
        StrCpy $INSTDIR $previous_dir
    ${EndIf}
FunctionEnd

; Leaves on the stack whichever of two copies of a program carries the higher
; file version (the version resource Windows shows in a file's properties):
; yt-dlp.exe puts its release date there (2025.1.15.0), so a copy that updated
; itself with -U after installation is newer than the one an older installer
; brings. The bundled copy wins a tie and whenever the installed copy has no
; version to compare.
;   Push INSTALLED; Push BUNDLED; Call NewerCopy; Pop CHOSEN
!ifdef BUNDLED_DOWNLOADER
Function NewerCopy
    Exch $R0  ; bundled
    Exch
    Exch $R1  ; installed
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    ClearErrors
    GetDLLVersion $R1 $R2 $R3
    IfErrors bundled
    GetDLLVersion $R0 $R4 $R5
    IfErrors installed
    IntCmpU $R2 $R4 0 bundled installed
    IntCmpU $R3 $R5 bundled bundled installed
installed:
    StrCpy $R0 $R1
bundled:
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd
!endif

; Puts NAME (yt-dlp.exe or deno.exe) into the program folder: the copy the
; replaced installation had, when it is newer than the bundled one or nothing
; is bundled (BUNDLED, the name of the define that says it is, undefined);
; otherwise the bundled one.
!macro PlaceDownloader NAME BUNDLED
    !ifdef ${BUNDLED}
        SetOutPath "$PLUGINSDIR\bundled"
        File "${PACKAGE_DIR}/${NAME}"
        StrCpy $0 "$PLUGINSDIR\bundled\${NAME}"
        ${If} ${FileExists} "$PLUGINSDIR\kept\${NAME}"
            Push "$PLUGINSDIR\kept\${NAME}"
            Push $0
            Call NewerCopy
            Pop $0
        ${EndIf}
        CopyFiles /SILENT "$0" "$INSTDIR"
    !else
        ${If} ${FileExists} "$PLUGINSDIR\kept\${NAME}"
            CopyFiles /SILENT "$PLUGINSDIR\kept\${NAME}" "$INSTDIR"
        ${EndIf}
    !endif
!macroend

Section
    SetShellVarContext current
    SetRegView 64
    InitPluginsDir

    ; The replaced installation goes first, through its own uninstaller, which
    ; knows its files: none of them stays behind. Its yt-dlp.exe and deno.exe
    ; are set aside, as they may be newer than this installer's.
    CreateDirectory "$PLUGINSDIR\kept"
    ${If} $previous_dir != ""
    ${AndIf} ${FileExists} "$previous_dir\${UNINSTALLER}"
        DetailPrint "$(removing_previous)"
        ${If} ${FileExists} "$previous_dir\yt-dlp.exe"
            CopyFiles /SILENT "$previous_dir\yt-dlp.exe" "$PLUGINSDIR\kept"
        ${EndIf}
        ${If} ${FileExists} "$previous_dir\deno.exe"
            CopyFiles /SILENT "$previous_dir\deno.exe" "$PLUGINSDIR\kept"
        ${EndIf}
        ; It runs from a copy, with _?= naming the folder it uninstalls, so
        ; that ExecWait waits for it and it can delete its own file at once:
        ; run in place, it could not, and its retries (Section Uninstall)
        ; would hold the upgrade up for 5 s.
        CopyFiles /SILENT "$previous_dir\${UNINSTALLER}" "$PLUGINSDIR\previous-uninstall.exe"
        ExecWait '"$PLUGINSDIR\previous-uninstall.exe" /S _?=$previous_dir' $0
        ${If} $0 != 0
            Abort "$(previous_failed)"
        ${EndIf}
        Delete "$previous_dir\${UNINSTALLER}"
        RMDir "$previous_dir"
    ${EndIf}

    SetOutPath "$INSTDIR"
    File /r /x yt-dlp.exe /x deno.exe "${PACKAGE_DIR}/*"
    !insertmacro PlaceDownloader yt-dlp.exe BUNDLED_YTDLP
    !insertmacro PlaceDownloader deno.exe BUNDLED_DENO
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0 \
        SW_SHOWNORMAL "" "$(shortcut_comment)"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
    SetShellVarContext current
    SetRegView 64
FunctionEnd

; Removes what the installer put there and what yt-dlp's and Deno's own
; updates leave beside themselves (the .old and .new copies), then the folder
; if it is empty: a file the user put into it stays, and nothing outside it
; (the converted audio in Downloads above all) is touched.
Section Uninstall
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\yt-dlp.exe"
    Delete "$INSTDIR\yt-dlp.exe.old"
    Delete "$INSTDIR\yt-dlp.exe.new"
    Delete "$INSTDIR\deno.exe"
    Delete "$INSTDIR\deno.exe.old"
    ; The uninstaller runs from a copy in the temporary folder, started by
    ; uninstall.exe, which may not have exited yet.
    StrCpy $0 0
    ${Do}
        Delete "$INSTDIR\${UNINSTALLER}"
        ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        ${OrIf} $0 >= 50
            ${Break}
        ${EndIf}
        Sleep 100
        IntOp $0 $0 + 1
    ${Loop}
    RMDir "$INSTDIR"
    ; The user's own yt-dlp and Deno, which the program keeps current in
    ; %LOCALAPPDATA%\Corvelle Converter\bin, with the updater's stamps and
    ; any working files of an update cut short; that folder holds nothing else.
    RMDir /r "$LOCALAPPDATA\${PRODUCT}\bin"
    RMDir "$LOCALAPPDATA\${PRODUCT}"
    Delete "${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
