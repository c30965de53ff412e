// The window that should get the focus back: the one the user worked in
// before the program's own bar, a menu or a popup took the attention. Typing
// a shortcut's text and reading an on-screen keyboard key aloud ask for it
// from other threads, so it only reads windows and never changes them.
#include "mainwindow/mainwindow.h"
#include "mainwindow/foreground_internal.h"
#include "frame/look/ui.h"
#include "trackers/trackers.h"
#include <cwchar>

namespace {

bool HasCoreWindowChild(HWND window) {
    return FindWindowExW(window, nullptr, L"Windows.UI.Core.CoreWindow", nullptr) != nullptr;
}

// Whether the taskbar lies below the window in z-order.
bool IsTaskbarBelow(HWND window, HWND taskbar) {
    for (HWND below = GetWindow(window, GW_HWNDNEXT); below; below = GetWindow(below, GW_HWNDNEXT))
        if (below == taskbar) return true;
    return false;
}

}  // namespace

bool IsPassedOverByFocusWalk(const ZOrderWindow& w, const ZOrderContext& context) {
    if (!w.visible || w.minimised || w.ownBar) return true;
    const wchar_t* className = w.className ? w.className : L"";
    // The speech recogniser's hidden window counts its class as its title.
    const bool titled = (w.title && w.title[0]) || wcscmp(className, L"CSpThreadTask Window") == 0;
    if (!titled || (w.exStyle & WS_EX_TRANSPARENT)) return true;
    if (wcscmp(className, L"Progman") == 0 && w.title && wcscmp(w.title, L"Program Manager") == 0) return true;
    const DWORD overlay =
        WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOREDIRECTIONBITMAP | WS_EX_NOACTIVATE;
    if (context.windows11 && wcscmp(className, L"Chrome_WidgetWin_1") == 0 && (w.exStyle & overlay) == overlay)
        return true;
    if (w.topmost && wcsstr(className, L"GazeSelection.exe") && context.notificationState == QUNS_BUSY) return true;
    if (context.windows10) {
        if (wcscmp(className, L"Windows.UI.Core.CoreWindow") == 0) return true;
        if (wcscmp(className, L"ApplicationFrameWindow") == 0 && !w.hasCoreWindowChild) return true;
    }
    return false;
}

HWND FindPreviousForegroundWindow(bool wantFocus) {
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!taskbar) return nullptr;
    ZOrderContext context = {};
    QUERY_USER_NOTIFICATION_STATE state = QUNS_ACCEPTS_NOTIFICATIONS;
    if (SUCCEEDED(SHQueryUserNotificationState(&state))) context.notificationState = state;
    context.windows10 = IsWindowsVersionAtLeast(10, 0);
    context.windows11 = context.windows10 && IsWindows11();
    const HWND main = g_MainWindow;
    const HWND status = g_TrackingStatusWindow;

    HWND start;
    if (context.notificationState == QUNS_APP && main) {
        start = GetWindow(main, GW_HWNDNEXT);
    } else {
        HWND foreground = GetForegroundWindow();
        start = foreground && IsTaskbarBelow(foreground, taskbar) ? foreground : GetWindow(taskbar, GW_HWNDNEXT);
    }
    // The z-order changes under the walk; a bound keeps it finite.
    int steps = 0;
    for (HWND window = start; window && steps < 4096; window = GetWindow(window, GW_HWNDNEXT), ++steps) {
        wchar_t className[260] = L"", title[260] = L"";
        GetClassNameW(window, className, 260);
        // Never a message: the program's own windows may belong to a busy thread.
        InternalGetWindowText(window, title, 260);
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
        ZOrderWindow w = {};
        w.visible = IsWindowVisible(window) != FALSE;
        w.minimised = IsIconic(window) != FALSE;
        w.ownBar = window == taskbar || window == main || (status && window == status);
        w.className = className;
        w.title = title;
        w.exStyle = exStyle;
        w.topmost = (exStyle & WS_EX_TOPMOST) != 0;
        w.hasCoreWindowChild = context.windows10 && wcscmp(className, L"ApplicationFrameWindow") == 0 &&
                               HasCoreWindowChild(window);
        if (IsPassedOverByFocusWalk(w, context)) continue;
        if (!wantFocus) return window;
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        DWORD thread = GetWindowThreadProcessId(window, nullptr);
        if (thread && GetGUIThreadInfo(thread, &info) && info.hwndFocus) return info.hwndFocus;
    }
    return nullptr;
}

bool RestorePreviousForegroundWindow() {
    HWND previous = FindPreviousForegroundWindow(false);
    return previous && SetForegroundWindow(previous);
}
