// Declarations of the frame that only its own files and its tests use.
#pragma once
#include <windows.h>
#include "frame/settings.h"

// The key-by-key form of a section rewrite, used when a file cannot be
// appended to as a stream: the section exists afterwards even without
// entries, and holds no placeholder once an entry is written.
DWORD WriteSectionKeyByKey(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count);
extern const wchar_t kSectionPlaceholderKey[];

// Grants BUILTIN\Users access to a shared file through its checked handle
// (GrantUsersAccessToHandle); replaced by tests where the system keeps no
// file access lists.
extern DWORD (*g_GrantSharedFileAccess)(HANDLE file, const wchar_t* path);

// Points every import of a DLL's export ordinal in a module (the ordinary
// import table and the delay-load table) at a replacement; the number of
// import slots changed.
int PatchImportByOrdinal(HMODULE module, const char* dllName, WORD ordinal, const void* replacement);
