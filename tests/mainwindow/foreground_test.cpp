// The window that had the user's attention before the program's own: the
// windows the walk passes over, and the walk itself on this desktop.
#include "mainwindow/mainwindow.h"
#include "mainwindow/foreground_internal.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <shellapi.h>

namespace {

// Checks the rule alone: each row is plain data handed to IsPassedOverByFocusWalk, so no window is
// created and the result does not depend on the desktop or Windows version the test runs on.
TEST(Foreground, WindowsTheWalkPassesOver) {
    // Used whole in two rows and without WS_EX_NOACTIVATE in a third: on Windows 11 the full set
    // is passed over, while the same window lacking that one bit is kept.
    const DWORD overlay = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOREDIRECTIONBITMAP |
                          WS_EX_NOACTIVATE;
    struct Row {
        const char* name;
        // The rows fill this struct and the context by position, so reordering either struct's
        // fields would silently change what the rows test wherever the types still fit.
        ZOrderWindow window;
        ZOrderContext context;
        bool passedOver;
    };
    // The two flags step up with the system: false, false for Windows 7, true, false for 10 and
    // true, true for 11.
    const ZOrderContext win7 = {QUNS_ACCEPTS_NOTIFICATIONS, false, false};
    const ZOrderContext win10 = {QUNS_ACCEPTS_NOTIFICATIONS, true, false};
    const ZOrderContext win11 = {QUNS_ACCEPTS_NOTIFICATIONS, true, true};
    // Differs from win10 in the notification state alone, so the two gaze keyboard rows show that
    // this state decides.
    const ZOrderContext busy = {QUNS_BUSY, true, false};
    const Row rows[] = {
        {"an application window", {true, false, false, L"Notepad", L"Untitled", 0, false, false}, win10, false},
        {"hidden", {false, false, false, L"Notepad", L"Untitled", 0, false, false}, win10, true},
        {"minimised", {true, true, false, L"Notepad", L"Untitled", 0, false, false}, win10, true},
        {"the program's own bar", {true, false, true, L"Tavimo", L"Tavimo", 0, false, false}, win10, true},
        {"no title", {true, false, false, L"Notepad", L"", 0, false, false}, win10, true},
        {"the recogniser's window has its class as title",
         {true, false, false, L"CSpThreadTask Window", L"", 0, false, false}, win10, false},
        {"transparent to the mouse", {true, false, false, L"X", L"X", WS_EX_TRANSPARENT, false, false}, win10, true},
        {"the desktop", {true, false, false, L"Progman", L"Program Manager", 0, false, false}, win10, true},
        {"Progman under another title", {true, false, false, L"Progman", L"Other", 0, false, false}, win10, false},
        {"a browser overlay on Windows 11", {true, false, false, L"Chrome_WidgetWin_1", L"x", overlay, true, false},
         win11, true},
        {"the same on Windows 10", {true, false, false, L"Chrome_WidgetWin_1", L"x", overlay, true, false}, win10,
         false},
        {"a browser window on Windows 11",
         {true, false, false, L"Chrome_WidgetWin_1", L"x", overlay & ~WS_EX_NOACTIVATE, true, false}, win11, false},
        {"the gaze keyboard while busy",
         {true, false, false, L"HwndWrapper[GazeSelection.exe;;1]", L"k", WS_EX_TOPMOST, true, false}, busy, true},
        {"the gaze keyboard otherwise",
         {true, false, false, L"HwndWrapper[GazeSelection.exe;;1]", L"k", WS_EX_TOPMOST, true, false}, win10, false},
        {"a core window", {true, false, false, L"Windows.UI.Core.CoreWindow", L"c", 0, false, false}, win10, true},
        {"a core window before Windows 10", {true, false, false, L"Windows.UI.Core.CoreWindow", L"c", 0, false, false},
         win7, false},
        {"an empty app frame", {true, false, false, L"ApplicationFrameWindow", L"a", 0, false, false}, win10, true},
        {"an app frame with its app", {true, false, false, L"ApplicationFrameWindow", L"a", 0, false, true}, win10,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the trace
        // names the row.
        EXPECT_EQ(IsPassedOverByFocusWalk(row.window, row.context), row.passedOver);
    }
}

TEST(Foreground, TheWindowInFrontAndItsFocus) {
    ASSERT_TRUE(e2e::WaitUntil([] { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }, 20000));
    // Visible, titled and not minimised, so none of the exclusions in the table above applies to
    // it.
    HWND window = CreateWindowExW(0, L"STATIC", L"Previous", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // A child with the focus gives the two forms of the call below different answers: the
    // top-level window for false, this control for true.
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, window, nullptr, nullptr,
                                nullptr);
    SetForegroundWindow(window);
    SetFocus(edit);
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            // The windows belong to this thread, so their activation messages are handled only if
            // the wait itself pumps the queue.
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            return GetForegroundWindow() == window;
        },
        3000));
    EXPECT_EQ(FindPreviousForegroundWindow(false), window);
    EXPECT_EQ(FindPreviousForegroundWindow(true), edit);

    // The program's own bar in front is passed over.
    HWND bar = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"Tavimo", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                               nullptr, nullptr, nullptr);
    // Tells the walk which window is the program's own. The wait below is unchecked: being
    // topmost, the bar stands above the other window even if it never becomes the foreground
    // window.
    g_MainWindow = bar;
    SetForegroundWindow(bar);
    e2e::WaitUntil([&] { return GetForegroundWindow() == bar; }, 3000);
    EXPECT_EQ(FindPreviousForegroundWindow(false), window);
    // A global outlives this test, so it is cleared before the handle it holds is destroyed.
    g_MainWindow = nullptr;
    DestroyWindow(bar);
    // Destroys the edit control too, as its child.
    DestroyWindow(window);
}

}  // namespace
