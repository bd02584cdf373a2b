; The Windows setup: the staged Windows install (cmake --install) as one x86-64 program, which installs it for the
; current user, with no administrator rights, or for every user of the machine. cmake/MakeWindowsSetup.cmake
; runs makensis on it with these defines:
;   IDENTITY  the program's name, maker and version (identity.nsh.in as CMake configured it)
;   FILES     the macros that install and delete the staged files (written from the staging folder)
;   ICON      the icon the setup and the uninstaller show
;   PICTURES  the folder of the setup's pictures (setup_wizard.bmp, setup_header.bmp: scripts/make_setup_pictures.py)
;   OUTFILE   the setup to write
;   VERSION   (optional) a version other than the identity's, for a setup to try an upgrade with
;   SIGN      (optional) the command that Authenticode-signs a program in place (scripts/sign_windows.sh): the
;             uninstaller and the setup are signed with it as they are written
;
; The setup's command line, beside NSIS's own /S (silent) and /D=FOLDER (the folder; last, never quoted):
;   /CURRENTUSER  for the current user: %LOCALAPPDATA%\Programs, HKCU and the user's Start menu
;   /ALLUSERS     for every user: Program Files, HKLM and the common Start menu; this needs administrator rights,
;                 which the setup asks Windows for when it runs without them
; The uninstaller removes the file association (the user's and the machine's classes) while it opens backups with
; the program it removes, unless the setup upgrading it in its folder says /KEEPASSOCIATION.
; Without either, an installation that is there already is upgraded in its own scope (the machine's first), and
; a new one is per machine when the setup runs with administrator rights, per user when not.
;
; Exit codes: 0 done, 1 cancelled, 2 failed (NSIS's own); 3 both scopes asked for; 4 administrator rights
; needed and not given; 5 the previous installation could not be removed.
;
; Neither the setup nor the uninstaller touches the program's own settings (HKCU\Software\<maker>\...): an
; upgrade keeps them, and so does an uninstall.

Unicode true
; 64-bit, as the program is: native registry and Program Files, and it runs where only 64-bit programs do.
Target amd64-unicode

!include "${IDENTITY}"
!include "${FILES}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_PARENT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_PARENT}\${PRODUCT_UNINSTALL_ID}"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "${PRODUCT_TITLE}.lnk"
; The highest folder this installation had to make above its own (a per-user install may make
; %LOCALAPPDATA%\Programs), which the uninstaller removes again when it is empty.
!define CREATED_FOLDER_VALUE "CreatedParentFolder"
; Set when the scope had no ...\CurrentVersion\Uninstall key before (a user's may not): the uninstaller removes it
; again when no other program's key is in it.
!define CREATED_KEY_VALUE "CreatedParentKey"
; The file association the program's Associate writes: the extension's key names the file type's, whose
; shell\open\command opens a backup with the program.
!define ASSOC_EXTENSION ".001"
!define ASSOC_TYPE "001_ext"
; Given by the setup to the uninstaller of the version it upgrades in the same folder: the program stays where the
; association points, so the association stays too.
!define KEEP_ASSOCIATION "/KEEPASSOCIATION"
!define EXIT_BOTH_SCOPES 3
!define EXIT_NEEDS_ADMIN 4
!define EXIT_PREVIOUS_STAYS 5

Name "${PRODUCT_TITLE}"
OutFile "${OUTFILE}"
!ifdef SIGN
    !uninstfinalize '${SIGN} "%1"' = 0
    !finalize '${SIGN} "%1"' = 0
!endif
; Per user needs no rights; per machine asks for them only then (see ElevateAndQuit).
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "${PRODUCT_MAKER}"

Var Scope ; "machine", "user", or (uninstaller) "" for a folder no scope has registered
Var CreatedFolder
Var CreatedKey

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The program's own pictures, not NSIS's stock ones.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURES}/setup_wizard.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${PICTURES}/setup_wizard.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${PICTURES}/setup_header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${PICTURES}/setup_header.bmp"
!define MUI_ABORTWARNING
; The finish page offers to start the program; a silent install shows no page and starts nothing.
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PRODUCT_EXE}.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT_TITLE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_TITLE}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PRODUCT_MAKER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PRODUCT_COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_TITLE} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

; Sets ${result} to 1 when this process has administrator rights (an elevated token), else 0.
!macro IsAdmin result
    UserInfo::GetAccountType
    Pop ${result}
    ${If} ${result} == "Admin"
        StrCpy ${result} 1
    ${Else}
        StrCpy ${result} 0
    ${EndIf}
!macroend

; Fails with ${EXIT_NEEDS_ADMIN} when the process that asked for administrator rights runs without them still,
; else runs this very program again with Windows' consent prompt, with ${params}, and waits for it. Whether it
; did its work is read from the machine's registration: ${done} is the check ("present" or "absent").
!macro ElevateAndQuit params done
    StrCpy $R9 "${params}"
    ${GetParameters} $R8
    ClearErrors
    ${GetOptions} $R8 "/ELEVATED" $R8
    ${IfNot} ${Errors}
        MessageBox MB_ICONSTOP "Installing or removing ${PRODUCT_TITLE} for all users needs administrator rights." /SD IDOK
        SetErrorLevel ${EXIT_NEEDS_ADMIN}
        Quit
    ${EndIf}
    StrCpy $R9 "/ELEVATED $R9"
    ${If} ${Silent}
        StrCpy $R9 "/S $R9"
    ${EndIf}
    ExecShellWait "runas" "$EXEPATH" "$R9"
    ClearErrors
    ReadRegStr $R8 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} ${done} == "present"
    ${AndIf} $R8 == "${VERSION}"
        SetErrorLevel 0
    ${ElseIf} ${done} == "absent"
    ${AndIf} ${Errors}
        SetErrorLevel 0
    ${Else}
        SetErrorLevel ${EXIT_NEEDS_ADMIN}
    ${EndIf}
    Quit
!macroend

Function .onInit
    SetShellVarContext current
    ${GetParameters} $R0
    StrCpy $R5 0
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $R1
    ${IfNot} ${Errors}
        StrCpy $R5 1
    ${EndIf}
    StrCpy $R6 0
    ClearErrors
    ${GetOptions} $R0 "/CURRENTUSER" $R1
    ${IfNot} ${Errors}
        StrCpy $R6 1
    ${EndIf}
    ReadRegStr $R3 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $R4 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    !insertmacro IsAdmin $R7

    ${If} $R5 == 1
    ${AndIf} $R6 == 1
        MessageBox MB_ICONSTOP "Choose one of /ALLUSERS and /CURRENTUSER." /SD IDOK
        SetErrorLevel ${EXIT_BOTH_SCOPES}
        Quit
    ${ElseIf} $R5 == 1
        StrCpy $Scope "machine"
    ${ElseIf} $R6 == 1
        StrCpy $Scope "user"
    ${ElseIf} $R3 != ""
        StrCpy $Scope "machine"
    ${ElseIf} $R4 != ""
        StrCpy $Scope "user"
    ${ElseIf} $R7 == 1
        StrCpy $Scope "machine"
    ${Else}
        StrCpy $Scope "user"
    ${EndIf}

    ${If} $Scope == "machine"
    ${AndIf} $R7 != 1
        ; The elevated run gets the folder too, if one was given; /D= comes last.
        StrCpy $R1 "/ALLUSERS"
        ${If} $INSTDIR != ""
            StrCpy $R1 "$R1 /D=$INSTDIR"
        ${EndIf}
        !insertmacro ElevateAndQuit "$R1" "present"
    ${EndIf}

    ; The folder: /D= first, then that of the installation being upgraded, then the scope's usual place.
    ${If} $Scope == "machine"
        SetShellVarContext all
        ${If} $INSTDIR == ""
            StrCpy $INSTDIR $R3
        ${EndIf}
        ${If} $INSTDIR == ""
            StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT_TITLE}"
        ${EndIf}
    ${Else}
        ${If} $INSTDIR == ""
            StrCpy $INSTDIR $R4
        ${EndIf}
        ${If} $INSTDIR == ""
            StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT_TITLE}"
        ${EndIf}
    ${EndIf}
FunctionEnd

; An installation already in this scope is removed by its own uninstaller first, silently and where it is: it
; knows its own files (a later version may ship fewer), and it keeps the settings. What it cannot delete while it
; runs, itself, goes here; the folders it made above its own are carried over to this installation.
Function RemovePrevious
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == ""
    ${OrIfNot} ${FileExists} "$0\${UNINSTALLER}"
        Return
    ${EndIf}
    ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "${CREATED_FOLDER_VALUE}"
    DetailPrint "Removing the installed version from $0"
    ; Upgraded where it is, the program stays where its association points; moved, the association goes with the
    ; old folder.
    StrCpy $3 ""
    ${If} $0 == $INSTDIR
        StrCpy $3 "${KEEP_ASSOCIATION} "
    ${EndIf}
    ClearErrors
    ExecWait '"$0\${UNINSTALLER}" /S $3_?=$0' $2
    ${If} ${Errors}
    ${OrIf} $2 != 0
        MessageBox MB_ICONSTOP "The installed ${PRODUCT_TITLE} in $0 could not be removed ($2)." /SD IDOK
        SetErrorLevel ${EXIT_PREVIOUS_STAYS}
        Quit
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
    ${If} $0 == $INSTDIR
        StrCpy $CreatedFolder $1
    ${Else}
        RMDir "$0"
    ${EndIf}
FunctionEnd

; Sets $CreatedFolder to the highest folder above $INSTDIR that is not there yet, which SetOutPath will make.
Function FindFolderToMake
    ${GetParent} $INSTDIR $0
    ${DoWhile} $0 != ""
        ${If} ${FileExists} "$0\*.*"
            ${Break}
        ${EndIf}
        StrCpy $CreatedFolder $0
        ${GetParent} $0 $0
    ${Loop}
FunctionEnd

Section "-Install"
    StrCpy $CreatedFolder ""
    Call RemovePrevious
    ClearErrors
    EnumRegKey $0 SHCTX "${UNINSTALL_PARENT}" 0
    ${If} ${Errors}
        StrCpy $CreatedKey 1
    ${Else}
        StrCpy $CreatedKey 0
    ${EndIf}
    ${If} $CreatedFolder == ""
        Call FindFolderToMake
    ${EndIf}

    SetOutPath "$INSTDIR"
    ; A folder for every user outside Program Files would inherit its parent's rights (under C:\ every user may
    ; write): it gets those of Program Files instead, so that only administrators may change the program.
    StrLen $0 "$PROGRAMFILES64\"
    StrCpy $1 $INSTDIR $0
    ${If} $Scope == "machine"
    ${AndIf} $1 != "$PROGRAMFILES64\"
        nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX'
        Pop $0
        ${If} $0 != 0
            MessageBox MB_ICONSTOP "The rights of $INSTDIR could not be set ($0)." /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
    ${EndIf}

    !insertmacro QUORVIX_INSTALL_FILES
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    SetOutPath "$INSTDIR"
    CreateShortCut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${PRODUCT_EXE}.exe" "" "$INSTDIR\${PRODUCT_EXE}.ico" 0

    ; Add/Remove Programs: the command strings quote the path, which has spaces.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_TITLE}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT_MAKER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT_EXE}.ico"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
    ${If} $CreatedFolder != ""
        WriteRegStr SHCTX "${UNINSTALL_KEY}" "${CREATED_FOLDER_VALUE}" $CreatedFolder
    ${EndIf}
    ${If} $CreatedKey == 1
        WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "${CREATED_KEY_VALUE}" 1
    ${EndIf}
SectionEnd

; The uninstaller's scope is the one whose registration names its folder; one for all users needs administrator
; rights, which it asks Windows for as the setup does.
Function un.onInit
    SetShellVarContext current
    StrCpy $Scope ""
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} $0 == $INSTDIR
        StrCpy $Scope "machine"
    ${ElseIf} $1 != ""
    ${AndIf} $1 == $INSTDIR
        StrCpy $Scope "user"
    ${EndIf}
    ${If} $Scope == "machine"
        !insertmacro IsAdmin $2
        ${If} $2 != 1
            !insertmacro ElevateAndQuit "_?=$INSTDIR" "absent"
        ${EndIf}
        SetShellVarContext all
    ${EndIf}
FunctionEnd

; Removes the association of the classes under ${ROOT} while it opens backups with the program being removed:
; another program's association, or one taken by another program since, is left alone, and so are other
; programs' verbs under the file type (the file type stays for them). Sets $R3 to 1 when it removed anything.
!macro RemoveAssociation ROOT
    ReadRegStr $R0 ${ROOT} "Software\Classes\${ASSOC_TYPE}\shell\open\command" ""
    ${If} $R0 == '"$INSTDIR\${PRODUCT_EXE}.exe" "%1"'
        DeleteRegKey ${ROOT} "Software\Classes\${ASSOC_TYPE}\shell\open"
        DeleteRegKey /ifempty ${ROOT} "Software\Classes\${ASSOC_TYPE}\shell"
        StrCpy $R3 1
        ClearErrors
        EnumRegKey $R1 ${ROOT} "Software\Classes\${ASSOC_TYPE}\shell" 0
        ${If} ${Errors}
        ${OrIf} $R1 == ""
            ; No verb of another program's: the file type was the program's alone, and so is the extension's
            ; naming of it.
            DeleteRegKey ${ROOT} "Software\Classes\${ASSOC_TYPE}"
            ReadRegStr $R0 ${ROOT} "Software\Classes\${ASSOC_EXTENSION}" ""
            ${If} $R0 == "${ASSOC_TYPE}"
                DeleteRegValue ${ROOT} "Software\Classes\${ASSOC_EXTENSION}" ""
                ClearErrors
                EnumRegValue $R1 ${ROOT} "Software\Classes\${ASSOC_EXTENSION}" 0
                ${If} $R1 == ""
                    DeleteRegKey /ifempty ${ROOT} "Software\Classes\${ASSOC_EXTENSION}"
                ${EndIf}
            ${EndIf}
        ${EndIf}
    ${EndIf}
!macroend

Section "Uninstall"
    ; The association first, while the program is still there to be named. Either scope's classes may hold it:
    ; a user's, whatever the installation, and the machine's, which only an administrator may change (without
    ; the rights the machine's keys stay).
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "${KEEP_ASSOCIATION}" $1
    ${If} ${Errors}
        StrCpy $R3 0
        !insertmacro RemoveAssociation HKCU
        !insertmacro RemoveAssociation HKLM
        ${If} $R3 == 1
            ; Explorer shows and opens backups as the classes now say.
            System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
        ${EndIf}
    ${EndIf}
    !insertmacro QUORVIX_UNINSTALL_FILES
    ; What the program keeps in its folder once it has updated itself online: the release sequence it accepted
    ; and its emptied staging folder.
    RMDir /r "$INSTDIR\.quorvix-update"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    ; Run as usual, the uninstaller is a copy of itself in a folder in TEMP, which NSIS deletes at the next start
    ; of Windows: the folder first, while this copy is still in it. Asked for again here, the folder goes after
    ; the copy.
    ${If} $EXEDIR != $INSTDIR
        RMDir /REBOOTOK "$EXEDIR"
    ${EndIf}
    ; A folder no scope registered is only emptied of the program: the shortcut and the registration belong to
    ; whichever installation made them.
    ${If} $Scope != ""
        Delete "$SMPROGRAMS\${SHORTCUT}"
        ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "${CREATED_FOLDER_VALUE}"
        ReadRegDWORD $2 SHCTX "${UNINSTALL_KEY}" "${CREATED_KEY_VALUE}"
        DeleteRegKey SHCTX "${UNINSTALL_KEY}"
        ${If} $2 == 1
            DeleteRegKey /ifempty SHCTX "${UNINSTALL_PARENT}"
        ${EndIf}
        ; The folders the setup made above the program's, from the nearest up, each only while it is empty.
        ${If} $0 != ""
            StrCpy $1 $INSTDIR
            ${Do}
                ${GetParent} $1 $1
                ${If} $1 == ""
                    ${Break}
                ${EndIf}
                ClearErrors
                RMDir $1
                ${If} ${Errors}
                ${OrIf} $1 == $0
                    ${Break}
                ${EndIf}
            ${Loop}
        ${EndIf}
    ${EndIf}
SectionEnd
