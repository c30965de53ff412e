// The Click page's rules as tables, and the real page (template 124) in the
// test process: its rows follow the group model, moves cross groups, list 1
// never goes empty, and the main window is asked to show and hide click
// buttons 2 to 4 about 200 ms after their lists fill or empty.
#include "settingsui/grouped_list.h"
#include "frame/look/look_internal.h"
#include "settingsui/settingsui_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "actions/actions.h"
#include "actions/actions_internal.h"
#include "frame/app/process.h"
#include "pointer/pointer.h"
#include "pointer/cursors_internal.h"
#include "pointer/small_cursor.h"
#include "support/e2e.h"
#include "support/menu_spy.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string RowsText(const ClickRow* rows, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::to_string(rows[i].action) + (rows[i].checked ? "+" : "") + "@" + std::to_string(rows[i].group) + " ";
    return out;
}

TEST(ClickRules, FillOrderAppendsUnlistedActionsToButtonOneUnchecked) {
    struct Case {
        int32_t counts[4];
        int32_t lists[4][11];
        bool touch;
        const char* rows;
    } cases[] = {
        {{3, 0, 0, 0}, {{0, 1, 2}}, false, "0+@1 1+@1 2+@1 3@1 7@1 6@1 8@1 9@1 5@1 -1@1 "},
        {{3, 0, 0, 0}, {{0, 1, 2}}, true, "0+@1 1+@1 2+@1 3@1 7@1 6@1 8@1 9@1 4@1 5@1 -1@1 "},
        // Each action once (its first list wins), tap only with touch, nothing outside -1..9.
        {{1, 2, 0, 3}, {{3}, {3, 4}, {}, {12, 5, -2}}, false, "3+@1 0@1 1@1 2@1 7@1 6@1 8@1 9@1 -1@1 5+@4 "},
        {{0, 1, 1, 0}, {{}, {9}, {-1}}, false, "0@1 1@1 2@1 3@1 7@1 6@1 8@1 5@1 9+@2 -1+@3 "},
    };
    for (const Case& c : cases) {
        ClickRow rows[kClickRowCapacity];
        int count = BuildClickRows(c.counts, c.lists, c.touch, rows);
        EXPECT_EQ(c.rows, RowsText(rows, count)) << "case " << (&c - cases);
    }
}

TEST(ClickRules, ListsCollectCheckedRowsCappedAndNeverEmptyListOne) {
    std::vector<ClickRow> rows = {{0, 1, true}, {1, 1, false}, {12, 2, true}, {-2, 2, true}, {3, 3, true}};
    for (int i = 0; i < 12; ++i) rows.push_back({i % 10, 4, true});
    int32_t lists[4][11] = {}, counts[4] = {};
    ASSERT_TRUE(CollectClickLists(rows.data(), static_cast<int>(rows.size()), lists, counts));
    EXPECT_EQ(1, counts[0]);
    EXPECT_EQ(0, lists[0][0]);
    EXPECT_EQ(0, counts[1]) << "actions outside -1..9 never enter a list";
    EXPECT_EQ(1, counts[2]);
    EXPECT_EQ(11, counts[3]) << "a twelfth entry is dropped";
    ClickRow none[] = {{0, 1, false}, {3, 2, true}};
    EXPECT_FALSE(CollectClickLists(none, 2, lists, counts));
}

TEST(ClickRules, CurrentActionIsKeptAdvancedFirstOrCleared) {
    const int32_t two[] = {0, 3};
    const int32_t noClick[] = {-1};
    struct Case {
        int oldCount;
        int count;
        int current;
        int change;
    } cases[] = {
        {2, 2, 3, CLICK_CURRENT_KEPT},     {3, 2, 1, CLICK_CURRENT_ADVANCED}, {0, 2, -1, CLICK_CURRENT_FIRST},
        {0, 1, -1, CLICK_CURRENT_FIRST},   // "No click" (-1) first in an empty list: the button still shows
        {1, 0, 5, CLICK_CURRENT_CLEARED},  {0, 0, -1, CLICK_CURRENT_KEPT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.change, ClickCurrentChangeOf(c.oldCount, c.count == 1 ? noClick : two, c.count, c.current))
            << "case " << (&c - cases);
}

// ---- The page itself.

struct TimerSeen {
    UINT_PTR id;
    ULONGLONG at;
};
std::vector<TimerSeen> g_Timers;

LRESULT CALLBACK FakeMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        KillTimer(window, wParam);
        g_Timers.push_back({wParam, GetTickCount64()});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

INT_PTR CALLBACK HostProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void Pump(DWORD ms) {
    ULONGLONG end = GetTickCount64() + ms;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    } while (GetTickCount64() < end);
}

// Reference timers of the test on the fake main window. Due timers come in
// the order they fall due, however late a busy machine serves them: a timer
// of the program that comes between two references was set for a delay
// between theirs.
const UINT_PTR kEarlierTimer = 0x7F01, kLaterTimer = 0x7F02;

// Where the timer came among those seen, -1 when it did not come.
int TimerOrder(UINT_PTR id) {
    for (size_t i = 0; i < g_Timers.size(); ++i)
        if (g_Timers[i].id == id) return static_cast<int>(i);
    return -1;
}

// Serves the thread's messages until the test's timer has come (and with it
// every timer due before it).
void PumpUntil(UINT_PTR id) {
    ULONGLONG end = GetTickCount64() + 30000;
    while (TimerOrder(id) < 0 && GetTickCount64() < end) Pump(5);
}

class ClickPage : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW cls = {};
        cls.lpfnWndProc = FakeMainProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"TqClickPageTestMain";
        RegisterClassW(&cls);
        main_ = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
        g_MainWindow = main_;
        g_Timers.clear();
        struct {
            DLGTEMPLATE head;
            WORD menu, windowClass, title;
        } blank = {};
        blank.head.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;
        blank.head.cx = 250;
        blank.head.cy = 220;
        host_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &blank.head, nullptr, HostProc, 0);
        SetWindowPos(host_, HWND_TOPMOST, 600, 300, 0, 0, SWP_NOSIZE);
    }
    void TearDown() override {
        if (host_) DestroyWindow(host_);
        DestroyWindow(main_);
        g_MainWindow = nullptr;
        g_UiFlags = 0;
    }
    // Opens the page on the given lists.
    void Open(std::initializer_list<std::initializer_list<int32_t>> lists) {
        int j = 0;
        for (int k = 0; k < 4; ++k) g_ClickListCounts[k] = 0, g_ClickListCurrent[k] = -1;
        for (const auto& entries : lists) {
            for (int32_t action : entries) g_ClickLists[j][g_ClickListCounts[j]++] = action;
            g_ClickListCurrent[j] = g_ClickListCounts[j] ? g_ClickLists[j][0] : -1;
            ++j;
        }
        page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(124), host_, ClickPageProc, 0);
        ASSERT_NE(page_, nullptr);
        ShowWindow(page_, SW_SHOW);
        list_ = GetDlgItem(page_, 1115);
    }
    std::wstring Rows() const {
        std::wstring out;
        for (int i = 0; i < GetGroupedItemCount(list_); ++i) {
            int check = static_cast<int>(SendMessageW(list_, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK) >> 12) - 1;
            out += std::to_wstring(GetGroupedItemParam(list_, i)) + (check == 1 ? L"+" : L"") + L"@" +
                   std::to_wstring(GetItemGroup(list_, i)) + L" ";
        }
        return out;
    }
    void Check(int row, bool on) const {
        LVITEMW item = {};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
        SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    void Select(int row) const {
        LVITEMW item = {};
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        SendMessageW(list_, LVM_SETSELECTIONMARK, 0, row);
    }
    // The list's notice that a drag of the row begins.
    void BeginDrag(int row) const {
        NMLISTVIEW begin = {};
        begin.hdr.hwndFrom = list_;
        begin.hdr.idFrom = 1115;
        begin.hdr.code = LVN_BEGINDRAG;
        begin.iItem = row;
        SendMessageW(page_, WM_NOTIFY, 1115, reinterpret_cast<LPARAM>(&begin));
    }
    void Press(int id) const { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page_, id))); }
    std::string List(int j) const {
        std::string out;
        for (int i = 0; i < g_ClickListCounts[j]; ++i) out += std::to_string(g_ClickLists[j][i]) + " ";
        return out;
    }

    HWND main_ = nullptr, host_ = nullptr, page_ = nullptr, list_ = nullptr;
};

TEST_F(ClickPage, UncheckingListOnesLastActionIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Open({{2}}));
    EXPECT_EQ(L"2+@1 0@1 1@1 3@1 7@1 6@1 8@1 9@1 5@1 -1@1 -2@2 -2@3 -2@4 ", Rows());
    Select(0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1111)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1112)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1126)));
    Check(0, false);
    EXPECT_EQ(L"2+@1", Rows().substr(0, 4)) << "checked again";
    EXPECT_EQ("2 ", List(0));
    EXPECT_EQ(2, g_ClickListCurrent[0]);
    // A second action in list 1 lets the first one go; the current one moves on.
    Check(1, true);
    EXPECT_EQ("2 0 ", List(0));
    Check(0, false);
    EXPECT_EQ("0 ", List(0));
    EXPECT_EQ(0, g_ClickListCurrent[0]);
    // A placeholder never stays checked.
    int placeholder = GetGroupedItemCount(list_) - 1;
    Check(placeholder, true);
    EXPECT_EQ(L"-2@4 ", Rows().substr(Rows().size() - 5));
}

TEST_F(ClickPage, UpAndDownCrossGroupsKeepingTheCheck) {
    ASSERT_NO_FATAL_FAILURE(Open({{0, 1}, {3}}));
    EXPECT_EQ(L"0+@1 1+@1 2@1 7@1 6@1 8@1 9@1 5@1 -1@1 3+@2 -2@3 -2@4 ", Rows());
    // Down on Button 1's last row: it becomes Button 2's first, still unchecked.
    Select(8);
    Press(1112);
    EXPECT_EQ(L"0+@1 1+@1 2@1 7@1 6@1 8@1 9@1 5@1 -1@2 3+@2 -2@3 -2@4 ", Rows());
    EXPECT_EQ(8, SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    EXPECT_EQ("3 ", List(1));
    // Down inside the group swaps, check states travel with their rows.
    Press(1112);
    EXPECT_EQ(L"0+@1 1+@1 2@1 7@1 6@1 8@1 9@1 5@1 3+@2 -1@2 -2@3 -2@4 ", Rows());
    // Down again: into Button 3, whose "(None)" row goes.
    Press(1112);
    EXPECT_EQ(L"0+@1 1+@1 2@1 7@1 6@1 8@1 9@1 5@1 3+@2 -1@3 -2@4 ", Rows());
    // Up on Button 2's first (checked) action: it joins Button 1 checked, and
    // Button 2's list empties.
    Select(8);
    Press(1111);
    EXPECT_EQ(L"0+@1 1+@1 2@1 7@1 6@1 8@1 9@1 5@1 3+@1 -2@2 -1@3 -2@4 ", Rows());
    EXPECT_EQ("0 1 3 ", List(0));
    EXPECT_EQ(0, g_ClickListCounts[1]);
    EXPECT_EQ(-1, g_ClickListCurrent[1]);
}

TEST_F(ClickPage, ClickButtonFourShowsAndGoesAbout200MsAfterItsListChanges) {
    ASSERT_NO_FATAL_FAILURE(Open({{0}}));
    // Move "No click" (Button 1's last row) down into Button 2, 3 and then 4.
    int row = 9;
    for (int group = 2; group <= 4; ++group) {
        Select(row);
        Press(1112);
        row = static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        ASSERT_EQ(group, GetItemGroup(list_, row));
    }
    Pump(50);
    g_Timers.clear();
    // The show request is about 200 ms later: after a timer of 150 ms set
    // before the change, before one of 250 ms set after it.
    SetTimer(main_, kEarlierTimer, 150, nullptr);
    Check(row, true);
    SetTimer(main_, kLaterTimer, 250, nullptr);
    EXPECT_EQ("-1 ", List(3));
    EXPECT_EQ(-1, g_ClickListCurrent[3]);
    PumpUntil(kLaterTimer);
    EXPECT_GT(TimerOrder(TIMER_SHOW_CLICK_BUTTON_4), TimerOrder(kEarlierTimer));
    EXPECT_LT(TimerOrder(TIMER_SHOW_CLICK_BUTTON_4), TimerOrder(kLaterTimer));
    g_UiFlags = UI_CLICK_LIST_4;
    g_Timers.clear();
    SetTimer(main_, kEarlierTimer, 150, nullptr);
    Check(row, false);
    SetTimer(main_, kLaterTimer, 250, nullptr);
    PumpUntil(kLaterTimer);
    EXPECT_GT(TimerOrder(TIMER_HIDE_CLICK_BUTTON_4), TimerOrder(kEarlierTimer));
    EXPECT_LT(TimerOrder(TIMER_HIDE_CLICK_BUTTON_4), TimerOrder(kLaterTimer));
    EXPECT_EQ(0, g_UiFlags & UI_CLICK_LIST_4) << "the button is no longer the selected action";
    EXPECT_EQ(0, g_ClickListCounts[3]);
    EXPECT_EQ(-1, TimerOrder(TIMER_SHOW_CLICK_BUTTON_4));
    // RemoveClickButton with no page open: at once (10 ms).
    DestroyWindow(page_);
    g_ClickLists[1][0] = 3;
    g_ClickListCounts[1] = 1;
    g_Timers.clear();
    RemoveClickButton(1);
    SetTimer(main_, kLaterTimer, 100, nullptr);
    EXPECT_EQ(0, g_ClickListCounts[1]);
    PumpUntil(kLaterTimer);
    EXPECT_GE(TimerOrder(TIMER_HIDE_CLICK_BUTTON_2), 0);
    EXPECT_LT(TimerOrder(TIMER_HIDE_CLICK_BUTTON_2), TimerOrder(kLaterTimer));
}

// The row menu (Up, Down, Edit) is drawn by the page as the program's other
// menus are, greyed items too, in the light and the dark look; each look is
// photographed.
TEST_F(ClickPage, RowMenuIsDrawnAsTheProgramsMenus) {
    ASSERT_NO_FATAL_FAILURE(Open({{2}}));
    const bool savedDark = g_DarkMode;
    const MenuColorSet savedColors = MenuColors;
    menuspy::Spy spy(page_);
    const std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        g_DarkMode = dark;
        MenuColors = ComputeMenuColors({false, true, true, false, 19045, false, dark, true});
        Select(0);   // list 1's only action: Up and Down greyed
        spy.Reset();
        spy.PhotographNextAs(folder + (dark ? L"\\click_row_menu_dark.png" : L"\\click_row_menu_light.png"));
        SendMessageW(page_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list_), MAKELPARAM(0xFFFF, 0xFFFF));
        const menuspy::Seen& menu = spy.seen();
        ASSERT_TRUE(menu.opened);
        std::vector<UINT> ids;
        for (const menuspy::Entry& entry : menu.entries) ids.push_back(entry.id);
        EXPECT_EQ((std::vector<UINT>{1111, 1112, 0, 1126}), ids);
        EXPECT_TRUE(menu.entries[0].greyed && menu.entries[1].greyed && !menu.entries[3].greyed);
        EXPECT_EQ("", menuspy::OwnerDrawingFault(menu));
        EXPECT_TRUE(menu.photographed);
    }
    g_DarkMode = savedDark;
    MenuColors = savedColors;
}

// Owner-drawn items leave their "&" keys to the menu's owner: a page answers
// WM_MENUCHAR with the only enabled item of the key, or selects the first of
// several; a doubled "&" is no key.
TEST_F(ClickPage, AccessKeysChooseOwnerDrawnItems) {
    ASSERT_NO_FATAL_FAILURE(Open({{2}}));
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"&Up");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 2, L"&Down");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 3, L"&Edit...\tAlt+Enter");
    AppendMenuW(menu, MF_STRING, 4, L"E&xtra");
    AppendMenuW(menu, MF_STRING, 5, L"&&Amp");
    AppendMenuW(menu, MF_STRING, 6, L"&eject");
    ASSERT_TRUE(MarkMenuOwnerDrawn(menu));
    const struct {
        wchar_t key;
        LRESULT answer;
    } cases[] = {
        {L'u', MAKELRESULT(0, MNC_EXECUTE)}, {L'U', MAKELRESULT(0, MNC_EXECUTE)}, {L'd', 0},
        {L'x', MAKELRESULT(4, MNC_EXECUTE)}, {L'a', 0},                          {L'E', MAKELRESULT(3, MNC_SELECT)},
        {L'q', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<char>(c.key));
        EXPECT_EQ(c.answer, SendMessageW(page_, WM_MENUCHAR, MAKEWPARAM(c.key, MF_POPUP), reinterpret_cast<LPARAM>(menu)));
    }
    DestroyMenu(menu);
}

TEST_F(ClickPage, DroppedActionKeepsItsCheckInTheTargetGroup) {
    ASSERT_NO_FATAL_FAILURE(Open({{0, 3}, {1}}));
    EXPECT_EQ(L"0+@1 3+@1 2@1 7@1 6@1 8@1 9@1 5@1 -1@1 1+@2 -2@3 -2@4 ", Rows());
    SetForegroundWindow(host_);
    Pump(50);
    // Drag "Right click" (row 1) onto Button 2's row: coming from above, it
    // lands below the row it is dropped on.
    BeginDrag(1);
    RECT target = {};
    target.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(list_, LVM_GETITEMRECT, 9, reinterpret_cast<LPARAM>(&target)));
    POINT at = {target.left + 20, (target.top + target.bottom) / 2};
    ClientToScreen(list_, &at);
    // The pointer may take a moment to arrive (and a late motion event may
    // move it back): set it until it stays.
    ULONGLONG end = GetTickCount64() + 5000;
    POINT now = {};
    do {
        SetCursorPos(at.x, at.y);
        Pump(50);
        GetCursorPos(&now);
    } while ((now.x != at.x || now.y != at.y) && GetTickCount64() < end);
    ASSERT_EQ(list_, WindowFromPoint(at));
    SendMessageW(page_, WM_MOUSEMOVE, 0, 0);
    SendMessageW(page_, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(L"0+@1 2@1 7@1 6@1 8@1 9@1 5@1 -1@1 1+@2 3+@2 -2@3 -2@4 ", Rows());
    EXPECT_EQ("0 ", List(0));
    EXPECT_EQ("1 3 ", List(1));
}


// A click of the list itself (button down and up on it): the list's own
// NM_CLICK reaches the page. A click on the selected action outside its check
// box toggles the box; a click that selects another action only selects it;
// the check box toggles once; a row selected by the click itself is not
// toggled (empty space first, then the row).
TEST_F(ClickPage, ClickOnTheSelectedActionTogglesItsBox) {
    ASSERT_NO_FATAL_FAILURE(Open({{0, 3}, {1}}));
    // Room below the rows for a click on empty space.
    SetWindowPos(host_, nullptr, 0, 0, 700, 700, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(page_, nullptr, 0, 0, 680, 660, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(list_, nullptr, 0, 0, 300, 600, SWP_NOMOVE | SWP_NOZORDER);
    const int last = GetGroupedItemCount(list_) - 1;
    RECT lastRow = {LVIR_BOUNDS};
    ASSERT_TRUE(SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(last), reinterpret_cast<LPARAM>(&lastRow)));
    RECT client;
    GetClientRect(list_, &client);
    ASSERT_LT(lastRow.bottom + 20, client.bottom);
    const POINT empty = {40, lastRow.bottom + 10};
    // A point of the row: its text, or its check box.
    auto pointOf = [&](int row, bool box) {
        RECT label = {LVIR_LABEL};
        SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&label));
        POINT at = {(label.left + label.right) / 2, (label.top + label.bottom) / 2};
        for (int x = 0; box && x < label.left; ++x) {
            LVHITTESTINFO hit = {};
            hit.pt = {x, at.y};
            if (SendMessageW(list_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row &&
                (hit.flags & LVHT_ONITEMSTATEICON)) {
                at.x = x + 2;
                break;
            }
        }
        return at;
    };
    auto click = [&](POINT at) {
        SendMessageW(list_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        SendMessageW(list_, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        Pump(20);
    };
    auto checked = [&](int row) { return (SendMessageW(list_, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) >> 12) == 2; };
    const int drag = 2, rightDouble = 3;   // two unchecked actions of Button 1
    ASSERT_EQ(2, GetGroupedItemParam(list_, drag));
    const struct {
        const char* name;
        bool emptyFirst;
        int clicked;
        bool onBox;
        bool toggled;   // the clicked row's box
    } cases[] = {
        {"the selected row's text", false, drag, false, true},
        {"another row", false, rightDouble, false, false},
        {"the selected row's check box", false, drag, true, true},
        {"empty space, then the row", true, drag, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Select(drag);
        const bool dragBefore = checked(drag), otherBefore = checked(rightDouble);
        if (c.emptyFirst) click(empty);
        click(pointOf(c.clicked, c.onBox));
        EXPECT_EQ(c.clicked, SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        const bool before = c.clicked == drag ? dragBefore : otherBefore;
        EXPECT_EQ(c.toggled, checked(c.clicked) != before);
        const int other = c.clicked == drag ? rightDouble : drag;
        EXPECT_EQ(c.clicked == drag ? otherBefore : dragBefore, checked(other)) << "the other row stays";
    }
}

// The wheel messages this thread takes: whose input they were.
struct SeenWheel {
    int delta;
    ULONG_PTR extra;
};
std::vector<SeenWheel> g_Wheels;
HHOOK g_WheelHook = nullptr;
LRESULT CALLBACK WatchWheel(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_MOUSEWHEEL)
        g_Wheels.push_back({GET_WHEEL_DELTA_WPARAM(message->wParam), static_cast<ULONG_PTR>(GetMessageExtraInfo())});
    return CallNextHookEx(g_WheelHook, code, wParam, lParam);
}

// While a drag rests in the top sixth of the list and the program cannot
// scroll for the user (no tracker), the drag's timer scrolls the list up:
// with the wheel routed to the window under the pointer as the program's own
// wheel input unless Ctrl or Shift is held, otherwise as a wheel message
// posted to the list. Either way the list itself moves, although the page
// holds the mouse (and with it the injected wheel) during the drag.
TEST_F(ClickPage, DragRestingAtTheTopScrollsByTheRoutedWheel) {
    ASSERT_NO_FATAL_FAILURE(Open({{0, 3}, {1}}));
    SetForegroundWindow(host_);
    Pump(50);
    RECT list;
    GetWindowRect(list_, &list);
    const POINT at = {(list.left + list.right) / 2, list.top + 3};
    ULONGLONG end = GetTickCount64() + 5000;
    POINT now = {};
    do {
        SetCursorPos(at.x, at.y);
        Pump(50);
        GetCursorPos(&now);
    } while ((now.x != at.x || now.y != at.y) && GetTickCount64() < end);
    ASSERT_EQ(list_, WindowFromPoint(at));
    const bool savedRouting = g_WheelToWindowUnderPointer;
    const uint8_t savedLost = g_TrackerLost;
    g_TrackerLost = 1;
    g_WheelHook = SetWindowsHookExW(WH_GETMESSAGE, WatchWheel, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_WheelHook, nullptr);
    const struct {
        const char* name;
        bool routing;
        BYTE held;   // 0: no key
        bool injected;
    } cases[] = {
        {"routed, no key held", true, 0, true},
        {"routed, Ctrl held", true, VK_CONTROL, false},
        {"not routed", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_WheelToWindowUnderPointer = c.routing;
        if (c.held) keybd_event(c.held, 0, 0, 0);
        SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(GetGroupedItemCount(list_) - 1), FALSE);
        Pump(50);
        const LRESULT top = SendMessageW(list_, LVM_GETTOPINDEX, 0, 0);
        ASSERT_GT(top, 0) << "the list scrolls";
        BeginDrag(3);
        ASSERT_EQ(page_, GetCapture());
        g_Wheels.clear();
        SendMessageW(page_, WM_TIMER, 1, 0);
        end = GetTickCount64() + 3000;
        while ((g_Wheels.empty() || SendMessageW(list_, LVM_GETTOPINDEX, 0, 0) == top) && GetTickCount64() < end)
            Pump(20);
        const LRESULT topAfter = SendMessageW(list_, LVM_GETTOPINDEX, 0, 0);
        if (c.held) keybd_event(c.held, 0, KEYEVENTF_KEYUP, 0);
        ReleaseCapture();
        Pump(50);
        ASSERT_EQ(1u, g_Wheels.size());
        EXPECT_EQ(40, g_Wheels[0].delta) << "up";
        EXPECT_EQ(c.injected, g_Wheels[0].extra == kOwnInputSignature);
        EXPECT_LT(topAfter, top) << "the list scrolled up";
    }
    UnhookWindowsHookEx(g_WheelHook);
    g_WheelHook = nullptr;
    g_WheelToWindowUnderPointer = savedRouting;
    g_TrackerLost = savedLost;
}

// A list that leaves the wheel unused, as a list view that cannot scroll that
// way does: its default handling hands the wheel up to its parent, the page.
// Counting stops the chain after a few rounds, so a fault fails the test
// instead of overflowing the stack.
int g_ListWheels = 0;
LRESULT CALLBACK WheelGoesUp(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message != WM_MOUSEWHEEL) return DefSubclassProc(list, message, wParam, lParam);
    if (++g_ListWheels > 4) return 0;
    return DefWindowProcW(list, message, wParam, lParam);
}

// During a drag the page hands the wheel it receives to the list under the
// point; a wheel the list gives back to the page is not handed to it again.
TEST_F(ClickPage, DragWheelTheListGivesBackIsNotSentAgain) {
    ASSERT_NO_FATAL_FAILURE(Open({{0, 3}, {1}}));
    SetForegroundWindow(host_);
    Pump(50);
    RECT list;
    GetWindowRect(list_, &list);
    const POINT at = {(list.left + list.right) / 2, (list.top + list.bottom) / 2};
    ASSERT_EQ(list_, WindowFromPoint(at));
    ASSERT_TRUE(SetWindowSubclass(list_, WheelGoesUp, 1, 0));
    BeginDrag(3);
    ASSERT_EQ(page_, GetCapture());
    g_ListWheels = 0;
    SendMessageW(page_, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
    ReleaseCapture();
    RemoveWindowSubclass(list_, WheelGoesUp, 1);
    EXPECT_EQ(1, g_ListWheels);
}

// The list's column width once the page has seen that the list's size is
// about to change (the first such notice).
int g_ColumnWhileSizing = -1;
LRESULT CALLBACK WatchSizing(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    LRESULT result = DefSubclassProc(list, message, wParam, lParam);
    if (message == WM_WINDOWPOSCHANGING && g_ColumnWhileSizing < 0)
        g_ColumnWhileSizing = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    return result;
}

// While the list's size changes its column leaves room for a vertical scroll
// bar of the client width it had (no horizontal scroll bar flashes up);
// afterwards it takes the new client width exactly. A SetWindowPos that
// keeps the size (no WM_SIZE follows it) leaves the column whole.
TEST_F(ClickPage, ColumnLeavesRoomForTheScrollBarWhileTheSizeChanges) {
    ASSERT_NO_FATAL_FAILURE(Open({{0, 3}, {1}}));
    ASSERT_TRUE(SetWindowSubclass(list_, WatchSizing, 1, 0));
    for (int change : {60, -60, 0}) {
        SCOPED_TRACE(change);
        RECT window, client;
        GetWindowRect(list_, &window);
        GetClientRect(list_, &client);
        g_ColumnWhileSizing = -1;
        SetWindowPos(list_, nullptr, 0, 0, window.right - window.left + change, window.bottom - window.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(client.right - (change ? GetSystemMetrics(SM_CXVSCROLL) : 0), g_ColumnWhileSizing);
        GetClientRect(list_, &client);
        EXPECT_EQ(client.right, SendMessageW(list_, LVM_GETCOLUMNWIDTH, 0, 0));
    }
    RemoveWindowSubclass(list_, WatchSizing, 1);
}

int g_DragReloads = 0;
BOOL CountDragReload() {
    ++g_DragReloads;
    return TRUE;
}

// A drag begun while the pointer engine holds a button (its size-all cursor
// stands in for the system cursor) reloads the user's cursors: cursors
// mirrored in memory come back as the user's, so the state says so; cursors
// hidden for a calibration are not reloaded, or the pointer would show.
TEST_F(ClickPage, DragStartReloadKeepsTheCursorStateTrue) {
    ASSERT_NO_FATAL_FAILURE(Open({{0, 3}, {1}}));
    const CursorCalls saved = g_CursorCalls;
    g_CursorCalls.reloadSystemCursors = CountDragReload;
    const struct {
        int32_t mirror, mirrorAfter;
        int reloads;
    } cases[] = {{1, 0, 1}, {-1, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << c.mirror);
        g_HeldMouseButtons = 0x1;
        g_CursorMirrorState = c.mirror;
        g_DragReloads = 0;
        BeginDrag(1);
        EXPECT_EQ(page_, GetCapture());
        EXPECT_EQ(c.reloads, g_DragReloads);
        EXPECT_EQ(c.mirrorAfter, g_CursorMirrorState);
        ReleaseCapture();
    }
    g_HeldMouseButtons = 0;
    g_CursorMirrorState = 0;
    g_CursorCalls = saved;
}

// A drag that loses the pointer to another window ends, its scroll timer with it.
TEST_F(ClickPage, DragEndsWhenAnotherWindowTakesThePointer) {
    ASSERT_NO_FATAL_FAILURE(Open({{0, 3}, {1}}));
    BeginDrag(1);
    ASSERT_EQ(page_, GetCapture());
    SetCapture(host_);
    ReleaseCapture();
    EXPECT_FALSE(KillTimer(page_, 1)) << "the drag's scroll timer still runs";
}

}  // namespace

namespace {

// The vJoy stand-in's button calls since the last read (the log is emptied).
std::vector<std::string> StandInButtonCalls(const std::wstring& log) {
    std::vector<std::string> lines;
    std::ifstream in(log.c_str());
    for (std::string line; std::getline(in, line);)
        if (line.find("SetBtn") != std::string::npos) lines.push_back(line);
    in.close();
    DeleteFileW(log.c_str());
    return lines;
}

RAWINPUT PhysicalRecord(DWORD type, USHORT buttonFlags, USHORT vk, bool keyUp) {
    RAWINPUT record = {};
    record.header.dwType = type;
    record.header.hDevice = reinterpret_cast<HANDLE>(0x77);
    record.data.mouse.usButtonFlags = buttonFlags;
    if (type == RIM_TYPEKEYBOARD) {
        record.data.keyboard.VKey = vk;
        record.data.keyboard.Flags = keyUp ? RI_KEY_BREAK : RI_KEY_MAKE;
    }
    return record;
}

// Turning the mapping off releases a held mouse-button output even while a
// pause bit still needs the physical mouse (PAUSE_WHEN=7): the left button,
// pressed through the raw-input handling, comes up on the vJoy stand-in; the
// held keyboard key's output stays down.
TEST_F(ClickPage, MappingOffReleasesHeldOutputsWhateverThePauseBits) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_click_vjoy_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", log.c_str());
    ASSERT_TRUE(LoadVJoyFrom(e2e::BinPath(L"vJoyInterface.dll").c_str()));
    StandInButtonCalls(log);
    auto* left = static_cast<KeyToPadMapping*>(calloc(1, sizeof(KeyToPadMapping)));
    auto* key = static_cast<KeyToPadMapping*>(calloc(1, sizeof(KeyToPadMapping)));
    ASSERT_TRUE(left && key);
    left->key = 1;
    left->output.buttons = 1;   // vJoy button 1
    key->key = 'A';
    key->output.buttons = 2;    // vJoy button 2
    g_KeyToPadMappings[0] = left;
    g_KeyToPadMappings[1] = key;
    g_ClickJoy = 1;
    g_VkJoy = 1;
    uint32_t pauseWhen = g_PauseWhen;
    g_PauseWhen = 7;
    g_PauseFlags = 0;
    HandleRawInputRecord(main_, PhysicalRecord(RIM_TYPEMOUSE, RI_MOUSE_LEFT_BUTTON_DOWN, 0, false), POINT{});
    HandleRawInputRecord(main_, PhysicalRecord(RIM_TYPEKEYBOARD, 0, 'A', false), POINT{});
    EXPECT_EQ(1, left->held);
    EXPECT_EQ(1, key->held);
    const std::string device = std::to_string(g_VJoyDevice);
    EXPECT_EQ(StandInButtonCalls(log),
              (std::vector<std::string>{"vJoy SetBtn 1 " + device + " 1", "vJoy SetBtn 1 " + device + " 2"}));
    ASSERT_NO_FATAL_FAILURE(Open({{0}}));
    HWND box = GetDlgItem(page_, 1110);
    EXPECT_EQ(BST_CHECKED, SendMessageW(box, BM_GETCHECK, 0, 0));
    SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
    Press(1110);
    EXPECT_EQ(0, g_ClickJoy);
    EXPECT_EQ(0, left->held) << "the mouse button's output is released";
    EXPECT_EQ(1, key->held) << "a keyboard key's mapping is not the page's";
    EXPECT_EQ(StandInButtonCalls(log), (std::vector<std::string>{"vJoy SetBtn 0 " + device + " 1"}));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1116)));
    DestroyWindow(page_);
    g_PauseWhen = pauseWhen;
    g_VkJoy = 0;
    key->held = 0;
    FreeKeyToPadMappings();
    UnloadVJoy();
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", nullptr);
    DeleteFileW(log.c_str());
}

DWORD WINAPI NoPadAtAnySlot(DWORD, void*) { return ERROR_DEVICE_NOT_CONNECTED; }
bool ViGEmBusThere() { return true; }

// Closing the page gives back a virtual Xbox 360 pad that no action needs any
// more, and connects none: with no pad connected, the left button mapped to
// the pad leaves it unconnected. The ViGEm stand-in beside the test, its bus
// reported installed and every XInput slot free.
TEST_F(ClickPage, ClosingGivesBackAnUnneededPadAndConnectsNone) {
    g_LookUpViGEmBus = ViGEmBusThere;
    g_XInputGetState = NoPadAtAnySlot;
    const struct {
        const char* name;
        bool connected;   // the pad connected before the page opens
        bool mapped;      // the left button mapped to button A of the pad
    } cases[] = {
        {"no pad connected, the left button mapped to it", false, true},
        {"the pad connected, no action uses it", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connected) {
            ASSERT_TRUE(LoadViGEm());
        }
        ASSERT_EQ(c.connected ? 1 : 0, g_VirtualX360Slot);
        auto* left = static_cast<KeyToPadMapping*>(calloc(1, sizeof(KeyToPadMapping)));
        ASSERT_NE(left, nullptr);
        left->key = 1;
        left->output.kind = PAD_KIND_X360;
        left->output.buttons = 1;
        g_KeyToPadMappings[0] = left;
        g_ClickJoy = c.mapped ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(Open({{0}}));
        DestroyWindow(page_);
        page_ = nullptr;
        EXPECT_EQ(0, g_VirtualX360Slot);
        g_ClickJoy = 0;
        FreeKeyToPadMappings();
        UnloadViGEm(true);
    }
    g_LookUpViGEmBus = IsViGEmBusInstalled;
    g_XInputGetState = nullptr;
    g_ViGEmInstalledAtConnect = false;
    SetViGEmClientFailed(false);
}

}  // namespace

namespace {

// The Subaction page (template 123) in the test process: the magnifier's on
// state survives hiding and showing its button, and the bar's buttons come
// and go through the main window's timers.
TEST_F(ClickPage, SubactionPageRemembersTheMagnifierAndAsksTheBar) {
    g_SettingsSheet = nullptr;
    g_MagnifierState = 12;
    g_SubType = 10;
    g_UiFlags = UI_MAGNIFIER | UI_SUBACTION;
    g_MagnifierWasOn = false;
    page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(123), host_, SubactionPageProc, 0);
    ASSERT_NE(page_, nullptr);
    HWND magnifier = GetDlgItem(page_, 1109);
    EXPECT_EQ(BST_CHECKED, SendMessageW(magnifier, BM_GETCHECK, 0, 0));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1134)));
    g_Timers.clear();
    SetTimer(main_, kEarlierTimer, 150, nullptr);
    SendMessageW(magnifier, BM_SETCHECK, BST_UNCHECKED, 0);
    Press(1109);
    EXPECT_TRUE(g_MagnifierWasOn);
    EXPECT_EQ(0, g_UiFlags & UI_MAGNIFIER);
    EXPECT_EQ(-1, g_MagnifierState);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1134)));
    SendMessageW(magnifier, BM_SETCHECK, BST_CHECKED, 0);
    Press(1109);
    EXPECT_EQ(UI_MAGNIFIER, g_UiFlags & UI_MAGNIFIER) << "on again, as before it was hidden";
    EXPECT_EQ(12, g_MagnifierState);
    SetTimer(main_, kLaterTimer, 250, nullptr);
    PumpUntil(kLaterTimer);
    EXPECT_EQ(-1, TimerOrder(TIMER_HIDE_MAGNIFIER_BUTTON)) << "a quick toggle leaves only the last request";
    EXPECT_GT(TimerOrder(TIMER_SHOW_MAGNIFIER_BUTTON), TimerOrder(kEarlierTimer));
    // With no settings sheet the bar's buttons go at once (10 ms): before a
    // timer of 100 ms set after them.
    DestroyWindow(page_);
    page_ = nullptr;
    g_Timers.clear();
    HideSubactionButton();
    EXPECT_EQ(-1, g_SubType);
    EXPECT_EQ(0, g_UiFlags & UI_SUBACTION);
    HideMagnifierButton();
    EXPECT_EQ(-1, g_MagnifierState);
    EXPECT_EQ(0, g_UiFlags & UI_MAGNIFIER);
    SetTimer(main_, kLaterTimer, 100, nullptr);
    PumpUntil(kLaterTimer);
    EXPECT_GE(TimerOrder(TIMER_HIDE_SUBACTION_BUTTON), 0);
    EXPECT_LT(TimerOrder(TIMER_HIDE_SUBACTION_BUTTON), TimerOrder(kLaterTimer));
    EXPECT_GE(TimerOrder(TIMER_HIDE_MAGNIFIER_BUTTON), 0);
}

wchar_t g_FlipTestFolder[MAX_PATH] = L"";
bool FlipTestFolder(wchar_t out[260]) {
    wcscpy_s(out, 260, g_FlipTestFolder);
    return true;
}
BOOL KeepSystemCursor(HCURSOR cursor, DWORD) {
    DestroyCursor(cursor);
    return TRUE;
}
BOOL KeepScheme() { return TRUE; }

std::wstring ArrowValue() {
    wchar_t value[MAX_PATH] = L"";
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", L"Arrow", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, value, &size) != ERROR_SUCCESS)
        return L"";
    return value;
}

// Switching the flipped pointer off on the Subaction page while the edge
// mirrors the Ease of Access arrow puts the user's file back in the scheme
// at once: the supervisor no longer looks at the edges, and nothing else
// would.
TEST_F(ClickPage, SubactionPageFlipOffPutsTheMirroredSchemeBack) {
    const CursorCalls savedCalls = g_CursorCalls;
    g_CursorCalls.setSystemCursor = KeepSystemCursor;
    g_CursorCalls.reloadSystemCursors = KeepScheme;
    auto savedFolder = g_GetCursorFolder;
    GetTempPathW(MAX_PATH, g_FlipTestFolder);
    wcscat_s(g_FlipTestFolder, L"tq_flip_page");
    CreateDirectoryW(g_FlipTestFolder, nullptr);
    g_GetCursorFolder = FlipTestFolder;
    wchar_t local[MAX_PATH];
    ASSERT_GT(ExpandEnvironmentStringsW(L"%LOCALAPPDATA%\\Microsoft\\Windows\\Cursors", local, MAX_PATH), 0u);
    SHCreateDirectoryExW(nullptr, local, nullptr);
    const std::wstring source = std::wstring(local) + L"\\arrow_eoa.cur";
    const std::wstring copy = std::wstring(g_FlipTestFolder) + L"\\arrow_eoa_tq1.cur";
    ASSERT_TRUE(smallcursor::Write(source));
    ASSERT_TRUE(smallcursor::Write(copy));
    const std::wstring saved = ArrowValue();
    // Mirrored horizontally through the scheme: Arrow names the type-1 copy.
    ASSERT_TRUE(SetCursorSchemeValue(L"Arrow", copy.c_str()));
    g_CursorMirrorState = 1;
    g_FlipPointer = 1;

    page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(123), host_, SubactionPageProc, 0);
    ASSERT_NE(page_, nullptr);
    EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(page_, 1139), BM_GETCHECK, 0, 0));
    SendMessageW(GetDlgItem(page_, 1139), BM_SETCHECK, BST_UNCHECKED, 0);
    Press(1139);
    EXPECT_EQ(0, g_FlipPointer);
    EXPECT_EQ(0, g_CursorMirrorState) << "the mirroring is off";
    EXPECT_EQ(0, _wcsicmp(ArrowValue().c_str(), source.c_str())) << "the scheme names the user's file again";
    DestroyWindow(page_);
    page_ = nullptr;

    if (saved.empty())
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", L"Arrow");
    else
        SetCursorSchemeValue(L"Arrow", saved.c_str());
    for (int type = 1; type <= 4; ++type)
        DeleteFileW((std::wstring(g_FlipTestFolder) + L"\\arrow_eoa_tq" + std::to_wstring(type) + L".cur").c_str());
    RemoveDirectoryW(g_FlipTestFolder);
    DeleteFileW(source.c_str());
    g_GetCursorFolder = savedFolder;
    g_CursorCalls = savedCalls;
    g_CursorMirrorState = 0;
}

}  // namespace
