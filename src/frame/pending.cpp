// Minimal forms of the frame's services that start-up needs, until their full
// forms are built: each does the least that lets the program start, show its
// window and end cleanly.
#include "actions/actions.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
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
    if (g_FlipPointer) StartCursorSchemeWatcher();
    while (!g_QuitFlag) {
        Sleep(100);
        SweepActionTimerSlots();
        if (g_FlipPointer && g_PointerVisible) UpdateEdgeMirroredCursors(nullptr);
        // The wheel lines the Scroll page asked for.
        ApplyPendingWheelLines();
    }
    StopCursorSchemeWatcher();
    DeleteAllActionTimers();
}

void JoinDownloadThread() {}

// Main-window handlers until profiles, downloads and the dark frame are built.
LRESULT SwitchProfile(HWND, WPARAM, LPARAM profile) {
    return RequestProfileSwitch(static_cast<int>(profile)) ? 0 : 1;
}
LRESULT OnDownloadFinished(HWND, WPARAM, LPARAM) {
    JoinDownloadThread();
    return 0;
}
bool GetProfileDisplayName(int profile, wchar_t out[MAX_PATH]) {
    swprintf(out, MAX_PATH, L"%d", profile);
    return profile >= 0;
}
bool GetProfileHotkeyText(int, wchar_t out[MAX_PATH]) {
    out[0] = 0;
    return false;
}
volatile uint8_t g_QuitTobiiAppPending = 0;

// Profile N's file lies beside the current one: tq.ini for 0, tq_N.ini else.
bool GetHidePointerAtStartup(int profile) {
    if (g_InstanceMode != INSTANCE_NORMAL) return false;
    wchar_t path[MAX_PATH];
    wcsncpy_s(path, g_SettingsPath, _TRUNCATE);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return false;
    size_t room = MAX_PATH - static_cast<size_t>(slash + 1 - path);
    if (profile > 0) swprintf(slash + 1, room, L"tq_%d.ini", profile);
    else wcsncpy_s(slash + 1, room, L"tq.ini", _TRUNCATE);
    return GetPrivateProfileIntW(L"SETTINGS", L"HIDE_POINTER_STARTUP", 0, path) == 1;
}

bool UnregisterProfileHotkeys(HWND mainWindow) {
    UnregisterHotKey(mainWindow, 30);
    for (int id = 200; id <= 200 + 99; ++id) UnregisterHotKey(mainWindow, id);
    return true;
}
