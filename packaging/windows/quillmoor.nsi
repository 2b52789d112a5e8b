; The Windows installer of Quillmoor, one per architecture. Installs Quillmoor.exe, libads.dll
; and help.html under Program Files (the x64 one, or on 64-bit Windows the x86 one for the x86
; build), a Start menu entry for all users and an uninstaller listed among the installed
; programs. /S installs or uninstalls silently.
;
; makensis -DARCH=x64|x86 -DVERSION=1.2.3.4 -DVERSION_WINDOWS=1.2.3.4 -DPROGRAM=Quillmoor.exe
;          -DLIBADS=libads.dll -DHELP=help.html -DICON=quillmoor.ico -DOUTFILE=setup.exe quillmoor.nsi

Unicode true
!if "${ARCH}" == "x64"
  Target amd64-unicode
  !define PROGRAMS_FOLDER "$PROGRAMFILES64"
  !define OTHER_ARCH x86
!else if "${ARCH}" == "x86"
  Target x86-unicode
  !define PROGRAMS_FOLDER "$PROGRAMFILES32"
  !define OTHER_ARCH x64
!else
  !error "ARCH must be x64 or x86"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmoor"
!define SHORTCUT "$SMPROGRAMS\Quillmoor.lnk"

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include MUI2.nsh

Name "Quillmoor"
OutFile "${OUTFILE}"
InstallDir "${PROGRAMS_FOLDER}\Quillmoor"
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "Quillmoor ${VERSION}"

VIProductVersion "${VERSION_WINDOWS}"
VIFileVersion "${VERSION_WINDOWS}"
VIAddVersionKey /LANG=1033 "ProductName" "Quillmoor"
VIAddVersionKey /LANG=1033 "CompanyName" "Brakenfield"
VIAddVersionKey /LANG=1033 "FileDescription" "Quillmoor Setup (${ARCH})"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION_WINDOWS}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 Brakenfield"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The registry view and the Start menu of this architecture's programs, for all users.
!macro UseProgramViews
  SetShellVarContext all
  !if "${ARCH}" == "x64"
    SetRegView 64
  !else
    SetRegView 32
  !endif
!macroend

Function .onInit
  !insertmacro UseProgramViews
  ; One Quillmoor per machine: the other architecture's copy would share the Start menu entry.
  !if "${ARCH}" == "x64"
    SetRegView 32
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    SetRegView 64
  !else
    StrCpy $0 ""
    ${If} ${RunningX64}
      SetRegView 64
      ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
      SetRegView 32
    ${EndIf}
  !endif
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP "Quillmoor (${OTHER_ARCH}) is installed in $0.$\r$\nUninstall it first." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
  ; Installed before: install over it, in its folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Section "Quillmoor" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=Quillmoor.exe" "${PROGRAM}"
  File "/oname=libads.dll" "${LIBADS}"
  File "/oname=help.html" "${HELP}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\Quillmoor.exe" "" "$INSTDIR\Quillmoor.exe" 0 \
    SW_SHOWNORMAL "" "Share this computer's connection through a Wi-Fi hotspot"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quillmoor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brakenfield"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://www.brakenfield.example/"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quillmoor.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  !insertmacro UseProgramViews
FunctionEnd

; Removes exactly what the installer put there; the folder goes only when nothing else is in it.
Section "Uninstall"
  Delete "$INSTDIR\Quillmoor.exe"
  Delete "$INSTDIR\libads.dll"
  Delete "$INSTDIR\help.html"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
