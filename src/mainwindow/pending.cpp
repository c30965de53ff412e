// Minimal forms of the main window's services that other folders already
// use, until their full forms are built.
#include "mainwindow/mainwindow.h"
#include "frame/settings.h"

bool IsFullScreenAppInFront() { return false; }

void CancelMenuMode() {
    if (g_MainWindow) SendMessageW(g_MainWindow, WM_CANCELMODE, 0, 0);
}
MainButtonSlot* FindShortcutWindowSlot(HWND) { return nullptr; }
void TrackShortcutWindowHover(MainButtonSlot*, const POINT*) {}
void ClearShortcutWindowHover() {}
// Separate shortcut windows come with their own work: none overlaps another.
MainButtonSlot* NextOverlappingShortcutButton(MainButtonSlot*, const POINT*) { return nullptr; }

// Placement until the placement routines are built: the bar is parked out of
// sight while the session is locked and comes back to where it was.
namespace {
POINT g_ParkedFrom = {0, 0};
bool g_Parked = false;
}  // namespace

void HideMainBar() {
    if (!g_MainWindow || g_Parked) return;
    RECT rect;
    GetWindowRect(g_MainWindow, &rect);
    g_ParkedFrom = {rect.left, rect.top};
    g_Parked = true;
    SetWindowPos(g_MainWindow, nullptr, -32768, -32768, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowMainBar() {
    if (!g_MainWindow || !g_Parked) return;
    g_Parked = false;
    SetWindowPos(g_MainWindow, nullptr, g_ParkedFrom.x, g_ParkedFrom.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RememberMainWindowPosition() {
    if (!g_MainWindow || IsIconic(g_MainWindow)) return;
    RECT rect;
    if (!GetWindowRect(g_MainWindow, &rect) || rect.left <= -32000) return;
    g_WindowX = rect.left + g_FrameInset;
    g_WindowY = rect.top;
}

bool IsShortcutWindowButton(HWND root, HWND child) {
    if (!child || root == g_MainWindow || root == g_SettingsSheet) return false;
    int id = GetDlgCtrlID(child);
    return id >= 2001 && id <= 2100;
}
bool IsFullScreenShellWindow(HWND, const wchar_t*) { return false; }

// Separate shortcut windows, until they are built: none is made.
bool CreateShortcutWindow(HWND, bool, int, bool) { return false; }
bool RebuildShortcutWindows(HWND, bool) { return true; }

// The timers' entry points in their plainest form: no slide runs, the watch
// and the fade are only scheduled.
int g_AutoHideTicks = 0;
void StopSlideTimers(HWND) {}
void StartSlideIn(HWND) {}
void StartAutoHideWatch(HWND mainWindow) {
    g_AutoHideTicks = 0;
    SetTimer(mainWindow, TIMER_AUTO_HIDE_WATCH, 500, nullptr);
}
void StartFadeOut(HWND mainWindow, bool fast) { SetTimer(mainWindow, TIMER_FADE_OUT, fast ? 30 : 3000, nullptr); }

// Until placement beside the bar is built the sheet stays where the system puts it.
bool PlaceBesideMainWindow(HWND) { return false; }

// Keeping the bar above the taskbar and full-screen windows comes with the
// window placement: until then only the window's z-order follows the choice.
bool SetAlwaysOnTop(HWND window, bool on, bool async) {
    g_AlwaysOnTop = on ? 1 : 0;
    if (!window) return false;
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (async ? SWP_ASYNCWINDOWPOS : 0);
    return SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, flags) != FALSE;
}
