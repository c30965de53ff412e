// Minimal forms of the main window's services that other folders already
// use, until their full forms are built.
#include "mainwindow/mainwindow.h"
#include "frame/settings.h"
#include "pointer/pointer.h"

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

// Click-type commands until the menu commands are built: the first click
// list takes the type and becomes the selected action button.
void SelectClickTypeCommand(HWND mainWindow, int commandId) {
    int type = commandId == IDM_NO_CLICK ? -1 : commandId - IDM_CLICK;
    HWND button = GetDlgItem(mainWindow, IDC_CLICK_BUTTON);
    if (!button || !IsWindowEnabled(button)) return;
    g_UiFlags &= ~(UI_SUBACTION | UI_CLICK_LIST_2 | UI_CLICK_LIST_3 | UI_CLICK_LIST_4);
    g_ClickListCurrent[0] = type;
    SetClickButtonLabel(mainWindow, IDC_CLICK_BUTTON, type);
    static const int kOthers[] = {IDC_CLICK_BUTTON, IDC_CLICK_BUTTON_2, IDC_CLICK_BUTTON_3, IDC_CLICK_BUTTON_4,
                                  IDC_SUBACTION_BUTTON};
    for (int id : kOthers)
        if (HWND other = GetDlgItem(mainWindow, id)) InvalidateRect(other, nullptr, FALSE);
}
