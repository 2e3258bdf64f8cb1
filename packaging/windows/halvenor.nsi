; The Windows installer: VST 3, CLAP and VST 2.4 as components, for 64-bit and 32-bit Windows
; alike. Built by make-installer.sh, which passes the files and the version:
;   makensis -DVERSION=1.0.0 -DOUTFILE=... -DDLL64=... -DDLL32=... -DVST3_64=... -DVST3_32=...
;            -DCLAP64=... -DCLAP32=... -DLICENSE=... halvenor.nsi
;
; Where the files go, on 64-bit Windows (on 32-bit Windows only the 32-bit column, in
; C:\Program Files):
;   VST 3    Common Files\VST3\Halvenor.vst3 (the bundle with both Windows libraries), in
;            Program Files and in Program Files (x86)
;   CLAP     Common Files\CLAP\Halvenor.clap: the 64-bit file in Program Files, the 32-bit
;            one in Program Files (x86)
;   VST 2.4  Halvenor64.dll in the chosen folder (default Program Files\Common Files\VST2) and
;            Halvenor32.dll in its Program Files (x86) counterpart; a folder outside Program
;            Files gets both DLLs (their names differ)
; The uninstaller and its Apps & Features entry live in Program Files\Halvenor.
;
; No time stamps go in (SetDateSave off): the same files give the same installer bytes.

Unicode true
SetCompressor /SOLID lzma
SetDateSave off
RequestExecutionLevel admin
ManifestSupportedOS all

!include LogicLib.nsh
!include x64.nsh
!include MUI2.nsh
!include FileFunc.nsh

!define PRODUCT "Halvenor"
!define PUBLISHER "Quillmere"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT licence"

Var Vst2Dir32    ; the folder of Halvenor32.dll on 64-bit Windows
Var ProgramDir   ; the uninstaller's folder

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipVst2Folder
!define MUI_DIRECTORYPAGE_TEXT_TOP "The VST 2.4 plug-in goes into this folder. Choose the folder your host scans for VST 2 plug-ins. On 64-bit Windows the 32-bit plug-in goes into the same folder under Program Files (x86)."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Both views, both folders: a 32-bit installer sees the 32-bit registry and folders otherwise.
!macro NativeView
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    SetRegView 64
  ${EndIf}
!macroend

Function .onInit
  !insertmacro NativeView
  ; /D= sets the folder; else the one of an earlier installation, else the default.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" "Vst2Folder"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$COMMONFILES64\VST2"
    ${Else}
      StrCpy $INSTDIR "$COMMONFILES32\VST2"
    ${EndIf}
  ${EndIf}
FunctionEnd

; An earlier installation is removed first, by its own uninstaller (run in place and waited
; for), so that no file it installed and this one does not stays behind.
Section "-previous"
  !insertmacro NativeView
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
SectionEnd

; Which folders the installer makes, so that the uninstaller removes those and no other:
; NoteMade FOLDER NAME records under NAME the outermost folder of FOLDER's path that does not
; exist yet ("" when FOLDER exists), before anything goes into FOLDER.
Function OutermostMissing
  ${If} ${FileExists} "$R0\*.*"
    StrCpy $R0 ""
    Return
  ${EndIf}
  ${Do}
    ${GetParent} "$R0" $R1
    ${If} $R1 == ""
    ${OrIf} ${FileExists} "$R1\*.*"
      ${ExitDo}
    ${EndIf}
    StrCpy $R0 $R1
  ${Loop}
FunctionEnd

!macro NoteMade FOLDER NAME
  StrCpy $R0 "${FOLDER}"
  Call OutermostMissing
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${NAME}" "$R0"
!macroend

!macro Vst3Bundle FOLDER
  SetOutPath "${FOLDER}\Halvenor.vst3\Contents\x86_64-win"
  File "/oname=Halvenor.vst3" "${VST3_64}"
  SetOutPath "${FOLDER}\Halvenor.vst3\Contents\x86-win"
  File "/oname=Halvenor.vst3" "${VST3_32}"
!macroend

Section "VST 3" SecVst3
  ${If} ${RunningX64}
    !insertmacro NoteMade "$COMMONFILES64\VST3" "MadeVst3"
    !insertmacro Vst3Bundle "$COMMONFILES64\VST3"
  ${EndIf}
  !insertmacro NoteMade "$COMMONFILES32\VST3" "MadeVst3_32"
  !insertmacro Vst3Bundle "$COMMONFILES32\VST3"
SectionEnd

Section "CLAP" SecClap
  ${If} ${RunningX64}
    !insertmacro NoteMade "$COMMONFILES64\CLAP" "MadeClap"
    SetOutPath "$COMMONFILES64\CLAP"
    File "/oname=Halvenor.clap" "${CLAP64}"
  ${EndIf}
  !insertmacro NoteMade "$COMMONFILES32\CLAP" "MadeClap32"
  SetOutPath "$COMMONFILES32\CLAP"
  File "/oname=Halvenor.clap" "${CLAP32}"
SectionEnd

Section "VST 2.4" SecVst2
  !insertmacro NoteMade "$INSTDIR" "MadeVst2"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR"
    File "/oname=Halvenor64.dll" "${DLL64}"
    ; The same folder under Program Files (x86) when the chosen one is under Program Files.
    StrCpy $Vst2Dir32 "$INSTDIR"
    StrLen $1 "$PROGRAMFILES64"
    StrCpy $2 "$INSTDIR" $1
    StrCpy $3 "$INSTDIR" 1 $1
    ${If} $2 == "$PROGRAMFILES64"
    ${AndIf} $3 == "\"
      StrCpy $3 "$INSTDIR" "" $1
      StrCpy $Vst2Dir32 "$PROGRAMFILES32$3"
    ${EndIf}
  ${Else}
    StrCpy $Vst2Dir32 "$INSTDIR"
  ${EndIf}
  !insertmacro NoteMade "$Vst2Dir32" "MadeVst2_32"
  SetOutPath "$Vst2Dir32"
  File "/oname=Halvenor32.dll" "${DLL32}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Vst2Folder" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Vst2Folder32" "$Vst2Dir32"
SectionEnd

Section "-register"
  ${If} ${RunningX64}
    StrCpy $ProgramDir "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    StrCpy $ProgramDir "$PROGRAMFILES32\${PRODUCT}"
  ${EndIf}
  !insertmacro NoteMade "$ProgramDir" "MadeProgram"
  CreateDirectory "$ProgramDir"
  WriteUninstaller "$ProgramDir\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$ProgramDir"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$ProgramDir\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$ProgramDir\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The folder page only when the VST 2.4 plug-in is to be installed.
Function SkipVst2Folder
  ${Unless} ${SectionIsSelected} ${SecVst2}
    Abort
  ${EndUnless}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "The VST 3 plug-in, in the folder every VST 3 host scans."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecClap} "The CLAP plug-in, in the folder every CLAP host scans."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst2} "The VST 2.4 plug-in, in a folder you choose on the next page."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Removes what the installer made: its files, the folders it made (those it found in place
; stay, even when empty), and its registry key.

; RemoveMade FOLDER NAME: FOLDER and its parents up to the outermost one that the installer
; made (recorded under NAME), each only if it is empty.
Function un.RemoveMade
  ${If} $R2 == ""
    Return
  ${EndIf}
  ${Do}
    RMDir "$R0"
    ${If} $R0 == $R2
      ${ExitDo}
    ${EndIf}
    ${GetParent} "$R0" $R0
  ${LoopUntil} $R0 == ""
FunctionEnd

!macro RemoveMade FOLDER NAME
  StrCpy $R0 "${FOLDER}"
  ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "${NAME}"
  Call un.RemoveMade
!macroend

!macro RemoveVst3Bundle FOLDER NAME
  Delete "${FOLDER}\Halvenor.vst3\Contents\x86_64-win\Halvenor.vst3"
  Delete "${FOLDER}\Halvenor.vst3\Contents\x86-win\Halvenor.vst3"
  RMDir "${FOLDER}\Halvenor.vst3\Contents\x86_64-win"
  RMDir "${FOLDER}\Halvenor.vst3\Contents\x86-win"
  RMDir "${FOLDER}\Halvenor.vst3\Contents"
  RMDir "${FOLDER}\Halvenor.vst3"
  !insertmacro RemoveMade "${FOLDER}" "${NAME}"
!macroend

Function un.onInit
  !insertmacro NativeView
FunctionEnd

Section "Uninstall"
  ReadRegStr $3 HKLM "${UNINSTALL_KEY}" "Vst2Folder"
  ReadRegStr $4 HKLM "${UNINSTALL_KEY}" "Vst2Folder32"
  ${If} ${RunningX64}
    !insertmacro RemoveVst3Bundle "$COMMONFILES64\VST3" "MadeVst3"
    Delete "$COMMONFILES64\CLAP\Halvenor.clap"
    !insertmacro RemoveMade "$COMMONFILES64\CLAP" "MadeClap"
  ${EndIf}
  !insertmacro RemoveVst3Bundle "$COMMONFILES32\VST3" "MadeVst3_32"
  Delete "$COMMONFILES32\CLAP\Halvenor.clap"
  !insertmacro RemoveMade "$COMMONFILES32\CLAP" "MadeClap32"
  ${If} $3 != ""
    Delete "$3\Halvenor64.dll"
    Delete "$3\Halvenor32.dll"
    !insertmacro RemoveMade "$3" "MadeVst2"
  ${EndIf}
  ${If} $4 != ""
    Delete "$4\Halvenor32.dll"
    !insertmacro RemoveMade "$4" "MadeVst2_32"
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  !insertmacro RemoveMade "$INSTDIR" "MadeProgram"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
