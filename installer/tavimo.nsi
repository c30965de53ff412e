; The Windows installer of Tavimo, Tavimo_<version>.exe, made with makensis by
; scripts/package.py, which defines:
;   VERSION   the four-part file version of tq.exe
;   STAGE     a folder holding files.nsh (the programs and where each goes,
;             written by package.py from its list of files)
;   ICON      the program's icon
;   OUTFILE   the installer to write
;   SIGN      (a release) a command that signs the file %1 in place with the
;             publisher's code-signing certificate
;
; One installer for the whole machine, run as an administrator: the x64
; programs go to %ProgramFiles%\Tavimo, the x86 builds to the same folder
; under %ProgramFiles(x86)% (where the program looks for them), the service
; "Tavimo" and the assistive-technology entry are registered, and a Start
; menu shortcut and the entry under Settings > Apps are made. "/S" (and
; "/SILENT", which the program's update check passes) installs without a
; window. An installation over an older one ends the running program the way
; it ends itself, so that it saves its settings, and starts it again for the
; same user afterwards.

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma
; Installed files get the time of their installation: the installer then
; holds no time of the build machine's files, and one commit gives one
; installer.
SetDateSave off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

!define PRODUCT "Tavimo"
!define PUBLISHER "kelmar-J"
!define APP_USER_MODEL_ID "kelmar-J.Tavimo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavimo"
!define ACCESSIBILITY_KEY "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Accessibility"
!define AT_NAME "kelmar-j_tavimo"
!define AT_KEY "${ACCESSIBILITY_KEY}\ATs\${AT_NAME}"
!define SERVICE "Tavimo"
; The main window's class and the command of its Exit menu item (IDM_EXIT,
; sent as from no menu): the program then ends as when the user chooses Exit.
!define MAIN_CLASS "Tavimo"
!define AT_CLASS "Tavimo AT"
!define IDM_EXIT 40026
; How long the program and the service get to end before their files are
; replaced anyway (renamed away while in use, removed at the next start of
; Windows).
!define END_WAIT_MS 30000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef SIGN
; The uninstaller is signed before it goes into the installer, the installer
; once it is written.
!uninstfinalize '${SIGN}' = 0
!finalize '${SIGN}' = 0
!endif
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgramForDesktopUser
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.AddRemoveSettingsBox
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.ReadRemoveSettingsBox
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

LangString RemoveSettingsText ${LANG_ENGLISH} "&Remove my settings"
LangString NeedsAdministratorText ${LANG_ENGLISH} "${PRODUCT} Setup must run as an administrator."
LangString ServiceDescriptionText ${LANG_ENGLISH} \
    "Feeds the gaze of eye trackers to Windows eye control and changes tracker devices for ${PRODUCT}."

Var X86Dir            ; where the x86 builds go, empty when the program would not look there
Var Stamp             ; names this run's set-aside files
Var RestartToken      ; the token of the program this installer ended, to start it again
Var RemoveSettingsBox
Var RemoveSettings

; ---------------------------------------------------------------------------
; Shared by the installer and the uninstaller (each gets its own copy).

; An elevated installer must not extract its plug-ins into the user's
; %TEMP%, which the user's other programs may change: they go into a new
; folder under Program Files, which only administrators can change, and
; which the installer removes when it ends.
!macro PRIVATE_PLUGINS_FOLDER
    ClearErrors
    GetTempFileName $0 "$PROGRAMFILES64"
    ${If} ${Errors}
        MessageBox MB_ICONSTOP|MB_OK "$(NeedsAdministratorText)" /SD IDOK
        SetErrorLevel 5
        Quit
    ${EndIf}
    Delete $0
    CreateDirectory $0
    UnsafeStrCpy $PLUGINSDIR $0
!macroend

; $X86Dir from $INSTDIR as the program finds its x86 builds: " (x86)"
; inserted after "\Program Files" (compared without regard to case); empty
; when the folder lies elsewhere (the program then uses its own folder).
!macro X86_FOLDER un
Function ${un}FindX86Folder
    Push $0
    Push $1
    Push $2
    StrCpy $X86Dir ""
    StrLen $2 $INSTDIR
    StrCpy $0 0
    ${DoWhile} $0 < $2
        StrCpy $1 $INSTDIR 15 $0
        ${If} $1 == "\Program Files\"
            IntOp $0 $0 + 14
            StrCpy $1 $INSTDIR $0
            StrCpy $X86Dir "$1 (x86)"
            StrCpy $1 $INSTDIR "" $0
            StrCpy $X86Dir "$X86Dir$1"
            ${Break}
        ${EndIf}
        IntOp $0 $0 + 1
    ${Loop}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro X86_FOLDER ""
!insertmacro X86_FOLDER "un."

; Ends the running program the way it ends itself, and waits for it a
; bounded time. With keep token set, keeps its user's token in
; $RestartToken, so that the same user gets it back afterwards. Then waits
; for its helper modules, which end once the program has gone.
!macro END_PROGRAM un
; $R0 window, $R1 message, $R2 wParam, $R3 lParam, $R4 1 to keep the token
Function ${un}EndWindowProcess
    System::Call 'user32::GetWindowThreadProcessId(p R0, *i .r5)'
    ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x00101000, i 0, i r5) p.r6'
    ${If} $R4 = 1
    ${AndIf} $6 P<> 0
    ${AndIf} $RestartToken == ""
        ; TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY
        System::Call 'advapi32::OpenProcessToken(p r6, i 0x000B, *p .r7) i.r5'
        ${If} $5 <> 0
            ; MAXIMUM_ALLOWED, SecurityImpersonation, TokenPrimary
            System::Call 'advapi32::DuplicateTokenEx(p r7, i 0x02000000, p 0, i 2, i 1, *p .r8) i.r5'
            ${If} $5 <> 0
                StrCpy $RestartToken $8
            ${EndIf}
            System::Call 'kernel32::CloseHandle(p r7)'
        ${EndIf}
    ${EndIf}
    System::Call 'user32::PostMessageW(p R0, i R1, p R2, p R3)'
    ${If} $6 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r6, i ${END_WAIT_MS}) i.r5'
        System::Call 'kernel32::CloseHandle(p r6)'
    ${EndIf}
FunctionEnd

; $R4 1 to keep the token of the program's user
Function ${un}EndProgram
    FindWindow $R0 "${MAIN_CLASS}"
    ${If} $R0 P<> 0
        StrCpy $R1 ${WM_COMMAND}
        StrCpy $R2 ${IDM_EXIT}
        StrCpy $R3 -1
        Call ${un}EndWindowProcess
    ${EndIf}
    ; The placeholder Windows starts for the assistive-technology entry.
    FindWindow $R0 "${AT_CLASS}"
    ${If} $R0 P<> 0
        StrCpy $R1 ${WM_CLOSE}
        StrCpy $R2 0
        StrCpy $R3 0
        StrCpy $R4 0
        Call ${un}EndWindowProcess
    ${EndIf}
    ; The Java and Titan One modules see the program's mutex go within a
    ; second and end: their processes are waited for, not their windows,
    ; since a process holds its file until it has ended.
    ${ForEach} $R2 0 1 + 1
        ${If} $R2 = 0
            FindWindow $R0 "Tavimo JAB"
        ${Else}
            FindWindow $R0 "Tavimo T1"
        ${EndIf}
        ${If} $R0 P<> 0
            System::Call 'user32::GetWindowThreadProcessId(p R0, *i .r5)'
            System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r5) p.r6'   ; SYNCHRONIZE
            ${If} $6 P<> 0
                System::Call 'kernel32::WaitForSingleObject(p r6, i 10000) i'
                System::Call 'kernel32::CloseHandle(p r6)'
            ${EndIf}
        ${EndIf}
    ${Next}
FunctionEnd
!macroend
!insertmacro END_PROGRAM ""
!insertmacro END_PROGRAM "un."

; Stops the service and waits a bounded time for it to stop.
!macro STOP_SERVICE un
Function ${un}StopService
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p.r0'   ; SC_MANAGER_CONNECT
    ${If} $0 P<> 0
        ; SERVICE_STOP | SERVICE_QUERY_STATUS
        System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE}", i 0x0024) p.r1'
        ${If} $1 P<> 0
            ; The service's process, to wait for: it holds its file a moment
            ; after the service has reported that it stopped.
            StrCpy $5 0
            System::Call '*(i, i, i, i, i, i, i, i, i) p.r2'   ; SERVICE_STATUS_PROCESS
            System::Call 'advapi32::QueryServiceStatusEx(p r1, i 0, p r2, i 36, *i .r4) i.r3'   ; SC_STATUS_PROCESS_INFO
            ${If} $3 <> 0
                System::Call '*$2(i, i, i, i, i, i, i, i .r4)'
                ${If} $4 <> 0
                    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r4) p.r5'   ; SYNCHRONIZE
                ${EndIf}
            ${EndIf}
            System::Call 'advapi32::ControlService(p r1, i 1, p r2) i'   ; SERVICE_CONTROL_STOP
            StrCpy $3 0
            ${Do}
                System::Call 'advapi32::QueryServiceStatus(p r1, p r2) i.r4'
                ${IfThen} $4 = 0 ${|} ${Break} ${|}
                System::Call '*$2(i, i .r4)'
                ${IfThen} $4 = 1 ${|} ${Break} ${|}   ; SERVICE_STOPPED
                ${IfThen} $3 >= 150 ${|} ${Break} ${|}
                Sleep 200
                IntOp $3 $3 + 1
            ${Loop}
            ${If} $5 P<> 0
                System::Call 'kernel32::WaitForSingleObject(p r5, i ${END_WAIT_MS}) i'
                System::Call 'kernel32::CloseHandle(p r5)'
            ${EndIf}
            System::Free $2
            System::Call 'advapi32::CloseServiceHandle(p r1)'
        ${EndIf}
        System::Call 'advapi32::CloseServiceHandle(p r0)'
    ${EndIf}
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro STOP_SERVICE ""
!insertmacro STOP_SERVICE "un."

; Takes "${AT_NAME}" out of the comma-separated Configuration value under
; $R0 (HKLM or HKCU, the same path), keeping the other names in their order.
!macro REMOVE_AT_NAME un
Function ${un}RemoveAtName
    ClearErrors
    ${If} $R0 == "HKLM"
        ReadRegStr $1 HKLM "${ACCESSIBILITY_KEY}" "Configuration"
    ${Else}
        ReadRegStr $1 HKCU "${ACCESSIBILITY_KEY}" "Configuration"
    ${EndIf}
    ${IfThen} ${Errors} ${|} Return ${|}
    StrCpy $2 ""   ; the names kept
    StrCpy $3 ""   ; the name being read
    StrCpy $5 0    ; a name was taken out
    StrLen $4 $1
    StrCpy $6 0
    ${Do}
        StrCpy $7 ","
        ${If} $6 < $4
            StrCpy $7 $1 1 $6
        ${EndIf}
        ${If} $7 == ","
            ${If} $3 S== "${AT_NAME}"
                StrCpy $5 1
            ${ElseIf} $3 != ""
                ${If} $2 == ""
                    StrCpy $2 $3
                ${Else}
                    StrCpy $2 "$2,$3"
                ${EndIf}
            ${EndIf}
            StrCpy $3 ""
            ${IfThen} $6 >= $4 ${|} ${Break} ${|}
        ${Else}
            StrCpy $3 "$3$7"
        ${EndIf}
        IntOp $6 $6 + 1
    ${Loop}
    ${IfThen} $5 = 0 ${|} Return ${|}
    ${If} $R0 == "HKLM"
        WriteRegStr HKLM "${ACCESSIBILITY_KEY}" "Configuration" $2
    ${Else}
        WriteRegStr HKCU "${ACCESSIBILITY_KEY}" "Configuration" $2
    ${EndIf}
FunctionEnd
!macroend
!insertmacro REMOVE_AT_NAME "un."

; The programs and where each goes (package.py writes it).
!include "${STAGE}/files.nsh"

; ---------------------------------------------------------------------------
; Installing.

Function .onInit
    SetRegView 64
    SetShellVarContext all
    ; "/SILENT" is what the program's update check passes.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/SILENT" $1
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
    !insertmacro PRIVATE_PLUGINS_FOLDER
    System::Call 'kernel32::GetTickCount() i.r0'
    StrCpy $Stamp $0
FunctionEnd

; Each file of the new version is written beside the old one first; only
; when all are there does each take its place, the old one set aside under
; another name (Windows lets a program in use be renamed, not replaced). Any
; failure puts everything back as it was. A set-aside file still in use is
; removed at the next start of Windows, and the installer says so.
!macro WRITE_NEW dir name source
    ${If} "${dir}" != ""
        ClearErrors
        SetOverwrite try
        File "/oname=${dir}\${name}.new" "${source}"
        SetOverwrite on
        ${If} ${Errors}
            StrCpy $R9 "${dir}\${name}"
        ${EndIf}
    ${EndIf}
!macroend
!macro SWAP_IN dir name source
    ${If} "${dir}" != ""
    ${AndIf} $R9 == ""
        ${If} ${FileExists} "${dir}\${name}"
            ClearErrors
            Rename "${dir}\${name}" "${dir}\${name}.$Stamp.old"
            ${If} ${Errors}
                StrCpy $R9 "${dir}\${name}"
            ${EndIf}
        ${EndIf}
        ${If} $R9 == ""
            ClearErrors
            Rename "${dir}\${name}.new" "${dir}\${name}"
            ${If} ${Errors}
                StrCpy $R9 "${dir}\${name}"
            ${EndIf}
        ${EndIf}
    ${EndIf}
!macroend
!macro ROLL_BACK dir name source
    ${If} "${dir}" != ""
        ${If} ${FileExists} "${dir}\${name}.$Stamp.old"
            Delete "${dir}\${name}"
            Rename "${dir}\${name}.$Stamp.old" "${dir}\${name}"
        ${ElseIf} ${FileExists} "${dir}\${name}.new"
            Delete "${dir}\${name}.new"
        ${Else}
            Delete "${dir}\${name}"   ; new in this run
        ${EndIf}
    ${EndIf}
!macroend
!macro REMOVE_OLD dir name source
    ${If} "${dir}" != ""
        ${If} ${FileExists} "${dir}\${name}.$Stamp.old"
            Delete /REBOOTOK "${dir}\${name}.$Stamp.old"
        ${EndIf}
        ; Those an earlier upgrade set aside, once nothing holds them.
        Delete "${dir}\${name}.*.old"
    ${EndIf}
!macroend

Section "-Programs"
    Call FindX86Folder
    StrCpy $R4 1
    Call EndProgram
    Call StopService

    CreateDirectory "$INSTDIR"
    StrCpy $R0 $INSTDIR
    StrCpy $R1 $PROGRAMFILES64
    Call SecureFolder
    ${If} $X86Dir != ""
        CreateDirectory "$X86Dir"
        StrCpy $R0 $X86Dir
        StrCpy $R1 $PROGRAMFILES32
        Call SecureFolder
    ${EndIf}
    SetOutPath "$INSTDIR"
    ${Do}
        StrCpy $R9 ""
        !insertmacro TQ_PAYLOAD WRITE_NEW
        !insertmacro TQ_PAYLOAD SWAP_IN
        ${IfThen} $R9 == "" ${|} ${Break} ${|}
        !insertmacro TQ_PAYLOAD ROLL_BACK
        StrCpy $0 $R9
        MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "$(^FileError_NoIgnore)" /SD IDCANCEL IDRETRY retry
        ; Nothing changed: what ran before runs again.
        Call StartService
        Call RestartProgram
        SetErrorLevel 2
        Abort
        retry:
    ${Loop}
    !insertmacro TQ_PAYLOAD REMOVE_OLD
    WriteUninstaller "$INSTDIR\uninst.exe"
SectionEnd

Section "-Registration"
    Call RegisterService
    Call StartService

    ; How Windows starts the program as an assistive technology.
    WriteRegStr HKLM "${AT_KEY}" "ATExe" "tq.exe"
    WriteRegStr HKLM "${AT_KEY}" "StartExe" "$INSTDIR\tq.exe"
    WriteRegStr HKLM "${AT_KEY}" "StartParams" "/AT"

    ; The shortcut carries the program's application user model id, so that
    ; its taskbar button and jump list belong to the shortcut.
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tq.exe" "" "$INSTDIR\tq.exe" 0
    StrCpy $R0 "$SMPROGRAMS\${PRODUCT}.lnk"
    Call SetShortcutAppId

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tq.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    ; "_?=" (last, unquoted) runs the uninstaller where it lies, an
    ; administrators' folder, rather than from a copy in the user's %TEMP%.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninst.exe$\" _?=$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninst.exe$\" /S _?=$INSTDIR"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${If} $X86Dir != ""
        ${GetSize} "$X86Dir" "/S=0K" $1 $2 $3
        IntOp $0 $0 + $1
    ${EndIf}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "-Restart"
    Call RestartProgram
    ${If} ${RebootFlag}
        ; ERROR_SUCCESS_REBOOT_REQUIRED: files still in use go at the next
        ; start of Windows.
        SetErrorLevel 3010
    ${EndIf}
SectionEnd

; A folder $R0 outside the Program Files folder $R1 gets Program Files' rule:
; only administrators and the system change it, users read and run what is
; in it. A service that runs as LocalSystem, and a program that runs as
; administrator, must never run what another user could have changed.
Function SecureFolder
    StrLen $1 "$R1\"
    StrCpy $2 "$R0\" $1
    ${IfThen} $2 == "$R1\" ${|} Return ${|}
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW( \
        w "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", i 1, *p .r3, p 0) i.r4'
    ${If} $4 <> 0
        System::Call 'advapi32::GetSecurityDescriptorOwner(p r3, *p .r5, *i .r6) i'
        System::Call 'advapi32::GetSecurityDescriptorDacl(p r3, *i .r6, *p .r7, *i .r6) i'
        ; SE_FILE_OBJECT; OWNER | DACL | PROTECTED_DACL
        System::Call 'advapi32::SetNamedSecurityInfoW(w R0, i 1, i 0x80000005, p r5, p 0, p r7, p 0) i.r4'
        System::Call 'kernel32::LocalFree(p r3)'
        ${IfThen} $4 = 0 ${|} Return ${|}
    ${EndIf}
    MessageBox MB_ICONSTOP|MB_OK "$(^CantWrite)$R0" /SD IDOK
    Call StartService
    Call RestartProgram
    SetErrorLevel 2
    Abort
FunctionEnd

; The service, started by Windows as LocalSystem; its path quoted, so that
; "C:\Program.exe" can never stand in for it.
Function RegisterService
    System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 0x0003) p.r0'   ; CONNECT | CREATE_SERVICE
    ${IfThen} $0 P= 0 ${|} Return ${|}
    StrCpy $2 '"$INSTDIR\tqsvc.exe"'
    ; SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START
    System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE}", i 0x0016) p.r1'
    ${If} $1 P<> 0
        ; SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL
        System::Call 'advapi32::ChangeServiceConfigW(p r1, i 0x10, i 2, i 1, w r2, p 0, p 0, p 0, p 0, p 0, w "${PRODUCT}") i'
    ${Else}
        System::Call 'advapi32::CreateServiceW(p r0, w "${SERVICE}", w "${PRODUCT}", i 0x0016, i 0x10, i 2, i 1, w r2, \
            p 0, p 0, p 0, p 0, p 0) p.r1'
    ${EndIf}
    ${If} $1 P<> 0
        System::Call '*(&w260 "$(ServiceDescriptionText)") p.r2'
        System::Call '*(p r2) p.r3'   ; SERVICE_DESCRIPTIONW
        System::Call 'advapi32::ChangeServiceConfig2W(p r1, i 1, p r3) i'
        System::Free $3
        System::Free $2
        System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0)'
FunctionEnd

Function StartService
    System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p.r0'
    ${IfThen} $0 P= 0 ${|} Return ${|}
    System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE}", i 0x0014) p.r1'   ; QUERY_STATUS | START
    ${If} $1 P<> 0
        ; A service manager still starting its own services refuses a start
        ; for a moment (ERROR_SERVICE_DATABASE_LOCKED).
        StrCpy $2 0
        ${Do}
            System::Call 'advapi32::StartServiceW(p r1, i 0, p 0) i.r3 ?e'
            Pop $4
            ${IfThen} $3 <> 0 ${|} ${Break} ${|}
            ${IfThen} $4 <> 1055 ${|} ${Break} ${|}
            ${IfThen} $2 >= 100 ${|} ${Break} ${|}
            Sleep 200
            IntOp $2 $2 + 1
        ${Loop}
        System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0)'
FunctionEnd

; The program this installer ended starts again, for the user who ran it.
Function RestartProgram
    ${IfThen} $RestartToken == "" ${|} Return ${|}
    StrCpy $R0 $RestartToken
    Call StartProgramWithToken
    System::Call 'kernel32::CloseHandle(p $RestartToken)'
    StrCpy $RestartToken ""
FunctionEnd

; Sets System.AppUserModel.ID of the shortcut $R0.
Function SetShortcutAppId
    System::Call 'ole32::CoInitializeEx(p 0, i 2) i'
    !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r1 ""
    ${IfThen} $1 P= 0 ${|} Return ${|}
    ${IUnknown::QueryInterface} $1 '("${IID_IPersistFile}",.r2)'
    ${If} $2 P<> 0
        ${IPersistFile::Load} $2 '("$R0", ${STGM_READWRITE}).r5'
        ${IUnknown::QueryInterface} $1 '("${IID_IPropertyStore}",.r3)'
        ${If} $5 = 0
        ${AndIf} $3 P<> 0
            System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID}) p.r4'
            System::Call '*(&w64 "${APP_USER_MODEL_ID}") p.r5'
            System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,p r5) p.r6'
            ${IPropertyStore::SetValue} $3 '($4, $6).r7'
            ${IPropertyStore::Commit} $3 ""
            System::Free $6
            System::Free $5
            System::Free $4
            ${IPersistFile::Save} $2 '("$R0", 1)'
        ${EndIf}
        ${If} $3 P<> 0
            ${IUnknown::Release} $3 ""
        ${EndIf}
        ${IUnknown::Release} $2 ""
    ${EndIf}
    ${IUnknown::Release} $1 ""
FunctionEnd

; Starts tq.exe with the token $R0: the program runs as that user, with that
; user's rights, not with the installer's.
Function StartProgramWithToken
    StrCpy $1 0
    System::Call 'userenv::CreateEnvironmentBlock(*p .r1, p R0, i 0) i.r2'
    ${IfThen} $2 = 0 ${|} StrCpy $1 0 ${|}
    System::Alloc 104   ; STARTUPINFOW
    Pop $2
    System::Call '*$2(i 104)'
    System::Alloc 24    ; PROCESS_INFORMATION
    Pop $3
    StrCpy $5 '"$INSTDIR\tq.exe"'
    ; CREATE_UNICODE_ENVIRONMENT
    System::Call 'advapi32::CreateProcessWithTokenW(p R0, i 0, w "$INSTDIR\tq.exe", w r5, i 0x400, p r1, \
        w "$INSTDIR", p r2, p r3) i.r4'
    ${If} $4 <> 0
        System::Call '*$3(p .r4, p .r5)'
        System::Call 'kernel32::CloseHandle(p r4)'
        System::Call 'kernel32::CloseHandle(p r5)'
    ${EndIf}
    ${If} $1 P<> 0
        System::Call 'userenv::DestroyEnvironmentBlock(p r1)'
    ${EndIf}
    System::Free $3
    System::Free $2
FunctionEnd

; The finish page's "Run": the program runs as the user of the desktop (the
; owner of the desktop's shell), never with the installer's rights.
Function StartProgramForDesktopUser
    FindWindow $0 "${MAIN_CLASS}"
    ${IfThen} $0 P<> 0 ${|} Return ${|}   ; already started again
    System::Call 'user32::GetShellWindow() p.r0'
    ${If} $0 P= 0
        FindWindow $0 "Shell_TrayWnd"
    ${EndIf}
    ${IfThen} $0 P= 0 ${|} Return ${|}
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p.r2'   ; PROCESS_QUERY_LIMITED_INFORMATION
    ${IfThen} $2 P= 0 ${|} Return ${|}
    System::Call 'advapi32::OpenProcessToken(p r2, i 0x000B, *p .r3) i.r4'
    System::Call 'kernel32::CloseHandle(p r2)'
    ${IfThen} $4 = 0 ${|} Return ${|}
    System::Call 'advapi32::DuplicateTokenEx(p r3, i 0x02000000, p 0, i 2, i 1, *p .r5) i.r4'
    System::Call 'kernel32::CloseHandle(p r3)'
    ${IfThen} $4 = 0 ${|} Return ${|}
    StrCpy $R0 $5
    Call StartProgramWithToken
    System::Call 'kernel32::CloseHandle(p R0)'
FunctionEnd

; ---------------------------------------------------------------------------
; Uninstalling.

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    !insertmacro PRIVATE_PLUGINS_FOLDER
    StrCpy $RemoveSettings 0
    ; Started in place (the entry passes "_?=" with the program's folder, so
    ; that the uninstaller never copies itself into the user's %TEMP%): it
    ; runs on from a copy in a new folder under Program Files, which only
    ; administrators can change, and can then remove the whole program
    ; folder, this file included.
    ${If} $EXEDIR == $INSTDIR
        GetTempFileName $0 "$PROGRAMFILES64"
        Delete $0
        CreateDirectory $0
        ClearErrors
        CopyFiles /SILENT "$EXEPATH" "$0\uninst.exe"
        ${IfNot} ${Errors}
            ${GetParameters} $1
            Exec '"$0\uninst.exe" $1 /UNINSTALLCOPY _?=$INSTDIR'
            SetErrorLevel 0
            Quit
        ${EndIf}
        RMDir $0
    ${EndIf}
FunctionEnd

; "Remove my settings", unticked, under the folder the confirmation names.
Function un.AddRemoveSettingsBox
    FindWindow $0 "#32770" "" $HWNDPARENT
    GetDlgItem $1 $0 1000
    System::Call '*(i, i, i, i) p.r2'
    System::Call 'user32::GetWindowRect(p r1, p r2)'
    System::Call 'user32::MapWindowPoints(p 0, p r0, p r2, i 2)'
    System::Call '*$2(i .r3, i .r4, i .r5, i .r6)'
    System::Free $2
    IntOp $7 $6 - $4   ; the height of a line
    IntOp $5 $5 - $3   ; the width of the folder's field
    IntOp $4 $6 + $7   ; a line below it
    ; WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX
    System::Call 'user32::CreateWindowExW(i 0, w "BUTTON", w "$(RemoveSettingsText)", i 0x50010003, \
        i r3, i r4, i r5, i r7, p r0, p 1200, p 0, p 0) p.r8'
    SendMessage $0 ${WM_GETFONT} 0 0 $9
    SendMessage $8 ${WM_SETFONT} $9 1
    StrCpy $RemoveSettingsBox $8
FunctionEnd

Function un.ReadRemoveSettingsBox
    SendMessage $RemoveSettingsBox ${BM_GETCHECK} 0 0 $0
    ${If} $0 = ${BST_CHECKED}
        StrCpy $RemoveSettings 1
    ${EndIf}
FunctionEnd

!macro DELETE_INSTALLED dir name source
    ${If} "${dir}" != ""
        Delete /REBOOTOK "${dir}\${name}"
        Delete "${dir}\${name}.new"
        ; Set aside by an upgrade while in use, if Windows has not started
        ; since (it removes them then).
        Delete "${dir}\${name}.*.old"
    ${EndIf}
!macroend

Section "Uninstall"
    Call un.FindX86Folder
    StrCpy $R4 0
    Call un.EndProgram
    Call un.StopService
    System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p.r0'
    ${If} $0 P<> 0
        System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE}", i 0x00010000) p.r1'   ; DELETE
        ${If} $1 P<> 0
            System::Call 'advapi32::DeleteService(p r1) i'
            System::Call 'advapi32::CloseServiceHandle(p r1)'
        ${EndIf}
        System::Call 'advapi32::CloseServiceHandle(p r0)'
    ${EndIf}

    !insertmacro TQ_PAYLOAD DELETE_INSTALLED
    ; The uninstaller started in place ends as soon as its copy runs.
    StrCpy $0 0
    ${Do}
        ClearErrors
        Delete "$INSTDIR\uninst.exe"
        ${IfNotThen} ${Errors} ${|} ${Break} ${|}
        ${If} $0 >= 100
            Delete /REBOOTOK "$INSTDIR\uninst.exe"
            ${Break}
        ${EndIf}
        Sleep 100
        IntOp $0 $0 + 1
    ${Loop}
    ; Only empty folders go: files others put there (a vendor's DLL beside
    ; the program) stay, with their folder.
    RMDir "$INSTDIR"
    ${If} $X86Dir != ""
        RMDir "$X86Dir"
    ${EndIf}

    DeleteRegKey HKLM "${AT_KEY}"
    StrCpy $R0 "HKLM"
    Call un.RemoveAtName
    StrCpy $R0 "HKCU"
    Call un.RemoveAtName
    ; What the program registered itself when it ran as administrator.
    DeleteRegValue HKLM "Software\RegisteredApplications" "${PRODUCT}"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    ; The sign-in start this user chose on the program's Startup page.
    SetShellVarContext current
    Delete "$SMSTARTUP\${PRODUCT}.lnk"
    DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\StartupFolder" \
        "${PRODUCT}.lnk"
    ${If} $RemoveSettings = 1
    ${AndIf} $APPDATA != ""
        RMDir /r "$APPDATA\${PRODUCT}"
    ${EndIf}
    SetShellVarContext all
    ${If} $RemoveSettings = 1
    ${AndIf} $APPDATA != ""
        RMDir /r "$APPDATA\${PRODUCT}"
    ${EndIf}
    SetShellVarContext all
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${If} ${RebootFlag}
        ; ERROR_SUCCESS_REBOOT_REQUIRED: files still in use go at the next
        ; start of Windows.
        SetErrorLevel 3010
    ${EndIf}
    ; The copy this uninstaller runs as goes at the next start of Windows,
    ; with its folder; nobody needs to restart for it.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/UNINSTALLCOPY" $1
    ${IfNot} ${Errors}
        ${If} ${RebootFlag}
            StrCpy $1 1
        ${Else}
            StrCpy $1 0
        ${EndIf}
        Delete /REBOOTOK "$EXEPATH"
        RMDir /REBOOTOK "$EXEDIR"
        SetRebootFlag false
        ${IfThen} $1 = 1 ${|} SetRebootFlag true ${|}
    ${EndIf}
SectionEnd
