// A module that imports the theme library's ordinal 49 as comctl32 does:
// built twice, once through the ordinary import table and once through the
// delay-load table, for the tests of the dark scroll bars' import patch.
#include <windows.h>

// The theme library's export 49, named here only for the import library.
extern "C" HANDLE WINAPI TqThemeOrdinal49(HWND window, LPCWSTR classList);

extern "C" __declspec(dllexport) HANDLE WINAPI CallThemeOrdinal49(HWND window, LPCWSTR classList) {
    return TqThemeOrdinal49(window, classList);
}
