// The bar's auto-hide, slide, move and fade rules as tables, and the slides
// run on a real window through the main window's timer handler.
#include "mainwindow/mainwindow_internal.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "frame/app/process.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

const int W = 1920, H = 1080;   // a = 160, b = 43

TEST(AutoHideRules, HotRegionsOfTheNinePositions) {
    struct Row {
        int position;
        POINT inside, outside;   // the outside point lies one pixel beyond the region
    };
    const int a = W / 12;
    // Integer division gives 1920 / 12 = 160, 1920 / 25 = 76 and 1080 / 25 = 43. A corner region
    // is bounded by a slope as well as by the depth of 43: at y = 43 the point x = 117 is inside
    // (117 + 43 = 160) and x = 118 is not. Points a little off the screen still count, down to x =
    // -159. The rows for the right and bottom positions mirror these points through W - 1 and H -
    // 1.
    const Row rows[] = {
        {0, {117, 43}, {118, 43}},
        {0, {0, 43}, {0, 44}},
        {0, {-159, 0}, {-160, 0}},
        {1, {W / 2, 43}, {W / 2, 44}},
        {1, {(W - a - 1) / 2, 0}, {(W - a - 1) / 2 - 1, 0}},
        {2, {W - 1 - 117, 43}, {W - 1 - 118, 43}},
        {3, {W / 25, H / 2}, {W / 25 + 1, H / 2}},
        {3, {0, (H + H / 12 - 1) / 2 - 1}, {0, (H + H / 12 - 1) / 2}},
        {4, {W - 1, H / 2}, {W - W / 25 - 2, H / 2}},
        {5, {117, H - 1 - 43}, {118, H - 1 - 43}},
        {6, {W / 2, H - 1 - 43}, {W / 2, H - 2 - 43}},
        {7, {W - 1 - 117, H - 1 - 43}, {W - 1 - 118, H - 1 - 43}},
        {7, {W - 1, H - 1}, {W + a - 1, H - 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.position << " at " << row.inside.x << "," << row.inside.y);
        EXPECT_TRUE(IsInHotRegion(row.position, 0, row.inside, W, H));
        EXPECT_FALSE(IsInHotRegion(row.position, 0, row.outside, W, H));
    }
    // The free bar uses the region of its corner.
    EXPECT_TRUE(IsInHotRegion(-1, 7, POINT{W - 1, H - 1}, W, H));
    // The corner opposite the chosen one must not react, or the free bar would come out from two
    // places.
    EXPECT_FALSE(IsInHotRegion(-1, 7, POINT{0, 0}, W, H));
}

TEST(AutoHideRules, FreeCornerByTaskbarEdgeAndLayout) {
    struct Row {
        int edge;
        bool rtl;
        int corner;
    };
    // Where the taskbar's edge is known, the corner chosen does not touch it: a taskbar at the
    // left or top gives 7 (bottom right) in a left-to-right layout, one at the top or right gives
    // 5 (bottom left) in a right-to-left one. An unknown edge, -1, is treated like a taskbar at
    // the bottom.
    const Row rows[] = {
        {-1, false, 0}, {ABE_BOTTOM, false, 0}, {ABE_RIGHT, false, 0}, {ABE_LEFT, false, 7}, {ABE_TOP, false, 7},
        {-1, true, 2},  {ABE_BOTTOM, true, 2},  {ABE_LEFT, true, 2},   {ABE_TOP, true, 5},   {ABE_RIGHT, true, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.edge << " rtl " << row.rtl);
        EXPECT_EQ(FreeCornerOf(row.edge, row.rtl), row.corner);
    }
}

TEST(AutoHideRules, HideEdgeAndGroup) {
    struct Row {
        int position, freeCorner;
        bool vertical;
        int taskbar;
        bool rtl;
        int edge;
        bool leading;
    };
    // Corners hide by orientation: position 0 goes to the top when horizontal and to the left when
    // vertical. The middle positions 3 and 6 have one edge whatever the orientation. Position -1
    // takes the edge of its free corner. Right-to-left layout swaps the groups of the side edges,
    // so the right edge leads there and the left one trails. The last row shows that the taskbar
    // matters too: the top edge of a free bar trails when the taskbar is at the right.
    const Row rows[] = {
        {0, 0, false, ABE_BOTTOM, false, ABE_TOP, true},      {0, 0, true, ABE_BOTTOM, false, ABE_LEFT, true},
        {2, 0, true, ABE_BOTTOM, false, ABE_RIGHT, false},    {2, 0, true, ABE_BOTTOM, true, ABE_RIGHT, true},
        {6, 0, true, ABE_BOTTOM, false, ABE_BOTTOM, false},   {3, 0, false, ABE_BOTTOM, true, ABE_LEFT, false},
        {-1, 0, false, ABE_BOTTOM, false, ABE_TOP, true},     {-1, 7, false, ABE_LEFT, false, ABE_BOTTOM, false},
        {-1, 7, true, ABE_TOP, false, ABE_RIGHT, false},      {-1, 0, true, -1, false, ABE_LEFT, true},
        {-1, 0, false, ABE_RIGHT, false, ABE_TOP, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.position << " corner " << row.freeCorner << " vertical " << row.vertical);
        // The computed edge, not the expected one, goes into the second call, as the two functions
        // are used in sequence.
        int edge = HideEdgeOf(row.position, row.freeCorner, row.vertical);
        EXPECT_EQ(edge, row.edge);
        EXPECT_EQ(IsLeadingHideEdge(row.position, edge, row.taskbar, row.rtl), row.leading);
    }
}

TEST(AutoHideRules, HiddenPerGroup) {
    const RECT work = {0, 0, W, 1040};
    const int I = 8;
    struct Row {
        RECT bar;
        bool vertical, leading, hidden;
    };
    // The rows come in pairs one pixel apart, on each side of a limit. With I = 8 the lower limit
    // is 1040 + 8 = 1048, the first hidden value, and a left of -8 still counts as shown because a
    // docked bar lies at -I. The row at -32768 is the place where a finished slide-out parks the
    // window, which has to read as hidden.
    const Row rows[] = {
        // Leading, horizontal: the top counts.
        {{-8, 0, 600, 150}, false, true, false},
        {{-8, -1, 600, 149}, false, true, true},
        {{-8, 1047, 600, 1197}, false, true, false},
        {{-8, 1048, 600, 1198}, false, true, true},
        {{-32768, -32768, -32160, -32618}, false, true, true},
        // Leading, vertical: the left counts.
        {{-8, 0, 131, 700}, true, true, false},
        {{-9, 0, 130, 700}, true, true, true},
        // Trailing, horizontal: the bottom within work top + I - 8 .. work bottom + I - 1.
        {{0, 897, 600, 1047}, false, false, false},
        {{0, 898, 600, 1048}, false, false, true},
        {{0, -150, 600, 0}, false, false, false},
        {{0, -151, 600, -1}, false, false, true},
        // Trailing, vertical: the right within work left + I - 8 .. work right + I - 1.
        {{1788, 0, 1927, 700}, true, false, false},
        {{1789, 0, 1928, 700}, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bar.left << "," << row.bar.top << " vertical " << row.vertical
                                        << " leading " << row.leading);
        EXPECT_EQ(IsBarHidden(row.bar, work, row.vertical, row.leading, I), row.hidden);
    }
}

// Feeds each result back as the next start, as a timer would, and collects the step sizes. The bar
// starts docked at the bottom, its top at 1040 + 7 - 150 = 897.
TEST(AutoHideRules, MoveUpStepsGrowFromEightTowardEighty) {
    const RECT work = {0, 0, 1920, 1040};
    const int I = 8;
    RECT bar = {100, 1040 + I - 1 - 150, 700, 1040 + I - 1};
    std::vector<int> steps;
    // Even at the smallest step of 8, 897 pixels take 113 ticks, so the limit of 200 is reached
    // only if the move fails to report its end.
    for (int tick = 0; tick < 200; ++tick) {
        POINT next;
        bool done = MoveBarStep(MOVE_UP, work, bar, I, true, &next);
        // Taken before the rectangle is moved, since OffsetRect changes bar.top.
        int step = bar.top - next.y;
        OffsetRect(&bar, 0, next.y - bar.top);
        // The last step is left out of the list: it is cut to land on the edge and may be smaller
        // than 8 or than the step before it.
        if (done) break;
        steps.push_back(step);
    }
    // Fatal, because front() and back() below need a list that is not empty.
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(bar.top, 0);
    EXPECT_LE(steps.front(), 12);   // 80 x 142 / 1039: small at the start
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(steps[i], 8);
        EXPECT_LE(steps[i], 80);
        if (i) {
            EXPECT_GE(steps[i], steps[i - 1]);
        }
    }
    EXPECT_GE(steps.back(), 70);
}

TEST(AutoHideRules, MovesEndAtEachEdgeAndJumpWithoutAnimation) {
    const RECT work = {0, 0, 1920, 1040};
    const int I = 8;
    const RECT start = {600, 400, 1200, 550};
    struct Row {
        int direction;
        POINT end;
    };
    // The coordinate across the direction of the move stays at its start value. Down ends at 1040
    // + 7 - 150 = 897 and right at 1920 + 7 - 600 = 1327; left ends at -I, while up ends at 0
    // without the inset.
    const Row rows[] = {
        {MOVE_UP, {600, 0}},
        {MOVE_DOWN, {600, 1040 + I - 1 - 150}},
        {MOVE_LEFT, {-I, 400}},
        {MOVE_RIGHT, {1920 + I - 1 - 600, 400}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.direction);
        RECT bar = start;
        POINT next = {};
        int ticks = 0;
        for (bool done = false; !done && ticks < 500; ++ticks) {
            done = MoveBarStep(row.direction, work, bar, I, true, &next);
            OffsetRect(&bar, next.x - bar.left, next.y - bar.top);
        }
        EXPECT_EQ(next.x, row.end.x);
        EXPECT_EQ(next.y, row.end.y);
        // More than two ticks show that the move was really animated; the call after it starts
        // again from the untouched start rectangle and must arrive in one.
        EXPECT_GT(ticks, 2);
        // Animation off: one tick.
        EXPECT_TRUE(MoveBarStep(row.direction, work, start, I, false, &next));
        EXPECT_EQ(next.x, row.end.x);
        EXPECT_EQ(next.y, row.end.y);
    }
}

TEST(AutoHideRules, SlideInReachesTheDockedPlace) {
    const RECT work = {0, 0, 1920, 1040};
    const int I = 8;
    const SIZE size = {600, 150};
    struct Row {
        int position;
        bool vertical;
        POINT docked;
    };
    // With I = 8 the centred bar docks at x = 660 - 8 = 652, and the right and bottom ones at x =
    // 1327 and y = 897.
    const Row rows[] = {
        {0, false, {-I, 0}},
        {1, false, {(1920 - 600) / 2 - I, 0}},
        {2, false, {1920 + I - 600 - 1, 0}},
        {6, false, {(1920 - 600) / 2 - I, 1040 + I - 150 - 1}},
        {7, false, {1920 + I - 600 - 1, 1040 + I - 150 - 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.position);
        POINT start = SlideInStartPosition(row.position, 0, work, size, row.vertical, I);
        RECT bar = {start.x, start.y, start.x + size.cx, start.y + size.cy};
        EXPECT_FALSE(IsBarOutside(bar, work));
        POINT next = {};
        int ticks = 0;
        for (bool done = false; !done && ticks < 100; ++ticks) {
            // The step is told neither the position nor the docked place. It works from the
            // rectangle and the work area alone, so the start position has to lead it to the right
            // edge.
            done = SlideInStep(bar, work, I, true, &next);
            OffsetRect(&bar, next.x - bar.left, next.y - bar.top);
        }
        EXPECT_EQ(bar.left, row.docked.x);
        EXPECT_EQ(bar.top, row.docked.y);
        EXPECT_GE(ticks, 2);
        // Built anew from the start position, because bar has already been moved to its docked
        // place.
        RECT again = {start.x, start.y, start.x + size.cx, start.y + size.cy};
        EXPECT_TRUE(SlideInStep(again, work, I, false, &next));
        EXPECT_EQ(next.x, row.docked.x);
        EXPECT_EQ(next.y, row.docked.y);
    }
}

TEST(AutoHideRules, SlideOutTakesFourPixelStepsToTheNearerEdge) {
    const RECT monitor = {0, 0, 1920, 1080};
    const int I = 8;
    RECT bar = {-I, 0, 600, 150};
    POINT next;
    int ticks = 0;
    // The step returns false once the bar is out of sight, and that ends the loop; the limit of
    // 200 only catches a slide that does not end.
    while (SlideOutStep(bar, monitor, false, I, &next) && ticks < 200) {
        EXPECT_EQ(next.y, bar.top - 4);
        OffsetRect(&bar, 0, next.y - bar.top);
        ++ticks;
    }
    EXPECT_LT(bar.bottom, I - 8);
    // The height 150 in steps of 4: after 37 steps the bottom is at 2, still in view, and the 38th
    // brings it to -2. 150 / 4 + 1 = 38.
    EXPECT_EQ(ticks, (150 - (I - 8)) / 4 + 1);
    // A horizontal bar in the lower half goes down, and a vertical one in the right half goes
    // right; the orientation picks the axis and the place picks the direction.
    RECT low = {100, 900, 700, 1050};
    ASSERT_TRUE(SlideOutStep(low, monitor, false, I, &next));
    EXPECT_EQ(next.y, 904);
    RECT right = {1500, 100, 1639, 700};
    ASSERT_TRUE(SlideOutStep(right, monitor, true, I, &next));
    EXPECT_EQ(next.x, 1504);
}

TEST(AutoHideRules, FadeSteps) {
    std::vector<int> out;
    for (int alpha = 255; out.size() < 20;) {
        alpha = FadeOutAlpha(alpha, 127);
        out.push_back(alpha);
        if (alpha <= 128) break;
    }
    // Steps of 20 toward 255 - 127 = 128; the last one would give 115 and is held at 128.
    EXPECT_EQ(out, (std::vector<int>{235, 215, 195, 175, 155, 135, 128}));
    int alpha = 255;
    for (int i = 0; i < 20; ++i) alpha = FadeOutAlpha(alpha, 255);
    // A full transparency of 255 would end at 255 - 255 = 0, but the result is held at 1. Twelve
    // steps reach 15 and the thirteenth the limit, so twenty also show that it stays there.
    EXPECT_EQ(alpha, 1);   // never 0
    EXPECT_EQ(FadeInAlpha(128), 168);
    EXPECT_EQ(FadeInAlpha(208), 248);
    // Fading in adds 40; 248 + 40 = 288 is cut to 255, the most a BYTE alpha can hold.
    EXPECT_EQ(FadeInAlpha(248), 255);
}

// ---- The slides on a real window, driven by the main window's timer handler.

LRESULT CALLBACK BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Passing the timers on lets the tests run the same handler as the program's main window, with
    // this window in its place.
    if (message == WM_TIMER) return OnMainWindowTimer(window, wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Gives each test a visible 400 x 130 window at the top of the screen and sets the globals the
// slide code works from. Position 1 is the top centre, and the inset of 0 makes the docked x
// exactly half of the free width.
class SlideTest : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = BarProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TqSlideTestBar";
        // The class stays registered after the first test, so later calls fail; the result is
        // ignored because the window can be created either way.
        RegisterClassW(&windowClass);
        bar_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"TqSlideTestBar", L"bar", WS_POPUP | WS_VISIBLE, 200, 0, 400, 130,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(bar_, nullptr);
        g_AlwaysOnTop = 1;
        g_Vertical = 0;
        g_WindowPos = 1;
        g_FrameInset = 0;
        g_ScreenLeft = 0;
        g_ScreenTop = 0;
        g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
        g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &g_WorkArea, 0)) g_WorkArea = {0, 0, g_ScreenWidth, g_ScreenHeight};
    }
    void TearDown() override {
        // Before the window goes, as the timers are tied to its handle.
        StopSlideTimers(bar_);
        DestroyWindow(bar_);
        g_WindowAnimation = false;
    }
    // Pumps until the predicate holds; the number of timer messages seen.
    template <typename F>
    int PumpUntil(F done, DWORD timeoutMs) {
        // Counts the ticks that were delivered, not the intervals that passed: Windows does not
        // queue up missed WM_TIMER messages. The predicate is looked at between rounds of
        // messages, not after each one. A timeout returns the count like a success does, so
        // callers check the state themselves.
        int timers = 0;
        ULONGLONG end = GetTickCount64() + timeoutMs;
        while (!done() && GetTickCount64() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd == bar_) ++timers;
                DispatchMessageW(&msg);
            }
            Sleep(2);
        }
        return timers;
    }
    RECT Rect() const {
        RECT rect;
        GetWindowRect(bar_, &rect);
        return rect;
    }
    HWND bar_ = nullptr;
};

TEST_F(SlideTest, SlideOutParksAndSlideInComesBackWithAndWithoutAnimation) {
    for (bool animate : {true, false}) {
        SCOPED_TRACE(animate);
        g_WindowAnimation = animate;
        // Back to the top edge at an x off the centre, so that the slide-in has to find the docked
        // x itself.
        SetWindowPos(bar_, nullptr, 200, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        StartSlideOut(bar_);
        StartSlideOut(bar_);   // a second request while the first runs changes nothing
        int ticks = PumpUntil([&] { return Rect().left == -32768; }, 10000);
        EXPECT_EQ(Rect().left, -32768);
        EXPECT_EQ(Rect().top, -32768);
        // Animated: 130 / 4 steps and the parking tick; without: one tick.
        if (animate) {
            EXPECT_GE(ticks, 30);
        } else {
            EXPECT_EQ(ticks, 1);
        }
        EXPECT_EQ(g_SlideOutRunning, 0);
        StartSlideIn(bar_);
        const int x = (g_WorkArea.right - g_WorkArea.left - 400) / 2;
        // Waits for the flag as well as the place, so that the slide has ended before the position
        // is checked.
        ticks = PumpUntil([&] { return Rect().top == g_WorkArea.top && !g_SlideInRunning; }, 10000);
        EXPECT_EQ(Rect().left, x);
        EXPECT_EQ(Rect().top, g_WorkArea.top);
        if (animate) {
            EXPECT_GE(ticks, 15);
        } else {
            EXPECT_LE(ticks, 2);   // the jump beside the edge, then the snap
        }
    }
}

TEST_F(SlideTest, StartSlideOutTwiceKeepsTheRunningSlide) {
    g_WindowAnimation = true;
    StartSlideOut(bar_);
    ASSERT_EQ(g_SlideOutRunning, 1);
    // A made-up handle that serves only as a mark: a second start that began anew would overwrite
    // it with the window's real monitor. No messages are pumped while it is set, so no timer tick
    // gets to use it.
    HMONITOR sentinel = reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(0x1234));
    g_SlideMonitor = sentinel;
    StartSlideOut(bar_);
    EXPECT_EQ(g_SlideMonitor, sentinel);
    g_SlideMonitor = nullptr;
    StopSlideOut(bar_);
    // KillTimer fails for a timer that does not exist, which shows that StopSlideOut removed it.
    EXPECT_FALSE(KillTimer(bar_, TIMER_SLIDE_OUT));
}

TEST_F(SlideTest, FadeOutStopsAtTheInactiveAlphaAndFadeInDropsTheStyle) {
    g_TransparentAlpha = 127;
    SetCursorPos(g_ScreenWidth - 1, g_ScreenHeight - 1);   // away from the window
    SetTimer(bar_, TIMER_FADE_OUT, 10, nullptr);
    BYTE alpha = 255;
    DWORD flags = 0;
    // The query fails while the window has no layered style, so alpha is compared only once the
    // fade has begun. The fade ends at 255 - 127 = 128.
    PumpUntil([&] { return GetLayeredWindowAttributes(bar_, nullptr, &alpha, &flags) && alpha == 128; }, 5000);
    EXPECT_TRUE(GetWindowLongPtrW(bar_, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(alpha, 128);
    SetTimer(bar_, TIMER_FADE_IN, 10, nullptr);
    // From 128 the alpha goes 168, 208, 248, 255; the fade is over when the layered style is gone,
    // not merely when the window is opaque.
    PumpUntil([&] { return !(GetWindowLongPtrW(bar_, GWL_EXSTYLE) & WS_EX_LAYERED); }, 2000);
    EXPECT_FALSE(GetWindowLongPtrW(bar_, GWL_EXSTYLE) & WS_EX_LAYERED);
}

// The Stop and Pause windows' fade looks at the gaze while the program is only
// stopped and a tracker delivers it (the pointer does not follow the gaze
// then); everything else looks at the pointer.
TEST(AutoHideRules, StopWindowsFadeByTheGaze) {
    struct Row {
        const char* name;
        uint32_t flags;
        bool tracker, pauseButton, gaze;
    };
    // Each later row changes one condition of the first, and each change alone is enough to go
    // back to the pointer.
    const Row rows[] = {
        {"stopped, tracker, pause button", PAUSE_STOPPED, true, true, true},
        {"stopped without a tracker", PAUSE_STOPPED, false, true, false},
        {"another window", PAUSE_STOPPED, true, false, false},
        {"running", 0, true, true, false},
        {"stopped and paused by the user", PAUSE_STOPPED | PAUSE_BY_USER, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FadeLooksAtGaze(row.flags, row.tracker, row.pauseButton), row.gaze);
    }
}

// Looking at the gaze: a window under the gaze point stays opaque while the
// pointer is elsewhere; under the pointer only, it fades.
TEST_F(SlideTest, FadeOutByTheGazePoint) {
    g_TransparentAlpha = 127;
    SetCursorPos(g_ScreenWidth - 1, g_ScreenHeight - 1);   // away from the window
    RECT rect = Rect();
    // The middle of the window, while the pointer waits in the far corner of the screen: the two
    // ways of looking must then give opposite answers.
    g_GazePointX = (rect.left + rect.right) / 2;
    g_GazePointY = (rect.top + rect.bottom) / 2;
    EXPECT_FALSE(FadeOutStep(bar_, false, true)) << "the gaze rests on it";
    EXPECT_FALSE(GetWindowLongPtrW(bar_, GWL_EXSTYLE) & WS_EX_LAYERED);
    // KillTimer succeeds only for a running timer, so the refused fade must have set one to try
    // again.
    EXPECT_TRUE(KillTimer(bar_, TIMER_FADE_OUT)) << "looked at again later";
    EXPECT_TRUE(FadeOutStep(bar_, false, false)) << "by the pointer it fades";
    EXPECT_TRUE(GetWindowLongPtrW(bar_, GWL_EXSTYLE) & WS_EX_LAYERED);
    KillTimer(bar_, TIMER_FADE_OUT);
    // These globals outlive the test, so the gaze point must not stay on this window's place.
    g_GazePointX = 0;
    g_GazePointY = 0;
}

}  // namespace
