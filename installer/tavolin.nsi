; Tavolin's Windows installer: a per-user install that needs no administrator
; rights, a Start-menu shortcut that carries the app's user model ID (Windows
; shows an unpackaged program's toasts only for an ID some shortcut carries),
; an Add/Remove Programs entry and an uninstaller that keeps the user's data
; unless asked to remove it.
;
; Built by scripts/package-windows, which passes:
;   EXE     the cross-built tavolin.exe
;   HELPER  the cross-built set-aumid.exe
;   ICON    icons/icon.ico
;   OUTFILE the setup program to write
;   VERSION the project's version (x.y.z)
;
; Silent use: Tavolin-1.1.0-setup.exe /S [/D=<folder>]
;             uninstall.exe /S [/PURGE]   (/PURGE also removes the user's data)

!ifndef EXE | HELPER | ICON | OUTFILE | VERSION
  !error "run scripts/package-windows, which defines EXE, HELPER, ICON, OUTFILE and VERSION"
!endif

!define PRODUCT "Tavolin"
!define PUBLISHER "Tavolin"
!define APP_ID "com.tavolin.desktop"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; How long a running copy gets to quit before we look at its files again.
!define QUIT_WAIT_MS 5000

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Launch ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION LaunchProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; Asks a running copy to quit through its single-instance relay window (never
; by image name), then makes sure its program file can be replaced or removed.
; A copy that stays running gets the user's Retry; in silent mode, or when
; the user cancels, nothing is touched and the run ends with error level 2.
!macro FREE_PROGRAM_FILE un
Function ${un}FreeProgramFile
  InitPluginsDir
  File "/oname=$PLUGINSDIR\set-aumid.exe" "${HELPER}"
  nsExec::Exec '"$PLUGINSDIR\set-aumid.exe" --quit-running ${APP_ID} ${QUIT_WAIT_MS}'
  Pop $0
  ${IfNotThen} ${FileExists} "$INSTDIR\tavolin.exe" ${|} Return ${|}
  ${Do}
    ; A running program's file cannot be opened for writing; opening it
    ; without truncating changes nothing.
    ClearErrors
    FileOpen $1 "$INSTDIR\tavolin.exe" a
    ${IfNot} ${Errors}
      FileClose $1
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} is still running. Quit it from its menu in the notification area, then choose Retry." \
      /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
    retry:
    nsExec::Exec '"$PLUGINSDIR\set-aumid.exe" --quit-running ${APP_ID} ${QUIT_WAIT_MS}'
    Pop $0
  ${Loop}
FunctionEnd
!macroend
!insertmacro FREE_PROGRAM_FILE ""
!insertmacro FREE_PROGRAM_FILE "un."

Function LaunchProgram
  ; The installer runs without elevation, so the program does too.
  Exec '"$INSTDIR\tavolin.exe"'
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call FreeProgramFile
  SetOutPath "$INSTDIR"
  File "/oname=tavolin.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut gets the app's ID through our helper; NSIS's own
  ; CreateShortcut cannot set it. Without the ID the program still runs, but
  ; Windows shows none of its toasts, so a failure is reported.
  CreateDirectory "$SMPROGRAMS"
  nsExec::ExecToLog '"$PLUGINSDIR\set-aumid.exe" --create "${SHORTCUT}" "$INSTDIR\tavolin.exe" ${APP_ID}'
  Pop $0
  ${If} $0 != 0
    DetailPrint "The shortcut could not carry the app's ID ($0); notifications will not show."
    CreateShortcut "${SHORTCUT}" "$INSTDIR\tavolin.exe" "" "$INSTDIR\tavolin.exe" 0
    SetErrorLevel 3
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavolin.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.${PRODUCT}" SecUnProgram
  SectionIn RO
  Call un.FreeProgramFile
  ; Only what we installed: the folder may have been chosen by the user and
  ; hold files of theirs.
  Delete "$INSTDIR\tavolin.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; This user's start at login, as the program itself writes it.
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${PRODUCT}"
SectionEnd

Section /o "un.Remove my ${PRODUCT} data (settings, sign-in and browsing data)" SecUnData
  RMDir /r "$APPDATA\${APP_ID}"
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd

Function un.onInit
  ; /PURGE removes the user's data too; otherwise it is kept.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnData}
  ${EndIf}
FunctionEnd
