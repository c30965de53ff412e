// The click-type popup: its placement as a table, and the four real popup
// windows made from the program's resources, shown and chosen from an engine
// thread that holds the injection lock while this thread serves as the UI
// thread with a stand-in main window.
#include "pointer/click_type_popup_internal.h"
#include "pointer/pointer.h"
#include "pointer/click_e2e.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "support/e2e.h"
#include "support/target_log.h"
#include <gtest/gtest.h>
#include <shellapi.h>
#include <functional>
#include <vector>

namespace {

// ---- Placement.

ClickTypePopupPlacementInput Screen(POINT point) {
    // A plain 1024 x 768 screen with popups of 80 x 80. The zeroed rest means no taskbar and no
    // touch keyboard; tests add those themselves.
    ClickTypePopupPlacementInput in = {};
    in.point = point;
    in.area = {0, 0, 1024, 768};
    in.width = in.height = 80;
    in.screenWidth = 1024;
    in.screenHeight = 768;
    return in;
}

// True when the point lies in none of the four popups.
bool PointFree(POINT block, POINT p, bool swapped) {
    // Slots 7 to 10 are the four popups. Left and top edges belong to a cell, right and bottom
    // edges don't: a cell at 400 covers 400 to 479.
    for (int slot = 7; slot <= 10; ++slot) {
        POINT c = ClickTypePopupCell(block, 80, 80, slot, swapped);
        if (p.x >= c.x && p.x < c.x + 80 && p.y >= c.y && p.y < c.y + 80) return false;
    }
    return true;
}

TEST(ClickTypePopupPlacement, Table) {
    struct Row {
        const char* name;
        POINT point;
        int taskbar;          // -1 none, else the edge
        bool taskbarAbove;
        bool keyboard;
        POINT block;
        bool inTaskbar;
    };
    // Block 200 x 200 around the point; in its middle the point lies in the
    // gap (80..120), which is free already.
    const Row rows[] = {
        {"middle: centred, the gap holds the point", {500, 400}, -1, false, false, {400, 300}, false},
        {"top left corner: clamped, then beside the point", {5, 5}, -1, false, false, {25, 0}, false},
        {"bottom right corner: clamped, then left of it", {1020, 765}, -1, false, false, {800, 567}, false},
        {"right edge: clamped to right - 1, the point in the gap", {1000, 400}, -1, false, false, {823, 300}, false},
        {"bottom taskbar above: moved up", {500, 700}, ABE_BOTTOM, true, false, {400, 528}, false},
        {"bottom taskbar below the program: overlaps", {500, 700}, ABE_BOTTOM, false, false, {400, 567}, false},
        {"point in the taskbar", {500, 750}, ABE_BOTTOM, true, false, {400, 528}, true},
        {"top taskbar above: moved below it", {500, 50}, ABE_TOP, true, false, {400, 40}, false},
        {"left taskbar above: moved right of it", {30, 400}, ABE_LEFT, true, false, {60, 300}, true},
        {"right taskbar above: moved left by the overlap", {1000, 400}, ABE_RIGHT, true, false, {760, 300}, true},
        {"touch keyboard above: moved up", {500, 500}, -1, false, true, {400, 268}, false},
        {"bottom left corner: beside the point, to its right", {10, 760}, -1, false, false, {30, 567}, false},
    };
    // The order of steps shows in the bottom right row: centring on (1020, 765) gives (920, 665),
    // clamping to one pixel inside the edge gives (823, 567), and as the point would then lie in a
    // popup, the block goes 20 pixels left of it: 1020 - 200 - 20 = 800.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClickTypePopupPlacementInput in = Screen(row.point);
        // With -1 taskbarFound stays false and the edge is never set.
        if (row.taskbar >= 0) {
            in.taskbarFound = true;
            in.taskbarEdge = static_cast<UINT>(row.taskbar);
            in.taskbarAbove = row.taskbarAbove;
            // Each taskbar is a strip along its edge, and the block ends flush with it: at the
            // bottom 728 - 200 = 528, at the top y = 40, at the left x = 60, at the right 960 -
            // 200 = 760. With taskbarAbove false the block keeps its clamped place, y = 567.
            switch (row.taskbar) {
            case ABE_BOTTOM: in.taskbar = {0, 728, 1024, 768}; break;
            case ABE_TOP: in.taskbar = {0, 0, 1024, 40}; break;
            case ABE_LEFT: in.taskbar = {0, 0, 60, 768}; break;
            default: in.taskbar = {960, 0, 1024, 768}; break;
            }
        }
        // The keyboard fills the lower 300 pixels, so the block moves up to 468 - 200 = 268.
        if (row.keyboard) {
            in.keyboardFound = true;
            in.keyboardAbove = true;
            in.keyboard = {0, 468, 1024, 768};
        }
        const ClickTypePopupPlacement out = PlaceClickTypePopupBlock(in);
        EXPECT_EQ(out.block.x, row.block.x);
        EXPECT_EQ(out.block.y, row.block.y);
        EXPECT_EQ(out.pointInTaskbar, row.inTaskbar);
    }
}

// In an area higher than wide the block leaves the point vertically: from (5, 5) it goes to y = 5
// + 20 = 25 and keeps x = 0. On a wide area the same point moves it in x, as the table's corner
// rows show.
TEST(ClickTypePopupPlacement, AHighAreaMovesTheBlockBelowOrAboveThePoint) {
    ClickTypePopupPlacementInput in = Screen({5, 5});
    in.area = {0, 0, 768, 1024};
    EXPECT_EQ(PlaceClickTypePopupBlock(in).block.y, 25);
    EXPECT_EQ(PlaceClickTypePopupBlock(in).block.x, 0);
    in.point = {760, 1020};
    EXPECT_EQ(PlaceClickTypePopupBlock(in).block.y, 1020 - 200 - 20);
}

// A cell is 80 wide and the gap 40, so the second column and row start 120 further: 100 + 120 =
// 220 and 200 + 120 = 320. Swapping mirrors the columns and leaves the rows alone.
TEST(ClickTypePopupPlacement, CellsNormalAndSwapped) {
    const POINT block = {100, 200};
    struct Row {
        int slot;
        POINT normal, swapped;
    };
    const Row rows[] = {
        {7, {100, 200}, {220, 200}},   // Click: top left / top right
        {8, {100, 320}, {220, 320}},   // Double click: bottom left / bottom right
        {9, {220, 320}, {100, 320}},   // Drag: bottom right / bottom left
        {10, {220, 200}, {100, 200}},  // Right click / Left click: top right / top left
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        POINT n = ClickTypePopupCell(block, 80, 80, row.slot, false);
        POINT s = ClickTypePopupCell(block, 80, 80, row.slot, true);
        EXPECT_EQ(n.x, row.normal.x);
        EXPECT_EQ(n.y, row.normal.y);
        EXPECT_EQ(s.x, row.swapped.x);
        EXPECT_EQ(s.y, row.swapped.y);
    }
}

// Sweeps 147 x 70 points in both button layouts, edges and corners included, where clamping would
// push a popup over the point. ASSERT ends the sweep at the first bad point, so one fault doesn't
// print thousands of lines.
TEST(ClickTypePopupPlacement, NoPopupEverCoversThePoint) {
    for (int x = 0; x < 1024; x += 7) {
        for (int y = 0; y < 768; y += 11) {
            for (bool swapped : {false, true}) {
                const ClickTypePopupPlacement out = PlaceClickTypePopupBlock(Screen({x, y}));
                ASSERT_TRUE(PointFree(out.block, {x, y}, swapped)) << x << "," << y;
            }
        }
    }
}

// ---- The real popups.

std::vector<WPARAM> g_Commands;
bool g_PerformCommands = false;

// Stands in for the main window: it notes the command id that a choice or a cancel delivers, in
// order of arrival.
LRESULT CALLBACK StandInMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        g_Commands.push_back(LOWORD(wParam));
        if (g_PerformCommands) PerformClickTypePopupCommand(window, LOWORD(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

POINT g_FakeCursor = {0, 0};
BOOL WINAPI FakeCursor(POINT* p) {
    *p = g_FakeCursor;
    return TRUE;
}
HWND g_FakeHit = nullptr;
// Reports the same window for every point, so a test can put a button wherever a hit test might
// look.
HWND WINAPI FakeHit(POINT) { return g_FakeHit; }

// CreateThread passes a single pointer, so the callable travels in this struct. It lives on
// OnEngine's stack and is valid as long as OnEngine waits.
struct EngineCall {
    std::function<void()> work;
};
DWORD WINAPI EngineThread(void* arg) {
    // An SRW lock must be released by the thread that took it, so both calls stand here around the
    // work and not in OnEngine.
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    static_cast<EngineCall*>(arg)->work();
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    return 0;
}

// Runs work on a thread of its own holding the injection lock, as the pointer
// engine does, while this thread serves the windows.
void OnEngine(std::function<void()> work) {
    EngineCall call{std::move(work)};
    HANDLE thread = CreateThread(nullptr, 0, EngineThread, &call, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (;;) {
        // Waits for the thread and for messages at once. The popups belong to this thread, so a
        // message the engine sends them returns only when this thread serves it; a plain wait on
        // the handle could leave both threads waiting for each other.
        DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, 20000, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) break;
        ASSERT_EQ(r, WAIT_OBJECT_0 + 1) << "the engine call did not return";
        // The queue is emptied completely, because MsgWaitForMultipleObjects wakes only for input
        // that arrived since the queue was last looked at.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    CloseHandle(thread);
}

// Serves messages for at least ms milliseconds, and at least once even for 0. The short sleep
// keeps the loop from using a whole processor.
void Pump(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    } while (GetTickCount64() < end);
}

// The slot stores the button; the popup is the top-level window around it.
HWND PopupOf(int slot) { return GetAncestor(g_MainButtonSlots[slot].button, GA_ROOT); }

class ClickTypePopupWindows : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = StandInMainProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TqPopupTestMain";
        // The class stays registered for the life of the process, so from the second test on this
        // call fails and the first registration serves. The result is therefore not checked.
        RegisterClassW(&wc);
        main_ = CreateWindowExW(0, L"TqPopupTestMain", L"main", WS_POPUP, 0, 0, 400, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
        ASSERT_NE(main_, nullptr);
        g_MainWindow = main_;
        // Fills the click slot in place of the program's own button, at the 80 x 80 that the tests
        // expect of each popup.
        clickButton_ = CreateWindowExW(0, L"Button", L"", WS_CHILD, 0, 0, 80, 80, main_, nullptr, wc.hInstance, nullptr);
        g_MainButtonSlots[SLOT_CLICK].button = clickButton_;
        savedSwap_ = g_SwapButtons;
        LoadThemeColors();
        // The screen bounds are plain globals, filled here because no real main window does it.
        g_ScreenLeft = 0;
        g_ScreenTop = 0;
        g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
        g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
        g_TrackerLost = 0;
        g_Commands.clear();
        g_PerformCommands = false;
        // The tests decide where the pointer seems to be. windowFromPoint stays the real one, so
        // choices hit the popups that are actually on the screen.
        g_ClickTypePopupCalls.getCursorPos = FakeCursor;
        ASSERT_TRUE(CreateClickTypePopups(main_));
    }
    void TearDown() override {
        // Put back first, as some tests replace the hit test or the cursor and the struct outlives
        // them.
        g_ClickTypePopupCalls = {WindowFromPoint, GetCursorPos};
        for (int slot = 7; slot <= 10; ++slot)
            if (g_MainButtonSlots[slot].button) DestroyWindow(PopupOf(slot));
        // The slot is cleared before its window goes: clickButton_ is a child of main_ and is
        // destroyed with it.
        g_MainButtonSlots[SLOT_CLICK] = MainButtonSlot{};
        DestroyWindow(main_);
        g_MainWindow = nullptr;
        g_SwapButtons = savedSwap_;
        g_ClickTypePopupShown = false;
    }

    // Asks for the popups at one point while the pointer seems to be at cursor, then serves
    // messages so that they can appear and paint. OnEngine returns after the thread has ended, so
    // shown is final when it is read.
    bool Show(POINT at, POINT cursor) {
        g_FakeCursor = cursor;
        bool shown = false;
        OnEngine([&] { shown = ShowClickTypePopups(at, false); });
        Pump(150);
        return shown;
    }
    // The same function as in Show: while the popups are visible, a call takes its point as the
    // choice and closes them.
    void Choose(POINT at) {
        OnEngine([&] { ShowClickTypePopups(at, false); });
        Pump(100);
    }
    RECT RectOf(int slot) {
        RECT r = {};
        GetWindowRect(PopupOf(slot), &r);
        return r;
    }
    POINT CentreOf(int slot) {
        RECT r = RectOf(slot);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    HWND main_ = nullptr;
    HWND clickButton_ = nullptr;
    bool savedSwap_ = false;
};

TEST_F(ClickTypePopupWindows, ShowsTheFourInTheirLayoutAroundThePoint) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "normal");
        g_SwapButtons = swapped;
        // The fourth popup's text depends on the swap, so it is renewed after the setting changes.
        UpdateSecondaryClickPopupText();
        const POINT at = {400, 300};
        ASSERT_TRUE(Show(at, at));
        EXPECT_TRUE(g_ClickTypePopupShown);
        const wchar_t* texts[] = {L"Click", L"Double click", L"Drag", swapped ? L"Left click" : L"Right click"};
        for (int slot = 7; slot <= 10; ++slot) {
            SCOPED_TRACE(slot);
            EXPECT_TRUE(IsWindowVisible(PopupOf(slot)));
            EXPECT_EQ(e2e::WindowText(g_MainButtonSlots[slot].button), texts[slot - 7]);
            RECT r = RectOf(slot);
            EXPECT_EQ(r.right - r.left, 80);
            EXPECT_EQ(r.bottom - r.top, 80);
            // The block is the point minus half of its 200 pixels: (400, 300) gives (300, 200),
            // and the bounds below end at (500, 400).
            POINT cell = ClickTypePopupCell({300, 200}, 80, 80, slot, swapped);
            EXPECT_EQ(r.left, cell.x);
            EXPECT_EQ(r.top, cell.y);
        }
        RECT bounds;
        ASSERT_TRUE(GetClickTypePopupBounds(&bounds));
        EXPECT_EQ(bounds.left, 300);
        EXPECT_EQ(bounds.top, 200);
        EXPECT_EQ(bounds.right, 500);
        EXPECT_EQ(bounds.bottom, 400);
        if (!swapped) {
            std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
            CreateDirectoryW(folder.c_str(), nullptr);
            EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\click_type_popup.png").c_str()));
        }
        // Dwelling on the gap between the four chooses nothing.
        Choose(at);
        EXPECT_FALSE(g_ClickTypePopupShown);
        // A dwell that chooses nothing is reported too, as 1009, so the main window hears of the
        // end in either case.
        ASSERT_EQ(g_Commands.size(), 1u);
        EXPECT_EQ(g_Commands[0], 1009u);
        RECT none;
        EXPECT_FALSE(GetClickTypePopupBounds(&none));
        for (int slot = 7; slot <= 10; ++slot) EXPECT_FALSE(IsWindowVisible(PopupOf(slot)));
        // The second layout expects exactly one command again.
        g_Commands.clear();
    }
}

// Both looks: the face of each popup in the scheme's button colour, the texts
// drawn (build/x64/screenshots/click_type_popup_light.png and _dark.png).
TEST_F(ClickTypePopupWindows, DrawnInTheLightAndTheDarkLook) {
    const auto savedType = g_ColorType;
    for (int dark = 0; dark <= 1; ++dark) {
        SCOPED_TRACE(dark ? "dark" : "light");
        g_ColorType = static_cast<decltype(g_ColorType)>(dark);
        LoadThemeColors();
        // Windows made under the other look are replaced after the colours are loaded, so the
        // popups are built with the new ones.
        ASSERT_TRUE(RecreateClickTypePopups(main_));
        ASSERT_TRUE(Show({400, 300}, {400, 300}));
        Pump(300);
        HDC screen = GetDC(nullptr);
        for (int slot = 7; slot <= 10; ++slot) {
            // A spot near the lower left corner, inside the border and clear of the centred text.
            // The mask compares only the three colour bytes.
            RECT r = RectOf(slot);
            EXPECT_EQ(GetPixel(screen, r.left + 4, r.bottom - 4) & 0xFFFFFF, g_ButtonColor & 0xFFFFFF) << slot;
        }
        ReleaseDC(nullptr, screen);
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(e2e::SaveScreenshot(
            (folder + (dark ? L"\\click_type_popup_dark.png" : L"\\click_type_popup_light.png")).c_str()));
        // Closes the popups before the next look recreates them.
        Choose({400, 300});
    }
    g_ColorType = savedType;
    LoadThemeColors();
}

// The limit is 50 pixels on each axis, not a distance: 51 in x or 51 in y is refused, while (450,
// 250), 50 off in both and about 71 away in a straight line, is accepted.
TEST_F(ClickTypePopupWindows, ThePointerFiftyOnePixelsAwayShowsNothing) {
    EXPECT_FALSE(Show({400, 300}, {451, 300}));
    EXPECT_FALSE(Show({400, 300}, {400, 249}));
    EXPECT_FALSE(g_ClickTypePopupShown);
    for (int slot = 7; slot <= 10; ++slot) EXPECT_FALSE(IsWindowVisible(PopupOf(slot)));
    EXPECT_TRUE(Show({400, 300}, {450, 250}));
    Choose({400, 300});
    // A single command in total: the two refused attempts sent nothing.
    EXPECT_TRUE(g_Commands.size() == 1 && g_Commands[0] == 1009u);
}

TEST_F(ClickTypePopupWindows, NoTrackerNoPopup) {
    g_TrackerLost = 1;
    EXPECT_FALSE(Show({400, 300}, {400, 300}));
    EXPECT_FALSE(g_ClickTypePopupShown);
    g_TrackerLost = 0;
}

TEST_F(ClickTypePopupWindows, ChoosingAButtonSendsItsCommand) {
    const int expected[] = {1005, 1006, 1007, 1008};
    for (int slot = 7; slot <= 10; ++slot) {
        SCOPED_TRACE(slot);
        // The list is cleared each time, so a command left from the slot before can't pass for
        // this one.
        g_Commands.clear();
        ASSERT_TRUE(Show({400, 300}, {400, 300}));
        Choose(CentreOf(slot));
        ASSERT_EQ(g_Commands.size(), 1u);
        EXPECT_EQ(g_Commands[0], static_cast<WPARAM>(expected[slot - 7]));
        EXPECT_FALSE(g_ClickTypePopupShown);
    }
}

// Two events tie the holder to the test: held is set once the lock is taken, release lets it go.
struct LockHolder {
    HANDLE held, release;
};
DWORD WINAPI HoldTheLock(void* arg) {
    LockHolder* h = static_cast<LockHolder*>(arg);
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    SetEvent(h->held);
    // Limited to 20 seconds, so the thread ends even if the test fails before it sets release.
    WaitForSingleObject(h->release, 20000);
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    return 0;
}

// (-1, 0) is a real point on a monitor left of the primary, where a popup may
// lie: a cancel never hit-tests it.
TEST_F(ClickTypePopupWindows, ACancelGivesNoChoiceEvenWithAButtonAtTheCancelPoint) {
    g_ClickTypePopupCalls.windowFromPoint = FakeHit;
    // Every point now hits slot 7, so a cancel that did a hit test would deliver 1005 instead of
    // 1009.
    g_FakeHit = g_MainButtonSlots[7].button;
    ASSERT_TRUE(Show({400, 300}, {400, 300}));
    OnEngine([] { CancelClickTypePopups(true); });
    ASSERT_EQ(g_Commands.size(), 1u);
    EXPECT_EQ(g_Commands[0], 1009u);

    // On the UI thread, as the main window cancels, with the engine holding
    // the lock meanwhile: the lock stays the engine's.
    g_Commands.clear();
    ASSERT_TRUE(Show({400, 300}, {400, 300}));
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LockHolder hold = {held, release};
    HANDLE holder = CreateThread(nullptr, 0, HoldTheLock, &hold, 0, nullptr);
    // Only from here on is the lock surely in the other thread's hands.
    ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(ShowClickTypePopups(POINT{-1, 0}, false));
    // Succeeds only if nobody holds the lock, which here would mean that the call above had
    // released the holder's.
    EXPECT_FALSE(TryAcquireSRWLockExclusive(&g_InputInjectionMutex)) << "the cancel gave up a lock it did not hold";
    SetEvent(release);
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);
    CloseHandle(held);
    CloseHandle(release);
    // No messages were pumped since the call, so the command must have reached the main window
    // within it.
    ASSERT_EQ(g_Commands.size(), 1u);
    EXPECT_EQ(g_Commands[0], 1009u);
    EXPECT_FALSE(g_ClickTypePopupShown);
}

TEST_F(ClickTypePopupWindows, HighlightFollowsTheButtonUnderThePoint) {
    ASSERT_TRUE(Show({400, 300}, {400, 300}));
    HighlightClickTypePopup(g_MainButtonSlots[8].button);
    // Exactly one slot may be hot: marking one clears the others, and a null window clears all
    // four.
    for (int slot = 7; slot <= 10; ++slot) EXPECT_EQ(g_MainButtonSlots[slot].hot, slot == 8 ? 1 : 0);
    HighlightClickTypePopup(nullptr);
    for (int slot = 7; slot <= 10; ++slot) EXPECT_EQ(g_MainButtonSlots[slot].hot, 0);
    Choose({400, 300});
}

// The whole chain with the real pointer: "Double click" double-clicks the
// target application where the user dwelt.
TEST_F(ClickTypePopupWindows, DoubleClickDoubleClicksTheTargetAtTheDwellPoint) {
    // The real pointer is used, so it must be at the dwell point before Show or the 50 pixel limit
    // refuses the popups.
    g_ClickTypePopupCalls.getCursorPos = GetCursorPos;
    g_PerformCommands = true;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_popup_target.log";
    // A log from an earlier run could already hold a double click.
    DeleteFileW(log.c_str());
    e2e::Process target;
    HWND window = e2e::StartTarget(target, log, 15000);
    ASSERT_NE(window, nullptr);
    HWND button = nullptr;
    e2e::WaitUntil([&] { return (button = FindWindowExW(window, nullptr, L"Button", nullptr)) != nullptr; }, 10000);
    ASSERT_NE(button, nullptr);
    RECT r;
    GetWindowRect(button, &r);
    const POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // A freshly started target on a loaded machine may not serve its input yet.
    WaitForInputIdle(target.Handle(), 10000);
    SetForegroundWindow(window);
    Pump(300);
    ASSERT_TRUE(clicke2e::MovePointer(at));
    ASSERT_TRUE(Show(at, at));
    // The choice is made over the popup, yet the clicks must land at the earlier point, on the
    // target's button.
    Choose(CentreOf(8));
    ASSERT_EQ(g_Commands.size(), 1u);
    EXPECT_EQ(g_Commands[0], 1006u);
    std::wstring seen;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            seen = clicke2e::Sequence(clicke2e::ButtonMessages(log, L"button"));
            return seen.find(L"LBUTTONDBLCLK") != std::wstring::npos;
        },
        10000))
        << "target saw: " << std::string(seen.begin(), seen.end()) << "; window under the point: "
        << [&] {
               std::wstring c = e2e::WindowClass(WindowFromPoint(at));
               return std::string(c.begin(), c.end());
           }();
    // The whole sequence is compared, so a stray extra click fails. Windows replaces the second
    // button-down of a double click with LBUTTONDBLCLK.
    EXPECT_EQ(seen, L"LBUTTONDOWN LBUTTONUP LBUTTONDBLCLK LBUTTONUP ");
    target.Kill();
}

// Shown over the taskbar without UI access, the choice watches for the
// taskbar's thumbnails: once they open above it, it is raised above them.
TEST_F(ClickTypePopupWindows, OverTheTaskbarTheChoiceIsRaisedAboveThumbnails) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    HWND standIn = nullptr;
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT bar = {};
    if (!taskbar || !GetWindowRect(taskbar, &bar) || IsRectEmpty(&bar)) {
        // This desktop has none: a bottom taskbar of our own.
        wc.lpszClassName = L"Shell_TrayWnd";
        RegisterClassW(&wc);
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        standIn = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"Shell_TrayWnd", L"",
                                  WS_POPUP | WS_VISIBLE, 0, h - 40, w, 40, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(standIn, nullptr);
        GetWindowRect(standIn, &bar);
    }
    const POINT at = {(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2};
    ASSERT_TRUE(Show(at, at));
    Pump(300);   // the watch runs while no thumbnails exist
    wc.lpszClassName = L"TaskListThumbnailWnd";
    RegisterClassW(&wc);
    // Topmost and created after the popups, so it starts above them: 300 x 200, centred on the
    // point and resting on the taskbar's upper edge.
    HWND thumbnails = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"TaskListThumbnailWnd", L"",
                                      WS_POPUP | WS_VISIBLE, at.x - 150, bar.top - 200, 300, 200, nullptr, nullptr,
                                      wc.hInstance, nullptr);
    ASSERT_NE(thumbnails, nullptr);
    // Walks the top-level windows from the top down; whichever of the two comes first is the upper
    // one. If neither is found the answer is false.
    auto above = [](HWND a, HWND b) {
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            if (w == a) return true;
            if (w == b) return false;
        }
        return false;
    };
    auto allAbove = [&] {
        for (int slot = 7; slot <= 10; ++slot)
            if (!above(PopupOf(slot), thumbnails)) return false;
        return true;
    };
    // Checks the starting order; without it the test would pass even if nothing were ever raised.
    EXPECT_FALSE(allAbove()) << "the thumbnails open on top";
    // Raising needs messages served on this thread, which owns the popups, so the wait pumps
    // instead of sleeping, for up to three seconds.
    const ULONGLONG end = GetTickCount64() + 3000;
    while (!allAbove() && GetTickCount64() < end) Pump(20);
    EXPECT_TRUE(allAbove());
    DestroyWindow(thumbnails);
    // Only a taskbar made here is destroyed, never the desktop's.
    if (standIn) DestroyWindow(standIn);
}

}  // namespace
