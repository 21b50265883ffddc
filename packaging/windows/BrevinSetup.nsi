; The Windows installer of Brevin for Axure, made by `./dev windows-package`:
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=X.Y.Z -DDIST=<runnable folder> -DFILES=<file list>
;            -DMUTEX=<single-instance mutex> -DOUTFILE=<setup.exe> [-DICON=<.ico>]
;            [-DSIGNER=<./dev>] [-DCOMPRESSOR=zlib] BrevinSetup.nsi
;
; FILES is an include of `Delete` and `RMDir` lines naming everything DIST holds: the
; uninstaller removes exactly those. With SIGNER, the installer and the uninstaller are
; signed by `SIGNER windows-sign FILE` as makensis writes them.
;
; It installs for the current user, without administrator rights, into
; $LOCALAPPDATA\Programs\Brevin. The new files are unpacked into a staging folder beside the
; program folder and take its place only when all of them are there, after a running copy
; (the holder of the single-instance mutex) has ended; anything that fails before that leaves
; the installed version as it was.
;
; Command line: /S or /SILENT install without a question or a page; /WAIT=N waits up to N
; seconds (30 by default) for a running copy to end; /D=PATH another folder (last).
; After a silent install that replaced a running copy, or one started with /SILENT (the
; program's own update passes it and then closes), the new brevin.exe is started.
; Exit codes: 0 installed, 1 cancelled by the user, 2 failed (nothing changed).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
!ifdef COMPRESSOR
  SetCompressor ${COMPRESSOR}
!else
  SetCompressor /SOLID lzma
!endif

!ifndef VERSION | DIST | FILES | MUTEX | OUTFILE
  !error "VERSION, DIST, FILES, MUTEX and OUTFILE must be defined (./dev windows-package does it)"
!endif

!define PRODUCT "Brevin for Axure"
!define PUBLISHER "Varnetto"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevin"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define USER_DATA "$APPDATA\BrevinForHW"
!define WAIT_SECONDS 30

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Brevin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
AllowSkipFiles off
ShowInstDetails show
ShowUninstDetails show

!ifdef SIGNER
  !finalize '"${SIGNER}" windows-sign "%1"'
  !uninstfinalize '"${SIGNER}" windows-sign "%1"'
!endif

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\brevin.exe"
!define MUI_COMPONENTSPAGE_SMALLDESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; English first: the language of any system whose language is none of the four.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "TradChinese"
!insertmacro MUI_LANGUAGE "Japanese"
!include "BrevinSetupStrings.nsh"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

Var WaitSeconds   ; how long a running copy is waited for
Var RunningSeen   ; 1 when a running copy was found at the start
Var StartAfter    ; 1 with /SILENT: start the new brevin.exe after a silent install

; Functions both the installer and the uninstaller need (the latter's names start with "un.").
!macro SHARED_FUNCTIONS UN

; The language of the user's interface, as the window chooses it: Chinese of Taiwan, Hong Kong
; and Macao is Traditional, other Chinese Simplified, then Japanese, anything else English.
Function ${UN}ChooseLanguage
  System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
  IntOp $1 $0 & 0x3FF
  ${If} $1 = 0x04
    ${If} $0 = 0x0404
    ${OrIf} $0 = 0x0C04
    ${OrIf} $0 = 0x1404
    ${OrIf} $0 = 0x7C04
      StrCpy $LANGUAGE ${LANG_TRADCHINESE}
    ${Else}
      StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
    ${EndIf}
  ${ElseIf} $1 = 0x11
    StrCpy $LANGUAGE ${LANG_JAPANESE}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
FunctionEnd

; The common start: language, /SILENT and /WAIT=N, and a working folder outside the program
; folder (a process's working folder cannot be renamed or removed).
Function ${UN}Start
  Call ${UN}ChooseLanguage
  StrCpy $WaitSeconds ${WAIT_SECONDS}
  StrCpy $RunningSeen 0
  StrCpy $StartAfter 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
    StrCpy $StartAfter 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/WAIT=" $R1
  ${IfNot} ${Errors}
    IntOp $WaitSeconds $R1 + 0
  ${EndIf}
  SetOutPath "$TEMP"
FunctionEnd

; $0 := 1 when a copy of the program holds the single-instance mutex, else 0.
Function ${UN}IsRunning
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r1'
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
FunctionEnd

; Waits up to $WaitSeconds for a running copy to end; interactively the user may then close
; it and retry. $0 := 1 when it still runs (give up), else 0.
Function ${UN}WaitForRunningCopy
  Push $R9
  StrCpy $R9 0
  Call ${UN}IsRunning
  ${If} $0 = 1
    StrCpy $RunningSeen 1
    DetailPrint "$(MsgWaiting)"
  ${EndIf}
  ${DoWhile} $0 = 1
    IntOp $1 $WaitSeconds * 1000
    ${If} $R9 >= $1
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(MsgRunning)" /SD IDCANCEL IDRETRY retry
      ${Break}
      retry:
      StrCpy $R9 0
    ${EndIf}
    Sleep 250
    IntOp $R9 $R9 + 250
    Call ${UN}IsRunning
  ${Loop}
  Pop $R9
FunctionEnd

; Ends the installation or removal with exit code 2 after saying why (the message on the
; stack).
Function ${UN}Fail
  Exch $0
  DetailPrint "$0"
  MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
  SetErrorLevel 2
  Pop $0
  Abort
FunctionEnd

!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; $0 := 1 when $INSTDIR holds files but no installation of this program: such a folder is
; never installed into (an update replaces the whole program folder).
Function IsForeignFolder
  StrCpy $0 0
  ${If} ${FileExists} "$INSTDIR\*.*"
  ${AndIfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    FindFirst $1 $2 "$INSTDIR\*.*"
    ${DoUntil} $2 == ""
      ${If} $2 != "."
      ${AndIf} $2 != ".."
        StrCpy $0 1
        ${Break}
      ${EndIf}
      FindNext $1 $2
    ${Loop}
    FindClose $1
  ${EndIf}
FunctionEnd

Function .onInit
  Call Start
FunctionEnd

Function .onVerifyInstDir
  Call IsForeignFolder
  ${If} $0 = 1
    Abort
  ${EndIf}
FunctionEnd

Section "-${PRODUCT}"
  SetShellVarContext current
  Call IsForeignFolder
  ${If} $0 = 1
    Push "$(MsgForeignFolder)"
    Call Fail
  ${EndIf}
  Call WaitForRunningCopy
  ${If} $0 = 1
    Push "$(MsgStillRunning)"
    Call Fail
  ${EndIf}

  ; Leftovers of an earlier run that did not finish.
  RMDir /r "$INSTDIR.new"
  RMDir /r "$INSTDIR.old"

  ; Everything into the staging folder first.
  SetOutPath "$INSTDIR.new"
  File /r "${DIST}\*.*"
  WriteUninstaller "$INSTDIR.new\${UNINSTALLER}"
  SetOutPath "$TEMP"

  ; The swap: the installed folder steps aside (retried for a few seconds: a scanner may hold
  ; a file briefly), the staging folder takes its place, the old one goes.
  ${If} ${FileExists} "$INSTDIR\*.*"
    StrCpy $1 0
    ${Do}
      ClearErrors
      Rename "$INSTDIR" "$INSTDIR.old"
      ${IfNot} ${Errors}
        ${Break}
      ${EndIf}
      IntOp $1 $1 + 1
      ${If} $1 >= 20
        RMDir /r "$INSTDIR.new"
        Push "$(MsgInUse)"
        Call Fail
      ${EndIf}
      Sleep 250
    ${Loop}
  ${EndIf}
  ClearErrors
  Rename "$INSTDIR.new" "$INSTDIR"
  ${If} ${Errors}
    Rename "$INSTDIR.old" "$INSTDIR"
    RMDir /r "$INSTDIR.new"
    Push "$(MsgInUse)"
    Call Fail
  ${EndIf}
  RMDir /r "$INSTDIR.old"

  SetOutPath "$INSTDIR"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\brevin.exe" "" "$INSTDIR\brevin.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brevin.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} ${Silent}
    ${If} $RunningSeen = 1
    ${OrIf} $StartAfter = 1
      Exec '"$INSTDIR\brevin.exe"'
    ${EndIf}
  ${EndIf}
SectionEnd

Function un.onInit
  Call un.Start
FunctionEnd

Section "un.${PRODUCT}" SecProgram
  SectionIn RO
  SetShellVarContext current
  Call un.WaitForRunningCopy
  ${If} $0 = 1
    Push "$(MsgStillRunning)"
    Call un.Fail
  ${EndIf}
  SetOutPath "$TEMP"
  !include "${FILES}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  RMDir /r "$INSTDIR.new"
  RMDir /r "$INSTDIR.old"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked on the components page: a silent removal keeps the user's data.
Section /o "un.$(SecUserData)" SecUserData
  SetShellVarContext current
  RMDir /r "${USER_DATA}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(SecProgramText)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUserData} "$(SecUserDataText)"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
