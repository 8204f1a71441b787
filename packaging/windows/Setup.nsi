; Quillon's Windows setup program. make-setup.sh stages the install rules' components and
; passes VERSION, OUTFILE, LISTS (the folder of the generated file lists) and ART (the pictures and
; the licence text of make-artwork.sh and licence.awk); HAVE_AAX when the build has JUCE's real
; AAX client.

; Our Wine and the product are 64-bit only: a 32-bit stub would not even start there.
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "Quillon"
!define COMPANY "Ondrel Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PRESET_ROOT "$DOCUMENTS\${COMPANY}\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "${PRODUCT} ${VERSION} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
BrandingText "${COMPANY}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
; Our own look: the icon on the setup program, the uninstaller and so Apps & Features; the
; product on the welcome and finish pages and in every other page's header.
!define MUI_ICON "${ART}/quillon.ico"
!define MUI_UNICON "${ART}/quillon.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${ART}/welcome.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${ART}/welcome.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${ART}/header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${ART}/header.bmp"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${ART}/licence.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright 2026 ${COMPANY}"

Var installedKB

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; An upgrade or a repeated install: the earlier version's own uninstaller removes what it wrote
; (the user's presets and settings stay), so no file of it lingers and one entry remains.
Section "-Previous installation"
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\Uninstall.exe"
        DetailPrint "Removing the installed version from $0"
        ; Run in place (_?=, last and unquoted) so that we wait for it; it cannot delete itself then.
        ExecWait '"$0\Uninstall.exe" /S _?=$0'
        Delete "$0\Uninstall.exe"
        RMDir "$0"
        RMDir "$PROGRAMFILES64\${COMPANY}"
    ${EndIf}
SectionEnd

Section "VST3 plug-in" SecVST3
    !include "${LISTS}/install-vst3.nsh"
    IntOp $installedKB $installedKB + ${SIZE_KB_vst3}
SectionEnd

!ifdef HAVE_AAX
Section "AAX plug-in" SecAAX
    !include "${LISTS}/install-aax.nsh"
    IntOp $installedKB $installedKB + ${SIZE_KB_aax}
SectionEnd
!endif

Section "Factory presets" SecPresets
    !include "${LISTS}/install-presets.nsh"
    IntOp $installedKB $installedKB + ${SIZE_KB_presets}
SectionEnd

Section "-Uninstaller"
    !include "${LISTS}/install-program.nsh"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    IntOp $installedKB $installedKB + ${SIZE_KB_program}

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $installedKB
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVST3} "Quillon.vst3 in Common Files\VST3, for every VST3 host."
!ifdef HAVE_AAX
    !insertmacro MUI_DESCRIPTION_TEXT ${SecAAX} "Quillon.aaxplugin in Common Files\Avid\Audio\Plug-Ins."
!endif
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPresets} "The factory presets, in Public Documents for every user."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Exactly the files the setup program writes, then their folders while empty: User Presets, and
; with it the preset folders above it, and the settings under AppData stay.
Section "Uninstall"
    !include "${LISTS}/uninstall-vst3.nsh"
!ifdef HAVE_AAX
    !include "${LISTS}/uninstall-aax.nsh"
!endif
    !include "${LISTS}/uninstall-presets.nsh"
    RMDir "${PRESET_ROOT}"
    RMDir "$DOCUMENTS\${COMPANY}"
    !include "${LISTS}/uninstall-program.nsh"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${COMPANY}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
