// Declarations of the frame that only its own files and its tests use.
#pragma once
#include <windows.h>
#include "frame/store/settings.h"

// The key-by-key form of a section rewrite, used when a file cannot be
// appended to as a stream: the section exists afterwards even without
// entries, and holds no placeholder once an entry is written.
DWORD WriteSectionKeyByKey(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count);
extern const wchar_t kSectionPlaceholderKey[];

// Keeps every settings writer of the program out while it lives. The
// temporary folder's clean-up holds it: a section rewrite keeps its working
// copy in that folder between its copy and its move, and a copy removed in
// between would leave a settings file of that one section.
class IniWritersHeld {
public:
    IniWritersHeld();
    ~IniWritersHeld();
    IniWritersHeld(const IniWritersHeld&) = delete;
    IniWritersHeld& operator=(const IniWritersHeld&) = delete;
};
// Called, when set, once a section rewrite has made its working copy, and
// when an IniWritersHeld has to wait for a writer: tests meet the two there.
extern void (*g_IniWorkingCopyMadeHook)(const wchar_t* copy);
extern void (*g_IniWritersBusyHook)();

// ShowErrorMessageWithDetail's box for news the user must have even while
// the program closes (where the untouched original of a settings file was
// kept): it stays until the user closes it, where every other box ends once
// the exit begins.
int ShowLastingErrorMessageWithDetail(DWORD code, const char* detail);

// Grants BUILTIN\Users access to a shared file through its checked handle
// (GrantUsersAccessToHandle); replaced by tests where the system keeps no
// file access lists.
extern DWORD (*g_GrantSharedFileAccess)(HANDLE file, const wchar_t* path);

// A run of writes into one settings file, as one save makes them. While the
// object lives, WriteIniValueIfChanged, RewriteIniSection and IniSectionHolds
// of that file on this thread compare with its sections read once, and write
// only what differs. A file of the machine-wide folder (and its folder) is
// made, opened and checked once, when the session starts, its text changed in
// memory, and written back through that handle once, at the end, when
// anything changed; writers of it on other threads wait meanwhile. The
// system's cache of the file is flushed before the session's first write
// through the private-profile functions: a save that changes nothing leaves
// it alone (under Wine a flush parses the whole file).
class IniWriteSession {
public:
    explicit IniWriteSession(const wchar_t* file);
    ~IniWriteSession();
    IniWriteSession(const IniWriteSession&) = delete;
    IniWriteSession& operator=(const IniWriteSession&) = delete;
    // ERROR_SUCCESS, or why the machine-wide file could not be opened as
    // checked (nothing of the session's is written to it then).
    DWORD Status() const { return status_; }

private:
    bool active_ = false;
    DWORD status_ = ERROR_SUCCESS;
    // The copy of a machine-wide file whose encoding was guessed when it was
    // converted, told to the user when the session ends.
    wchar_t keptCopy_[MAX_PATH] = L"";
};
// The section as the running session of the file read it; null outside one.
const IniSection* SessionSection(const wchar_t* file, const wchar_t* section);

// Points every import of a DLL's export ordinal in a module (the ordinary
// import table and the delay-load table) at a replacement; the number of
// import slots changed.
int PatchImportByOrdinal(HMODULE module, const char* dllName, WORD ordinal, const void* replacement);
