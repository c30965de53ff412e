// What the installer's steps are made of, for the tests to reach directly.
#pragma once
#include "setup/setup.h"
#include <shlobj.h>

// The descriptor of folders made outside Program Files: SYSTEM and the
// administrators change them, users read and run what is in them.
extern const wchar_t kProgramFolderDescriptor[];

// Whether a folder's descriptor lets only trusted accounts rename it or
// change its rights: ERROR_SUCCESS, kParentOwnerUntrusted or
// kParentOpenToOthers. Trusted are SYSTEM, the administrators,
// TrustedInstaller and self (null but in a test installer, see
// PrepareProgramFolder). On a
// volume's root, which nobody can rename, the right to delete it does not
// count. The folder that holds the programs (holdsPrograms) also lets nobody
// else add or write files, itself or through what it passes on.
DWORD JudgeFolderDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID self, bool volumeRoot,
                            bool holdsPrograms = false);

// How the existing folders above are read, and a look at each folder just
// before it is made. Tests replace members; the system's functions otherwise.
struct ProgramFolderSeam {
    // The owner and DACL of the folder held open; LocalFree'd by the caller.
    DWORD (*readDescriptor)(HANDLE folder, const wchar_t* path, PSECURITY_DESCRIPTOR* out);
    void (*beforeMake)(const wchar_t* path);
};
extern ProgramFolderSeam g_ProgramFolderSeam;
DWORD SystemReadFolderDescriptor(HANDLE folder, const wchar_t* path, PSECURITY_DESCRIPTOR* out);

// How the desktop user is found. Tests replace members (Wine has one
// account, so its shell's user is always this process's); the system's
// functions otherwise.
struct DesktopUserSeam {
    // The token of the desktop's shell (query and impersonate), or null
    // with ERROR_SUCCESS where no shell runs.
    DWORD (*openShellToken)(HANDLE* out);
    // The token's user (null: this process's) as SID text.
    DWORD (*tokenUserSid)(HANDLE token, wchar_t out[kSidTextChars]);
    // SHGetKnownFolderPath for the token's user (null: this process's).
    DWORD (*knownFolder)(const KNOWNFOLDERID& id, HANDLE token, wchar_t out[MAX_PATH]);
    // The user signed in to the session of the desktop's shell (where no
    // shell shows, the console's) as SID text, read without any token;
    // ERROR_NO_SUCH_LOGON_SESSION when nobody is signed in there.
    DWORD (*sessionUserSid)(wchar_t out[kSidTextChars]);
    // A text value as the registry holds it (variables not expanded);
    // ERROR_FILE_NOT_FOUND when it is missing.
    DWORD (*readText)(HKEY root, const wchar_t* key, const wchar_t* name, wchar_t out[MAX_PATH]);
};
extern DesktopUserSeam g_DesktopUserSeam;
DWORD SystemOpenShellToken(HANDLE* out);
DWORD SystemTokenUserSid(HANDLE token, wchar_t out[kSidTextChars]);
DWORD SystemKnownFolder(const KNOWNFOLDERID& id, HANDLE token, wchar_t out[MAX_PATH]);
DWORD SystemSessionUserSid(wchar_t out[kSidTextChars]);
DWORD SystemReadText(HKEY root, const wchar_t* key, const wchar_t* name, wchar_t out[MAX_PATH]);
