; Tavolin's Windows installer: a per-user install that needs no administrator
; rights, a Start-menu shortcut that carries the app's user model ID (Windows
; shows an unpackaged program's toasts only for an ID some shortcut carries),
; an Add/Remove Programs entry and an uninstaller that keeps the user's data
; unless asked to remove it. Before installing it looks for the WebView2
; runtime as the program does, and says so on a page of its own when it is
; missing.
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
; Where Microsoft offers the WebView2 runtime (the program's own dialog names it too).
!define WEBVIEW2_URL "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"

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

; Modern UI gives its pages a blank subcaption, which leaves the window's
; title ending in a space; each page puts the plain title back.
!macro PLAIN_TITLE un caption
Function ${un}PlainTitle
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:${caption}"
FunctionEnd
!macroend
!insertmacro PLAIN_TITLE "" "$(^SetupCaption)"
!insertmacro PLAIN_TITLE "un." "$(^UninstallCaption)"

!define MUI_PAGE_CUSTOMFUNCTION_SHOW PlainTitle
!define MUI_WELCOMEPAGE_TITLE "Set up ${PRODUCT}"
!define MUI_WELCOMEPAGE_TEXT "${PRODUCT} brings the Tavolin web app to your desktop: a window of its own, with the app's notifications.$\r$\n$\r$\nIt starts when you sign in to Windows and waits in the notification area, next to the clock. Closing its window leaves it there; its icon's menu opens it, quits it, or stops it from starting at sign-in.$\r$\n$\r$\nSetup installs ${PRODUCT} for your account only. Click Next to continue."
!insertmacro MUI_PAGE_WELCOME
Page custom RuntimePage
!define MUI_PAGE_CUSTOMFUNCTION_SHOW PlainTitle
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW PlainTitle
!define MUI_FINISHPAGE_TITLE "${PRODUCT} is ready"
!define MUI_FINISHPAGE_TEXT "From now on ${PRODUCT} starts when you sign in and lives in the notification area. Click its icon there to open its window; right-click it to quit, or to stop it from starting at sign-in."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Launch ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION LaunchProgram
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.PlainTitle
!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.DataPage un.DataPageLeave
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.PlainTitle
!insertmacro MUI_UNPAGE_INSTFILES
; A page of its own to end on: the finished list above would keep the blank
; subcaption in the title.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.PlainTitle
Var UnDoneText  ; set once the uninstall has run
!define MUI_FINISHPAGE_TITLE "${PRODUCT} is removed"
!define MUI_FINISHPAGE_TEXT "$UnDoneText"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; The installer's helper (installer/set-aumid.cpp), unpacked once.
!macro HELPER un
Function ${un}UnpackHelper
  InitPluginsDir
  ${IfNotThen} ${FileExists} "$PLUGINSDIR\set-aumid.exe" ${|} File "/oname=$PLUGINSDIR\set-aumid.exe" "${HELPER}" ${|}
FunctionEnd
!macroend
!insertmacro HELPER ""
!insertmacro HELPER "un."

; Asks a running copy to quit through its single-instance relay window (never
; by image name), then makes sure its program file can be replaced or removed.
; A copy that stays running gets the user's Retry; in silent mode, or when
; the user cancels, nothing is touched and the run ends with error level 2.
!macro FREE_PROGRAM_FILE un
Function ${un}FreeProgramFile
  Call ${un}UnpackHelper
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

; Shown only when the program would not find the WebView2 runtime: the helper
; runs the program's own search (this user's registration, then the
; machine's). The user may go on and install the runtime later.
Function RuntimePage
  Call UnpackHelper
  nsExec::ExecToStack '"$PLUGINSDIR\set-aumid.exe" --find-webview2'
  Pop $0
  Pop $1
  ${If} $0 == 0
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "WebView2 Runtime needed" "${PRODUCT} shows its window through Microsoft Edge WebView2 Runtime."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 40u "Setup did not find Microsoft Edge WebView2 Runtime for this user account. ${PRODUCT} needs it to show the Tavolin web app; without it, ${PRODUCT} cannot open its window.$\r$\n$\r$\nMicrosoft offers it for free at:"
  Pop $0
  ${NSD_CreateLink} 0 42u 100% 12u "${WEBVIEW2_URL}"
  Pop $0
  SetCtlColors $0 0000CC transparent
  ${NSD_OnClick} $0 OpenRuntimeDownload
  ${NSD_CreateLabel} 0 62u 100% 30u "You can go on and install ${PRODUCT} now, and the runtime afterwards: ${PRODUCT} opens its window once the runtime is there."
  Pop $0
  nsDialogs::Show
FunctionEnd

Function OpenRuntimeDownload
  Pop $0
  ExecShell "open" "${WEBVIEW2_URL}"
FunctionEnd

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

Section /o "un.${PRODUCT} data" SecUnData
  RMDir /r "$APPDATA\${APP_ID}"
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd

; Last: what the closing page says.
Section "-un.Done"
  ${If} ${SectionIsSelected} ${SecUnData}
    StrCpy $UnDoneText "${PRODUCT} is no longer on this computer, and your ${PRODUCT} data is gone with it."
  ${Else}
    StrCpy $UnDoneText "${PRODUCT} is no longer on this computer and no longer starts when you sign in. Your settings and sign-in stay, for when you install it again."
  ${EndIf}
SectionEnd

; The user's data stays unless this box is ticked (or /PURGE is given).
Var DataBox
Function un.DataPage
  !insertmacro MUI_HEADER_TEXT "Your ${PRODUCT} data" "Keep it, or remove it with ${PRODUCT}."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 30u "${PRODUCT} keeps your settings, your sign-in and the web app's data on this computer, so that they are still there if you install it again."
  Pop $0
  ${NSD_CreateCheckbox} 0 36u 100% 12u "Remove my ${PRODUCT} data (settings, sign-in and browsing data)"
  Pop $DataBox
  ${If} ${SectionIsSelected} ${SecUnData}
    ${NSD_Check} $DataBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.DataPageLeave
  ${NSD_GetState} $DataBox $0
  ${If} $0 == ${BST_CHECKED}
    !insertmacro SelectSection ${SecUnData}
  ${Else}
    !insertmacro UnselectSection ${SecUnData}
  ${EndIf}
FunctionEnd

Function un.onInit
  ; /PURGE removes the user's data too; otherwise it is kept.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnData}
  ${EndIf}
FunctionEnd
