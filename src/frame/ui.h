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

// Stands in comctl32's import of the theme library's non-client theme opener.
HANDLE WINAPI ScrollBarThemeHook(HWND window, LPCWSTR classList);

// The user prefers dark apps (Windows 10 1809 and later).
bool IsDarkModePreferred();
