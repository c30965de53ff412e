// The pause indicator, raw input records and the placement rules as tables:
// the caption, the drawn pause icon, the full-screen test over z-order
// fixtures, the physical-input pause matrix, the drag key, mapped keys on the
// vJoy stand-in, popups beside the bar, the drop orientation, the scale check
// and the full-screen shell test.
#include "mainwindow/mainwindow_internal.h"
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "support/e2e.h"
#include "trackers/trackers.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(PauseIndicator, CaptionPerLanguage) {
    struct Row {
        bool paused;
        LANGID language;
        bool rtl;
        const wchar_t* caption;
    };
    const Row rows[] = {
        {false, 0x0409, false, L"Tavimo"},
        {true, 0x0409, false, L"Tavimo (Paused)"},
        {true, 0x0412, false, L"Tavimo(Paused)"},   // Korean
        {true, 0x0804, false, L"Tavimo(Paused)"},   // Simplified Chinese
        {true, 0x0404, false, L"Tavimo (Paused)"},  // Traditional Chinese keeps the blank
        {true, 0x0C04, false, L"Tavimo (Paused)"},
        {true, 0x040D, true, L"Tavimo\x200F (Paused)"},
        {false, 0x040D, true, L"Tavimo"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.language);
        wchar_t caption[64];
        ComposePauseCaption(L"Tavimo", L"Paused", row.paused, row.language, row.rtl, caption, 64);
        EXPECT_STREQ(caption, row.caption);
    }
}

// The caption as the bar shows it under Korean and Chinese Windows: the
// product name and the word for paused come from the table the start-up
// chooses for the language, as UpdatePauseState loads them.
TEST(PauseIndicator, CaptionWithTheTextsOfTheLanguage) {
    struct Row {
        LANGID language;
        const wchar_t* caption;
    };
    const Row rows[] = {
        {0x0412, L"Tavimo(일시 중지됨)"},
        {0x0804, L"Tavimo(已暂停)"},
        {0x0404, L"Tavimo (已暫停)"},   // Traditional Chinese keeps the blank
        {0x0C04, L"Tavimo (已暫停)"},   // Hong Kong reads the Traditional table
    };
    const LANGID kept = g_UiTableLanguage;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.language);
        g_UiTableLanguage = ChooseUiTableLanguage(row.language);
        wchar_t product[64], paused[64], caption[64];
        LoadText(201, product, 64);
        LoadText(213, paused, 64);
        ComposePauseCaption(product, paused, true, row.language, false, caption, 64);
        EXPECT_STREQ(caption, row.caption);
    }
    g_UiTableLanguage = kept;
}

TEST(PauseIndicator, WhatCountsAsPaused) {
    struct Row {
        uint32_t flags, pauseWhen;
        bool eyeControl, paused;
    };
    const Row rows[] = {
        {0x0, 7, false, false},      {0x4, 7, false, false},      {0x1, 7, false, true},
        {0x2, 0x8003, false, false}, {0xB, 0x8003, false, false}, {0xB, 0x8003, true, true},
        {0x10, 0x8003, false, true}, {0x8, 7, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.flags << " " << row.pauseWhen << " " << row.eyeControl);
        EXPECT_EQ(CountsAsPaused(row.flags, row.pauseWhen, row.eyeControl), row.paused);
    }
}

// A window that, as the main window does, brings the pause state up to date
// when another thread asks for it.
LRESULT CALLBACK PauseStateWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_UPDATE_PAUSE_STATE) {
        UpdatePauseState(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A worker thread (the tracker's connect loop, the supervisor) reads the pause
// flags and then shows them; meanwhile the UI thread may change the flags and
// show the newer state. Whatever the order, the caption ends matching the flags.
TEST(PauseIndicator, AnUpdateFromAnotherThreadNeverLeavesAStaleState) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = PauseStateWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TavimoPauseStateTest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    const uint32_t flagsBefore = g_PauseFlags;
    auto pump = [] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    };

    auto update = [](void* target) -> DWORD {
        UpdatePauseState(static_cast<HWND>(target));
        return 0;
    };

    // Asked from another thread, the state arrives once the UI thread pumps.
    g_PauseFlags = PAUSE_BY_USER;
    HANDLE first = CreateThread(nullptr, 0, update, window, 0, nullptr);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 400 && WaitForSingleObject(first, 5) != WAIT_OBJECT_0; ++i) pump();
    CloseHandle(first);
    pump();
    EXPECT_EQ(e2e::WindowText(window), L"Tavimo (Paused)");

    // The worker reads "paused" and is to show it while the UI thread, not yet
    // pumping, resumes and shows "Tavimo" itself.
    HANDLE worker = CreateThread(nullptr, 0, update, window, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    const DWORD workerWait = WaitForSingleObject(worker, 500);
    g_PauseFlags = 0;
    UpdatePauseState(window);
    EXPECT_EQ(e2e::WindowText(window), L"Tavimo");
    for (int i = 0; i < 400 && WaitForSingleObject(worker, 5) != WAIT_OBJECT_0; ++i) pump();
    CloseHandle(worker);
    pump();
    EXPECT_EQ(workerWait, WAIT_OBJECT_0) << "the worker waited on the UI thread";
    EXPECT_EQ(e2e::WindowText(window), L"Tavimo") << "the worker's older reading was shown last";

    g_PauseFlags = flagsBefore;
    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

TEST(PauseIndicator, DrawnIconPixels) {
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl);
        std::vector<uint32_t> pixels(64 * 64);
        DrawPausedIconPixels(pixels.data(), false, rtl, 32);
        auto at = [&](int x, int y) { return pixels[y * 64 + x]; };
        const int first = rtl ? 21 : 20, second = rtl ? 37 : 36;
        // The corners are transparent, the bars white, the circle a blue gradient.
        EXPECT_EQ(at(0, 0) >> 24, 0u);
        EXPECT_EQ(at(63, 63) >> 24, 0u);
        for (int y : {18, 30, 45}) {
            EXPECT_EQ(at(first, y), 0xFFFFFFFFu);
            EXPECT_EQ(at(first + 7, y), 0xFFFFFFFFu);
            EXPECT_EQ(at(second, y), 0xFFFFFFFFu);
            EXPECT_EQ(at(second + 7, y), 0xFFFFFFFFu);
        }
        EXPECT_NE(at(first + 8, 30), 0xFFFFFFFFu);
        EXPECT_NE(at(first, 17), 0xFFFFFFFFu);
        EXPECT_NE(at(first, 46), 0xFFFFFFFFu);
        // The circle's blue runs from 0x18A0F0 at the top to 0x0080E0 at the
        // bottom: near those ends at its first and last rows, each channel
        // falling (never rising) on the way down, half-way at the middle.
        // The column between the two bars is all circle.
        auto channel = [&](int y, int shift) { return static_cast<int>((at(32, y) >> shift) & 0xFF); };
        struct Channel {
            int shift, top, bottom;
        };
        for (const Channel& c : {Channel{16, 0x18, 0x00}, Channel{8, 0xA0, 0x80}, Channel{0, 0xF0, 0xE0}}) {
            SCOPED_TRACE(c.shift);
            EXPECT_NEAR(channel(1, c.shift), c.top, 1);
            EXPECT_NEAR(channel(62, c.shift), c.bottom, 1);
            EXPECT_NEAR(channel(32, c.shift), (c.top + c.bottom) / 2, 1);
            for (int y = 1; y < 62; ++y) EXPECT_GE(channel(y, c.shift), channel(y + 1, c.shift)) << "row " << y;
        }
        EXPECT_EQ(at(32, 1) >> 24, 0xFFu) << "opaque";
    }
    std::vector<uint32_t> few(64 * 64);
    DrawPausedIconPixels(few.data(), false, false, 8);
    EXPECT_EQ(few[32 * 64 + 10], 0xFF1088D8u);
}

// The pause shown everywhere: caption, tray tip, the taskbar overlay (only
// with a taskbar button) and the snap-to-default-button setting.
TEST(PauseIndicator, CaptionTipOverlayAndSnapToDefault) {
    HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND taskbarButton =
        CreateWindowExW(WS_EX_APPWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(plain && taskbarButton);
    BOOL snapBefore = FALSE;
    SystemParametersInfoW(SPI_GETSNAPTODEFBUTTON, 0, &snapBefore, 0);
    g_SnapToDefaultWasOn = true;
    g_TrayIconData = {};
    g_TrayIconData.cbSize = sizeof(g_TrayIconData);
    g_TrayIconData.hWnd = plain;
    g_TrayIconData.uID = 77;
    auto snap = [] {
        BOOL on = FALSE;
        SystemParametersInfoW(SPI_GETSNAPTODEFBUTTON, 0, &on, 0);
        return on != FALSE;
    };
    struct Row {
        uint32_t flags;
        bool tracker;
        const wchar_t* caption;
        bool snapOn;
    };
    const Row rows[] = {
        {PAUSE_BY_USER, true, L"Tavimo (Paused)", true},
        {0, true, L"Tavimo", false},   // the FreeTrack publisher tracks
        {0, false, L"Tavimo", true},   // no tracker
        {PAUSE_CALIBRATING, true, L"Tavimo", false},
        {PAUSE_STOPPED, true, L"Tavimo (Paused)", true},
    };
    const uint8_t savedLost = g_TrackerLost;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.flags << " tracker " << row.tracker);
        g_PauseFlags = row.flags;
        g_TrackerLost = row.tracker ? 0 : 1;
        EXPECT_TRUE(UpdatePauseState(plain));
        EXPECT_EQ(e2e::WindowText(plain), row.caption);
        EXPECT_STREQ(g_TrayIconData.szTip, row.caption);
        EXPECT_EQ(snap(), row.snapOn);
    }
    g_TrackerLost = savedLost;
    g_SnapToDefaultWasOn = false;
    g_TrayIconData = {};
    SystemParametersInfoW(SPI_SETSNAPTODEFBUTTON, snapBefore, nullptr, SPIF_UPDATEINIFILE);

    // The overlay needs a taskbar button.
    g_PauseFlags = PAUSE_BY_USER;
    EXPECT_EQ(SetPausedOverlayIcon(plain), E_FAIL);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetPausedOverlayIcon(taskbarButton);
    // Without psr.exe the icon is drawn: white bars on the blue circle, the
    // corners transparent.
    HICON icon = GetPausedOverlayIcon();
    ASSERT_NE(icon, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = 64;
    header.bmiHeader.biHeight = -64;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> color(64 * 64), mask(64 * 64);
    HDC dc = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, 64, color.data(), &header, DIB_RGB_COLORS), 64);
    ASSERT_EQ(GetDIBits(dc, info.hbmMask, 0, 64, mask.data(), &header, DIB_RGB_COLORS), 64);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(color[30 * 64 + 23] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(color[30 * 64 + 39] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_GT(color[32 * 64 + 10] & 0xFF, 0xD0u) << "blue";
    EXPECT_LT((color[32 * 64 + 10] >> 16) & 0xFF, 0x20u) << "little red";
    EXPECT_NE(mask[0] & 0xFFFFFF, 0u) << "a transparent corner";
    EXPECT_EQ(mask[30 * 64 + 23] & 0xFFFFFF, 0u) << "an opaque bar";
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    g_PauseFlags = 0;
    SetPausedOverlayIcon(taskbarButton);
    DestroyPausedOverlayIcon();
    CoUninitialize();
    DestroyWindow(plain);
    DestroyWindow(taskbarButton);
}

// The buttons that need a tracker (Calibration, "Click with eyes closed")
// stay usable through a pause change while any back-end runs, a face app's
// too (it has no worker thread), and the user's suspension of the eye-close
// key actions stays; a lost tracker disables them and ends the suspension,
// even while its worker has not been stopped yet.
TEST(PauseIndicator, TrackerButtonsFollowWhetherAnyBackEndRuns) {
    HWND main = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    ShortcutSlot calibration = {}, eyesClosed = {};
    calibration.type = 305;
    eyesClosed.type = 680;
    MainButtonSlot& calibrationSlot = g_MainButtonSlots[SLOT_FIRST_SHORTCUT];
    MainButtonSlot& eyesClosedSlot = g_MainButtonSlots[SLOT_FIRST_SHORTCUT + 1];
    const MainButtonSlot savedSlots[2] = {calibrationSlot, eyesClosedSlot};
    calibrationSlot = {};
    eyesClosedSlot = {};
    calibrationSlot.shortcut = &calibration;
    eyesClosedSlot.shortcut = &eyesClosed;
    for (MainButtonSlot* slot : {&calibrationSlot, &eyesClosedSlot}) {
        slot->button = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(slot->button, nullptr);
    }
    const uint8_t savedLost = g_TrackerLost;
    const int32_t savedKind = g_TrackerKind, savedPort = g_VmcPort;
    const uint32_t savedMethod = g_InputMethod, savedFlags = g_PauseFlags;
    const int32_t savedAction = g_EyeCloseActions[0].type;
    g_InputMethod = 0x1;
    g_VmcPort = 39540;   // the head trackers' eye closing comes from a face app
    g_EyeCloseActions[0].type = -3;   // presses keys
    g_PauseFlags = 0;
    const struct Row {
        const char* name;
        int32_t kind;
        bool worker, lost;
    } rows[] = {
        {"Tobii", TRACKER_TOBII_IS4, true, false},
        {"Irisbond", TRACKER_IRISBOND, true, false},
        {"camera", TRACKER_CAMERA, true, false},
        {"FreeTrack", TRACKER_FREETRACK, true, false},
        {"QuickLink", TRACKER_QUICKLINK, true, false},
        {"face app", TRACKER_FACE_APP, false, false},
        {"face app lost", TRACKER_FACE_APP, false, true},
        {"Tobii lost, its worker still there", TRACKER_TOBII_IS4, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_TrackerKind = row.kind;
        g_TrackerThread = row.worker ? GetCurrentThread() : nullptr;
        g_TrackerLost = row.lost ? 1 : 0;
        const bool runs = !row.lost;
        g_EyeCloseActionsSuspended = 1;
        // Each button starts in the state it must leave.
        EnableWindow(calibrationSlot.button, !runs);
        EnableWindow(eyesClosedSlot.button, !runs);
        eyesClosedSlot.active = runs ? 0 : 1;
        EXPECT_TRUE(UpdatePauseState(main));
        EXPECT_EQ(IsWindowEnabled(calibrationSlot.button) != FALSE, runs);
        EXPECT_EQ(IsWindowEnabled(eyesClosedSlot.button) != FALSE, runs);
        EXPECT_EQ(eyesClosedSlot.active != 0, runs);
        EXPECT_EQ(g_EyeCloseActionsSuspended != 0, runs) << "the suspension";
    }
    g_TrackerThread = nullptr;
    g_TrackerLost = savedLost;
    g_TrackerKind = savedKind;
    g_VmcPort = savedPort;
    g_InputMethod = savedMethod;
    g_PauseFlags = savedFlags;
    g_EyeCloseActions[0].type = savedAction;
    g_EyeCloseActionsSuspended = 0;
    for (MainButtonSlot* slot : {&calibrationSlot, &eyesClosedSlot}) DestroyWindow(slot->button);
    calibrationSlot = savedSlots[0];
    eyesClosedSlot = savedSlots[1];
    DestroyWindow(main);
}

// ---- Full-screen applications over z-order fixtures.

class FullScreenTest : public testing::Test {
protected:
    void TearDown() override {
        for (HWND w : windows_) DestroyWindow(w);
    }
    HWND Topmost(const wchar_t* className, const wchar_t* title, DWORD exStyle = 0) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        RegisterClassW(&windowClass);
        HWND w = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | exStyle, className, title, WS_POPUP | WS_VISIBLE,
                                 -3000, -3000, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        windows_.push_back(w);
        return w;
    }
    // The fixture windows count as another program's, every other window
    // (the taskbar, other tests' windows) as the program's own.
    static DWORD ProcessOf(HWND window) {
        for (HWND w : s_windows)
            if (w == window) return 999;
        return 1;
    }
    FullScreenContext Context(int state, bool windows10) {
        s_windows = windows_;
        FullScreenContext context = {};
        context.notificationState = state;
        context.windows10 = windows10;
        context.ownProcess = 1;
        context.processOf = ProcessOf;
        return context;
    }
    std::vector<HWND> windows_;
    static std::vector<HWND> s_windows;
};
std::vector<HWND> FullScreenTest::s_windows;

// Each fixture alone in the topmost band decides (other windows there count
// as the program's own and are passed over).
TEST_F(FullScreenTest, TopmostWindowsDecideByNotificationState) {
    HWND game = Topmost(L"TqGameClass", L"");
    EXPECT_TRUE(IsFullScreenAppInFrontOf(game, Context(QUNS_RUNNING_D3D_FULL_SCREEN, true)));
    // Busy (a presentation): an untitled window does not count.
    EXPECT_FALSE(IsFullScreenAppInFrontOf(game, Context(QUNS_BUSY, true)));
    DestroyWindow(game);
    HWND titled = Topmost(L"TqShowClass", L"Slides");
    EXPECT_TRUE(IsFullScreenAppInFrontOf(titled, Context(QUNS_BUSY, true)));
    EXPECT_TRUE(IsFullScreenAppInFrontOf(titled, Context(QUNS_BUSY, false)));
    EXPECT_FALSE(IsFullScreenAppInFrontOf(titled, Context(QUNS_ACCEPTS_NOTIFICATIONS, true)));
    EXPECT_FALSE(IsFullScreenAppInFrontOf(titled, Context(QUNS_PRESENTATION_MODE, true)));
    // A click-through overlay above it is passed over: the window below decides.
    HWND clickThrough = Topmost(L"TqOverlayClass", L"Overlay", WS_EX_TRANSPARENT | WS_EX_LAYERED);
    EXPECT_TRUE(IsFullScreenAppInFrontOf(clickThrough, Context(QUNS_BUSY, true)));
    DestroyWindow(titled);
    EXPECT_FALSE(IsFullScreenAppInFrontOf(clickThrough, Context(QUNS_BUSY, true)));
    DestroyWindow(clickThrough);
    HWND gaze = Topmost(L"TqGazeSelection.exe", L"Gaze");
    EXPECT_FALSE(IsFullScreenAppInFrontOf(gaze, Context(QUNS_BUSY, false)));
    DestroyWindow(gaze);
    HWND core = Topmost(L"Windows.UI.Core.CoreWindow", L"Start");
    EXPECT_FALSE(IsFullScreenAppInFrontOf(core, Context(QUNS_BUSY, true)));
    EXPECT_TRUE(IsFullScreenAppInFrontOf(core, Context(QUNS_BUSY, false)));
    DestroyWindow(core);
    HWND frame = Topmost(L"ApplicationFrameWindow", L"App");
    EXPECT_FALSE(IsFullScreenAppInFrontOf(frame, Context(QUNS_BUSY, true)));
    EXPECT_TRUE(IsFullScreenAppInFrontOf(frame, Context(QUNS_RUNNING_D3D_FULL_SCREEN, true)));
}

// The walk reads other programs' titles without a message: a hung
// full-screen program never answers one, and the walk runs on the UI thread.
int g_TitleMessages = 0;
LRESULT CALLBACK CountTitleMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH) ++g_TitleMessages;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(FullScreenTest, TitlesAreReadWithoutAMessage) {
    HWND titled = Topmost(L"TqSilentShowClass", L"Slides");
    HWND untitled = Topmost(L"TqSilentGameClass", L"");
    for (HWND w : {titled, untitled})
        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountTitleMessages));
    g_TitleMessages = 0;
    EXPECT_TRUE(IsFullScreenAppInFrontOf(titled, Context(QUNS_BUSY, true)));
    DestroyWindow(titled);
    EXPECT_FALSE(IsFullScreenAppInFrontOf(untitled, Context(QUNS_BUSY, true)));
    EXPECT_EQ(g_TitleMessages, 0);
}

// The caption's mouse messages ask whether a full-screen program is in front
// only where the menu opens (a left button-up on the icon, a right button-up
// on the caption), never on a move over the caption or the border.
int g_StateQueries = 0;
int CountedNotificationState() {
    ++g_StateQueries;
    return QUNS_ACCEPTS_NOTIFICATIONS;
}

TEST(NonClientMouse, AsksForAFullScreenProgramOnlyWhereTheMenuOpens) {
    HWND window = CreateWindowExW(0, L"Static", L"", WS_POPUP, -3000, -3000, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int (*saved)() = g_NotificationStateForTest;
    g_NotificationStateForTest = CountedNotificationState;
    const struct {
        const char* name;
        UINT message;
        WPARAM hit;
        bool menu;   // asks, and opens the menu when nothing is in front
    } rows[] = {
        {"move over the caption", WM_NCMOUSEMOVE, HTCAPTION, false},
        {"move over the icon", WM_NCMOUSEMOVE, HTSYSMENU, false},
        {"move over the border", WM_NCMOUSEMOVE, HTLEFT, false},
        {"left down on the icon", WM_NCLBUTTONDOWN, HTSYSMENU, false},
        {"left double click on the icon", WM_NCLBUTTONDBLCLK, HTSYSMENU, false},
        {"left up on the caption", WM_NCLBUTTONUP, HTCAPTION, false},
        {"right down on the caption", WM_NCRBUTTONDOWN, HTCAPTION, false},
        {"left up on the icon", WM_NCLBUTTONUP, HTSYSMENU, true},
        {"right up on the caption", WM_NCRBUTTONUP, HTCAPTION, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_StateQueries = 0;
        MainWindowProc(window, row.message, row.hit, 0);
        EXPECT_EQ(g_StateQueries, row.menu ? 1 : 0);
        MSG msg;
        bool posted = false;
        while (PeekMessageW(&msg, window, WM_TRAY_NOTIFY, WM_TRAY_NOTIFY, PM_REMOVE))
            posted = posted || msg.lParam == WM_RBUTTONUP;
        EXPECT_EQ(posted, row.menu);
    }
    g_NotificationStateForTest = saved;
    DestroyWindow(window);
}

TEST_F(FullScreenTest, AppStateFollowsTheLauncher) {
    FullScreenContext context = Context(QUNS_APP, true);
    context.launcherVisible = 1;
    EXPECT_FALSE(IsFullScreenAppInFrontOf(nullptr, context));
    context.launcherVisible = 0;
    EXPECT_TRUE(IsFullScreenAppInFrontOf(nullptr, context));
    context.launcherVisible = -1;
    EXPECT_TRUE(IsFullScreenAppInFrontOf(nullptr, context));
    context.alwaysOnTop = true;
    context.uiAccess = true;
    EXPECT_FALSE(IsFullScreenAppInFrontOf(nullptr, context));
    context = Context(QUNS_APP, false);
    EXPECT_TRUE(IsFullScreenAppInFrontOf(nullptr, context));
}

// ---- Raw input records.

class RawInputTest : public testing::Test {
protected:
    void SetUp() override {
        main_ = CreateWindowExW(0, L"STATIC", L"Tavimo", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main_, nullptr);
        g_PauseFlags = 0;
        g_ClickJoy = 0;
        g_VkJoy = 0;
        g_DragKey = 0;
        g_OpenProcessForPause = OpenProcess;
    }
    void TearDown() override {
        KillTimer(main_, TIMER_RESUME_AFTER_INPUT);
        DestroyWindow(main_);
        g_PauseFlags = 0;
        g_OpenProcessForPause = OpenProcess;
        g_DragKey = 0;
        g_VkJoy = 0;
        g_ClickJoy = 0;
    }
    // A hand's record: buttons as given, or else a movement of a few pixels.
    static RAWINPUT Mouse(USHORT buttonFlags, HANDLE device = reinterpret_cast<HANDLE>(0x77)) {
        RAWINPUT record = {};
        record.header.dwType = RIM_TYPEMOUSE;
        record.header.hDevice = device;
        record.data.mouse.usButtonFlags = buttonFlags;
        if (!buttonFlags) record.data.mouse.lLastX = 3;
        return record;
    }
    // A movement from one point to another with that extra information:
    // whether it paused.
    bool HandleMove(POINT before, POINT ended, ULONG_PTR extra) {
        g_PauseFlags = 0;
        RAWINPUT record = Mouse(0);
        record.data.mouse.lLastX = ended.x - before.x;
        record.data.mouse.lLastY = ended.y - before.y;
        record.data.mouse.ulExtraInformation = static_cast<ULONG>(extra);
        HandleRawInputRecord(main_, record, before);
        KillTimer(main_, TIMER_RESUME_AFTER_INPUT);
        return (g_PauseFlags & PAUSE_PHYSICAL_INPUT) != 0;
    }
    // Where the pointer stood when the record came (the program never put it there).
    void Handle(const RAWINPUT& record) { HandleRawInputRecord(main_, record, POINT{-3000, -3000}); }
    static RAWINPUT Key(USHORT vk, bool up, HANDLE device = reinterpret_cast<HANDLE>(0x78)) {
        RAWINPUT record = {};
        record.header.dwType = RIM_TYPEKEYBOARD;
        record.header.hDevice = device;
        record.data.keyboard.VKey = vk;
        record.data.keyboard.Flags = up ? RI_KEY_BREAK : RI_KEY_MAKE;
        return record;
    }
    // Whether the resume timer runs (it is stopped by the look).
    bool ResumeTimerRuns() { return KillTimer(main_, TIMER_RESUME_AFTER_INPUT) != FALSE; }
    HWND main_ = nullptr;
};

HANDLE WINAPI RefusedOpen(DWORD, BOOL, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}
HANDLE WINAPI FailedOpen(DWORD, BOOL, DWORD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

TEST_F(RawInputTest, PauseMatrix) {
    struct Row {
        const char* name;
        uint32_t pauseWhen;
        uint8_t clickJoy;
        uint32_t flagsBefore;
        USHORT buttonFlags;
        bool softwareInput;
        HANDLE(WINAPI* open)(DWORD, BOOL, DWORD);
        bool paused, timer;
    };
    const Row rows[] = {
        {"movement pauses and times", 1, 0, 0, 0, false, OpenProcess, true, true},
        {"movement without the setting", 2, 0, 0, 0, false, OpenProcess, false, false},
        {"software input is ignored", 3, 0, 0, 0, true, OpenProcess, false, false},
        {"button over an ordinary program waits", 2, 0, 0, RI_MOUSE_LEFT_BUTTON_DOWN, false, OpenProcess, true, false},
        {"button over an elevated program times", 2, 0, 0, RI_MOUSE_LEFT_BUTTON_DOWN, false, RefusedOpen, true, true},
        {"other refusals wait", 2, 0, 0, RI_MOUSE_RIGHT_BUTTON_DOWN, false, FailedOpen, true, false},
        {"button up times", 2, 0, 0, RI_MOUSE_LEFT_BUTTON_UP, false, OpenProcess, true, true},
        {"wheel times", 2, 0, 0, RI_MOUSE_WHEEL, false, OpenProcess, true, true},
        {"buttons with mapped buttons never pause", 3, 1, 0, RI_MOUSE_RIGHT_BUTTON_DOWN, false, OpenProcess, false,
         false},
        {"movement with mapped buttons pauses", 3, 1, 0, 0, false, OpenProcess, true, true},
        {"hot-key pause blocks it", 3, 0, PAUSE_BY_USER, 0, false, OpenProcess, false, false},
        {"button without the setting", 1, 0, 0, RI_MOUSE_LEFT_BUTTON_DOWN, false, OpenProcess, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_PauseWhen = row.pauseWhen;
        g_ClickJoy = row.clickJoy;
        g_PauseFlags = row.flagsBefore;
        g_OpenProcessForPause = row.open;
        KillTimer(main_, TIMER_RESUME_AFTER_INPUT);
        RAWINPUT record = Mouse(row.buttonFlags, row.softwareInput ? nullptr : reinterpret_cast<HANDLE>(0x77));
        Handle(record);
        EXPECT_EQ((g_PauseFlags & PAUSE_PHYSICAL_INPUT) != 0, row.paused);
        EXPECT_EQ(ResumeTimerRuns(), row.timer);
    }
}

TEST_F(RawInputTest, PauseShowsInTheCaptionAndEndsWithTheTimer) {
    g_PauseWhen = 1;
    Handle(Mouse(0));
    EXPECT_EQ(e2e::WindowText(main_), L"Tavimo (Paused)");
    OnMainWindowTimer(main_, TIMER_RESUME_AFTER_INPUT);
    EXPECT_EQ(g_PauseFlags, 0u);
    EXPECT_EQ(e2e::WindowText(main_), L"Tavimo");
}

TEST_F(RawInputTest, DragKeyNumpadFiveWithNumLockOnAndOff) {
    struct Row {
        int32_t before;
        uint32_t flags;
        bool up;
        int32_t after;
    };
    const Row rows[] = {
        {0x65, 0, false, 0x165}, {0x165, 0, false, 0x165}, {0x165, 0, true, 0x65},
        {0x65, 0, true, 0x65},   {0x165, PAUSE_BY_USER, false, 0x65}, {0x65, PAUSE_BY_USER, false, 0x65},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.before << " " << row.flags << " " << row.up);
        EXPECT_EQ(NextDragKeyState(row.before, row.flags, row.up), row.after);
    }
    for (USHORT vk : {USHORT(VK_NUMPAD5), USHORT(VK_CLEAR)}) {
        SCOPED_TRACE(vk);
        g_DragKey = VK_NUMPAD5;
        Handle(Key(vk, false));
        EXPECT_EQ(g_DragKey, 0x165);
        Handle(Key(vk, true));
        EXPECT_EQ(g_DragKey, 0x65);
    }
    Handle(Key(VK_NUMPAD5, false, nullptr));
    EXPECT_EQ(g_DragKey, 0x65);   // software keys never hold it
}

// Where the system hands the program's own input back with a device handle
// (Wine does), none of it pauses: what it injects carries its signature, and
// the X server's later reports of its moves end where those moves ended or
// began (the message's pointer position is the one before the movement). A
// hand's movement ends elsewhere, even from where the program put the
// pointer; and a hand's movement to where a move of the program then begins
// still pauses: its record comes before the move's own.
TEST_F(RawInputTest, OwnInputHandedBackNeverPauses) {
    const POINT handsPlace = {420, 300};
    const ULONG_PTR first = NoteOwnPointerMove(handsPlace, POINT{700, 500});
    NoteOwnPointerMove(POINT{700, 500}, POINT{701, 500});
    struct Row {
        const char* name;
        USHORT moveFlags, buttons;
        LONG dx, dy;
        ULONG_PTR extra;
        POINT before;
        bool paused;
    };
    // In order: the program's first move comes back with the fourth row.
    const Row rows[] = {
        {"a hand's move to where the program's move then begins", 0, 0, 20, 0, 0, {400, 300}, true},
        {"a report of no movement", 0, 0, 0, 0, 0, {300, 300}, false},
        {"an injected click", 0, RI_MOUSE_LEFT_BUTTON_DOWN, 0, 0, kOwnInputSignature, {700, 500}, false},
        {"the program's move, signed", 0, 0, 280, 200, first, {420, 300}, false},
        {"the report of where that move began", 0, 0, -281, -200, 0, {701, 500}, false},
        {"the report of the move, ending where it did", 0, 0, 280, 200, 0, {420, 300}, false},
        {"the late report of the move before", 0, 0, -1, 0, 0, {701, 500}, false},
        {"an injected wheel turn", 0, RI_MOUSE_WHEEL, 0, 0, kOwnInputSignature, {700, 500}, false},
        {"a hand's move from where the program put the pointer", 0, 0, -350, -340, 0, {700, 500}, true},
        {"a hand's move of one pixel", 0, 0, 0, 1, 0, {700, 500}, true},
        {"a hand's click", 0, RI_MOUSE_LEFT_BUTTON_DOWN, 0, 0, 0, {700, 500}, true},
        {"an absolute device's move", MOUSE_MOVE_ABSOLUTE, 0, 35000, 25000, 0, {640, 512}, true},
    };
    g_PauseWhen = 7;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_PauseFlags = 0;
        RAWINPUT record = Mouse(row.buttons);
        record.data.mouse.usFlags = row.moveFlags;
        record.data.mouse.lLastX = row.dx;
        record.data.mouse.lLastY = row.dy;
        record.data.mouse.ulExtraInformation = static_cast<ULONG>(row.extra);
        HandleRawInputRecord(main_, record, row.before);
        EXPECT_EQ((g_PauseFlags & PAUSE_PHYSICAL_INPUT) != 0, row.paused);
        KillTimer(main_, TIMER_RESUME_AFTER_INPUT);
    }
    // The program's own key strokes never hold the drag key.
    g_PauseFlags = 0;
    g_DragKey = VK_NUMPAD5;
    RAWINPUT key = Key(VK_NUMPAD5, false);
    key.data.keyboard.ExtraInformation = kOwnInputSignature;
    Handle(key);
    EXPECT_EQ(g_DragKey, VK_NUMPAD5);
}

// Raw input may fall far behind the program's moves (its UI thread busy while
// the pointer follows a head, hundreds of moves on): the X server's report of
// a move, which comes soon after the move's own record, still never pauses.
// A hand's movement elsewhere pauses, and so does one to where an own move
// ended long before in the records.
TEST_F(RawInputTest, ReportsOfOwnMovesNeverPauseHoweverFarRawInputLags) {
    const POINT start = {1500, 2500}, a = {1600, 2500}, b = {1700, 2500};
    const ULONG_PTR first = NoteOwnPointerMove(start, a);
    const ULONG_PTR second = NoteOwnPointerMove(a, b);
    for (int i = 0; i < 600; ++i) NoteOwnPointerMove(POINT{1800 + i, 2600}, POINT{1801 + i, 2600});
    g_PauseWhen = 7;
    EXPECT_FALSE(HandleMove(start, a, first)) << "the first move, signed";
    EXPECT_FALSE(HandleMove(a, b, second)) << "the next move, signed";
    EXPECT_FALSE(HandleMove(b, a, 0)) << "the late report of the first move";
    EXPECT_FALSE(HandleMove(a, start, 0)) << "a report of where the first move began";
    EXPECT_TRUE(HandleMove(a, POINT{1650, 2450}, 0)) << "a hand's move elsewhere";
    // Many more moves come back; then a movement to where the first one ended
    // is a hand's.
    for (int i = 0; i < 40; ++i) {
        const POINT from = {1800 + i, 2700}, to = {1801 + i, 2700};
        EXPECT_FALSE(HandleMove(from, to, NoteOwnPointerMove(from, to)));
    }
    EXPECT_TRUE(HandleMove(POINT{1840, 2700}, a, 0)) << "a hand's move to where an own move ended long before";
}

// The system may merge the records of a few moves into the last one's and
// hand them over long after (the UI thread busy): the X server's report of a
// merged move, which ends where that move ended, is still the program's own.
TEST_F(RawInputTest, ReportOfAMergedMoveNeverPausesAtAnyAge) {
    const POINT a = {1500, 2800}, b = {1510, 2800}, c = {1520, 2800};
    NoteOwnPointerMove(POINT{1490, 2800}, a);
    NoteOwnPointerMove(a, b);
    const ULONG_PTR last = NoteOwnPointerMove(b, c);
    Sleep(3100);
    for (int i = 0; i < 20; ++i) NoteOwnPointerMove(POINT{1600 + i, 2800}, POINT{1601 + i, 2800});
    g_PauseWhen = 7;
    EXPECT_FALSE(HandleMove(b, c, last)) << "the last move, signed, in place of all three";
    EXPECT_FALSE(HandleMove(c, a, 0)) << "the report of the first move";
    EXPECT_TRUE(HandleMove(a, POINT{1505, 2790}, 0)) << "a hand's move elsewhere";
}

// The system may set the pointer back to a place where one of the program's
// moves put it long before (a late report of that move), and the program's
// next move then begins there: the report of that setting back comes before
// the next move's own record, and is still the program's own. A hand's next
// movement elsewhere pauses.
TEST_F(RawInputTest, SettingBackToAnOldPlaceNeverPauses) {
    const LONG y = 3512;
    const POINT left = {299, y}, right = {981, y};
    g_PauseWhen = 7;
    // Two turns, far apart, long ago; then the pointer creeps from the right
    // towards the middle, every move coming back.
    EXPECT_FALSE(HandleMove(right, left, NoteOwnPointerMove(right, left)));
    EXPECT_FALSE(HandleMove(left, right, NoteOwnPointerMove(left, right)));
    Sleep(3100);
    POINT at = right;
    for (int i = 0; i < 50; ++i) {
        const POINT to = {at.x - 8, y};
        EXPECT_FALSE(HandleMove(at, to, NoteOwnPointerMove(at, to)));
        at = to;
    }
    // Moves whose records have not come back: the next ones begin where the
    // system set the pointer back to, on the right and then on the left.
    NoteOwnPointerMove(at, POINT{at.x - 5, y});
    NoteOwnPointerMove(right, POINT{427, y});
    NoteOwnPointerMove(left, POINT{304, y});
    EXPECT_FALSE(HandleMove(at, left, 0)) << "the report of the setting back";
    EXPECT_TRUE(HandleMove(left, POINT{350, y}, 0)) << "a hand's move elsewhere";
}

// On a loaded machine the system may set the pointer back to where one of
// the program's moves began more than a second before, while the pointer
// creeps on and every move comes back: that report is still the program's
// own. A hand's next movement elsewhere pauses.
TEST_F(RawInputTest, SettingBackASecondLaterNeverPauses) {
    const LONG y = 3612;
    const POINT old = {459, y};
    g_PauseWhen = 7;
    EXPECT_FALSE(HandleMove(POINT{470, y}, old, NoteOwnPointerMove(POINT{470, y}, old)));
    EXPECT_FALSE(HandleMove(old, POINT{450, y}, NoteOwnPointerMove(old, POINT{450, y})));
    const DWORD noted = GetTickCount();
    POINT at = {700, y};
    for (int i = 0; i < 50; ++i) {
        const POINT to = {at.x - 2, y};
        EXPECT_FALSE(HandleMove(at, to, NoteOwnPointerMove(at, to)));
        at = to;
    }
    // The creep itself can take a second on a loaded machine: the report
    // comes a little over a second after the note, by the notes' own clock.
    while (GetTickCount() - noted <= 1100) Sleep(20);
    EXPECT_FALSE(HandleMove(at, old, 0)) << "the report of the setting back, a second later";
    EXPECT_TRUE(HandleMove(old, POINT{520, y}, 0)) << "a hand's move elsewhere";
}

// Under load the X server's report of where the pointer stood before the
// program's first move (it ends where that move began) may come before the
// move's own record, with the pointer already on the move's landing: the
// program's own. A hand's movement to that place comes with the pointer
// elsewhere, before or after the move is noted.
TEST_F(RawInputTest, LateReportOfTheFirstMovesStartNeverPauses) {
    struct Row {
        const char* name;
        bool moveNoted;
        bool fromLanding;
        bool pauses;
    };
    const Row rows[] = {
        {"the late report of the old place, the move's record not back", true, true, false},
        {"a hand's movement to the start, handled after the move was noted", true, false, true},
        {"a hand's movement to the start, before the move", false, false, true},
    };
    g_PauseWhen = 7;
    LONG y = 3700;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const POINT start = {1275, ++y}, landing = {400, y}, elsewhere = {900, y};
        if (row.moveNoted) NoteOwnPointerMove(start, landing);
        EXPECT_EQ(HandleMove(row.fromLanding ? landing : elsewhere, start, 0), row.pauses);
    }
}

// The program's pointer moves are remembered a while: the last few notes at
// any age (the reports of the last move of a quiet spell come with the next
// move), the others for three seconds, no more of them than the ring holds; where
// a move began only once the move came back.
TEST(OwnPointerMoves, RecentMovesMatchAndOldOnesAreForgotten) {
    auto noteOthers = [](int count) {
        for (int i = 0; i < count; ++i) NoteOwnPointerPosition(POINT{-2000 - i, -2000});
    };
    const POINT a = {-1201, 3001};
    NoteOwnPointerPosition(a);
    EXPECT_TRUE(IsOwnPointerPosition(a));
    EXPECT_FALSE(IsOwnPointerPosition(POINT{-1201, 3002}));
    EXPECT_FALSE(IsOwnPointerPosition(POINT{-1200, 3001}));
    noteOthers(20);
    EXPECT_TRUE(IsOwnPointerPosition(a)) << "within three seconds";
    noteOthers(1024);
    EXPECT_FALSE(IsOwnPointerPosition(a)) << "a full ring (1024 notes) later";

    const POINT b = {-1202, 3001};
    NoteOwnPointerPosition(b);
    // Aged by the clock the notes carry: under Wine the tick count can lag a
    // sleep on a loaded machine.
    const DWORD noted = GetTickCount();
    while (GetTickCount() - noted <= 3000) Sleep(50);
    EXPECT_TRUE(IsOwnPointerPosition(b)) << "the last note, at any age";
    noteOthers(7);
    EXPECT_TRUE(IsOwnPointerPosition(b)) << "among the last eight, at any age";
    noteOthers(1);
    EXPECT_FALSE(IsOwnPointerPosition(b)) << "older than three seconds and not among the last eight";

    const POINT from = {-1203, 3001}, to = {-1204, 3001};
    const ULONG_PTR move = NoteOwnPointerMove(from, to);
    EXPECT_TRUE(IsOwnPointerPosition(to));
    EXPECT_FALSE(IsOwnPointerPosition(from)) << "where a move began, before it came back";
    EXPECT_FALSE(ConfirmOwnPointerMove(kOwnInputSignature));
    EXPECT_FALSE(ConfirmOwnPointerMove(0));
    EXPECT_TRUE(ConfirmOwnPointerMove(move));
    EXPECT_TRUE(IsOwnPointerPosition(from)) << "once it came back";
    const POINT later = {-1205, 3001};
    NoteOwnPointerMove(later, POINT{-1206, 3001});
    EXPECT_FALSE(IsOwnPointerPosition(later)) << "a later move's beginning waits for that move";
    EXPECT_TRUE(ConfirmOwnPointerMove(move)) << "an older move again";
    EXPECT_FALSE(IsOwnPointerPosition(later));
}

TEST_F(RawInputTest, MappedInputAllowedMatrix) {
    struct Row {
        uint32_t flags, pauseWhen;
        bool eyeControl, allowed;
    };
    const Row rows[] = {
        {0, 7, false, true},          {0x1, 7, false, false},        {0x1, 0x8007, false, true},
        {0x8, 0x8007, false, true},   {0x2, 0x8007, false, true},    {0x8, 0x8007, true, false},
        {0x4, 0x8007, false, false},  {0x10, 0x8007, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.flags << " " << row.pauseWhen << " " << row.eyeControl);
        EXPECT_EQ(MappedInputAllowed(row.flags, row.pauseWhen, row.eyeControl), row.allowed);
    }
}

// Mapped keys on the vJoy stand-in: one press at key-down, repeats ignored,
// one release at key-up; mouse buttons through the same table.
TEST_F(RawInputTest, MappedKeyPressesOnceAndReleases) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_rawinput_vjoy_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", log.c_str());
    ASSERT_TRUE(LoadVJoyFrom(e2e::BinPath(L"vJoyInterface.dll").c_str()));
    auto calls = [&] {
        std::vector<std::string> lines;
        std::ifstream in(log.c_str());
        for (std::string line; std::getline(in, line);)
            if (line.find("SetBtn") != std::string::npos) lines.push_back(line);
        in.close();
        DeleteFileW(log.c_str());
        return lines;
    };
    calls();
    KeyToPadMapping key = {};
    key.key = 'K';
    key.output.buttons = 2;
    KeyToPadMapping button = {};
    button.key = 2;   // the secondary mouse button
    button.output.buttons = 4;
    g_KeyToPadMappings[0] = &key;
    g_KeyToPadMappings[1] = &button;
    g_VkJoy = 1;
    g_ClickJoy = 1;
    g_PauseWhen = 3;
    const std::string device = std::to_string(g_VJoyDevice);
    Handle(Key('K', false));
    Handle(Key('K', false));   // auto-repeat
    EXPECT_EQ(key.held, 1);
    Handle(Key('K', true));
    EXPECT_EQ(key.held, 0);
    Handle(Mouse(RI_MOUSE_RIGHT_BUTTON_DOWN));
    Handle(Mouse(RI_MOUSE_RIGHT_BUTTON_UP));
    EXPECT_EQ(calls(), (std::vector<std::string>{"vJoy SetBtn 1 " + device + " 2", "vJoy SetBtn 0 " + device + " 2",
                                                 "vJoy SetBtn 1 " + device + " 3", "vJoy SetBtn 0 " + device + " 3"}));
    EXPECT_EQ(g_PauseFlags & PAUSE_PHYSICAL_INPUT, 0u);
    g_KeyToPadMappings[0] = nullptr;
    g_KeyToPadMappings[1] = nullptr;
    UnloadVJoy();
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", nullptr);
    DeleteFileW(log.c_str());
}

// ---- Popups beside the bar.

TEST(PopupPlacement, BesideTheAnchor) {
    const RECT work = {0, 0, 1920, 1040};
    const int I = 8;
    PopupPlacement base = {};
    base.work = work;
    base.inset = I;
    base.popup = {0, 0, 416, 300};   // d = 400, l = 292
    struct Row {
        const char* name;
        RECT anchor;
        bool vertical, parked, buttonAnchor;
        POINT start, reference;
        POINT expected;
    };
    const Row rows[] = {
        {"horizontal bar at the top: below", {-8, 0, 1000, 150}, false, false, false, {0, 0}, {60, 60}, {-8, 154}},
        {"horizontal bar at the bottom: above", {-8, 890, 1000, 1040}, false, false, false, {0, 0}, {60, 950},
         {-8, 586}},
        {"vertical bar at the left: right of it", {-8, 100, 131, 900}, true, false, false, {0, 0}, {60, 500},
         {127, 100}},
        {"vertical bar at the right: left of it", {1789, 100, 1928, 900}, true, false, false, {0, 0}, {1800, 500},
         {1377, 100}},
        {"parked bar: centred", {-32768, -32768, -32000, -32618}, false, true, false, {0, 0}, {60, 60},
         {752, 374}},
        {"tall separate window: beside, not below", {500, 100, 640, 600}, true, false, true, {512, 112}, {550, 300},
         {636, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PopupPlacement p = base;
        p.anchor = row.anchor;
        p.vertical = row.vertical;
        p.parked = row.parked;
        p.buttonAnchor = row.buttonAnchor;
        p.start = row.start;
        p.reference = row.reference;
        POINT out = {};
        ASSERT_TRUE(PlacePopupBeside(p, &out));
        EXPECT_EQ(out.x, row.expected.x);
        EXPECT_EQ(out.y, row.expected.y);
    }
}

TEST(PopupPlacement, AlignedWithTheFixedButtonUnderThePoint) {
    PopupPlacement p = {};
    p.work = {0, 0, 1920, 1040};
    p.inset = 8;
    p.popup = {0, 0, 416, 300};
    p.anchor = {292, 0, 1300, 150};
    const RECT buttons[3] = {{300, 20, 423, 143}, {427, 20, 550, 143}, {554, 20, 677, 143}};
    p.fixedButtons = buttons;
    p.fixedCount = 3;
    p.reference = {500, 80};
    POINT out = {};
    ASSERT_TRUE(PlacePopupBeside(p, &out));
    EXPECT_EQ(out.x, 427 - 8);
    EXPECT_EQ(out.y, 154);
}

// The point PlaceBesideMainWindow aligns a popup by: the gaze point while a
// tracker runs and the pointer need not stand where the gaze is (hidden, the
// program stopped, only mouse control paused), the pointer otherwise; with
// nothing paused the tracker moves the pointer itself, and the gaze point may
// be one a gaze mode left long ago.
TEST(PopupPlacement, ReferencePointFollowsThePause) {
    // A bar of three fixed buttons at 110, 230 and 350 (110 wide) on 100..500;
    // the pointer over the first, the gaze over the third.
    HWND main = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 100, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    HWND buttons[3] = {};
    for (int i = 0; i < 3; ++i)
        buttons[i] = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10 + 120 * i, 10, 110, 80, main, nullptr,
                                   nullptr, nullptr);
    HWND popup = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 200, 150, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(popup, nullptr);
    const HWND savedMain = g_MainWindow;
    MainButtonSlot savedSlots[SLOT_KEYBOARD + 1];
    memcpy(savedSlots, g_MainButtonSlots, sizeof(savedSlots));
    const RECT savedWork = g_WorkArea;
    const int savedInset = g_FrameInset, savedSource = g_MenuSourceSlot;
    const uint32_t savedFlags = g_PauseFlags, savedWhen = g_PauseWhen;
    const int32_t savedVisible = g_PointerVisible;
    POINT cursor;
    GetCursorPos(&cursor);
    g_MainWindow = main;
    for (int i = SLOT_CLICK; i <= SLOT_KEYBOARD; ++i) g_MainButtonSlots[i].button = i < 3 ? buttons[i] : nullptr;
    g_WorkArea = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    g_FrameInset = 0;
    g_MenuSourceSlot = -1;
    g_ClickTypePopupShown = false;
    g_GazePointX = 400;
    g_GazePointY = 150;
    struct Row {
        const char* name;
        bool tracker;
        uint32_t flags, pauseWhen;
        int32_t pointerVisible;
        bool gaze;
    } rows[] = {
        {"tracking, nothing paused, mouse control only pauses", true, 0, 0x8000, 1, false},
        {"tracking, nothing paused", true, 0, 0, 1, false},
        {"stopped", true, PAUSE_STOPPED, 0, 1, true},
        {"paused by the user, mouse control only", true, PAUSE_BY_USER, 0x8000, 1, true},
        {"paused by the user", true, PAUSE_BY_USER, 0, 1, false},
        {"pointer hidden", true, 0, 0, 0, true},
        {"no tracker, stopped", false, PAUSE_STOPPED, 0x8000, 1, false},
    };
    const uint8_t savedLost = g_TrackerLost;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_TrackerLost = row.tracker ? 0 : 1;
        g_PauseFlags = row.flags;
        g_PauseWhen = row.pauseWhen;
        g_PointerVisible = row.pointerVisible;
        SetCursorPos(150, 150);
        SetWindowPos(popup, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(PlaceBesideMainWindow(popup));
        RECT placed = {};
        // The move is asked asynchronously.
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                return GetWindowRect(popup, &placed) && placed.top == 212;
            },
            2000))
            << placed.top;
        // Below the bar, at the button under the point (the third one moved
        // left to end with the bar).
        EXPECT_EQ(placed.left, row.gaze ? 300 : 110);
    }
    g_TrackerLost = savedLost;
    g_PauseFlags = savedFlags;
    g_PauseWhen = savedWhen;
    g_PointerVisible = savedVisible;
    g_GazePointX = 0;
    g_GazePointY = 0;
    g_MenuSourceSlot = savedSource;
    g_FrameInset = savedInset;
    g_WorkArea = savedWork;
    memcpy(g_MainButtonSlots, savedSlots, sizeof(savedSlots));
    g_MainWindow = savedMain;
    DestroyWindow(popup);
    DestroyWindow(main);
    SetCursorPos(cursor.x, cursor.y);
}

// ---- Placement rules.

TEST(PlacementRules, OrientationFromTheDropPoint) {
    const RECT work = {0, 0, 1920, 1040};
    struct Row {
        bool vertical;
        POINT p;
        int after;
    };
    const Row rows[] = {
        {false, {0, 500}, 1},     {false, {-50, 500}, 1},  {false, {-99, 500}, 1}, {false, {-100, 500}, 0},
        {false, {1, 500}, 0},     {false, {1919, 500}, 1}, {false, {2018, 500}, 1}, {false, {2019, 500}, 0},
        {true, {500, 0}, 0},      {true, {500, 1}, 1},     {true, {500, -99}, 0},  {true, {500, 1039}, 0},
        {true, {500, 1138}, 0},   {true, {500, 1139}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.vertical << " " << row.p.x << "," << row.p.y);
        EXPECT_EQ(VerticalAfterDrop(row.vertical, row.p, work), row.after);
    }
}

TEST(PlacementRules, MoveShortcutsFollowTheBar) {
    struct Row {
        int type;
        bool vertical, rtl;
        int after;
    };
    const Row rows[] = {
        {417, true, false, 419}, {418, true, false, 420}, {417, true, true, 420}, {418, true, true, 419},
        {419, false, false, 417}, {420, false, false, 418}, {420, false, true, 417}, {419, false, true, 418},
        {417, false, false, 417}, {419, true, false, 419}, {300, true, false, 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.vertical << " " << row.rtl);
        EXPECT_EQ(SwappedMoveType(row.type, row.vertical, row.rtl), row.after);
    }
}

// A bar turned vertical: the separate windows' move buttons take the names
// of the moves across the bar ("Move Tavimo up" becomes "... left", or
// "... right" in a right-to-left layout), and back when it is horizontal again.
TEST(PlacementRules, SeparateMoveButtonsAreRenamedWithTheBar) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqOrientationTestBar";
    RegisterClassW(&windowClass);
    HWND main = CreateWindowExW(WS_EX_TOOLWINDOW, L"TqOrientationTestBar", L"", WS_POPUP, 100, 100, 400, 130, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
    HWND top = CreateWindowExW(WS_EX_TOOLWINDOW, L"TqOrientationTestBar", L"", WS_POPUP, 600, 100, 123, 59, nullptr,
                               nullptr, windowClass.hInstance, nullptr);
    ASSERT_TRUE(main && top);
    auto text = [](int id) {
        wchar_t buffer[128] = L"";
        LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), buffer, 128);
        return std::wstring(buffer);
    };
    const uint8_t savedVertical = g_Vertical;
    const bool savedRtl = g_RtlLayout;
    struct Row {
        int before;
        bool rtl;
        int after;
    };
    for (const Row& row : {Row{417, false, 419}, Row{418, false, 420}, Row{417, true, 420}, Row{418, true, 419}}) {
        SCOPED_TRACE(testing::Message() << row.before << " rtl " << row.rtl);
        ShortcutSlot saved = g_ShortcutSlots[7];
        g_ShortcutSlots[7] = {};
        g_ShortcutSlots[7].type = row.before;
        g_ShortcutSlots[7].flags = 0x10000;   // a program command
        g_ShortcutSlots[7].id = 2001;
        HWND button = CreateWindowExW(0, L"Button", text(row.before).c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0,
                                      0, 123, 59, top, reinterpret_cast<HMENU>(static_cast<INT_PTR>(2001)), nullptr,
                                      nullptr);
        MainButtonSlot& slot = g_MainButtonSlots[SLOT_FIRST_SEPARATE];
        slot = {};
        slot.button = button;
        slot.shortcut = &g_ShortcutSlots[7];
        g_RtlLayout = row.rtl;
        g_Vertical = 1;
        ApplyBarOrientation(main, nullptr);
        EXPECT_EQ(g_ShortcutSlots[7].type, row.after);
        EXPECT_EQ(e2e::WindowText(button), text(row.after)) << "the button draws its own text";
        g_Vertical = 0;
        ApplyBarOrientation(main, nullptr);
        EXPECT_EQ(e2e::WindowText(button), text(row.before)) << "horizontal again";
        slot = {};
        DestroyWindow(button);
        g_ShortcutSlots[7] = saved;
    }
    for (int i = 0; i < kMainButtonSlotCount; ++i)
        if (i < SLOT_FIRST_SEPARATE && g_MainButtonSlots[i].button) DestroyMainButton(i, false);
    g_Vertical = savedVertical;
    g_RtlLayout = savedRtl;
    DestroyWindow(top);
    DestroyWindow(main);
    UnregisterClassW(L"TqOrientationTestBar", GetModuleHandleW(nullptr));
}

// Two or three monitors side by side, each with its scale.
struct FakeMonitors final : MonitorLayout {
    std::vector<RECT> rects;
    std::vector<int> scales;
    bool hasScales = true;
    int NearestTo(const RECT& rect) override {
        long best = -1;
        int index = 0;
        for (size_t i = 0; i < rects.size(); ++i) {
            RECT overlap;
            long area = IntersectRect(&overlap, &rect, &rects[i])
                            ? (overlap.right - overlap.left) * (overlap.bottom - overlap.top)
                            : 0;
            if (area > best) best = area, index = static_cast<int>(i);
        }
        if (best == 0) {
            // Nearest by the distance of the centres.
            long bestDistance = LONG_MAX;
            for (size_t i = 0; i < rects.size(); ++i) {
                long dx = (rect.left + rect.right) / 2 - (rects[i].left + rects[i].right) / 2;
                long dy = (rect.top + rect.bottom) / 2 - (rects[i].top + rects[i].bottom) / 2;
                long distance = labs(dx) + labs(dy);
                if (distance < bestDistance) bestDistance = distance, index = static_cast<int>(i);
            }
        }
        return index + 1;
    }
    bool Rect(int monitor, RECT* out) override {
        *out = rects[monitor - 1];
        return true;
    }
    int Scale(int monitor) override { return scales[monitor - 1]; }
    bool HasScales() override { return hasScales; }
};

TEST(PlacementRules, SlideKeepsScale) {
    const std::vector<RECT> sideBySide = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    // The second monitor lower down: a bar below the first one is nearest to it.
    const std::vector<RECT> staggered = {{0, 0, 1920, 1080}, {1920, 2000, 3840, 3080}};
    struct Row {
        const char* name;
        std::vector<RECT> rects;
        std::vector<int> scales;
        bool hasScales;
        RECT current, next;
        bool keeps;
    };
    const Row rows[] = {
        {"inside one monitor", sideBySide, {100, 150}, true, {100, 0, 700, 150}, {100, -4, 700, 146}, true},
        {"crossing to the same scale", sideBySide, {100, 100}, true, {1500, 0, 2100, 150}, {1700, 0, 2300, 150}, true},
        {"nearest monitor changes scale", sideBySide, {100, 150}, true, {1500, 0, 2100, 150}, {1700, 0, 2300, 150},
         false},
        {"no scales known", sideBySide, {100, 150}, false, {1500, 0, 2100, 150}, {1700, 0, 2300, 150}, true},
        {"moving away from the neighbour", sideBySide, {100, 150}, true, {1400, 0, 1540, 600}, {1396, 0, 1536, 600},
         true},
        {"middle past the edge leads to another scale", staggered, {150, 100}, true, {1856, 1100, 1996, 1200},
         {1860, 1100, 2000, 1200}, false},
        {"middle past the edge, one scale", staggered, {100, 100}, true, {1856, 1100, 1996, 1200},
         {1860, 1100, 2000, 1200}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeMonitors monitors;
        monitors.rects = row.rects;
        monitors.scales = row.scales;
        monitors.hasScales = row.hasScales;
        EXPECT_EQ(SlideKeepsScaleIn(monitors, row.current, row.next), row.keeps);
    }
}

TEST(PlacementRules, FullScreenShellWindow) {
    const RECT usable = {0, 0, 1920, 1040};
    const wchar_t* explorer = L"C:\\Windows\\explorer.exe";
    struct Row {
        const char* name;
        bool windows10;
        const wchar_t* className;
        RECT window;
        const wchar_t* image;
        bool shell;
    };
    const Row rows[] = {
        {"Start over the screen", true, L"Windows.UI.Core.CoreWindow", {0, 0, 1920, 1080}, L"c:\\windows\\EXPLORER.EXE",
         true},
        {"another process", true, L"Windows.UI.Core.CoreWindow", {0, 0, 1920, 1080}, L"C:\\Apps\\shell.exe", false},
        {"smaller than the work area", true, L"Windows.UI.Core.CoreWindow", {0, 0, 1920, 1000}, explorer, false},
        {"other class", true, L"Shell_TrayWnd", {0, 0, 1920, 1080}, explorer, false},
        {"before Windows 10", false, L"Windows.UI.Core.CoreWindow", {0, 0, 1920, 1080}, explorer, false},
        {"no class", true, nullptr, {0, 0, 1920, 1080}, explorer, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsFullScreenShellWindowOf(row.windows10, row.className, row.window, usable, row.image, explorer),
                  row.shell);
    }
    EXPECT_FALSE(IsFullScreenShellWindow(nullptr, L"Windows.UI.Core.CoreWindow"));
}

TEST(PlacementRules, MonitorAreaRefusesWithoutOutput) {
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    EXPECT_FALSE(GetMonitorArea(primary, nullptr, false));
    RECT unchanged = {1, 2, 3, 4};
    EXPECT_FALSE(GetMonitorArea(nullptr, &unchanged, false));
    EXPECT_EQ(unchanged.left, 1);
    EXPECT_EQ(unchanged.bottom, 4);
    RECT whole = {};
    ASSERT_TRUE(GetMonitorArea(primary, &whole, true));
    EXPECT_EQ(whole.right - whole.left, GetSystemMetrics(SM_CXSCREEN));
    // With UI access an always-on-top bar may use the whole monitor.
    g_AlwaysOnTop = 1;
    g_UiAccessOverride = 1;
    RECT usable = {};
    ASSERT_TRUE(GetMonitorArea(primary, &usable, false));
    EXPECT_TRUE(EqualRect(&usable, &whole));
    g_UiAccessOverride = -1;
}

}  // namespace
