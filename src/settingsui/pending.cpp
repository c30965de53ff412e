// Minimal forms of the settings UI's services that start-up needs.
#include "settingsui/settingsui.h"

bool ShowSettingsPage(int, bool) { return false; }
#include "mainwindow/mainwindow.h"
#include <prsht.h>
#include <cwchar>

bool IsSettingsSheetWindow(HWND window) {
    if (!window || !g_SettingsSheet) return false;
    for (HWND w = window; w && w != g_MainWindow; w = GetWindow(w, GW_OWNER))
        if (w == g_SettingsSheet) return true;
    return false;
}

HWND GetSettingsPageWindow(HWND sheet, int page) {
    if (!sheet || page < 0) return nullptr;
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, static_cast<WPARAM>(page), 0));
}

// No Controller page exists yet: nothing to refresh.
void RefreshControllerPage(int) {}
#include "frame/settings.h"
int ReadTitanOneOutput() {
    int value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"T1_OUTPUT", 0, g_SettingsPath));
    return value >= 0 && value <= 5 ? value : 0;
}

// No colour dialog and no smooth wheel yet: the colour dialog is never seen
// and every wheel message goes on to the list.
bool IsColorDialogWindow(HWND) { return false; }
int SmoothListWheel(HWND, UINT, WPARAM, LPARAM) { return 1; }

// Every dialog title ends in " - " and the product name; the dash is that of
// string 495 when the translation gives one there.
DWORD AppendProductToCaption(HINSTANCE instance, wchar_t caption[MAX_PATH]) {
    if (!caption) return ERROR_INVALID_PARAMETER;
    wchar_t product[MAX_PATH];
    if (!LoadStringW(instance, 201, product, MAX_PATH)) return GetLastError() ? GetLastError() : ERROR_NOT_FOUND;
    wchar_t copy[16] = L"";
    wchar_t dash = L'-';
    if (LoadStringW(instance, 495, copy, 16) && copy[0] && copy[1] == L' ') dash = copy[0];
    wchar_t suffix[MAX_PATH];
    if (swprintf(suffix, MAX_PATH, L" %lc %ls", dash, product) < 0) return ERROR_INSUFFICIENT_BUFFER;
    return wcscat_s(caption, MAX_PATH, suffix) == 0 ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
}
