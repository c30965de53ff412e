// The injection primitives observed by the test target window (tqtarget),
// which logs every mouse, wheel and key message it receives.
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "support/e2e.h"
#include "support/target_log.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Message = e2e::TargetMessage;

// One target process and its log serve the whole suite. Each test notes in mark_ how long the log
// is, injects real input into the system, and then checks only what the target logged after that
// point. The input reaches the target as it would from a device, so the tests need its window in
// the foreground and the pointer over it.
class InjectionTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        wchar_t path[MAX_PATH];
        // The process id in the name keeps two runs at the same time from writing to one log.
        swprintf(path, MAX_PATH, L"%lstq_injection_%lu.log", folder, GetCurrentProcessId());
        logPath_ = path;
        target_ = new e2e::Process();
        window_ = e2e::StartTarget(*target_, logPath_, 15000);
        ASSERT_NE(window_, nullptr);
    }
    static void TearDownTestSuite() {
        // The process object goes before the log: Windows refuses to delete a file that another
        // process holds open without delete sharing.
        delete target_;
        target_ = nullptr;
        DeleteFileW(logPath_.c_str());
    }

    // Runs before each test and is also called directly for each row of the click table, so it has
    // to bring back the full starting state however often it is called.
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so nothing is injected into some
        // other window when the target did not start.
        ASSERT_NE(window_, nullptr);
        g_SwapButtons = false;
        // Bit 0x2 is part of 7, so the guard that refuses a click on a held button is off unless a
        // test changes this.
        g_PauseWhen = 7;
        g_ClickJoy = false;
        g_SystemCursorsHidden = true;   // leave the system cursors alone here
        g_HeldMouseButtons = 0;
        SetForegroundWindow(window_);
        // Injected keys go to the foreground window, so the key tests depend on this wait.
        e2e::WaitUntil([] { return GetForegroundWindow() == window_; }, 3000);
        // A spot of the target's own client area, away from its child controls.
        point_ = {450, 150};
        // From here on point_ is in screen pixels. The tests still expect 450, 150 in the
        // messages, which carry client coordinates.
        ClientToScreen(window_, &point_);
        SetCursorPos(point_.x, point_.y);
        // Adding half the screen size rounds to the nearest absolute unit. On a screen 1280 wide,
        // pixel 450 gives 29491390 / 1280 = 23040, which maps back to 23040 * 1280 / 65536 = 450.
        // Cut off instead of rounded it would be 23039, which maps back to pixel 449.
        absX_ = static_cast<int>((point_.x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / GetSystemMetrics(SM_CXSCREEN));
        absY_ = static_cast<int>((point_.y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / GetSystemMetrics(SM_CYSCREEN));
        Sleep(550);   // beyond the double-click time of the previous test's clicks
        // Taken last, so that messages caused by the set-up itself, or arriving late from the test
        // before, lie before the mark.
        mark_ = ReadLog().size();
    }

    // Reads the whole log anew on each call. mark_ is an index into this list, so it stays valid
    // as long as the target only appends.
    static std::vector<Message> ReadLog() { return e2e::ReadTargetLog(logPath_); }

    // The messages since the test began, without pointer moves and characters.
    // A busy machine delivers the injected input seconds late: the wait is long.
    std::vector<Message> Received(size_t expectedCount) {
        // The count only says when to stop waiting and does not limit the result: surplus messages
        // are returned too, so the caller's comparison fails on them. When too few arrive, the
        // wait runs out and the caller gets what there is. A count of 0 is met by the first look
        // at the log, which leaves just the short pause below to catch unwanted input.
        std::vector<Message> result;
        e2e::WaitUntil(
            [&] {
                // The condition is evaluated repeatedly, so each pass starts from an empty list;
                // otherwise earlier messages would be counted twice.
                result.clear();
                std::vector<Message> all = ReadLog();
                for (size_t i = mark_; i < all.size(); ++i)
                    if (all[i].name != "WM_MOUSEMOVE" && all[i].name != "WM_CHAR") result.push_back(all[i]);
                return result.size() >= expectedCount;
            },
            30000);
        Sleep(150);   // nothing further may follow
        // Read once more after the pause, so that a message that came after the expected number is
        // included.
        result.clear();
        std::vector<Message> all = ReadLog();
        for (size_t i = mark_; i < all.size(); ++i)
            if (all[i].name != "WM_MOUSEMOVE" && all[i].name != "WM_CHAR") result.push_back(all[i]);
        return result;
    }

    // Milliseconds between two inputs as they were injected (the messages'
    // own times): a busy machine delays their receipt, not their making, so
    // a late first message never shortens the gap.
    static long SentGap(const Message& first, const Message& second) {
        return static_cast<long>(second.sent - first.sent);
    }

    // Reduces messages to their names, so that one comparison checks number, kind and order and
    // prints both lists when it fails.
    static std::vector<std::string> Names(const std::vector<Message>& messages) {
        std::vector<std::string> names;
        for (const Message& m : messages) names.push_back(m.name);
        return names;
    }

    // Static because the suite functions are static and GoogleTest makes a new fixture object for
    // each test; the plain members below start afresh each time.
    static inline e2e::Process* target_ = nullptr;
    static inline HWND window_ = nullptr;
    static inline std::wstring logPath_;
    POINT point_ = {};
    int absX_ = 0, absY_ = 0;
    // Index of the first log entry that belongs to the current step. Tests with several steps move
    // it forward to leave earlier messages out.
    size_t mark_ = 0;
};

using Names_t = std::vector<std::string>;

TEST_F(InjectionTest, ClicksInOrderWithTheirGaps) {
    struct Row {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to a plain function pointer;
        // coordinates have to come in as arguments.
        void (*act)(int x, int y);
        bool swap;
        Names_t expected;
    };
    const Row rows[] = {
        {"primary", [](int x, int y) { ClickPrimary(x, y, false); }, false, {"WM_LBUTTONDOWN", "WM_LBUTTONUP"}},
        {"secondary", [](int x, int y) { ClickSecondary(x, y, false); }, false, {"WM_RBUTTONDOWN", "WM_RBUTTONUP"}},
        {"primary with swapped buttons", [](int x, int y) { ClickPrimary(x, y, false); }, true,
         {"WM_RBUTTONDOWN", "WM_RBUTTONUP"}},
        {"secondary with swapped buttons", [](int x, int y) { ClickSecondary(x, y, false); }, true,
         {"WM_LBUTTONDOWN", "WM_LBUTTONUP"}},
        {"primary unlocked", [](int x, int y) { ClickPrimaryUnlocked(x, y); }, false,
         {"WM_LBUTTONDOWN", "WM_LBUTTONUP"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own mark and the pause beyond the double-click time, or a second left
        // press could arrive as WM_LBUTTONDBLCLK. It also resets g_SwapButtons, so it must come
        // before the row's value is set.
        SetUp();
        g_SwapButtons = row.swap;
        row.act(absX_, absY_);
        const std::vector<Message> got = Received(row.expected.size());
        ASSERT_EQ(Names(got), row.expected);
        // The limit lies 10 ms below the nominal wait, which leaves room for the coarse steps of
        // message times.
        EXPECT_GE(SentGap(got[0], got[1]), 90) << "100 ms between down and up";
        EXPECT_EQ(got[0].x, 450);
        EXPECT_EQ(got[0].y, 150);
    }
}

// The click is posted to the window as messages instead of injected, so the swap setting, switched
// on here, must not turn it into a right click. The point goes in as screen pixels and has to
// arrive as client coordinates.
TEST_F(InjectionTest, PostedClickUsesTheLeftButtonMessages) {
    g_SwapButtons = true;
    PostClickToWindow(point_, window_, false);
    const std::vector<Message> got = Received(2);
    ASSERT_EQ(Names(got), Names_t({"WM_LBUTTONDOWN", "WM_LBUTTONUP"}));
    EXPECT_EQ(got[0].wParam, static_cast<unsigned long long>(MK_LBUTTON));
    // The wParam of a button message lists what is still down, so it is empty once the button is
    // up.
    EXPECT_EQ(got[1].wParam, 0u);
    EXPECT_EQ(got[0].x, 450);
    EXPECT_EQ(got[0].y, 150);
    EXPECT_GE(SentGap(got[0], got[1]), 90);
}

TEST_F(InjectionTest, BothButtonsGoDownTogether) {
    ClickBothButtons(absX_, absY_, false);
    const std::vector<Message> got = Received(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(Names({got[0], got[1]}), Names_t({"WM_LBUTTONDOWN", "WM_RBUTTONDOWN"}));
    EXPECT_EQ(Names({got[2], got[3]}), Names_t({"WM_LBUTTONUP", "WM_RBUTTONUP"}));
    // Both go down in one injection, then the 100 ms wait: the second down is
    // not a second injection after a wait of its own.
    EXPECT_GE(SentGap(got[1], got[2]), 90);
    EXPECT_LT(SentGap(got[0], got[1]), SentGap(got[1], got[2])) << "one down event";
}

TEST_F(InjectionTest, DoubleClickTiming) {
    // The presses are about 200 ms apart, within the default double-click time of 500 ms, so the
    // system reports the second one as WM_LBUTTONDBLCLK.
    DoubleClickPrimary(absX_, absY_, false);
    const std::vector<Message> got = Received(4);
    ASSERT_EQ(Names(got), Names_t({"WM_LBUTTONDOWN", "WM_LBUTTONUP", "WM_LBUTTONDBLCLK", "WM_LBUTTONUP"}));
    for (size_t i = 1; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(SentGap(got[i - 1], got[i]), 90) << "down, 100 ms, up, 100 ms, down, 100 ms, up";
    }
}

TEST_F(InjectionTest, DragHoldsTheButtonUntilReleased) {
    PressPrimary(absX_, absY_, false);
    EXPECT_EQ(g_HeldMouseButtons, 0x1u);
    // Waits until the press is logged before letting go. Received counts from mark_, so the later
    // call for two messages returns this press again along with the release.
    Received(1);
    ReleaseMouseButtonsAt(absX_, absY_, false);
    EXPECT_EQ(g_HeldMouseButtons, 0u);
    EXPECT_EQ(Names(Received(2)), Names_t({"WM_LBUTTONDOWN", "WM_LBUTTONUP"}));

    // Both buttons held; a release without a point lets both go in one event.
    Sleep(550);
    // The pause above keeps the next left press from being reported as a double click, and the new
    // mark leaves out the first drag.
    mark_ = ReadLog().size();
    PressBothButtons(absX_, absY_, false);
    // The primary button's 0x1 together with a second bit, 0x2, for the other button.
    EXPECT_EQ(g_HeldMouseButtons, 0x3u);
    Received(2);
    ReleaseMouseButtons(0, 0, false, true, false);
    EXPECT_EQ(g_HeldMouseButtons, 0u);
    std::vector<Message> got = Received(4);
    ASSERT_EQ(Names(got), Names_t({"WM_LBUTTONDOWN", "WM_RBUTTONDOWN", "WM_LBUTTONUP", "WM_RBUTTONUP"}));
    EXPECT_EQ(got[2].x, 450) << "released where the pointer is";

    // A release with nothing held injects nothing and still clears the set.
    mark_ = ReadLog().size();
    ReleaseMouseButtons(0, 0, false, true, false);
    EXPECT_EQ(g_HeldMouseButtons, 0u);
    EXPECT_TRUE(Received(0).empty());
}

// The primary button stays held throughout, while clicks are tried with the guard on and then off.
// The mark moves before each step whose messages are checked alone.
TEST_F(InjectionTest, HeldButtonRefusesAClickUnlessPausingOnClicks) {
    g_PauseWhen = 0;   // guard on
    PressPrimary(absX_, absY_, false);
    Received(1);
    mark_ = ReadLog().size();
    ClickPrimary(absX_, absY_, false);
    EXPECT_TRUE(Received(0).empty()) << "the held primary button refuses the click";
    ClickSecondary(absX_, absY_, false);
    EXPECT_EQ(Names(Received(2)), Names_t({"WM_RBUTTONDOWN", "WM_RBUTTONUP"})) << "the other button is free";
    mark_ = ReadLog().size();
    g_PauseWhen = 0x2;   // pause on physical clicks: no guard
    ClickPrimary(absX_, absY_, false);
    // A plain WM_LBUTTONDOWN, no double click: three pauses of 150 ms and the right click's 100 ms
    // put at least 550 ms between this press and the first one.
    EXPECT_EQ(Names(Received(2)), Names_t({"WM_LBUTTONDOWN", "WM_LBUTTONUP"}));
    // SetUp only zeroes g_HeldMouseButtons and injects no release, so a test that pressed a button
    // lets it go itself.
    ReleaseMouseButtons(0, 0, false, true, false);
}

TEST_F(InjectionTest, DragRefusedWhileEscapeIsDown) {
    SendKeyEvent(VK_ESCAPE, false);
    PressPrimary(absX_, absY_, false);
    SendKeyEvent(VK_ESCAPE, true);
    EXPECT_EQ(g_HeldMouseButtons, 0u);
    // Had the press gone through, a WM_LBUTTONDOWN would stand between the two Escape messages.
    const Names_t names = Names(Received(2));
    EXPECT_EQ(names, Names_t({"WM_KEYDOWN", "WM_KEYUP"}));
}

TEST_F(InjectionTest, WheelDeltas) {
    struct Row {
        const char* name;
        bool (*act)();
        const char* message;
        int delta;
    };
    const Row rows[] = {
        {"up", [] { return WheelScroll(true, true); }, "WM_MOUSEWHEEL", 40},
        {"down", [] { return WheelScroll(false, false); }, "WM_MOUSEWHEEL", -40},
        {"right", [] { return HorizontalWheelScroll(true); }, "WM_MOUSEHWHEEL", 40},
        {"left", [] { return HorizontalWheelScroll(false); }, "WM_MOUSEHWHEEL", -40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Wheel messages have no double-click time to wait out, so a new mark is enough to
        // separate the rows.
        mark_ = ReadLog().size();
        EXPECT_TRUE(row.act());
        const std::vector<Message> got = Received(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].name, row.message);
        // The delta is the signed upper half of wParam, but HIWORD yields an unsigned word:
        // without the cast, -40 would read as 65496.
        EXPECT_EQ(static_cast<short>(HIWORD(got[0].wParam)), row.delta);
    }
}

TEST_F(InjectionTest, WheelRefusedWhileShiftIsDown) {
    SendKeyEvent(VK_SHIFT, false);
    // Injected keys take effect with a delay. Without this wait the wheel calls could run before
    // the system reports Shift as down, and would not be refused.
    e2e::WaitUntil([] { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }, 1000);
    EXPECT_FALSE(WheelScroll(true, true));
    EXPECT_FALSE(HorizontalWheelScroll(true));
    SendKeyEvent(VK_SHIFT, true);
    // Just the two Shift messages: neither refused call may leave a wheel message behind.
    EXPECT_EQ(Names(Received(2)), Names_t({"WM_KEYDOWN", "WM_KEYUP"}));
}

TEST_F(InjectionTest, CtrlWheelIsBracketedByCtrl) {
    CtrlWheelZoom(absX_, absY_, true);
    std::vector<Message> got = Received(3);
    ASSERT_EQ(Names(got), Names_t({"WM_KEYDOWN", "WM_MOUSEWHEEL", "WM_KEYUP"}));
    EXPECT_EQ(got[0].wParam, static_cast<unsigned long long>(VK_CONTROL));
    EXPECT_EQ(got[0].extended, 0) << "left Ctrl";
    // Five standard notches of 120 in one message, not five messages.
    EXPECT_EQ(static_cast<short>(HIWORD(got[1].wParam)), -600);
    // The flag in the wheel message itself shows that Ctrl was down when the wheel turned, which
    // the order of the messages alone would not prove.
    EXPECT_TRUE(LOWORD(got[1].wParam) & MK_CONTROL);
    EXPECT_EQ(got[2].wParam, static_cast<unsigned long long>(VK_CONTROL));

    mark_ = ReadLog().size();
    CtrlWheelZoom(absX_, absY_, false);
    got = Received(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(static_cast<short>(HIWORD(got[1].wParam)), 600);
}

TEST_F(InjectionTest, KeyScanCodesAndExtendedFlags) {
    struct Row {
        const char* name;
        unsigned vk;
        // Null when the window gets no key-down message: Windows delivers only the release of
        // Print Screen, so that row waits for one message instead of two.
        const char* down;
        // Differs from vk for right Alt alone: the window is told the general VK_MENU, and the
        // extended flag tells right from left.
        unsigned long long reportedVk;
        unsigned scan;
        int extended;
    };
    const Row rows[] = {
        {"Pause", VK_PAUSE, "WM_KEYDOWN", VK_PAUSE, 0x45, 0},
        {"Print Screen", VK_SNAPSHOT, nullptr, VK_SNAPSHOT, 0x37, 1},
        {"left", VK_LEFT, "WM_KEYDOWN", VK_LEFT, 0x4B, 1},
        {"up", VK_UP, "WM_KEYDOWN", VK_UP, 0x48, 1},
        {"right", VK_RIGHT, "WM_KEYDOWN", VK_RIGHT, 0x4D, 1},
        {"down", VK_DOWN, "WM_KEYDOWN", VK_DOWN, 0x50, 1},
        {"Delete", VK_DELETE, "WM_KEYDOWN", VK_DELETE, 0x53, 1},
        {"letter A", 'A', "WM_KEYDOWN", 'A', 0x1E, 0},
        // Last: Alt pressed and released alone puts the window into menu mode,
        // where the keys that follow go to the menu.
        {"right Alt", VK_RMENU, "WM_SYSKEYDOWN", VK_MENU, 0x38, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BYTE scan = 0;
        bool extended = false;
        // The lookup is checked by itself first, so a failure shows whether the scan code was
        // looked up wrongly or changed on its way to the window.
        GetKeyEventScanCode(row.vk, &scan, &extended);
        EXPECT_EQ(scan, row.scan);
        EXPECT_EQ(extended, row.extended != 0);

        mark_ = ReadLog().size();
        SendKeyEvent(row.vk, false);
        SendKeyEvent(row.vk, true);
        const std::vector<Message> got = Received(row.down ? 2 : 1);
        ASSERT_FALSE(got.empty());
        for (const Message& m : got) {
            SCOPED_TRACE(m.name);
            EXPECT_EQ(m.wParam, row.reportedVk);
            EXPECT_EQ(m.scan, row.scan);
            EXPECT_EQ(m.extended, row.extended);
        }
        if (row.down) {
            EXPECT_EQ(got.front().name, row.down);
        }
        const std::string up = got.back().name;
        // Either name will do, because a release counts as a system key or not depending on the
        // state of Alt.
        EXPECT_TRUE(up == "WM_KEYUP" || up == "WM_SYSKEYUP") << up;
    }
}

// Touch injection does not exist under Wine: stand-ins for the two user32
// functions record what the primitives would inject on Windows.
struct TouchRecord {
    // A copy of the fields the test checks, so a record stays as it was even if the caller changes
    // its contact for the next injection.
    UINT32 flags;
    POINT location;
    RECT contact;
    UINT32 mask, orientation, pressure;
    POINTER_INPUT_TYPE type;
};
std::vector<TouchRecord> g_Touches;
// Number of injections still to be failed. Each failure uses one up and leaves no record in
// g_Touches.
int g_TouchFailuresLeft = 0;
int g_TouchInitCalls = 0;
BOOL WINAPI FakeInjectTouchInput(UINT32 count, const void* contacts) {
    const auto* info = static_cast<const POINTER_TOUCH_INFO*>(contacts);
    // A wrong count is refused before the countdown, so it does not use up a planned failure.
    if (count != 1) return FALSE;
    if (g_TouchFailuresLeft > 0) {
        --g_TouchFailuresLeft;
        return FALSE;
    }
    g_Touches.push_back({info->pointerInfo.pointerFlags, info->pointerInfo.ptPixelLocation, info->rcContact,
                         info->touchMask, info->orientation, info->pressure, info->pointerInfo.pointerType});
    return TRUE;
}
BOOL WINAPI FakeInitializeTouchInjection(UINT32 maxCount, DWORD mode) {
    // Counts the call even when its arguments are refused below.
    ++g_TouchInitCalls;
    return maxCount == 1 && mode == TOUCH_FEEDBACK_DEFAULT;
}

TEST_F(InjectionTest, TouchTapAndSwipeOnTheWindowsPath) {
    g_InjectTouchInput = FakeInjectTouchInput;
    g_InitializeTouchInjection = FakeInitializeTouchInjection;
    g_SystemCursorsHidden = false;
    g_Touches.clear();
    g_TouchInitCalls = 0;
    g_TouchFailuresLeft = 1;   // not initialised yet: the first injection fails once
    const POINT at = {300, 200};
    EXPECT_TRUE(TouchTap(at, 300 * 65535 / GetSystemMetrics(SM_CXSCREEN), 200 * 65535 / GetSystemMetrics(SM_CYSCREEN),
                         false));
    EXPECT_EQ(g_TouchInitCalls, 1);
    // The first injection failed and was not recorded, so these two are the repeated press after
    // initialising and the lift.
    ASSERT_EQ(g_Touches.size(), 2u);
    EXPECT_EQ(g_Touches[0].flags, 0x10006u);
    EXPECT_EQ(g_Touches[1].flags, 0x40000u);
    EXPECT_EQ(g_Touches[0].type, PT_TOUCH);
    EXPECT_EQ(g_Touches[0].mask, 7u);
    EXPECT_EQ(g_Touches[0].orientation, 90u);
    EXPECT_EQ(g_Touches[0].pressure, 32000u);
    // The contact reaches 2 pixels from the point on each side: 300 - 2 = 298 and 200 + 2 = 202.
    EXPECT_EQ(g_Touches[0].contact.left, 298);
    EXPECT_EQ(g_Touches[0].contact.bottom, 202);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 300) << "the pointer is put back where the tap was";
    EXPECT_EQ(cursor.y, 200);

    g_Touches.clear();
    EXPECT_TRUE(TouchSwipe(at, 0, 0, true));
    // One press, six moves of 15 pixels to the left, and the lift at the last position: 300 - 6 *
    // 15 = 210.
    ASSERT_EQ(g_Touches.size(), 8u);
    EXPECT_EQ(g_Touches[0].flags, 0x10006u);
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_Touches[i].flags, 0x20006u);
        EXPECT_EQ(g_Touches[i].location.x, 300 - 15 * i);
        EXPECT_EQ(g_Touches[i].contact.left, 298) << "the contact rectangle stays where the swipe began";
    }
    EXPECT_EQ(g_Touches[7].flags, 0x40000u);
    EXPECT_EQ(g_Touches[7].location.x, 210) << "90 pixels in all";
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 300);

    // A failed injection that initialising cannot mend: false.
    g_Touches.clear();
    // The first try and the one after initialising both fail. A third try would succeed, so false
    // also shows that the injection is repeated just once.
    g_TouchFailuresLeft = 2;
    EXPECT_FALSE(TouchTap(at, 0, 0, false));
    g_InjectTouchInput = nullptr;
    g_InitializeTouchInjection = nullptr;
}

TEST_F(InjectionTest, TouchIsNotAvailableHere) {
    // The program binds the touch functions at start; Wine exports neither.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // GCC accepts a cast through void (*)() without its warning about incompatible function types.
    g_InjectTouchInput = reinterpret_cast<InjectTouchInputFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "InjectTouchInput")));
    g_InitializeTouchInjection = reinterpret_cast<InitializeTouchInjectionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "InitializeTouchInjection")));
    // With both functions present the calls below would inject real touches, so the test applies
    // only where at least one is absent.
    if (g_InjectTouchInput && g_InitializeTouchInjection) GTEST_SKIP() << "touch injection exists on this system";
    EXPECT_FALSE(TouchTap(point_, absX_, absY_, false));
    EXPECT_FALSE(TouchSwipe(point_, absX_, absY_, true));
    // An unavailable touch must not fall back to a mouse click, which the target would have
    // logged.
    EXPECT_TRUE(Received(0).empty());
}

}  // namespace
