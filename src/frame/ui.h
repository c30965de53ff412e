// Common UI helpers of every window and dialog: error boxes, waits that keep
// a window answering, and small system look-ups.
#pragma once
#include <windows.h>
#include "shared/shared.h"

extern bool g_DarkMode;
extern bool g_HighContrast;

int ShowErrorMessage(HWND owner, const wchar_t* moduleName, DWORD code);
void PumpingWait(DWORD ms);
HWND FindOwnDialog(HWND parent);
int ReadWindowsVersionValue(const wchar_t* name);
// Install folder of the first program whose uninstall entry's display name
// begins with the pattern (a trailing "*" matches any rest).
bool FindInstallFolder(const wchar_t* pattern, wchar_t out[MAX_PATH]);

// Stands in comctl32's import of the theme library's non-client theme opener.
HANDLE WINAPI ScrollBarThemeHook(HWND window, LPCWSTR classList);
