// The installer's own steps that NSIS script cannot take safely: making the
// programs' folder so that only administrators can change it, and removing
// a user's settings without following links. Built into the plug-in
// tqsetup.dll, which makensis packs into the installer and the uninstaller
// (installer/tavimo.nsi); never shipped as a file of its own.
#pragma once
#include <windows.h>

// Results of PrepareProgramFolder besides ERROR_SUCCESS and the system's
// own failures.
constexpr DWORD kFolderExists = ERROR_ALREADY_EXISTS;          // there already (or made meanwhile by another)
constexpr DWORD kFolderNotEmpty = ERROR_DIR_NOT_EMPTY;         // there already, holding entries
constexpr DWORD kFolderIsLink = ERROR_CANT_RESOLVE_FILENAME;   // a link in its place or on the way
constexpr DWORD kFolderIsFile = ERROR_DIRECTORY;               // a file in its place or on the way
constexpr DWORD kParentOwnerUntrusted = ERROR_INVALID_OWNER;   // a folder above is owned by someone else
constexpr DWORD kParentOpenToOthers = ERROR_INVALID_ACL;       // others may rename a folder above, or change its rights
// The earlier installation's folder, or one above it, fails either of the two above.
constexpr DWORD kEarlierFolderOpen = ERROR_INVALID_SECURITY_DESCR;

// The folder the programs go into (tq.exe, and tqsvc.exe, which runs as
// LocalSystem, load DLLs from it). Under the Program Files folder
// programFiles, missing folders are made with that folder's inherited rules,
// as any program's. Elsewhere only a folder this call makes itself is taken,
// with the missing folders above it, each made top-down with the
// administrators' descriptor from its first moment; a folder already there is
// refused, since whoever made it may hold a handle opened with rights that no
// later change of its descriptor takes back; only the earlier installation's
// own folder (earlierLocation, may be empty) is taken as it is, never
// rewritten, when it passes the checks of the folders above (else
// kEarlierFolderOpen). Every existing folder above must be owned by SYSTEM,
// the administrators or TrustedInstaller, and give nobody else the right to
// rename it or change its rights; each is held, without delete sharing,
// until the folder is made. The administrator who installs is nobody to
// trust there: that user's programs that run without elevation could change
// a folder of that user's own profile and so what the system runs. Only
// trustOwnUser (a test installer's, on a system that shows every file as
// owned by the user who runs it) counts this process's user as trusted. concerned (MAX_PATH) receives the
// folder the result is about. ERROR_SUCCESS or a Win32 code (see above).
DWORD PrepareProgramFolder(const wchar_t* folder, const wchar_t* programFiles, const wchar_t* earlierLocation,
                           bool trustOwnUser, wchar_t concerned[MAX_PATH]);

// The user of the desktop (the user its shell runs as), or, where no shell
// runs (a setup started from a service), this process's user: the user's
// SID as text, whose hive is HKEY_USERS\<sid>, and that user's roaming
// application data and Startup folders, each where it finally leads. Where
// the shell's token is out of reach (another account's), the user signed in
// to the shell's session, that user's profile folder from the machine's list
// of profiles, and the folders from the user's own hive. ERROR_SUCCESS with
// the SID and each folder that lies inside the user's profile folder; a
// folder that could not be read or lies outside it (a redirected one) is
// left empty, since only what lies in it is in doubt, not the user's hive.
// Otherwise a Win32 code with nothing written: nobody signed in there, or
// the user's profile could not be read.
constexpr DWORD kFolderOutsideProfile = ERROR_BAD_PATHNAME;
constexpr size_t kSidTextChars = 192;
struct DesktopUser {
    wchar_t sid[kSidTextChars];
    wchar_t roamingAppData[MAX_PATH];
    wchar_t startup[MAX_PATH];
};
DWORD FindDesktopUser(DesktopUser* out);
