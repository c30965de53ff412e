// Where code of other vendors may come from when the process runs elevated,
// and how their programs are started. LoadOutsideLibrary (frame/look/ui.h) applies
// the rule below to every folder it is given; its DLLs' dependencies come from
// their own folder, the program's folder and System32.
#pragma once
#include <windows.h>

// Whether a security descriptor lets nobody but SYSTEM, the administrators,
// the installer service and the given user (null: no user) change the object
// (write, add or delete files, change its rights or owner).
bool IsWritableOnlyByTrusted(PSECURITY_DESCRIPTOR descriptor, PSID user);
// The same for a held folder or file, with this account counted as trusted
// when trustUser.
bool IsHeldPlaceTrusted(HANDLE held, bool trustUser);
// Asked, when the process runs elevated, of a held folder outside the
// program's own folder, Program Files and the Windows folder, and of every
// DLL in it (or the program started from it), before a load or a start; false
// refuses, and every DLL of the folder must then be held. IsHeldPlaceTrusted
// without the account; tests replace it (Wine gives every file to the account).
extern bool (*g_IsPlaceTrustedWhenElevated)(HANDLE held);

// Starts a program of another vendor from its install folder, with that
// folder as the working folder; the shell's result (SE_ERR_FNF when it is
// missing, SE_ERR_ACCESSDENIED when the elevated rule above refuses it). The
// program and its folder are held from the check through the start.
INT_PTR StartOutsideProgram(const wchar_t* path, const wchar_t* arguments);

// A DLL of Windows by name, from System32 only (also where the loader lacks
// the search flags).
HMODULE LoadSystemLibrary(const wchar_t* name);
