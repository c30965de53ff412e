// Called first in every program's entry: every later load by name in the
// process, the program's own and those system components make inside it,
// searches the program's folder and System32 only, never the current folder
// or PATH. Systems without the call keep their search.
#pragma once
#include <windows.h>

inline void RestrictDllSearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    auto set = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (set) set(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
