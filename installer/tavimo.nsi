; The Windows installer of Tavimo, Tavimo_<version>.exe, made with makensis by
; scripts/package.py, which defines:
;   VERSION   the four-part file version of tq.exe
;   STAGE     a folder holding files.nsh (the programs and where each goes,
;             written by package.py from its list of files)
;   ICON      the program's icon
;   OUTFILE   the installer to write
;   SIGN      (a release) a command that signs the file %1 in place with the
;             publisher's code-signing certificate
;   PLUGINS   a folder holding the installer's own plug-in, tqsetup.dll (built
;             from src/setup), which makes the programs' folder and removes
;             a user's settings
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
!include WordFunc.nsh
!include WinMessages.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

; tqsetup::PrepareFolder, tqsetup::RemoveTree and the like: what script cannot do
; safely (through handles, never by a name someone could swap meanwhile).
!addplugindir /amd64-unicode "${PLUGINS}"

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
; The program's single-instance mutex (src/frame/app/startup.cpp), held
; until its process ends, also after its window has gone.
!define INSTANCE_MUTEX "Tavimo"
; How long the program and the service get to end before their files are
; replaced anyway (renamed away while in use, removed at the next start of
; Windows).
!ifndef END_WAIT_MS
!define END_WAIT_MS 30000
!endif
; One setup (installer or uninstaller) at a time on the machine; a second
; waits this long for the first to end before it gives up.
!define SETUP_MUTEX "Global\TavimoSetup"
!define SETUP_WAIT_MS 5000
; 1 only in the test releases, for Wine, which shows every file as owned by
; the user who runs it: the folders above the programs' folder may then be
; owned by the installing user. Never an option of the shipped installer,
; where that user's programs that run without elevation could change them.
!ifndef TRUST_OWN_USER
!define TRUST_OWN_USER 0
!endif
; Set by the uninstaller's tidying copy once it waits for the mutex.
!define TIDY_EVENT "Global\TavimoSetupTidy"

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
!define MUI_FINISHPAGE_RUN_TEXT "$(StartProgramText)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgramForDesktopUser
; Files still in use: the restart is the user's to choose, never one click
; on Finish.
!define MUI_FINISHPAGE_REBOOTLATER_DEFAULT
!define MUI_FINISHPAGE_TEXT_REBOOT "$(RestartCompletesText)"
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.AddRemoveSettingsBox
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.ReadRemoveSettingsBox
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

LangString RemoveSettingsText ${LANG_ENGLISH} "&Remove my settings"
LangString StartProgramText ${LANG_ENGLISH} "&Start ${PRODUCT}"
LangString RestartCompletesText ${LANG_ENGLISH} \
    "A file of ${PRODUCT} was still in use and is replaced when Windows starts again. Restart the computer to complete the installation."
LangString SetupRunningText ${LANG_ENGLISH} "Another ${PRODUCT} Setup is running. Wait for it to finish, then try again."
LangString NewerInstalledText ${LANG_ENGLISH} \
    "${PRODUCT} $0 is installed, which is newer than this version (${VERSION}). Nothing was changed."
LangString ProgramStillRunsText ${LANG_ENGLISH} \
    "${PRODUCT} did not end. Close it, then choose Retry; Cancel leaves the installed version as it is."
LangString FolderNotEmptyText ${LANG_ENGLISH} \
    "The folder $R0 already holds files. Choose a new folder, or one under Program Files."
LangString FolderExistsText ${LANG_ENGLISH} \
    "The folder $R0 already exists. Outside Program Files ${PRODUCT} goes only into a folder Setup makes itself, so that only administrators can change it: choose a folder that does not exist yet, or one under Program Files."
LangString FolderIsLinkText ${LANG_ENGLISH} \
    "$1 is a link or a file, not a folder. Choose another folder for ${PRODUCT}."
LangString FolderAboveOpenText ${LANG_ENGLISH} \
    "Users other than administrators can rename $1 or change who may use it, and ${PRODUCT}'s service would run as the system from $R0 inside it. Choose a folder under Program Files, or one inside folders that only administrators can change."
LangString EarlierFolderOpenText ${LANG_ENGLISH} \
    "${PRODUCT} is installed in $R0, and users other than administrators can rename $1 or change who may use it: ${PRODUCT}'s service would go on running as the system from there. Setup leaves that installation as it is. Uninstall ${PRODUCT}, then install it into a folder under Program Files."
LangString FolderFailedText ${LANG_ENGLISH} "The folder $R0 could not be made (error $0 at $1)."
LangString SettingsLeftText ${LANG_ENGLISH} "Not all of your settings in $R0 could be removed (error $0)."
LangString UpdateCopyLeftText ${LANG_ENGLISH} "The folder $R0 of an earlier update could not be removed (error $0)."
LangString DesktopUserUnknownText ${LANG_ENGLISH} \
    "The signed-in user's account could not be read (error $0): that user's settings and the start at sign-in were left."
LangString DesktopStartupLeftText ${LANG_ENGLISH} \
    "The signed-in user's Startup folder lies outside their user profile or could not be read: the ${PRODUCT} shortcut in it was left."
LangString DesktopAppDataLeftText ${LANG_ENGLISH} \
    "The signed-in user's AppData folder lies outside their user profile or could not be read: that user's settings in it were left."
LangString ServiceFailedText ${LANG_ENGLISH} \
    "The service $\"${SERVICE}$\" could not be registered or started (error $0). ${PRODUCT} is installed; eye trackers that need the service do not work until it runs."
LangString NeedsAdministratorText ${LANG_ENGLISH} "${PRODUCT} Setup must run as an administrator."
LangString ServiceDescriptionText ${LANG_ENGLISH} \
    "Feeds the gaze of eye trackers to Windows eye control and changes tracker devices for ${PRODUCT}."

Var X86Dir            ; where the x86 builds go, empty when the program would not look there
Var Stamp             ; names this run's set-aside files
Var RestartToken      ; the token of the program this installer ended, to start it again
Var RestartWanted     ; 1 when this installer ended the program, which then starts again
Var ProgramStillRuns  ; 1 when the program did not end within the wait
Var NewFiles          ; "|path|" for each program file this run adds where none was
Var ServiceError      ; the Win32 code of a failed registration or start of the service
Var MadeFolder        ; the programs' folder when this run made it
Var MadeX86Folder     ; the x86 folder when this run made it
Var DebugRight        ; 1 once the administrators' debug right is on
Var RemoveSettingsBox
Var RemoveSettings
Var DesktopSid        ; the desktop user's SID (HKU\<sid> is that user's hive), empty when unknown
Var DesktopAppData    ; that user's roaming application data folder
Var DesktopStartup    ; that user's Startup folder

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

; One setup at a time: waits a bounded time for another to end (an
; uninstaller tidying its folder away ends within moments), and gives up
; otherwise with ERROR_INSTALL_ALREADY_RUNNING. The mutex stays held until
; this process ends.
!macro ONE_SETUP_AT_A_TIME
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p.r0'
    ${If} $0 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r0, i ${SETUP_WAIT_MS}) i.r1'
        ; WAIT_OBJECT_0, or WAIT_ABANDONED by a setup that ended without
        ; letting it go
        ${If} $1 <> 0
        ${AndIf} $1 <> 0x80
            MessageBox MB_ICONSTOP|MB_OK "$(SetupRunningText)" /SD IDOK
            SetErrorLevel 1618
            Quit
        ${EndIf}
    ${EndIf}
!macroend

; Ends the running program the way it ends itself, and waits for it a
; bounded time. With keep token set, keeps its user's token in
; $RestartToken, so that the same user gets it back afterwards. Then waits
; for its helper modules, which end once the program has gone.
!macro END_PROGRAM un
; Administrators' debug right, which opens a process of another account: a
; standard user who let an administrator's password elevate this setup runs
; the program under an account whose processes the administrator's own
; rights do not reach.
Function ${un}EnableDebugRight
    ${IfThen} $DebugRight = 1 ${|} Return ${|}
    StrCpy $DebugRight 1
    Push $7
    Push $8
    Push $9
    ; TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY
    System::Call 'advapi32::OpenProcessToken(p -1, i 0x28, *p .r7) i.r8'
    ${If} $8 <> 0
        System::Call 'advapi32::LookupPrivilegeValueW(p 0, w "SeDebugPrivilege", *l .r9) i.r8'
        ${If} $8 <> 0
            System::Call '*(i 1, l r9, i 2) p.r8'   ; TOKEN_PRIVILEGES, SE_PRIVILEGE_ENABLED
            System::Call 'advapi32::AdjustTokenPrivileges(p r7, i 0, p r8, i 0, p 0, p 0) i'
            System::Free $8
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r7)'
    ${EndIf}
    Pop $9
    Pop $8
    Pop $7
FunctionEnd

; The process of the window $R0 with the rights $R5, in $6 (0 when it cannot
; be opened).
Function ${un}OpenWindowProcess
    System::Call 'user32::GetWindowThreadProcessId(p R0, *i .r5)'
    System::Call 'kernel32::OpenProcess(i R5, i 0, i r5) p.r6'
    ${If} $6 P= 0
        Call ${un}EnableDebugRight
        System::Call 'kernel32::OpenProcess(i R5, i 0, i r5) p.r6'
    ${EndIf}
FunctionEnd

; $R0 window, $R1 message, $R2 wParam, $R3 lParam, $R4 1 to keep the token
Function ${un}EndWindowProcess
    ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
    StrCpy $R5 0x00101000
    Call ${un}OpenWindowProcess
    ${If} $R4 = 1
        StrCpy $RestartWanted 1
    ${EndIf}
    ${If} $R4 = 1
    ${AndIf} $6 P<> 0
    ${AndIf} $RestartToken == ""
        ; TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY (refused for
        ; another account's program: it then starts again as the desktop
        ; user, see RestartProgram)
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
        ${IfThen} $5 <> 0 ${|} StrCpy $ProgramStillRuns 1 ${|}
    ${Else}
        ; No handle at all: its window going is the nearest sign of its end.
        StrCpy $5 0
        ${Do}
            System::Call 'user32::IsWindow(p R0) i.r7'
            ${IfThen} $7 = 0 ${|} ${Break} ${|}
            ${If} $5 >= ${END_WAIT_MS}
                StrCpy $ProgramStillRuns 1
                ${Break}
            ${EndIf}
            Sleep 100
            IntOp $5 $5 + 100
        ${Loop}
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
            StrCpy $R5 0x00100000   ; SYNCHRONIZE
            Call ${un}OpenWindowProcess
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
; $R0 (HKLM, or a user's SID for that user's hive under HKU; the same path),
; keeping the other names in their order.
!macro REMOVE_AT_NAME un
Function ${un}RemoveAtName
    ClearErrors
    ${If} $R0 == "HKLM"
        ReadRegStr $1 HKLM "${ACCESSIBILITY_KEY}" "Configuration"
    ${Else}
        ReadRegStr $1 HKU "$R0\${ACCESSIBILITY_KEY}" "Configuration"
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
        WriteRegStr HKU "$R0\${ACCESSIBILITY_KEY}" "Configuration" $2
    ${EndIf}
FunctionEnd
!macroend
!insertmacro REMOVE_AT_NAME "un."

; The programs and where each goes (package.py writes it).
!include "${STAGE}/files.nsh"

; ---------------------------------------------------------------------------
; Installing.

; A run that stops takes away the folders it made, when nothing is left in
; them (what it wrote was rolled back): outside Program Files a folder already
; there is refused, and the next try would find this one.
Function .onInstFailed
    ; A folder that is the current one cannot go.
    SetOutPath $TEMP
    ${If} $MadeX86Folder != ""
        RMDir $MadeX86Folder
    ${EndIf}
    ${If} $MadeFolder != ""
        RMDir $MadeFolder
    ${EndIf}
FunctionEnd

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
    !insertmacro ONE_SETUP_AT_A_TIME
    ; An older version never replaces a newer one unless the administrator
    ; asks for it ("/DOWNGRADE"): an update offered under a false version
    ; number, or an old installer run by mistake, changes nothing.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != ""
        ${VersionCompare} $0 "${VERSION}" $1
        ${If} $1 = 1
            ${GetParameters} $2
            ClearErrors
            ${GetOptions} $2 "/DOWNGRADE" $3
            ${If} ${Errors}
                MessageBox MB_ICONSTOP|MB_OK "$(NewerInstalledText)" /SD IDOK
                SetErrorLevel 1638   ; ERROR_PRODUCT_VERSION
                Quit
            ${EndIf}
        ${EndIf}
    ${EndIf}
    System::Call 'kernel32::GetTickCount() i.r0'
    StrCpy $Stamp $0
FunctionEnd

; Whether the list $R7 holds the entry $R6: $R5 1 or 0.
Function ListHolds
    Push $0
    Push $1
    Push $2
    StrCpy $R5 0
    StrLen $0 $R6
    StrLen $1 $R7
    IntOp $1 $1 - $0
    ${DoWhile} $1 >= 0
        StrCpy $2 $R7 $0 $1
        ${If} $2 == $R6
            StrCpy $R5 1
            ${Break}
        ${EndIf}
        IntOp $1 $1 - 1
    ${Loop}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Each file of the new version is written beside the old one first; only
; when all are there does each take its place, the old one set aside under
; another name (Windows lets a program in use be renamed, not replaced). Any
; failure puts everything back as it was. A set-aside file still in use is
; removed at the next start of Windows, and the installer says so.
!macro WRITE_NEW dir name source
    ${If} "${dir}" != ""
        ${IfNot} ${FileExists} "${dir}\${name}"
            StrCpy $NewFiles "$NewFiles|${dir}\${name}|"
        ${EndIf}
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
            Delete "${dir}\${name}.new"
        ${ElseIf} ${FileExists} "${dir}\${name}.new"
            Delete "${dir}\${name}.new"
        ${Else}
            ; Only a file this run added where none was goes; one whose new
            ; copy could not be written is the installed one, and stays.
            StrCpy $R6 "|${dir}\${name}|"
            StrCpy $R7 $NewFiles
            Call ListHolds
            ${If} $R5 = 1
                Delete "${dir}\${name}"
            ${EndIf}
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
    StrCpy $R0 $INSTDIR
    StrCpy $R1 $PROGRAMFILES64
    ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $MadeFolder ""
    ${IfNot} ${FileExists} "$INSTDIR\*.*"
        StrCpy $MadeFolder $INSTDIR
    ${EndIf}
    Call PrepareFolder
    ${If} $X86Dir != ""
        ; The earlier installation's x86 folder lies where this one's does
        ; only when its folder is this one.
        ${IfThen} $R2 != $INSTDIR ${|} StrCpy $R2 "" ${|}
        ${IfThen} $R2 != "" ${|} StrCpy $R2 $X86Dir ${|}
        StrCpy $R0 $X86Dir
        ; The system's own x86 Program Files folder (what $PROGRAMFILES32
        ; gives a 64-bit setup need not be it).
        ReadRegStr $R1 HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion" "ProgramFilesDir (x86)"
        ${IfThen} $R1 == "" ${|} StrCpy $R1 $PROGRAMFILES32 ${|}
        StrCpy $MadeX86Folder ""
        ${IfNot} ${FileExists} "$X86Dir\*.*"
            StrCpy $MadeX86Folder $X86Dir
        ${EndIf}
        Call PrepareFolder
    ${EndIf}
    ${Do}
        StrCpy $ProgramStillRuns 0
        StrCpy $R4 1
        Call EndProgram
        ${IfThen} $ProgramStillRuns = 0 ${|} ${Break} ${|}
        ; Its files are not taken from under it, and the new version does not
        ; start beside it (it would find the old one still holding the
        ; program's place and end at once): nothing changes.
        MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "$(ProgramStillRunsText)" /SD IDCANCEL IDRETRY again
        DetailPrint "$(ProgramStillRunsText)"
        ; What did end (the program, when only its helper would not) runs
        ; again, as after any other stop.
        Call RestartProgram
        SetErrorLevel 2
        Abort
        again:
    ${Loop}
    Call StopService

    SetOutPath "$INSTDIR"
    ${Do}
        StrCpy $R9 ""
        StrCpy $NewFiles ""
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
    ${If} $ServiceError != ""
        ; Installed, but the service is not there or does not run: said, and
        ; its Win32 code is the exit code.
        StrCpy $0 $ServiceError
        DetailPrint "$(ServiceFailedText)"
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(ServiceFailedText)" /SD IDOK
        SetErrorLevel $ServiceError
    ${EndIf}
SectionEnd

; The folder $R0 for the programs. Under the Program Files folder $R1 it
; has that folder's rule: only administrators and the system change it, users
; read and run what is in it. Elsewhere it gets the same rule from its first
; moment: only a folder Setup makes itself is taken (with the missing ones
; above it, made the same way), or the earlier installation's folder $R2 as
; it is; and every folder above it must be one that only administrators and
; the system can rename or change the rights of. A service that runs as
; LocalSystem, and a program that runs as administrator, must never run what
; another user could have put or changed there (a DLL beside the programs is
; loaded by them): whoever made a folder may keep a handle to it that no later
; change of its rights takes back, and a folder above that a user can rename
; lets the user move the installation away and put a folder of theirs in its
; place. tqsetup::PrepareFolder (src/setup) does the work.
Function PrepareFolder
    tqsetup::PrepareFolder $R0 $R1 $R2 ${TRUST_OWN_USER}
    Pop $0   ; the Win32 code
    Pop $1   ; the folder it is about
    ; Anything but a plain number (a plug-in that did not run leaves its
    ; arguments) refuses.
    IntOp $2 $0 + 0
    ${If} "$2" != "$0"
        StrCpy $0 -1
    ${EndIf}
    ${IfThen} $0 = 0 ${|} Return ${|}
    ; Each refusal ends with its own code, the plug-in's Win32 code, so
    ; that whoever started a silent setup (the program's update check) can
    ; tell the user which it was.
    StrCpy $4 $0
    ${If} $0 = 145          ; ERROR_DIR_NOT_EMPTY
        StrCpy $3 "$(FolderNotEmptyText)"
    ${ElseIf} $0 = 183      ; ERROR_ALREADY_EXISTS, also when made meanwhile by another
        StrCpy $3 "$(FolderExistsText)"
    ${ElseIf} $0 = 1921     ; ERROR_CANT_RESOLVE_FILENAME: a link
    ${OrIf} $0 = 267        ; ERROR_DIRECTORY: a file
        StrCpy $3 "$(FolderIsLinkText)"
    ${ElseIf} $0 = 1338     ; ERROR_INVALID_SECURITY_DESCR: the earlier installation's folder, or one above it
        StrCpy $3 "$(EarlierFolderOpenText)"
    ${ElseIf} $0 = 1307     ; ERROR_INVALID_OWNER
    ${OrIf} $0 = 1336       ; ERROR_INVALID_ACL: others may rename it or change its rights
        StrCpy $3 "$(FolderAboveOpenText)"
    ${Else}
        ; The system's own failure (or a plug-in that did not run) is told
        ; in the text; its code could be any, also one of those above.
        StrCpy $3 "$(FolderFailedText)"
        StrCpy $4 82        ; ERROR_CANNOT_MAKE
    ${EndIf}
    MessageBox MB_ICONSTOP|MB_OK "$3" /SD IDOK
    DetailPrint "$3"
    SetErrorLevel $4
    Abort
FunctionEnd

; The service, started by Windows as LocalSystem; its path quoted, so that
; "C:\Program.exe" can never stand in for it.
Function RegisterService
    System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 0x0003) p.r0 ?e'   ; CONNECT | CREATE_SERVICE
    Pop $4
    ${If} $0 P= 0
        StrCpy $ServiceError $4
        Return
    ${EndIf}
    StrCpy $2 '"$INSTDIR\tqsvc.exe"'
    ; SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START
    System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE}", i 0x0016) p.r1'
    ${If} $1 P<> 0
        ; SERVICE_WIN32_OWN_PROCESS, the start an administrator chose kept
        ; (SERVICE_NO_CHANGE), SERVICE_ERROR_NORMAL
        System::Call 'advapi32::ChangeServiceConfigW(p r1, i 0x10, i 0xFFFFFFFF, i 1, w r2, p 0, p 0, p 0, p 0, p 0, \
            w "${PRODUCT}") i.r3 ?e'
        Pop $4
        ${IfThen} $3 = 0 ${|} StrCpy $ServiceError $4 ${|}
    ${Else}
        ; SERVICE_AUTO_START
        System::Call 'advapi32::CreateServiceW(p r0, w "${SERVICE}", w "${PRODUCT}", i 0x0016, i 0x10, i 2, i 1, w r2, \
            p 0, p 0, p 0, p 0, p 0) p.r1 ?e'
        Pop $4
        ${IfThen} $1 P= 0 ${|} StrCpy $ServiceError $4 ${|}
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
            ${If} $4 <> 1055
                ; Running already (1056), or disabled by an administrator
                ; (1058), is as it should be; anything else is told.
                ${If} $4 <> 1056
                ${AndIf} $4 <> 1058
                ${AndIf} $ServiceError == ""
                    StrCpy $ServiceError $4
                ${EndIf}
                ${Break}
            ${EndIf}
            ${If} $2 >= 100
                ${IfThen} $ServiceError == "" ${|} StrCpy $ServiceError $4 ${|}
                ${Break}
            ${EndIf}
            Sleep 200
            IntOp $2 $2 + 1
        ${Loop}
        System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0)'
FunctionEnd

; The program this installer ended starts again, for the user who ran it:
; with its own token; where that could not be had (another account's
; program: a standard user who let an administrator's password elevate this
; setup), as the desktop user, who ran it.
Function RestartProgram
    ${IfThen} $RestartWanted != 1 ${|} Return ${|}
    StrCpy $RestartWanted 0
    ; One that did not end is not started again beside itself.
    Call ProgramRuns
    ${If} $0 = 0
        ${If} $RestartToken != ""
            StrCpy $R0 $RestartToken
            Call StartProgramWithToken
        ${Else}
            Call StartProgramForDesktopUser
        ${EndIf}
    ${EndIf}
    ${If} $RestartToken != ""
        System::Call 'kernel32::CloseHandle(p $RestartToken)'
        StrCpy $RestartToken ""
    ${EndIf}
FunctionEnd

; $0 1 while the program runs: its window, or, once that has gone while the
; program still saves and ends, its instance mutex (a program started beside
; it would meet that mutex and end at once, and the user be left without
; either).
Function ProgramRuns
    FindWindow $0 "${MAIN_CLASS}"
    ${If} $0 P<> 0
        StrCpy $0 1
        Return
    ${EndIf}
    ; SYNCHRONIZE; a mutex whose rights refuse even that still exists.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p.r0 ?e'
    Pop $1
    ${If} $0 P<> 0
        System::Call 'kernel32::CloseHandle(p r0)'
        StrCpy $0 1
    ${ElseIf} $1 = 5   ; ERROR_ACCESS_DENIED
        StrCpy $0 1
    ${Else}
        StrCpy $0 0
    ${EndIf}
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

; The finish page's "Start": the program runs as the user of the desktop
; (the owner of the desktop's shell), never with the installer's rights: with
; the shell's token, or, where another account's token is out of reach, as a
; child of the shell, which gives it the shell's token.
Function StartProgramForDesktopUser
    Call ProgramRuns
    ${IfThen} $0 = 1 ${|} Return ${|}   ; already started again
    System::Call 'user32::GetShellWindow() p.r0'
    ${If} $0 P= 0
        FindWindow $0 "Shell_TrayWnd"
    ${EndIf}
    ${IfThen} $0 P= 0 ${|} Return ${|}
    StrCpy $R0 $0
    ; PROCESS_CREATE_PROCESS | PROCESS_QUERY_LIMITED_INFORMATION
    StrCpy $R5 0x1080
    Call OpenWindowProcess
    ${IfThen} $6 P= 0 ${|} Return ${|}
    StrCpy $R6 $6
    System::Call 'advapi32::OpenProcessToken(p R6, i 0x000B, *p .r3) i.r4'
    ${If} $4 <> 0
        System::Call 'advapi32::DuplicateTokenEx(p r3, i 0x02000000, p 0, i 2, i 1, *p .r5) i.r4'
        System::Call 'kernel32::CloseHandle(p r3)'
        ${If} $4 <> 0
            StrCpy $R0 $5
            Call StartProgramWithToken
            System::Call 'kernel32::CloseHandle(p R0)'
            System::Call 'kernel32::CloseHandle(p R6)'
            Return
        ${EndIf}
    ${EndIf}
    Call StartProgramUnderShell
    System::Call 'kernel32::CloseHandle(p R6)'
FunctionEnd

; Starts tq.exe as a child of the process $R6 (PROC_THREAD_ATTRIBUTE_PARENT_PROCESS):
; it gets that process's token, not the installer's.
Function StartProgramUnderShell
    System::Call 'kernel32::InitializeProcThreadAttributeList(p 0, i 1, i 0, *p 0 r1)'
    ${IfThen} $1 P= 0 ${|} Return ${|}
    System::Alloc $1
    Pop $2
    System::Call 'kernel32::InitializeProcThreadAttributeList(p r2, i 1, i 0, *p r1) i.r3'
    ${If} $3 <> 0
        System::Call '*(p R6) p.r4'
        System::Call 'kernel32::UpdateProcThreadAttribute(p r2, i 0, p 0x00020000, p r4, p 8, p 0, p 0) i.r3'
        ${If} $3 <> 0
            System::Alloc 112   ; STARTUPINFOEXW
            Pop $5
            System::Call '*$5(i 112)'
            IntPtrOp $6 $5 + 104
            System::Call '*$6(p r2)'
            System::Alloc 24    ; PROCESS_INFORMATION
            Pop $7
            StrCpy $8 '"$INSTDIR\tq.exe"'
            ; EXTENDED_STARTUPINFO_PRESENT
            System::Call 'kernel32::CreateProcessW(w "$INSTDIR\tq.exe", w r8, p 0, p 0, i 0, i 0x00080000, p 0, \
                w "$INSTDIR", p r5, p r7) i.r3'
            ${If} $3 <> 0
                System::Call '*$7(p .r8, p .r9)'
                System::Call 'kernel32::CloseHandle(p r8)'
                System::Call 'kernel32::CloseHandle(p r9)'
            ${EndIf}
            System::Free $7
            System::Free $5
        ${EndIf}
        System::Free $4
        System::Call 'kernel32::DeleteProcThreadAttributeList(p r2)'
    ${EndIf}
    System::Free $2
FunctionEnd

; ---------------------------------------------------------------------------
; Uninstalling.

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    !insertmacro PRIVATE_PLUGINS_FOLDER
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/TIDY" $2
    ${IfNot} ${Errors}
        Call un.TidyAway
    ${EndIf}
    !insertmacro ONE_SETUP_AT_A_TIME
    StrCpy $RemoveSettings 0
FunctionEnd

; The uninstaller runs where it lies (the entry passes "_?=" with the
; program's folder, so that it never copies itself into the user's %TEMP%),
; and does all its work there, so that whoever started it gets its exit code
; once everything is done. Its own file, and with it the folder, cannot go
; while it runs: a copy of it in a new folder under Program Files (which
; only administrators can change) removes them the moment it has ended,
; before any other setup may start (it takes the setup mutex over from it).
Function un.StartTidyCopy
    ${If} $EXEDIR != $INSTDIR
        Delete "$INSTDIR\uninst.exe"
        RMDir "$INSTDIR"
        Return
    ${EndIf}
    GetTempFileName $0 "$PROGRAMFILES64"
    Delete $0
    CreateDirectory $0
    ClearErrors
    CopyFiles /SILENT "$EXEPATH" "$0\uninst.exe"
    ${IfNot} ${Errors}
        ; MANUAL_RESET
        System::Call 'kernel32::CreateEventW(p 0, i 1, i 0, w "${TIDY_EVENT}") p.r1'
        Exec '"$0\uninst.exe" /S /TIDY _?=$INSTDIR'
        ${IfNot} ${Errors}
            ; It waits for the mutex before this uninstaller lets it go, so
            ; that no other setup comes in between.
            ${If} $1 P<> 0
                System::Call 'kernel32::WaitForSingleObject(p r1, i 30000) i'
                System::Call 'kernel32::CloseHandle(p r1)'
            ${EndIf}
            Return
        ${EndIf}
        ${If} $1 P<> 0
            System::Call 'kernel32::CloseHandle(p r1)'
        ${EndIf}
    ${EndIf}
    Delete "$0\uninst.exe"
    RMDir $0
    Delete /REBOOTOK "$INSTDIR\uninst.exe"
    RMDir /REBOOTOK "$INSTDIR"
FunctionEnd

Function un.TidyAway
    ; The uninstaller that started this copy holds the mutex until it ends.
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p.r0'
    System::Call 'kernel32::OpenEventW(i 0x0002, i 0, w "${TIDY_EVENT}") p.r1'   ; EVENT_MODIFY_STATE
    ${If} $1 P<> 0
        System::Call 'kernel32::SetEvent(p r1) i'
        System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    ${If} $0 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r0, i -1) i'
    ${EndIf}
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
    ; Only an empty folder goes: files others put there (a vendor's DLL
    ; beside the program) stay, with their folder.
    RMDir "$INSTDIR"
    ; This copy goes at the next start of Windows, with its folder; nobody
    ; needs to restart for it.
    Delete /REBOOTOK "$EXEPATH"
    RMDir /REBOOTOK "$EXEDIR"
    SetErrorLevel 0
    Quit
FunctionEnd

; Removes the file or folder $R0 and all it holds, never following a link: a
; junction or symbolic link (which anyone may have made in a folder users can
; write) goes itself, and what it points to stays. tqsetup::RemoveTree
; (src/shared/entries.cpp) takes every entry through its own handle, so that
; nothing can be swapped for a link between a look and a delete.
Function un.RemoveTree
    tqsetup::RemoveTree $R0
    Pop $0
    IntOp $1 $0 + 0
    ${If} "$1" != "$0"
        StrCpy $0 -1
    ${EndIf}
    ${If} $0 <> 0
        DetailPrint "$(SettingsLeftText)"
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(SettingsLeftText)" /SD IDOK
    ${EndIf}
FunctionEnd

; Removes the copy of an update's installer that a record names in $R0 (none
; when empty): the program removes it at its next start, which will not come.
; Only a folder of the program's own shape in the Windows folder's Temp, through
; the plug-in's removal that follows no link.
Function un.RemoveUpdateCopy
    ${If} $R0 != ""
        tqsetup::RemoveUpdateCopy $R0
        Pop $0
        ${IfThen} $0 != 0 ${|} DetailPrint "$(UpdateCopyLeftText)" ${|}
    ${EndIf}
FunctionEnd

; $DesktopSid, $DesktopAppData and $DesktopStartup of the desktop's user (the
; user the desktop's shell runs as; without a shell, this process's user).
; Where that user cannot be read, they stay empty and nobody's profile is
; touched: the current user is then another account. A folder of the user's
; that lies outside the user's profile, or could not be read, stays empty on
; its own.
Function un.FindDesktopUser
    StrCpy $DesktopSid ""
    tqsetup::DesktopUser
    Pop $0
    Pop $1
    Pop $2
    Pop $3
    IntOp $4 $0 + 0
    ${If} "$4" != "$0"
        StrCpy $0 -1
    ${EndIf}
    ${If} $0 <> 0
    ${OrIf} $1 == ""
        DetailPrint "$(DesktopUserUnknownText)"
        ${If} $RemoveSettings = 1
            MessageBox MB_ICONEXCLAMATION|MB_OK "$(DesktopUserUnknownText)" /SD IDOK
        ${EndIf}
        Return
    ${EndIf}
    StrCpy $DesktopSid $1
    StrCpy $DesktopAppData $2
    StrCpy $DesktopStartup $3
    ; A folder outside the user's profile (a redirected one) comes empty:
    ; only what lies in it is left, not the user's hive.
    ${If} $DesktopStartup == ""
        DetailPrint "$(DesktopStartupLeftText)"
    ${EndIf}
    ${If} $DesktopAppData == ""
    ${AndIf} $RemoveSettings = 1
        DetailPrint "$(DesktopAppDataLeftText)"
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(DesktopAppDataLeftText)" /SD IDOK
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
    ; Only empty folders go: files others put there (a vendor's DLL beside
    ; the program) stay, with their folder.
    ${If} $X86Dir != ""
        RMDir "$X86Dir"
    ${EndIf}

    DeleteRegKey HKLM "${AT_KEY}"
    StrCpy $R0 "HKLM"
    Call un.RemoveAtName
    ; What the program registered itself when it ran as administrator: the
    ; "eyegaze:" protocol only where it is the one the program made (another
    ; program's, with a command of its own, stays), and the machine's key of
    ; the program, which holds nothing once the program is gone.
    DeleteRegValue HKLM "Software\RegisteredApplications" "${PRODUCT}"
    ReadRegStr $0 HKLM "Software\Classes\eyegaze" ""
    ${If} $0 == "URL:eyegaze"
        DeleteRegKey /ifnosubkeys HKLM "Software\Classes\eyegaze"
    ${EndIf}
    ; The copy of an update's installer an elevated run made goes before the
    ; record that names it.
    ReadRegStr $R0 HKLM "Software\${PUBLISHER}\${PRODUCT}" "UpdateInstallerCopy"
    Call un.RemoveUpdateCopy
    DeleteRegKey HKLM "Software\${PUBLISHER}\${PRODUCT}"
    DeleteRegKey /ifempty HKLM "Software\${PUBLISHER}"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    ; The user's own: the user of the desktop, who chose the sign-in start on
    ; the program's Startup page and ticked "Remove my settings", not the
    ; administrator whose password may have elevated this uninstaller.
    Call un.FindDesktopUser
    ${If} $DesktopSid != ""
        StrCpy $R0 $DesktopSid
        Call un.RemoveAtName
        ${If} $DesktopStartup != ""
            Delete "$DesktopStartup\${PRODUCT}.lnk"
        ${EndIf}
        DeleteRegValue HKU "$DesktopSid\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\StartupFolder" \
            "${PRODUCT}.lnk"
        ; The copy a run that was not elevated made, named in the user's key.
        ReadRegStr $R0 HKU "$DesktopSid\Software\${PUBLISHER}\${PRODUCT}" "UpdateInstallerCopy"
        Call un.RemoveUpdateCopy
        DeleteRegValue HKU "$DesktopSid\Software\${PUBLISHER}\${PRODUCT}" "UpdateInstallerCopy"
        DeleteRegKey /ifempty HKU "$DesktopSid\Software\${PUBLISHER}\${PRODUCT}"
        DeleteRegKey /ifempty HKU "$DesktopSid\Software\${PUBLISHER}"
        ${If} $RemoveSettings = 1
        ${AndIf} $DesktopAppData != ""
            StrCpy $R0 "$DesktopAppData\${PRODUCT}"
            Call un.RemoveTree
        ${EndIf}
    ${EndIf}
    ${If} $RemoveSettings = 1
    ${AndIf} $APPDATA != ""
        StrCpy $R0 "$APPDATA\${PRODUCT}"
        Call un.RemoveTree
    ${EndIf}
    SetShellVarContext all
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Call un.StartTidyCopy
    ${If} ${RebootFlag}
        ; ERROR_SUCCESS_REBOOT_REQUIRED: files still in use go at the next
        ; start of Windows.
        SetErrorLevel 3010
    ${EndIf}
SectionEnd
