// The rule that finds the window which had the user's attention before the
// program's own, as a function the tests reach.
#pragma once
#include <windows.h>

// One window met on the walk down the z-order.
struct ZOrderWindow {
    bool visible;
    bool minimised;
    bool ownBar;                  // the taskbar, the main window or the tracking status window
    const wchar_t* className;
    const wchar_t* title;
    DWORD exStyle;
    bool topmost;
    bool hasCoreWindowChild;      // a "Windows.UI.Core.CoreWindow" child
};

// Where the walk stands: the notification state and the Windows version.
struct ZOrderContext {
    int notificationState;        // QUERY_USER_NOTIFICATION_STATE, 0 when unknown
    bool windows10;
    bool windows11;
};

// Whether the walk passes over the window (it cannot be the previous one).
bool IsPassedOverByFocusWalk(const ZOrderWindow& window, const ZOrderContext& context);
