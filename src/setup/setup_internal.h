// What the installer's steps are made of, for the tests to reach directly.
#pragma once
#include "setup/setup.h"

// The descriptor of folders made outside Program Files: SYSTEM and the
// administrators change them, users read and run what is in them.
extern const wchar_t kProgramFolderDescriptor[];

// Whether a folder's descriptor lets only trusted accounts rename it or
// change its rights: ERROR_SUCCESS, kParentOwnerUntrusted or
// kParentOpenToOthers. Trusted are SYSTEM, the administrators,
// TrustedInstaller and self (this process's user; may be null). On a
// volume's root, which nobody can rename, the right to delete it does not
// count.
DWORD JudgeFolderDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID self, bool volumeRoot);

// How the existing folders above are read, and a look at each folder just
// before it is made. Tests replace members; the system's functions otherwise.
struct ProgramFolderSeam {
    // The owner and DACL of the folder held open; LocalFree'd by the caller.
    DWORD (*readDescriptor)(HANDLE folder, const wchar_t* path, PSECURITY_DESCRIPTOR* out);
    void (*beforeMake)(const wchar_t* path);
};
extern ProgramFolderSeam g_ProgramFolderSeam;
DWORD SystemReadFolderDescriptor(HANDLE folder, const wchar_t* path, PSECURITY_DESCRIPTOR* out);
