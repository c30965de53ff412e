// Always-on-top as style pairs on a window of the test (a parked bar keeps
// WS_EX_NOACTIVATE) and the calibration watch as a table: what each pass does
// with a Tobii calibration window open or not, at the start, in the middle
// and at the end of the 30 s wait.
#include "mainwindow/mainwindow_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include <gtest/gtest.h>

namespace {

const int kParked = -32768;

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HWND CreateBar(LONG_PTR exStyle) {
    HWND bar = CreateWindowExW(static_cast<DWORD>(exStyle), L"STATIC", L"Tavimo", WS_POPUP | WS_VISIBLE, 200, 150, 120,
                               40, nullptr, nullptr, nullptr, nullptr);
    return bar;
}

TEST(AlwaysOnTop, StylePairs) {
    struct Row {
        const char* name;
        LONG_PTR before;
        bool parked;
        bool onTop;
        bool async;
        LONG_PTR set;       // must be in the style afterwards
        LONG_PTR cleared;   // must not be
    };
    const Row rows[] = {
        {"on top from a taskbar window", WS_EX_APPWINDOW, false, true, false, WS_EX_NOACTIVATE | WS_EX_TOPMOST,
         WS_EX_APPWINDOW},
        {"on top, asynchronous", WS_EX_APPWINDOW, false, true, true, WS_EX_NOACTIVATE | WS_EX_TOPMOST, WS_EX_APPWINDOW},
        {"off where it is seen", WS_EX_NOACTIVATE | WS_EX_TOPMOST, false, false, false, WS_EX_APPWINDOW,
         WS_EX_NOACTIVATE | WS_EX_TOPMOST},
        {"off while parked keeps no-activate", WS_EX_NOACTIVATE | WS_EX_TOPMOST, true, false, false,
         WS_EX_APPWINDOW | WS_EX_NOACTIVATE, WS_EX_TOPMOST},
        {"off, asynchronous", WS_EX_NOACTIVATE | WS_EX_TOPMOST, false, false, true, WS_EX_APPWINDOW,
         WS_EX_NOACTIVATE | WS_EX_TOPMOST},
    };
    g_PauseFlags = 0;
    g_UiAccessOverride = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND bar = CreateBar(row.before);
        ASSERT_NE(bar, nullptr);
        if (row.parked) SetWindowPos(bar, nullptr, kParked, kParked, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        g_AlwaysOnTop = row.onTop ? 0 : 1;
        SetAlwaysOnTop(bar, row.onTop, row.async);
        // The asynchronous show and z-order land through the queue.
        for (int i = 0; i < 200 && !IsWindowVisible(bar); ++i) {
            PumpMessages();
            Sleep(10);
        }
        PumpMessages();
        const LONG_PTR style = GetWindowLongPtrW(bar, GWL_EXSTYLE);
        EXPECT_EQ(style & row.set, row.set) << std::hex << style;
        EXPECT_EQ(style & row.cleared, 0) << std::hex << style;
        EXPECT_EQ(g_AlwaysOnTop, row.onTop ? 1 : 0);
        EXPECT_TRUE(IsWindowVisible(bar));
        RECT rect;
        GetWindowRect(bar, &rect);
        EXPECT_EQ(rect.left == kParked && rect.top == kParked, row.parked) << "the bar is not moved";
        DestroyWindow(bar);
    }
    g_AlwaysOnTop = 0;
}

// ---- The calibration watch.

const wchar_t kTobiiClass[] = L"HwndWrapper[Tobii.EyeX.Interaction.TestEyeTracking.exe;;4d1e]";

class CalibrationWatchTest : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kTobiiClass;
        RegisterClassW(&wc);
        bar_ = CreateBar(WS_EX_NOACTIVATE | WS_EX_TOPMOST);
        ASSERT_NE(bar_, nullptr);
        g_MainWindow = bar_;
        g_AlwaysOnTop = 1;
        // The bar is parked only by a program that can come back above the
        // secure desktop's successors.
        g_UiAccessOverride = 1;
        g_FrameInset = 0;
        g_GazeTrace = 0;
        g_GazeTraceShown = 0;
    }
    void TearDown() override {
        KillTimer(bar_, TIMER_CALIBRATION_WATCH);
        if (calibration_) DestroyWindow(calibration_);
        DestroyWindow(bar_);
        g_MainWindow = nullptr;
        g_AlwaysOnTop = 0;
        g_UiAccessOverride = -1;
        g_PauseFlags = 0;
        g_CalibrationWatchCount = 0;
    }
    // The Tobii calibration is found from the foreground window down.
    void OpenCalibrationWindow() {
        calibration_ = CreateWindowExW(WS_EX_TOPMOST, kTobiiClass, L"Tobii", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(calibration_, nullptr);
        SetForegroundWindow(calibration_);
        PumpMessages();
    }
    bool WatchTimerRuns() { return KillTimer(bar_, TIMER_CALIBRATION_WATCH) != FALSE; }
    RECT BarRect() {
        RECT rect;
        GetWindowRect(bar_, &rect);
        return rect;
    }
    HWND bar_ = nullptr;
    HWND calibration_ = nullptr;
};

TEST_F(CalibrationWatchTest, PassTable) {
    struct Row {
        const char* name;
        bool windowOpen;
        int countBefore;
        int countAfter;
        bool stillCalibrating;   // PAUSE_CALIBRATING after the pass
        bool watchesOn;          // the timer is set again
        bool barParked;          // after the pass
    };
    const Row rows[] = {
        {"first wait", false, 0, 1, true, true, false},
        {"last wait before 30 s", false, 58, 59, true, true, false},
        {"30 s without a window give the pause back", false, 59, 60, false, false, false},
        {"the window opens: the bar goes and the pause ends", true, 3, -1, false, true, true},
        {"the window stays open", true, -1, -1, false, true, true},
        {"the window closed: the bar comes back, the watch ends", false, -1, -1, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.windowOpen && !calibration_) OpenCalibrationWindow();
        if (!row.windowOpen && calibration_) {
            DestroyWindow(calibration_);
            calibration_ = nullptr;
            PumpMessages();
        }
        g_CalibrationWatchCount = row.countBefore;
        // The pass that hides the bar takes the pause off; until then it runs.
        if (row.countBefore != -1) g_PauseFlags = PAUSE_CALIBRATING;
        // The place the bar comes back to.
        g_WindowX = 200;
        g_WindowY = 150;
        SetTimer(bar_, TIMER_CALIBRATION_WATCH, 500, nullptr);
        OnMainWindowTimer(bar_, TIMER_CALIBRATION_WATCH);
        PumpMessages();
        EXPECT_EQ(g_CalibrationWatchCount, row.countAfter);
        EXPECT_EQ((g_PauseFlags & PAUSE_CALIBRATING) != 0, row.stillCalibrating);
        EXPECT_EQ(WatchTimerRuns(), row.watchesOn);
        const RECT rect = BarRect();
        EXPECT_EQ(rect.left == kParked && rect.top == kParked, row.barParked) << rect.left << "," << rect.top;
        if (!row.barParked) {
            EXPECT_EQ(rect.left, 200);
        }
    }
}

}  // namespace
