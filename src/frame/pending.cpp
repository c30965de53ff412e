// Minimal forms of the frame's services that start-up needs, until their full
// forms are built: each does the least that lets the program start, show its
// window and end cleanly.
#include "actions/actions.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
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
    }
    StopCursorSchemeWatcher();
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

// Until pictures are drawn through GDI+, only files that carry icons (programs,
// libraries and icon files) give one.
HICON BuildTargetIcon(int width, int height, const wchar_t* path, bool fileIcons, COLORREF background, bool) {
    if (!path || !path[0] || width <= 0 || height <= 0) return nullptr;
    wchar_t expanded[MAX_PATH];
    DWORD length = ExpandEnvironmentStringsW(path, expanded, MAX_PATH);
    if (length == 0 || length > MAX_PATH) return nullptr;
    wchar_t* start = expanded;
    while (*start == L' ' || *start == L'"') ++start;
    size_t end = wcslen(start);
    while (end > 0 && (start[end - 1] == L' ' || start[end - 1] == L'"')) start[--end] = 0;
    const wchar_t* dot = wcsrchr(start, L'.');
    bool iconFile = dot && _wcsicmp(dot, L".ico") == 0;
    bool program = dot && (_wcsicmp(dot, L".exe") == 0 || _wcsicmp(dot, L".dll") == 0);
    if (!iconFile && !(fileIcons && program)) return nullptr;
    HICON source = nullptr;
    UINT id = 0;
    if (PrivateExtractIconsW(start, 0, width, height, &source, &id, 1, 0) != 1 || !source) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP color = CreateCompatibleBitmap(screen, width, height);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    ReleaseDC(nullptr, screen);
    HICON result = nullptr;
    if (dc && color && mask) {
        HGDIOBJ old = SelectObject(dc, mask);
        PatBlt(dc, 0, 0, width, height, BLACKNESS);   // opaque everywhere
        SelectObject(dc, color);
        RECT all = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(background & 0xFFFFFF);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        DrawIconEx(dc, 0, 0, source, width, height, 0, nullptr, DI_NORMAL | DI_NOMIRROR);
        SelectObject(dc, old);
        ICONINFO info = {TRUE, 0, 0, mask, color};
        result = CreateIconIndirect(&info);
    }
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
    if (dc) DeleteDC(dc);
    DestroyIcon(source);
    return result;
}
