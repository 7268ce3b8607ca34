; The Windows installer: a per-user install into the user's programs folder,
; a Start-menu shortcut, an entry in Apps & features and an uninstaller. The
; product facts come from facts.nsh, which CMake writes from the project's
; identity; makensis is run by packaging/windows/CMakeLists.txt.

; The program is 64-bit only, and so is the installer: it runs where the
; program runs, and reads the registry in the same views as the program.
Target amd64-unicode
!include "${FACTS}"
!include LogicLib.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define ENGINE_DOWNLOAD "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
; The oldest runtime the program accepts (window/engine_runtime.hpp).
!define ENGINE_MINIMUM "86.0.616.0"
; Seconds a silent install waits for a running copy of the program to end.
!define RUNNING_WAIT 10

Name "${PRODUCT_NAME}"
OutFile "${OUTPUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
; Installed files get the time of the install, not of the build: the build's
; times would make two builds of the same tree differ.
SetDateSave off
BrandingText "${PRODUCT_NAME} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Sets $0 to 1 when a runtime registered at $1\Software\Microsoft\EdgeUpdate
; for product code $2 has its engine library and a version the program
; accepts; the program's loader reads the same two values.
!macro CheckEngineRegistration ROOT
  ReadRegStr $3 ${ROOT} "Software\Microsoft\EdgeUpdate\ClientState\$2" "EBWebView"
  ${If} $3 != ""
  ${AndIf} ${FileExists} "$3\EBWebView\x64\EmbeddedBrowserWebView.dll"
    ReadRegStr $4 ${ROOT} "Software\Microsoft\EdgeUpdate\Clients\$2" "pv"
    ${If} $4 == ""
      ${GetFileName} "$3" $4
    ${EndIf}
    ${VersionCompare} "$4" "${ENGINE_MINIMUM}" $5
    ${If} $5 != 2
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
!macroend

; $0 = 1 when this user has a WebView2 Runtime the program can load: the
; runtime folder variable, then the stable, beta, dev and canary runtimes
; installed per machine (32-bit registry view) and per user.
Function FindEngine
  StrCpy $0 0
  ReadEnvStr $3 "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"
  ${If} $3 != ""
    ${If} ${FileExists} "$3\EBWebView\x64\EmbeddedBrowserWebView.dll"
      StrCpy $0 1
    ${EndIf}
    Return
  ${EndIf}
  ${ForEach} $1 0 3 + 1
    ${Select} $1
      ${Case} 0
        StrCpy $2 "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
      ${Case} 1
        StrCpy $2 "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
      ${Case} 2
        StrCpy $2 "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
      ${CaseElse}
        StrCpy $2 "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
    ${EndSelect}
    SetRegView 32
    !insertmacro CheckEngineRegistration HKLM
    SetRegView 64
    !insertmacro CheckEngineRegistration HKCU
    SetRegView default
    ${If} $0 == 1
      Return
    ${EndIf}
  ${Next}
FunctionEnd

; $0 = 1 while a program started from $INSTDIR runs: Windows keeps a running
; program's file from being opened for writing. Replacing or removing the files
; then would leave the folder half old and half new, or a program without its
; entry in Apps & features.
!macro ProgramRunning PREFIX
Function ${PREFIX}ProgramRunning
  StrCpy $0 0
  ${If} ${FileExists} "$INSTDIR\${EXE_NAME}"
    ClearErrors
    FileOpen $1 "$INSTDIR\${EXE_NAME}" a
    ${If} ${Errors}
      StrCpy $0 1
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
FunctionEnd

; Silently: gives the program RUNNING_WAIT seconds to end, then ends with
; status 3 and nothing changed. Otherwise asks the user to close it.
Function ${PREFIX}WaitForProgram
  StrCpy $6 0
  ${Do}
    Call ${PREFIX}ProgramRunning
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      ${If} $6 >= ${RUNNING_WAIT}
        SetErrorLevel 3
        Quit
      ${EndIf}
      Sleep 1000
      IntOp $6 $6 + 1
    ${ElseIf} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT_NAME} is running from $INSTDIR.$\r$\n$\r$\nClose it, then choose Retry." IDCANCEL`
      Quit
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro ProgramRunning ""
!insertmacro ProgramRunning "un."

Function DirectoryLeave
  retry:
  Call ProgramRunning
  ${If} $0 == 1
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT_NAME} is running from $INSTDIR.$\r$\n$\r$\nClose it, then choose Retry." IDRETRY retry
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  ; Without the engine the program cannot show its window; the install goes on
  ; either way, so that installing the runtime later is enough. A silent
  ; install asks nothing.
  Call FindEngine
  ${If} $0 == 0
    MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed for this user.$\r$\n$\r$\nOpen its download page now? The installation continues either way." /SD IDNO IDNO done
    ExecShell "open" "${ENGINE_DOWNLOAD}"
    done:
  ${EndIf}

  ; An interactive install asks when the user has chosen the folder.
  ${If} ${Silent}
    Call WaitForProgram
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.WaitForProgram
FunctionEnd

Section "-Program" program
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

  SetRegView 64
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${EXE_NAME}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as makensis counted the files of this section.
  SectionGetSize ${program} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  SetRegView default
SectionEnd

; Removes exactly what the installer put in place. The folder goes only when
; it is empty: it may be one the user chose and filled. The browsing profile
; (%LOCALAPPDATA%\${IDENTIFIER}) is the user's and stays.
Section "Uninstall"
  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  SetRegView 64
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  SetRegView default
SectionEnd
