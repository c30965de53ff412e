// The rules of the main window's commands, hot keys, menus and separate
// shortcut windows, as functions and on the menu resource itself.
#include "actions/actions_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow_internal.h"
#include "pointer/pointer.h"
#include "pointer/watcher_internal.h"
#include "trackers/trackers.h"
#include <gtest/gtest.h>
#include <shellapi.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ClickCommands, CommandsAndClickTypesMapBothWays) {
    struct Row {
        int command, type;
    } rows[] = {{40011, 0}, {40012, 1}, {40015, 4}, {40020, 9}, {40021, -1}, {40010, -1}, {40022, -1}, {0, -1}};
    for (const Row& row : rows) EXPECT_EQ(ClickCommandToClickType(row.command), row.type) << row.command;
    struct Back {
        int type, command;
    } back[] = {{0, 40011}, {5, 40016}, {9, 40020}, {-1, 40021}, {10, 0}, {11, 0}, {-2, 0}};
    for (const Back& row : back) EXPECT_EQ(ClickTypeToClickCommand(row.type), row.command) << row.type;
    EXPECT_EQ(ClickButtonControlId(0), 1001);
    EXPECT_EQ(ClickButtonControlId(4), 1001);
    EXPECT_EQ(ClickButtonControlId(2), 1172);
}

TEST(ClickCommands, CommandSelectsTheFirstListHoldingItsAction) {
    int32_t saved[kClickListCount][kClickListCapacity];
    int32_t savedCounts[kClickListCount];
    memcpy(saved, g_ClickLists, sizeof(saved));
    memcpy(savedCounts, g_ClickListCounts, sizeof(savedCounts));
    g_ClickListCounts[0] = 2;
    g_ClickLists[0][0] = 0;
    g_ClickLists[0][1] = 3;
    g_ClickListCounts[1] = 1;
    g_ClickLists[1][0] = 2;
    g_ClickListCounts[2] = 0;
    g_ClickListCounts[3] = 2;
    g_ClickLists[3][0] = 7;
    g_ClickLists[3][1] = 3;
    EXPECT_EQ(ClickListOfCommand(40011), 0);
    EXPECT_EQ(ClickListOfCommand(40014), 0);   // right click: list 1 before list 4
    EXPECT_EQ(ClickListOfCommand(40013), 1);
    EXPECT_EQ(ClickListOfCommand(40018), 3);
    EXPECT_EQ(ClickListOfCommand(40019), 0);   // in no list
    memcpy(g_ClickLists, saved, sizeof(saved));
    memcpy(g_ClickListCounts, savedCounts, sizeof(savedCounts));
}

TEST(MoveCommands, EdgeMovesEndAtTheMonitorEdges) {
    const RECT monitor = {0, 0, 1920, 1080};
    const int inset = 7;
    struct Row {
        int command;
        RECT window;
        bool moves;
    } rows[] = {
        {40004, {100, 0, 300, 120}, false},          {40004, {100, 1, 300, 121}, true},
        {40005, {100, 966, 300, 1086}, false},       {40005, {100, 900, 300, 1020}, true},
        {40006, {-7, 100, 193, 220}, false},         {40006, {-6, 100, 194, 220}, true},
        {40007, {1726, 100, 1926, 220}, false},      {40007, {1700, 100, 1900, 220}, true},
        {40003, {0, 0, 10, 10}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(EdgeMoveNeeded(row.command, row.window, monitor, inset), row.moves) << row.command;
}

// The session's button state outlives the tests run in it: a test that ended
// while a press was held leaves the button down for the next one.
bool LetGoOfButtons() {
    INPUT up[2] = {};
    up[0].type = up[1].type = INPUT_MOUSE;
    up[0].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    up[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    SendInput(2, up, sizeof(INPUT));
    return !(GetAsyncKeyState(VK_LBUTTON) & 0x8000) && !(GetAsyncKeyState(VK_RBUTTON) & 0x8000);
}

// Move keeps pointer injection from other threads waiting from the bar's
// move to the caption's press: the engine cannot carry the pointer off the
// caption during the wait.
TEST(MoveCommands, MoveHoldsTheInjectionLockUntilThePress) {
    const uint32_t pause = g_PauseFlags;
    g_PauseFlags = 0;
    POINT cursor;
    GetCursorPos(&cursor);
    SetCursorPos(600, 500);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqMoveBar";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"TqMoveBar", L"bar", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                                  200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    RECT before;
    GetWindowRect(window, &before);
    const auto pressed = [] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000); };
    ASSERT_TRUE(LetGoOfButtons()) << "a button is still down from before";
    std::atomic<bool> done{false}, takenAfterMove{false};
    // Both facts are read while this thread holds the lock: taking it after
    // the press (once Move let go) is right, between the move and the press
    // it is not.
    std::thread other([&] {
        while (!done) {
            if (TryAcquireSRWLockExclusive(&g_InputInjectionMutex)) {
                RECT now;
                const bool moved = GetWindowRect(window, &now) && (now.left != before.left || now.top != before.top);
                if (moved && !pressed()) takenAfterMove = true;
                ReleaseSRWLockExclusive(&g_InputInjectionMutex);
            }
            Sleep(1);
        }
    });
    const ULONGLONG started = GetTickCount64();
    OnMainCommand(window, IDM_MOVE, 0);
    done = true;
    other.join();
    RECT after;
    GetWindowRect(window, &after);
    EXPECT_NE(after.top, before.top) << "the caption was put under the pointer";
    EXPECT_GE(GetTickCount64() - started, 800u) << "the caption was pressed after the wait";
    EXPECT_FALSE(takenAfterMove) << "another thread took the lock between the move and the press";
    ReleaseMouseButtons(0, 0, false, true, false);
    DestroyWindow(window);
    SetCursorPos(cursor.x, cursor.y);
    g_PauseFlags = pause;
}

// A bar that lays itself out again once after a move, shifting up by 40
// pixels, as a bar whose buttons change with its place would.
bool g_ShiftOnce = false;

LRESULT CALLBACK ShiftingBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGED && g_ShiftOnce && !(reinterpret_cast<WINDOWPOS*>(lParam)->flags & SWP_NOMOVE)) {
        g_ShiftOnce = false;
        RECT rect;
        GetWindowRect(window, &rect);
        SetWindowPos(window, nullptr, rect.left, rect.top - 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Move presses the caption even when the bar shifts after its move: never
// what then lies under the point (on the program's bar, one of its buttons).
TEST(MoveCommands, APressAfterTheBarShiftedStillLandsOnTheCaption) {
    const uint32_t pause = g_PauseFlags;
    g_PauseFlags = 0;
    POINT cursor;
    GetCursorPos(&cursor);
    const POINT p = {600, 500};
    SetCursorPos(p.x, p.y);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ShiftingBarProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqShiftingBar";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"TqShiftingBar", L"bar", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                  300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(LetGoOfButtons()) << "a button is still down from before";
    g_ShiftOnce = true;
    OnMainCommand(window, IDM_MOVE, 0);
    EXPECT_FALSE(g_ShiftOnce) << "the bar never shifted";
    EXPECT_TRUE(GetAsyncKeyState(VK_LBUTTON) & 0x8000) << "nothing was pressed";
    EXPECT_EQ(WindowFromPoint(p), window);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTCAPTION) << "the press missed the caption";
    ReleaseMouseButtons(0, 0, false, true, false);
    DestroyWindow(window);
    SetCursorPos(cursor.x, cursor.y);
    g_PauseFlags = pause;
}

TEST(HotKeys, SpeedStepsStopAtFiveAndAltShiftKeysAreSwallowed) {
    int32_t value = 4;
    EXPECT_TRUE(StepSpeedSetting(&value, 1));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(StepSpeedSetting(&value, 1));
    EXPECT_EQ(value, 5);
    value = -5;
    EXPECT_FALSE(StepSpeedSetting(&value, -1));
    EXPECT_EQ(value, -5);
    EXPECT_TRUE(StepSpeedSetting(&value, 1));
    EXPECT_EQ(value, -4);
    struct Row {
        int id, modifiers;
        bool passes;
    } rows[] = {{0, MOD_ALT | MOD_SHIFT, false}, {5, MOD_CONTROL, true}, {13, MOD_ALT, true},
                {30, MOD_CONTROL | MOD_SHIFT, true}, {200, MOD_CONTROL, false}, {3, MOD_ALT | MOD_SHIFT | MOD_CONTROL, true}};
    for (const Row& row : rows) EXPECT_EQ(HotkeyPassesThrough(row.id, row.modifiers), row.passes) << row.id;
}

TEST(Menus, AlignmentFollowsTheAnchorsHalfOfTheMonitor) {
    const RECT monitor = {1920, 0, 3840, 1080};   // a second monitor right of the primary
    struct Row {
        POINT anchor;
        bool rtl;
        POINT at;
        UINT flags;
    } rows[] = {
        {{2000, 100}, false, {2000, 100}, TPM_RIGHTBUTTON},
        {{3000, 100}, false, {3001, 100}, TPM_RIGHTBUTTON | TPM_RIGHTALIGN},
        {{2000, 900}, false, {2000, 901}, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN},
        {{3000, 900}, false, {3001, 901}, TPM_RIGHTBUTTON | TPM_RIGHTALIGN | TPM_BOTTOMALIGN},
        {{2000, 100}, true, {2000, 100}, TPM_RIGHTBUTTON | TPM_RIGHTALIGN},
        {{3000, 100}, true, {3001, 100}, TPM_RIGHTBUTTON},
    };
    for (const Row& row : rows) {
        POINT at;
        EXPECT_EQ(MenuAlignment(row.anchor, monitor, row.rtl, &at), row.flags) << row.anchor.x << "," << row.anchor.y;
        EXPECT_EQ(at.x, row.at.x);
        EXPECT_EQ(at.y, row.at.y);
    }
}

// ---- The menu resource.

class MenuResource : public testing::Test {
protected:
    void SetUp() override {
        memcpy(lists_, g_ClickLists, sizeof(lists_));
        memcpy(counts_, g_ClickListCounts, sizeof(counts_));
        memcpy(hotkeys_, g_Hotkeys, sizeof(hotkeys_));
        loaded_ = LoadProgramMenu();
        ASSERT_NE(loaded_, nullptr);
        menu_ = GetSubMenu(loaded_, 0);
        for (int list = 0; list < kClickListCount; ++list) g_ClickListCounts[list] = 0;
        memset(g_Hotkeys, 0, sizeof(g_Hotkeys));
    }
    void TearDown() override {
        DestroyMenu(loaded_);
        memcpy(g_ClickLists, lists_, sizeof(lists_));
        memcpy(g_ClickListCounts, counts_, sizeof(counts_));
        memcpy(g_Hotkeys, hotkeys_, sizeof(hotkeys_));
        g_SwapButtons = false;
        g_SimpleMode = 0;
        g_TrackerLost = 0;
        g_TrackerKind = 0;
        g_SubType = -1;
    }
    static void SetList(int list, std::vector<int> types) {
        g_ClickListCounts[list] = static_cast<int>(types.size());
        for (size_t i = 0; i < types.size(); ++i) g_ClickLists[list][i] = types[i];
    }
    // The ids in menu order (0 for a separator, -1 for a submenu).
    std::vector<int> Ids(HMENU menu) const {
        std::vector<int> ids;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            if (GetSubMenu(menu, i)) ids.push_back(-1);
            else ids.push_back(static_cast<int>(GetMenuItemID(menu, i)));
        }
        return ids;
    }
    std::wstring Text(HMENU menu, UINT id) const {
        wchar_t text[260] = L"";
        GetMenuStringW(menu, id, text, 260, MF_BYCOMMAND);
        return text;
    }
    bool Has(HMENU menu, UINT id) const { return GetMenuState(menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1); }
    UINT State(UINT id) const { return GetMenuState(menu_, id, MF_BYCOMMAND); }

    HMENU loaded_ = nullptr;
    HMENU menu_ = nullptr;
    int32_t lists_[kClickListCount][kClickListCapacity];
    int32_t counts_[kClickListCount];
    CommandHotkey hotkeys_[kHotkeyCount];
};

TEST_F(MenuResource, ClickItemsFollowTheListsAfterHidePointer) {
    SetList(0, {0, 3});
    SetList(1, {2});
    g_Hotkeys[15] = {MOD_CONTROL, VK_F6};   // click type 0
    EXPECT_EQ(PrepareClickTypeMenu(nullptr, menu_, 40014), 3);
    std::vector<int> ids = Ids(menu_);
    size_t at = 0;
    while (at < ids.size() && ids[at] != 40010) ++at;
    ASSERT_LT(at + 4, ids.size());
    EXPECT_EQ(ids[at + 1], 0);
    EXPECT_EQ(ids[at + 2], 40011);
    EXPECT_EQ(ids[at + 3], 40014);
    EXPECT_EQ(ids[at + 4], 40013);
    for (int gone : {40012, 40015, 40016, 40017, 40018, 40019, 40020, 40021}) EXPECT_FALSE(Has(menu_, gone)) << gone;
    EXPECT_TRUE(State(40014) & MF_CHECKED);
    std::wstring click = Text(menu_, 40011);
    EXPECT_EQ(click.substr(0, 7), L"&Click\t");
    EXPECT_NE(click.find(L"F6"), std::wstring::npos);
}

TEST_F(MenuResource, SwappedButtonsReadLeft) {
    SetList(0, {3, 6, 7});
    g_SwapButtons = true;
    PrepareClickTypeMenu(nullptr, menu_, 0);
    EXPECT_EQ(Text(menu_, 40014), L"&Left click");
    EXPECT_EQ(Text(menu_, 40017), L"Left dr&ag");
    EXPECT_EQ(Text(menu_, 40018), L"Left double click");
}

TEST_F(MenuResource, MainMenuItemCases) {
    SetList(0, {0});
    struct Row {
        const char* name;
        uint8_t lost;
        int kind;
        int points;
        uint8_t simple;
        int subType;
    } rows[] = {
        {"no tracker", 1, 0, 9, 0, -1},
        {"nine-point QuickLink2", 0, 0x400, 9, 0, 10},
        {"simple mode", 1, 0, 9, 1, -1},
        {"other tracker", 0, 0x1000, 9, 0, 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DestroyMenu(loaded_);
        loaded_ = LoadProgramMenu();
        menu_ = GetSubMenu(loaded_, 0);
        g_TrackerLost = row.lost;
        g_TrackerKind = row.kind;
        g_CalibrationPoints = row.points;
        g_SimpleMode = static_cast<uint8_t>(row.simple);
        g_SubType = row.subType;
        PrepareMainMenu(nullptr, menu_);
        std::vector<int> ids = Ids(menu_);
        bool submenu = false;
        for (int id : ids) submenu = submenu || id == -1;
        if (row.kind == 0x400) {
            ASSERT_TRUE(submenu);
            EXPECT_FALSE(Has(menu_, 40002));
            EXPECT_TRUE(State(40030) & MF_CHECKED);
            EXPECT_FALSE(State(40029) & MF_CHECKED);
            EXPECT_FALSE(Has(menu_, 40027));
        } else {
            EXPECT_FALSE(submenu);
            EXPECT_TRUE(Has(menu_, 40002));
            EXPECT_EQ((State(40002) & MF_GRAYED) != 0, row.lost != 0);
        }
        if (row.simple) {
            EXPECT_EQ(Text(menu_, 40009), L"Pause");
            for (int gone : {40003, 40004, 40005, 40008, 40011, 40021}) EXPECT_FALSE(Has(menu_, gone)) << gone;
        } else {
            EXPECT_EQ(Text(menu_, 40009), L"Sto&p");
            EXPECT_TRUE(Has(menu_, 40003));
            EXPECT_TRUE(Has(menu_, 40004));   // a horizontal bar moves up and down
            EXPECT_FALSE(Has(menu_, 40006));
        }
        EXPECT_EQ(Has(menu_, 40022), row.subType != -1);
        EXPECT_EQ(GetMenuDefaultItem(menu_, FALSE, 0), 40026u);
        // No two separators in a row, none first.
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_FALSE(ids[i] == 0 && (i == 0 || ids[i - 1] == 0)) << i;
        }
    }
}

TEST_F(MenuResource, ButtonMenusKeepTheirGroups) {
    SetList(0, {0, 1});
    SetList(1, {3, 2});
    struct Row {
        int slot;
        std::vector<int> ids;   // in order; 0 a separator
    } rows[] = {
        {0, {40001, 0, 40011, 40012}},
        {1, {40001, 0, 40014, 40013, 0, 40026}},
        {4, {40001, 0, 40022, 40023, 0, 40026}},
        {5, {40001, 0, 40026}},
        {12, {40001, 0, 40026}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        DestroyMenu(loaded_);
        loaded_ = LoadProgramMenu();
        menu_ = GetSubMenu(loaded_, 0);
        ReduceButtonMenu(menu_, row.slot, false);
        EXPECT_EQ(Ids(menu_), row.ids);
    }
}

// The key text after a TAB is drawn right-aligned in a rectangle narrowed by
// the font height: the measured item leaves room for both texts and that gap.
TEST_F(MenuResource, MeasuringReadsTheShownMenuWithItsKeyText) {
    SetList(0, {0, 3});
    g_Hotkeys[15] = {MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F12};
    ReduceButtonMenu(menu_, 0, false);
    MarkMenuOwnerDrawn(menu_);
    g_ShownMenu = menu_;
    MEASUREITEMSTRUCT item = {};
    item.CtlType = ODT_MENU;
    item.itemID = 40011;
    item.itemHeight = 20;
    ASSERT_TRUE(MeasureOwnerMenuItem(nullptr, &item));
    g_ShownMenu = nullptr;
    std::wstring text = Text(menu_, 40011);
    size_t tab = text.find(L'\t');
    ASSERT_NE(tab, std::wstring::npos);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, g_MenuFont ? g_MenuFont : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    SIZE left, right;
    GetTextExtentPoint32W(dc, L"Click", 5, &left);
    GetTextExtentPoint32W(dc, text.c_str() + tab + 1, static_cast<int>(text.size() - tab - 1), &right);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    const UINT drawn = static_cast<UINT>(item.itemHeight * 1.25) + 2 * MenuColors.itemInset + left.cx + right.cx +
                       static_cast<UINT>(metrics.tmHeight);
    EXPECT_GE(item.itemWidth, drawn);
}

TEST_F(MenuResource, EveryItemBecomesOwnerDrawnIncludingTheSubmenu) {
    ASSERT_TRUE(MarkMenuOwnerDrawn(menu_));
    MENUITEMINFOW info = {sizeof(info)};
    info.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(menu_, 40029, FALSE, &info));
    EXPECT_TRUE(info.fType & MFT_OWNERDRAW);
    ASSERT_TRUE(GetMenuItemInfoW(menu_, 40001, FALSE, &info));
    EXPECT_TRUE(info.fType & MFT_OWNERDRAW);
}

// ---- Separate shortcut windows.

TEST(ShortcutWindows, GazePressDelays) {
    struct Row {
        int speed, moveSpeed;
        unsigned delay;
    } rows[] = {{0, 0, 125}, {5, 0, 0}, {5, -5, 0}, {-5, 0, 208}, {3, 0, 91}, {2, 4, 91}, {-2, -5, 175}};
    for (const Row& row : rows)
        EXPECT_EQ(GazePressDelayMs(row.speed, row.moveSpeed), row.delay) << row.speed << "/" << row.moveSpeed;
}

TEST(ShortcutWindows, StoredRectanglesAreFittedToTheMonitor) {
    const RECT area = {0, 0, 1920, 1080};
    const int frame = 4;   // SM_CXFRAME / SM_CYFRAME
    struct Row {
        const char* name;
        RECT stored;
        RECT placed;
    } rows[] = {
        {"inside, larger than the minimum", {100, 200, 400, 300}, {100, 200, 400, 300}},
        {"smaller than the minimum", {100, 200, 110, 210}, {100, 200, 223, 259}},
        {"off every monitor, right", {5000, 200, 5200, 300}, {1725, 200, 1925, 300}},
        {"off every monitor, above left", {-900, -700, -700, -600}, {-5, -5, 195, 95}},
        {"malformed: right before left", {300, 300, 100, 100}, {300, 300, 423, 359}},
        {"wider than the monitor", {0, 0, 4000, 100}, {0, 0, 1920, 100}},
        {"within the frame allowance", {-5, 1000, 195, 1085}, {-5, 1000, 195, 1085}},
    };
    for (const Row& row : rows) {
        RECT placed = PlaceStoredShortcutRect(row.stored, area, 123, 59, frame, frame);
        EXPECT_TRUE(EqualRect(&placed, &row.placed))
            << row.name << ": " << placed.left << "," << placed.top << "," << placed.right << "," << placed.bottom;
    }
}

// The top-level window showing the shortcut, from the slots' table.
HWND FindWindowOfShortcut(const ShortcutSlot* shortcut) {
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i)
        if (g_MainButtonSlots[i].shortcut == shortcut && g_MainButtonSlots[i].button)
            return GetAncestor(g_MainButtonSlots[i].button, GA_ROOT);
    return nullptr;
}

struct Occupied {
    std::vector<RECT> windows;
};
bool IsOccupied(POINT p, void* context) {
    for (const RECT& r : static_cast<Occupied*>(context)->windows)
        if (PtInRect(&r, p)) return true;
    return false;
}

TEST(ShortcutWindows, GridPlacementGoesDownTheColumnsFirst) {
    const RECT screen = {0, 0, 300, 300};
    Occupied taken;
    POINT spot;
    EXPECT_TRUE(FindFreeGridSpot(100, screen, false, IsOccupied, &taken, &spot));
    EXPECT_EQ(spot.x, 0);
    EXPECT_EQ(spot.y, 0);
    taken.windows.push_back({0, 0, 100, 100});
    EXPECT_TRUE(FindFreeGridSpot(100, screen, false, IsOccupied, &taken, &spot));
    EXPECT_EQ(spot.x, 0);
    EXPECT_EQ(spot.y, 108);
    taken.windows.push_back({0, 100, 100, 300});
    EXPECT_TRUE(FindFreeGridSpot(100, screen, false, IsOccupied, &taken, &spot));
    EXPECT_EQ(spot.x, 108);
    EXPECT_EQ(spot.y, 0);
    EXPECT_TRUE(FindFreeGridSpot(100, screen, true, IsOccupied, &taken, &spot));
    EXPECT_EQ(spot.x, 200);   // right to left: from the top-right
    taken.windows = {{0, 0, 300, 300}};
    EXPECT_FALSE(FindFreeGridSpot(100, screen, false, IsOccupied, &taken, &spot));
    EXPECT_EQ(spot.x, 0);
    EXPECT_EQ(spot.y, 0);
}

TEST(ShortcutWindows, EdgesResizeAndStopAtTheMinimum) {
    const RECT window = {100, 100, 300, 200};
    const int frame = 4;
    struct Hit {
        POINT p;
        int code;
    } hits[] = {{{100, 150}, HTLEFT},        {{104, 150}, HTLEFT},       {{105, 150}, HTCLIENT},
                {{294, 150}, HTRIGHT},       {{293, 150}, HTCLIENT},     {{200, 100}, HTTOP},
                {{200, 199}, HTBOTTOM},      {{100, 100}, HTTOPLEFT},    {{299, 199}, HTBOTTOMRIGHT},
                {{299, 100}, HTTOPRIGHT},    {{100, 199}, HTBOTTOMLEFT}};
    for (const Hit& hit : hits)
        EXPECT_EQ(ShortcutEdgeHitTest(window, hit.p, frame, frame), hit.code) << hit.p.x << "," << hit.p.y;
    struct Drag {
        int edge;
        POINT to;
        RECT result;
    } drags[] = {
        {HTRIGHT, {400, 150}, {100, 100, 400, 200}},
        {HTRIGHT, {150, 150}, {100, 100, 223, 200}},   // stops at the click button's width
        {HTLEFT, {250, 150}, {177, 100, 300, 200}},    // the opposite edge stays
        {HTBOTTOM, {0, 120}, {100, 100, 300, 159}},
        {HTTOPLEFT, {0, 0}, {0, 0, 300, 200}},
        {HTRIGHT, {5000, 150}, {100, 100, 2020, 200}},   // at most the monitor's width
    };
    for (const Drag& drag : drags) {
        RECT r = ResizeShortcutRect(window, drag.edge, drag.to, 123, 59, 1920, 1080);
        EXPECT_TRUE(EqualRect(&r, &drag.result)) << drag.edge << ": " << r.left << "," << r.top << "," << r.right << ","
                                                 << r.bottom;
    }
}

// A hundred windows take every slot and window number: the 101st shortcut
// gets no window and no number, one already in a window gets no second one;
// once Close has freed a number the 101st takes it.
TEST(ShortcutWindows, TheHundredAndFirstWindowWaitsForAFreeNumber) {
    ShortcutSlot savedSlots[kShortcutSlotCount];
    memcpy(savedSlots, g_ShortcutSlots, sizeof(savedSlots));
    RECT savedRects[kSeparateCount];
    memcpy(savedRects, g_SeparateRects, sizeof(savedRects));
    std::vector<HWND> windows;
    POINT cursor;
    GetCursorPos(&cursor);
    SetCursorPos(1275, 1015);
    for (int k = 0; k < kCustomShortcutCount; ++k) {
        const int index = kFirstCustomSlot + k;
        ASSERT_NE(GetCustomShortcut(index, true), nullptr);
        ShortcutSlot& slot = g_ShortcutSlots[index];
        slot = ShortcutSlot{kFirstSeparateId + k, -1, SHORTCUT_CUSTOM, 0x41 + k % 26, 0, 0, 0, 0, 0, 0};
        // Side by side, none over another, the pointer beside them all.
        g_SeparateRects[k] = RECT{10 + (k % 10) * 125, 10 + (k / 10) * 100, 133 + (k % 10) * 125, 70 + (k / 10) * 100};
        ASSERT_TRUE(CreateShortcutWindow(nullptr, false, index, false)) << k;
        windows.push_back(FindWindowOfShortcut(&slot));
    }
    ShortcutSlot& extra = g_ShortcutSlots[0];
    extra = ShortcutSlot{0, 306, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(CreateShortcutWindow(nullptr, false, 0, false)) << "the 101st window";
    EXPECT_EQ(extra.id, 0);
    EXPECT_FALSE(CreateShortcutWindow(nullptr, false, kFirstCustomSlot + 7, false)) << "a second window of one shortcut";
    EXPECT_FALSE(CreateShortcutWindow(nullptr, false, kShortcutSlotCount, false));

    // Destroyed without Close, a window keeps its number: still none free.
    ASSERT_NE(windows[3], nullptr);
    DestroyWindow(windows[3]);
    EXPECT_EQ(g_ShortcutSlots[kFirstCustomSlot + 3].id, kFirstSeparateId + 3);
    EXPECT_FALSE(CreateShortcutWindow(nullptr, false, 0, false));
    EXPECT_EQ(extra.id, 0);
    // Close gives the number up.
    ASSERT_NE(windows[5], nullptr);
    SendMessageW(windows[5], WM_COMMAND, 40026, 0);
    for (int pass = 0; pass < 200 && IsWindow(windows[5]); ++pass) {   // the frame closes it by a posted message
        MSG msg;
        for (int n = 0; n < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) DispatchMessageW(&msg);
        Sleep(10);
    }
    EXPECT_FALSE(IsWindow(windows[5]));
    EXPECT_EQ(g_ShortcutSlots[kFirstCustomSlot + 5].id, 0);
    EXPECT_TRUE(CreateShortcutWindow(nullptr, false, 0, false));
    EXPECT_EQ(extra.id, kFirstSeparateId + 5);
    windows.push_back(FindWindowOfShortcut(&extra));
    EXPECT_NE(windows.back(), nullptr);

    for (HWND window : windows)
        if (window && IsWindow(window)) DestroyWindow(window);
    memcpy(g_ShortcutSlots, savedSlots, sizeof(savedSlots));
    memcpy(g_SeparateRects, savedRects, sizeof(savedRects));
    SetCursorPos(cursor.x, cursor.y);
}

// Two windows over one spot, the upper one transparent, the pointer resting
// where they overlap: the lower button stays hot through the upper one's
// hover walk, and when its leave is handled it must not ask for leave
// tracking the pointer is not there to give (the system answers such a
// request with a leave message at once), or the UI thread bounces leave
// messages for as long as the pointer rests there. Leaving both ends the
// hover of both.
TEST(ShortcutWindows, APointerRestingOverTwoStackedWindowsLeavesTheQueueQuiet) {
    ShortcutSlot savedSlots[kShortcutSlotCount];
    memcpy(savedSlots, g_ShortcutSlots, sizeof(savedSlots));
    RECT savedRects[kSeparateCount];
    memcpy(savedRects, g_SeparateRects, sizeof(savedRects));
    POINT cursor;
    GetCursorPos(&cursor);
    SetCursorPos(1275, 1015);
    const RECT rects[2] = {{200, 200, 400, 300}, {300, 200, 500, 300}};   // lower, then upper on top
    HWND buttons[2] = {};
    MainButtonSlot* slots[2] = {};
    for (int k = 0; k < 2; ++k) {
        const int index = kFirstCustomSlot + k;
        CustomShortcut* custom = GetCustomShortcut(index, true);
        ASSERT_NE(custom, nullptr);
        custom->transparent = k == 1;
        custom->pressWhenGaze = 0;
        ShortcutSlot& slot = g_ShortcutSlots[index];
        slot = ShortcutSlot{kFirstSeparateId + k, -1, SHORTCUT_CUSTOM, 0x41 + k, 0, 0, 0, 0, 0, 0};
        g_SeparateRects[k] = rects[k];
        ASSERT_TRUE(CreateShortcutWindow(nullptr, false, index, false)) << k;
        for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i)
            if (g_MainButtonSlots[i].shortcut == &slot && g_MainButtonSlots[i].button) slots[k] = &g_MainButtonSlots[i];
        ASSERT_NE(slots[k], nullptr);
        buttons[k] = slots[k]->button;
    }
    // Pumps for the given time; counts the leave messages of the lower button.
    auto pump = [&](DWORD ms) {
        int leaves = 0;
        const ULONGLONG end = GetTickCount64() + ms;
        while (GetTickCount64() < end) {
            MSG msg;
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.hwnd == buttons[0] && msg.message == WM_MOUSELEAVE) ++leaves;
                DispatchMessageW(&msg);
            } else {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
        }
        return leaves;
    };
    // The X server reports a warp later as a move of its own, which puts
    // the pointer back there: each move is waited out before the next.
    auto moveTo = [&](int x, int y) {
        POINT now = {};
        for (int attempt = 0; attempt < 10 && (now.x != x || now.y != y); ++attempt) {
            SetCursorPos(x, y);
            pump(300);
            GetCursorPos(&now);
        }
        EXPECT_TRUE(now.x == x && now.y == y) << now.x << "," << now.y;
    };
    pump(200);
    // The pointer comes in over the lower window alone, then moves on to
    // where the upper one covers it (the messages are sent as well, should
    // the system not give them).
    moveTo(250, 250);
    SendMessageW(buttons[0], WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    EXPECT_EQ(slots[0]->hot, 1);
    moveTo(350, 250);
    SendMessageW(buttons[1], WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    PostMessageW(buttons[0], WM_MOUSELEAVE, 0, 0);
    auto busy = [] {
        FILETIME created, exited, kernel, user;
        GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
        return (ULARGE_INTEGER{{kernel.dwLowDateTime, kernel.dwHighDateTime}}.QuadPart +
                ULARGE_INTEGER{{user.dwLowDateTime, user.dwHighDateTime}}.QuadPart) / 10000;
    };
    const ULONGLONG busyBefore = busy();
    const int leaves = pump(1000);
    std::printf("over 1 s of rest: %d leave messages of the covered button, %llu ms of thread time\n", leaves,
                busy() - busyBefore);
    // The one posted here and at most one the system owes from the move.
    EXPECT_LE(leaves, 3) << "the covered button's leave handling asks for tracking it cannot get";
    EXPECT_EQ(slots[0]->hot, 1) << "the covered button stays hovered through the transparent one";
    EXPECT_EQ(slots[1]->hot, 1);
    // Off both: the upper one's leave ends the hover of both.
    moveTo(700, 600);
    PostMessageW(buttons[1], WM_MOUSELEAVE, 0, 0);
    pump(300);
    EXPECT_EQ(slots[0]->hot, 0);
    EXPECT_EQ(slots[1]->hot, 0);

    for (HWND button : buttons)
        if (button && IsWindow(button)) DestroyWindow(GetAncestor(button, GA_ROOT));
    for (int k = 0; k < 2; ++k) GetCustomShortcut(kFirstCustomSlot + k, false)->transparent = 0;
    memcpy(g_ShortcutSlots, savedSlots, sizeof(savedSlots));
    memcpy(g_SeparateRects, savedRects, sizeof(savedRects));
    SetCursorPos(cursor.x, cursor.y);
}

// The fade of a separate window as its timer runs it: the Stop window of a
// stopped program, while a tracker delivers the gaze (the pointer no longer
// follows it), looks at the gaze point and stays opaque while the gaze rests
// on it; running, or without a tracker, it looks at the pointer, which is
// away, and fades.
TEST(ShortcutWindows, TheStopWindowFadesByTheGazeOnlyWhileStoppedWithATracker) {
    ShortcutSlot savedSlots[kShortcutSlotCount];
    memcpy(savedSlots, g_ShortcutSlots, sizeof(savedSlots));
    RECT savedRects[kSeparateCount];
    memcpy(savedRects, g_SeparateRects, sizeof(savedRects));
    const uint32_t savedFlags = g_PauseFlags;
    const uint8_t savedLost = g_TrackerLost;
    POINT cursor;
    GetCursorPos(&cursor);
    SetCursorPos(1275, 1015);
    const int index = 5;
    g_ShortcutSlots[index] = ShortcutSlot{kFirstSeparateId, 308, SHORTCUT_COMMAND, 'P', 0, 0, 0, 0, 0, 0};
    g_SeparateRects[0] = {200, 200, 400, 300};
    ASSERT_TRUE(CreateShortcutWindow(nullptr, false, index, false));
    HWND window = nullptr;
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i)
        if (g_MainButtonSlots[i].shortcut == &g_ShortcutSlots[index] && g_MainButtonSlots[i].button)
            window = GetAncestor(g_MainButtonSlots[i].button, GA_ROOT);
    ASSERT_NE(window, nullptr);
    MSG msg;
    for (int n = 0; n < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) DispatchMessageW(&msg);
    g_GazePointX = 300;
    g_GazePointY = 250;
    struct Row {
        const char* name;
        uint32_t flags;
        bool tracker, opaque;
    } rows[] = {
        {"stopped, a tracker", PAUSE_STOPPED, true, true},
        {"running, a tracker", 0, true, false},
        {"stopped, no tracker", PAUSE_STOPPED, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) & ~WS_EX_LAYERED);
        g_PauseFlags = row.flags;
        g_TrackerLost = row.tracker ? 0 : 1;
        SendMessageW(window, WM_TIMER, TIMER_FADE_OUT, 0);
        EXPECT_EQ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) == 0, row.opaque);
        KillTimer(window, TIMER_FADE_OUT);
    }
    g_TrackerLost = savedLost;
    g_PauseFlags = savedFlags;
    g_GazePointX = 0;
    g_GazePointY = 0;
    DestroyWindow(window);
    memcpy(g_ShortcutSlots, savedSlots, sizeof(savedSlots));
    memcpy(g_SeparateRects, savedRects, sizeof(savedRects));
    SetCursorPos(cursor.x, cursor.y);
}

// Two windows over one spot, the upper one transparent, the pointer hidden by
// the application so that the gaze is the point: the gaze comes in over the
// upper window alone and then moves on, still over it, to where it covers
// the lower one: the lower button shows through and gets the hover.
TEST(ShortcutWindows, TheGazeAcrossATransparentWindowHoversTheButtonBeneath) {
    ShortcutSlot savedSlots[kShortcutSlotCount];
    memcpy(savedSlots, g_ShortcutSlots, sizeof(savedSlots));
    RECT savedRects[kSeparateCount];
    memcpy(savedRects, g_SeparateRects, sizeof(savedRects));
    POINT cursor;
    GetCursorPos(&cursor);
    SetCursorPos(1275, 1015);
    const RECT rects[2] = {{200, 200, 400, 300}, {300, 200, 500, 300}};   // lower, then upper on top
    MainButtonSlot* slots[2] = {};
    for (int k = 0; k < 2; ++k) {
        const int index = kFirstCustomSlot + k;
        CustomShortcut* custom = GetCustomShortcut(index, true);
        ASSERT_NE(custom, nullptr);
        custom->transparent = k == 1;
        custom->pressWhenGaze = 0;
        ShortcutSlot& slot = g_ShortcutSlots[index];
        slot = ShortcutSlot{kFirstSeparateId + k, -1, SHORTCUT_CUSTOM, 0x41 + k, 0, 0, 0, 0, 0, 0};
        g_SeparateRects[k] = rects[k];
        ASSERT_TRUE(CreateShortcutWindow(nullptr, false, index, false)) << k;
        for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i)
            if (g_MainButtonSlots[i].shortcut == &slot && g_MainButtonSlots[i].button) slots[k] = &g_MainButtonSlots[i];
        ASSERT_NE(slots[k], nullptr);
    }
    MSG msg;
    for (int n = 0; n < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) DispatchMessageW(&msg);
    const int32_t savedVisible = g_PointerVisible;
    g_PointerVisible = 0;
    // One pass of the engine's hover with the gaze at the point.
    auto pass = [&](int x, int y) {
        POINT point = {x, y};
        g_GazePointX = x;
        g_GazePointY = y;
        HWND window = WindowFromPoint(point);
        ASSERT_EQ(window, slots[1]->button) << "the upper window's button is on top at " << x << "," << y;
        UpdateOwnButtonHover(point, window, GetAncestor(window, GA_ROOT), true);
    };
    pass(450, 250);
    const int hovered = g_HoverButtonIndex;
    EXPECT_EQ(hovered, static_cast<int>(slots[1] - g_MainButtonSlots));
    EXPECT_EQ(slots[1]->hot, 1);
    EXPECT_EQ(slots[0]->hot, 0) << "the lower window is not under the gaze yet";
    pass(350, 250);
    EXPECT_EQ(slots[0]->hot, 1) << "the lower button shows through the transparent one";
    EXPECT_EQ(slots[1]->hot, 1);

    g_PointerVisible = savedVisible;
    g_HoverButtonIndex = -1;
    for (MainButtonSlot* slot : slots)
        if (slot && slot->button && IsWindow(slot->button)) DestroyWindow(GetAncestor(slot->button, GA_ROOT));
    for (int k = 0; k < 2; ++k) GetCustomShortcut(kFirstCustomSlot + k, false)->transparent = 0;
    memcpy(g_ShortcutSlots, savedSlots, sizeof(savedSlots));
    memcpy(g_SeparateRects, savedRects, sizeof(savedRects));
    SetCursorPos(cursor.x, cursor.y);
}

// The walk over the windows beneath a transparent one asks the window manager
// about each of them: it is made again for a hovered slot only when the point
// moved or a quarter second passed, not on every pass of the engine.
TEST(ShortcutWindows, TheWalkBeneathAHoveredSlotIsDueOnlyAfterAMoveOrAWhile) {
    ShortcutHoverWalk last = {-1, {}, 0};
    struct Row {
        const char* name;
        int slot;
        POINT point;
        ULONGLONG now;
        bool due;
    } rows[] = {
        {"the first walk", 40, {10, 10}, 1000, true},
        {"the next pass, same point", 40, {10, 10}, 1001, false},
        {"still there 249 ms later", 40, {10, 10}, 1249, false},
        {"a pixel on", 40, {11, 10}, 1250, true},
        {"and back a pixel", 40, {10, 10}, 1251, true},
        {"still there", 40, {10, 10}, 1400, false},
        {"250 ms after the last walk", 40, {10, 10}, 1501, true},
        {"another slot at the same point", 41, {10, 10}, 1502, true},
        {"the tick count went back", 41, {10, 10}, 5, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsShortcutHoverWalkDue(&last, row.slot, row.point, row.now), row.due);
    }
}

// ---- Magnifier and keyboards.

TEST(Magnifier, ZoomStopsAtOneHundredAndSixteenHundred) {
    struct Row {
        int current, increment;
        bool out;
        int next;
    } rows[] = {{100, 25, true, 100}, {110, 25, true, 100}, {200, 25, true, 175}, {1600, 25, false, 1600},
                {1590, 25, false, 1600}, {100, 100, false, 200}};
    for (const Row& row : rows) EXPECT_EQ(NextMagnification(row.current, row.increment, row.out), row.next);
}

// The Magnifier command (a shortcut, a voice command, a hot key) does nothing
// while its button is missing or disabled; with the button usable it turns
// the magnifier off.
TEST(Magnifier, CommandNeedsItsButton) {
    HWND main = CreateWindowExW(0, L"Static", L"", WS_POPUP, -3000, -3000, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND button = CreateWindowExW(0, L"Button", L"", WS_CHILD, 0, 0, 5, 5, main, nullptr, nullptr, nullptr);
    ASSERT_TRUE(main && button);
    MainButtonSlot& slot = g_MainButtonSlots[SLOT_MAGNIFIER];
    const MainButtonSlot saved = slot;
    const uint32_t savedFlags = g_UiFlags;
    const int savedState = g_MagnifierState;
    g_MagnifierState = -1;
    const struct {
        const char* name;
        bool present, enabled, on;
        bool onAfter;
    } rows[] = {
        {"no button, off", false, false, false, false},
        {"no button, on", false, false, true, true},
        {"disabled, off", true, false, false, false},
        {"disabled, on", true, false, true, true},
        {"enabled, on", true, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        slot.button = row.present ? button : nullptr;
        EnableWindow(button, row.enabled);
        g_UiFlags = row.on ? (savedFlags | UI_MAGNIFIER) : (savedFlags & ~UI_MAGNIFIER);
        slot.active = row.on ? 1 : 0;
        OnMainCommand(main, IDM_MAGNIFIER, 0);
        EXPECT_EQ((g_UiFlags & UI_MAGNIFIER) != 0, row.onAfter);
        EXPECT_EQ(slot.active != 0, row.onAfter);
    }
    slot = saved;
    g_UiFlags = savedFlags;
    g_MagnifierState = savedState;
    DestroyWindow(main);
}

int g_HideCommands = 0;
LRESULT CALLBACK CountHideCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDM_HIDE) ++g_HideCommands;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Stop with Windows eye control on closes the settings sheet and hides the
// bar, but simple mode shows no bar: a hide there never ends, and the icon's
// left click (simple mode's way to its menu) would wait for it.
TEST(StopCommand, HidesTheBarOnlyWhereThereIsOne) {
    WNDCLASSW type = {};
    type.lpfnWndProc = CountHideCommands;
    type.lpszClassName = L"TqCountHideCommands";
    RegisterClassW(&type);
    HWND main = CreateWindowExW(0, type.lpszClassName, L"", WS_POPUP, -3000, -3000, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(main, nullptr);
    const uint32_t savedFlags = g_PauseFlags;
    const auto savedAutoHide = g_AutoHide;
    const auto savedMode = g_InstanceMode;
    const auto savedSimple = g_SimpleMode;
    g_InstanceMode = INSTANCE_ALONE;   // writes no settings mirror
    const struct {
        const char* name;
        int simple, eyeControl, autoHide;
        bool hides;
    } rows[] = {
        {"simple mode, eye control on", 1, 1, 1, false},
        {"eye control on", 0, 1, 0, true},
        {"auto-hide", 0, 0, 1, true},
        {"simple mode", 1, 0, 1, false},
        {"neither", 0, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_SimpleMode = static_cast<uint8_t>(row.simple);
        g_EyeControlState = row.eyeControl;
        g_AutoHide = static_cast<uint8_t>(row.autoHide);
        g_PauseFlags = 0;
        g_HideCommands = 0;
        HWND sheet = CreateWindowExW(0, L"Static", L"", WS_POPUP, -3000, -3000, 10, 10, nullptr, nullptr, nullptr,
                                     nullptr);
        g_SettingsSheet = sheet;
        OnMainCommand(main, IDM_STOP, 0);
        EXPECT_TRUE(g_PauseFlags & PAUSE_STOPPED);
        EXPECT_EQ(g_HideCommands, row.hides ? 1 : 0);
        EXPECT_EQ(!IsWindow(sheet), row.eyeControl || (row.autoHide && !row.simple)) << "the sheet closed";
        if (IsWindow(sheet)) DestroyWindow(sheet);
        g_SettingsSheet = nullptr;
    }
    g_EyeControlState = -1;
    g_SimpleMode = savedSimple;
    g_InstanceMode = savedMode;
    g_AutoHide = savedAutoHide;
    g_PauseFlags = savedFlags;
    DestroyWindow(main);
}

TEST(GazeSelection, KeyboardGoesToTheTopWhenTheBarSitsLow) {
    struct Row {
        const char* name;
        bool haveRect;
        int centerY, windowPos, taskbarEdge;
        bool rtl, top;
    } rows[] = {
        {"known rectangle, lower half", true, 900, 0, ABE_BOTTOM, false, true},
        {"known rectangle, upper half", true, 100, 6, ABE_BOTTOM, false, false},
        {"docked at the bottom", false, 100, 6, ABE_BOTTOM, false, true},
        {"docked left, lower half", false, 900, 3, ABE_BOTTOM, false, true},
        {"docked left, upper half", false, 100, 4, ABE_BOTTOM, false, false},
        {"docked at the top", false, 900, 1, ABE_BOTTOM, false, false},
        {"opposite a top taskbar", false, 100, -1, ABE_TOP, false, true},
        {"opposite a left taskbar", false, 100, -1, ABE_LEFT, false, true},
        {"opposite a right taskbar, right to left", false, 100, -1, ABE_RIGHT, true, true},
        {"opposite a bottom taskbar", false, 900, -1, ABE_BOTTOM, false, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GazeKeyboardAtTop(row.haveRect, row.centerY, 1080, row.windowPos, row.taskbarEdge, row.rtl), row.top)
            << row.name;
}

}  // namespace
