// Minimal forms of the frame's services that start-up needs, until their full
// forms are built: each does the least that lets the program start, show its
// window and end cleanly.
#include "actions/actions.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include "mainwindow/mainwindow.h"
#include <shlobj.h>
#include <cwchar>

bool g_DarkMode = false;
bool g_HighContrast = false;

int RequestProfileSwitch(int) { return 1; }
bool IsElevatedTwinRunning() { return false; }
INT_PTR RestartSelf(const wchar_t*) { return 0; }

int GetCurrentProfileNumber() {
    const wchar_t* slash = wcsrchr(g_SettingsPath, L'\\');
    const wchar_t* name = slash ? slash + 1 : g_SettingsPath;
    if (_wcsnicmp(name, L"tq_", 3) != 0) return 0;
    int profile = _wtoi(name + 3);
    return profile < 0 ? 0 : profile;
}

void RunSupervisor() {
    while (!g_QuitFlag) {
        Sleep(100);
        SweepActionTimerSlots();
    }
    DeleteAllActionTimers();
}

void JoinDownloadThread() {}

// Dark-mode pieces of dialogs until the theming is built: the light look only.
HFONT g_DialogFont = nullptr;

INT_PTR DialogCommonProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool ToolWindowFrameProc(HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; }

HFONT GetUiFont() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return nullptr;
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

HANDLE WINAPI ScrollBarThemeHook(HWND window, LPCWSTR classList) {
    if (!g_UxOpenNcThemeData) return nullptr;
    if (classList && wcscmp(classList, L"ScrollBar") == 0) return g_UxOpenNcThemeData(nullptr, L"Explorer::ScrollBar");
    return g_UxOpenNcThemeData(window, classList);
}

bool IsDarkModePreferred() {
    if (ReadWindowsVersionValue(L"ReleaseId") < 1809 && ReadWindowsVersionValue(L"CurrentBuild") < 17763) return false;
    DWORD value = 1;
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS)
        return false;
    return value == 0;
}

// Main-window handlers until profiles, downloads and the dark frame are built.
LRESULT SwitchProfile(HWND, WPARAM, LPARAM profile) {
    return RequestProfileSwitch(static_cast<int>(profile)) ? 0 : 1;
}
LRESULT OnDownloadFinished(HWND, WPARAM, LPARAM) {
    JoinDownloadThread();
    return 0;
}
HRESULT ApplyDarkTitleBar(HWND, bool) { return S_FALSE; }
bool GetProfileDisplayName(int profile, wchar_t out[MAX_PATH]) {
    swprintf(out, MAX_PATH, L"%d", profile);
    return profile >= 0;
}
bool GetProfileHotkeyText(int, wchar_t out[MAX_PATH]) {
    out[0] = 0;
    return false;
}
volatile uint8_t g_QuitTobiiAppPending = 0;
