// The grouped lists of the Click and Shortcuts pages as Windows shows them:
// its group view shows the groups in the order they were inserted and each
// group's rows in the order they joined it, which Wine's list view (without
// groups) cannot show; a recorder of the lists' messages (support/group_view.h)
// tells that order. Every move, drop and delete keeps the shown order the item
// order. Beside it: the sort of names that differ only in case, the drag's
// cursor over the Shortcuts page's lists, the Copy buttons after a Delete,
// and which lists take Enter.
#include "settingsui/grouped_list.h"
#include "settingsui/settingsui_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "actions/actions.h"
#include "actions/shortcut_images.h"
#include "pointer/pointer.h"
#include "support/group_view.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <string>
#include <vector>

namespace {

INT_PTR CALLBACK HostProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A shown host, away from the corner the end-to-end tests photograph.
HWND MakeHost() {
    struct {
        DLGTEMPLATE head;
        WORD menu, windowClass, title;
    } blank = {};
    blank.head.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;
    blank.head.cx = 300;
    blank.head.cy = 250;
    HWND host = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &blank.head, nullptr, HostProc, 0);
    SetWindowPos(host, HWND_TOPMOST, 600, 300, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    return host;
}

// Puts the pointer there until it stays (a late motion event may move it back).
bool PointerTo(POINT at) {
    ULONGLONG end = GetTickCount64() + 5000;
    POINT now = {};
    do {
        SetCursorPos(at.x, at.y);
        Pump();
        Sleep(20);
        GetCursorPos(&now);
    } while ((now.x != at.x || now.y != at.y) && GetTickCount64() < end);
    return now.x == at.x && now.y == at.y;
}

// The middle of a row, on screen.
POINT RowPoint(HWND list, int row) {
    RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    POINT at = {bounds.left + 20, (bounds.top + bounds.bottom) / 2};
    ClientToScreen(list, &at);
    return at;
}

void SelectRow(HWND list, int row) {
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, row);
}

void Press(HWND page, int id) {
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

// The item parameters of a list in item order.
std::vector<LPARAM> Params(HWND list) {
    std::vector<LPARAM> params;
    for (int i = 0; i < GetGroupedItemCount(list); ++i) params.push_back(GetGroupedItemParam(list, i));
    return params;
}

void BeginDrag(HWND page, HWND list, int row) {
    NMLISTVIEW begin = {};
    begin.hdr.hwndFrom = list;
    begin.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
    begin.hdr.code = LVN_BEGINDRAG;
    begin.iItem = row;
    SendMessageW(page, WM_NOTIFY, begin.hdr.idFrom, reinterpret_cast<LPARAM>(&begin));
}

// ---- The Click page.

class ClickPageOrder : public testing::Test {
protected:
    void SetUp() override { host_ = MakeHost(); }
    void TearDown() override {
        if (host_) DestroyWindow(host_);
        g_UiFlags = 0;
    }
    void Open(std::initializer_list<int32_t> buttonOne) {
        for (int k = 0; k < 4; ++k) g_ClickListCounts[k] = 0, g_ClickListCurrent[k] = -1;
        for (int32_t action : buttonOne) g_ClickLists[0][g_ClickListCounts[0]++] = action;
        g_ClickListCurrent[0] = g_ClickLists[0][0];
        page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(124), host_, ClickPageProc, 0);
        ASSERT_NE(page_, nullptr);
        ShowWindow(page_, SW_SHOW);
        list_ = GetDlgItem(page_, 1115);
        ASSERT_TRUE(recorder_.Watches(list_));
    }
    std::string ButtonOne() const {
        std::string out;
        for (int i = 0; i < g_ClickListCounts[0]; ++i) out += std::to_string(g_ClickLists[0][i]) + " ";
        return out;
    }
    groupview::Recorder recorder_;
    HWND host_ = nullptr, page_ = nullptr, list_ = nullptr;
};

// Button 1 cycles Click, Double click, Drag. Up on Drag, Down on Click and
// Click dropped on Drag change the cycle, and the rows show in the cycle's
// order: a row moved inside its group has its group's later rows follow it.
TEST_F(ClickPageOrder, MovesInsideAGroupShowTheRowsInTheirNewOrder) {
    const struct {
        const char* name;
        int row;
        int button;   // 1111 Up, 1112 Down, 0 dropped on dropRow
        int dropRow;
        const char* cycle;
    } cases[] = {
        {"Up on Drag", 2, 1111, -1, "0 2 1 "},
        {"Down on Click", 0, 1112, -1, "1 0 2 "},
        {"Click dropped on Drag", 0, 0, 2, "1 2 0 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
        ASSERT_EQ("", groupview::OrderFault(recorder_, list_)) << "as filled";
        if (c.button) {
            SelectRow(list_, c.row);
            Press(page_, c.button);
        } else {
            SetForegroundWindow(host_);
            BeginDrag(page_, list_, c.row);
            ASSERT_TRUE(PointerTo(RowPoint(list_, c.dropRow)));
            ASSERT_EQ(list_, WindowFromPoint(RowPoint(list_, c.dropRow)));
            SendMessageW(page_, WM_MOUSEMOVE, 0, 0);
            SendMessageW(page_, WM_LBUTTONUP, 0, 0);
        }
        EXPECT_EQ(c.cycle, ButtonOne());
        EXPECT_EQ("", groupview::OrderFault(recorder_, list_));
        DestroyWindow(page_);
    }
}

// ---- The Shortcuts page.

// Built-in shortcuts in slots 1 to 3; custom shortcuts named "b", "x", "a"
// and "c" in slots 100 to 103. The bar shows slot 1, custom "a" (102) and
// slot 2; the available list shows the other custom shortcuts by name.
class ShortcutsOrder : public testing::Test {
protected:
    void SetUp() override {
        const wchar_t* names[] = {L"b", L"x", L"a", L"c"};
        for (int i = 0; i < 4; ++i) {
            CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot + i, true);
            ASSERT_NE(record, nullptr);
            wcscpy_s(record->name, names[i]);
            ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot + i];
            slot = ShortcutSlot{};
            slot.type = -1;
            slot.flags = SHORTCUT_CUSTOM | SHORTCUT_TYPE_TEXT;
        }
        for (int s = 1; s <= 3; ++s) {
            g_ShortcutSlots[s] = ShortcutSlot{};
            g_ShortcutSlots[s].type = 1;
        }
        host_ = MakeHost();
        buttons_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ShowOnBar(0, 1);
        ShowOnBar(1, kFirstCustomSlot + 2);
        ShowOnBar(2, 2);
    }
    void TearDown() override {
        if (host_) DestroyWindow(host_);
        for (int b = 11; b < 14; ++b) g_MainButtonSlots[b] = MainButtonSlot{};
        for (int b = 34; b < 37; ++b) g_MainButtonSlots[b] = MainButtonSlot{};
        DestroyWindow(buttons_);
        for (int s = 0; s < kShortcutSlotCount; ++s) g_ShortcutSlots[s] = ShortcutSlot{};
        for (int i = 0; i < 4; ++i)
            if (CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot + i, false)) record->name[0] = 0;
        DestroyShortcutImageList();
    }
    void ShowOnBar(int position, int entry) {
        MainButtonSlot& button = g_MainButtonSlots[11 + position];
        button = MainButtonSlot{};
        button.button = buttons_;
        button.shortcut = &g_ShortcutSlots[entry];
        g_ShortcutSlots[entry].id = kFirstMainBarId + position;
    }
    // The entry in shortcut window n (button slot 34 + n).
    void ShowInWindow(int window, int entry) {
        MainButtonSlot& button = g_MainButtonSlots[34 + window];
        button = MainButtonSlot{};
        button.button = buttons_;
        button.shortcut = &g_ShortcutSlots[entry];
        g_ShortcutSlots[entry].id = kFirstSeparateId + window;
    }
    // The rows of "Separate windows" in item order.
    std::vector<LPARAM> Windows() const {
        std::vector<LPARAM> rows;
        for (int i = 0; i < GetGroupedItemCount(current_); ++i)
            if (GetItemGroup(current_, i) == 2) rows.push_back(GetGroupedItemParam(current_, i));
        return rows;
    }
    void Open() {
        page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(117), host_, ShortcutsPageProc, 0);
        ASSERT_NE(page_, nullptr);
        ShowWindow(page_, SW_SHOW);
        available_ = GetDlgItem(page_, 1115);
        current_ = GetDlgItem(page_, 1116);
        ASSERT_TRUE(recorder_.Watches(available_));
        ASSERT_TRUE(recorder_.Watches(current_));
    }
    groupview::Recorder recorder_;
    HWND host_ = nullptr, buttons_ = nullptr, page_ = nullptr, available_ = nullptr, current_ = nullptr;
};

// Answers Yes to the question a Delete asks.
HHOOK g_YesHook = nullptr;
LRESULT CALLBACK AnswerYes(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG && !(GetWindowLongW(call->hwnd, GWL_STYLE) & WS_CHILD))
        PostMessageW(call->hwnd, WM_COMMAND, IDYES, 0);
    return CallNextHookEx(g_YesHook, code, wParam, lParam);
}

// Up and Down inside "Main window" re-order the bar and the rows alike; a
// deleted custom shortcut renumbers the later ones where they stand.
TEST_F(ShortcutsOrder, MovesAndDeletesShowTheRowsInTheirNewOrder) {
    const LPARAM a = kFirstCustomSlot + 2;
    const struct {
        const char* name;
        int button;
        LPARAM selected;
        std::vector<LPARAM> bar;   // group 1 of the current list afterwards
    } cases[] = {
        {"Up on slot 2", 1113, 2, {1, 2, a}},
        {"Down on slot 1", 1114, 1, {a, 1, 2}},
        // "x" goes: "a" and "c" become slots 101 and 102.
        {"Delete of x", 1127, kFirstCustomSlot + 1, {1, a - 1, 2}},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            TearDown();
            ASSERT_NO_FATAL_FAILURE(SetUp());
        }
        first = false;
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_EQ("", groupview::OrderFault(recorder_, available_)) << "as filled";
        ASSERT_EQ("", groupview::OrderFault(recorder_, current_)) << "as filled";
        HWND list = c.button == 1127 ? available_ : current_;
        int row = FindGroupedItem(list, c.selected);
        ASSERT_GE(row, 0);
        SelectRow(list, row);
        g_YesHook = SetWindowsHookExW(WH_CALLWNDPROCRET, AnswerYes, nullptr, GetCurrentThreadId());
        Press(page_, c.button);
        UnhookWindowsHookEx(g_YesHook);
        std::vector<LPARAM> bar = Params(current_);
        bar.resize(static_cast<size_t>(CountGroupItems(current_, 1)));
        EXPECT_EQ(c.bar, bar);
        EXPECT_EQ("", groupview::OrderFault(recorder_, available_));
        EXPECT_EQ("", groupview::OrderFault(recorder_, current_));
    }
}

// "Separate windows" holds the custom shortcuts "b", "c" and "x" (shown by
// name). Up, Down and a drop inside the group re-order its rows, and the rows
// show in their new order: the group's later rows join again behind the moved one.
TEST_F(ShortcutsOrder, MovesInsideSeparateWindowsShowTheRowsInTheirNewOrder) {
    const LPARAM b = kFirstCustomSlot, x = kFirstCustomSlot + 1, c = kFirstCustomSlot + 3;
    const struct {
        const char* name;
        LPARAM moved;
        int button;      // 1113 Up, 1114 Down, 0 dropped on the row of dropOn
        LPARAM dropOn;
        std::vector<LPARAM> windows;   // group 2 of the current list afterwards
    } cases[] = {
        {"Up on x", x, 1113, -1, {b, x, c}},
        {"Down on b", b, 1114, -1, {c, b, x}},
        {"b dropped on x", b, 0, x, {c, x, b}},
        {"x dropped on b", x, 0, b, {x, b, c}},
    };
    bool first = true;
    for (const auto& step : cases) {
        SCOPED_TRACE(step.name);
        if (!first) {
            TearDown();
            ASSERT_NO_FATAL_FAILURE(SetUp());
        }
        first = false;
        ShowInWindow(0, x);
        ShowInWindow(1, b);
        ShowInWindow(2, c);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_EQ("", groupview::OrderFault(recorder_, current_)) << "as filled";
        ASSERT_EQ((std::vector<LPARAM>{b, c, x}), Windows()) << "by name";
        int row = FindGroupedItem(current_, step.moved);
        ASSERT_GE(row, 0);
        if (step.button) {
            SelectRow(current_, row);
            Press(page_, step.button);
        } else {
            int target = FindGroupedItem(current_, step.dropOn);
            SendMessageW(current_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(target), FALSE);
            SetForegroundWindow(host_);
            BeginDrag(page_, current_, row);
            ASSERT_TRUE(PointerTo(RowPoint(current_, target)));
            ASSERT_EQ(current_, WindowFromPoint(RowPoint(current_, target)));
            SendMessageW(page_, WM_MOUSEMOVE, 0, 0);
            SendMessageW(page_, WM_LBUTTONUP, 0, 0);
        }
        EXPECT_EQ(step.windows, Windows());
        EXPECT_EQ("", groupview::OrderFault(recorder_, current_));
    }
}

// With every custom slot taken, Copy is off in both lists. Deleting a custom
// shortcut from the available list frees a slot: the current list's Copy,
// whose selected row is a custom shortcut, comes on again, and both lists
// keep their selected rows.
TEST_F(ShortcutsOrder, DeleteFreesASlotForTheCopyOfBothLists) {
    for (int slot = kFirstCustomSlot + 4; slot < kFirstProfileSlot; ++slot) {
        CustomShortcut* record = GetCustomShortcut(slot, true);
        ASSERT_NE(record, nullptr);
        swprintf_s(record->name, L"more %d", slot);
        g_ShortcutSlots[slot] = ShortcutSlot{};
        g_ShortcutSlots[slot].type = -1;
        g_ShortcutSlots[slot].flags = SHORTCUT_CUSTOM | SHORTCUT_TYPE_TEXT;
    }
    ASSERT_FALSE(HasFreeCustomSlot());
    ASSERT_NO_FATAL_FAILURE(Open());
    const LPARAM a = kFirstCustomSlot + 2, x = kFirstCustomSlot + 1;
    SelectRow(current_, FindGroupedItem(current_, a));
    SelectRow(available_, FindGroupedItem(available_, x));
    ASSERT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1170))) << "no free slot";
    ASSERT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1169))) << "no free slot";
    g_YesHook = SetWindowsHookExW(WH_CALLWNDPROCRET, AnswerYes, nullptr, GetCurrentThreadId());
    Press(page_, 1127);
    UnhookWindowsHookEx(g_YesHook);
    ASSERT_TRUE(HasFreeCustomSlot()) << "x was deleted";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1170))) << "Copy of the current list";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1169))) << "Copy of the available list";
    int selected = static_cast<int>(SendMessageW(current_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    ASSERT_GE(selected, 0);
    EXPECT_EQ(a - 1, GetGroupedItemParam(current_, selected)) << "a, moved down one slot, stays selected";
}

// The available list shows "Custom" first (the page opens on its first row,
// at the top), then General, Ease of Access, the program's own commands and
// the profiles; the current list "Main window", then "Separate windows".
TEST_F(ShortcutsOrder, AvailableGroupsShowCustomFirst) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ((std::vector<int>{4, 1, 2, 3, 5}), recorder_.Groups(available_));
    EXPECT_EQ((std::vector<int>{1, 2}), recorder_.Groups(current_));
    EXPECT_EQ("", groupview::OrderFault(recorder_, available_));
    std::vector<int> shown = recorder_.Shown(available_);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(4, GetItemGroup(available_, shown[0]));
    int selected = static_cast<int>(SendMessageW(available_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    EXPECT_EQ(shown[0], selected) << "the row shown on top is selected";
}

// A custom shortcut added while there is none shows alone in "Custom", on
// top: its row comes first, so that >> leaves the first row of "General"
// selected, not the last profile behind it.
TEST_F(ShortcutsOrder, AddedShortcutMovedToTheBarLeavesTheNextGroupsFirstRowSelected) {
    for (int slot : {kFirstCustomSlot, kFirstCustomSlot + 1, kFirstCustomSlot + 3}) g_ShortcutSlots[slot].type = 0;
    ASSERT_NO_FATAL_FAILURE(Open());
    const int added = kFirstCustomSlot + 4;
    CustomShortcut* record = GetCustomShortcut(added, true);
    ASSERT_NE(record, nullptr);
    wcscpy_s(record->name, L"new");
    g_ShortcutSlots[added].type = -1;
    g_ShortcutSlots[added].flags = SHORTCUT_CUSTOM | SHORTCUT_TYPE_TEXT;
    ASSERT_TRUE(InsertShortcutItem(available_, added));
    EXPECT_EQ("", groupview::OrderFault(recorder_, available_));
    int row = FindGroupedItem(available_, added);
    ASSERT_GE(row, 0);
    ASSERT_EQ(row, static_cast<int>(SendMessageW(available_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
    Press(page_, 1111);
    ASSERT_GE(FindGroupedItem(current_, added), 0) << "on the bar";
    std::vector<int> shown = recorder_.Shown(available_);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(1, GetItemGroup(available_, shown[0])) << "General shows first now";
    EXPECT_EQ(shown[0], static_cast<int>(SendMessageW(available_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
}

// The copy of a custom shortcut shows last in "Custom", before "General":
// its row lies there too.
TEST_F(ShortcutsOrder, CopiedShortcutLiesLastInCustom) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SelectRow(available_, FindGroupedItem(available_, kFirstCustomSlot));
    Press(page_, 1169);
    const int copy = kFirstCustomSlot + 4;
    ASSERT_NE(0, g_ShortcutSlots[copy].type) << "copied into the first free slot";
    int row = FindGroupedItem(available_, copy);
    ASSERT_GE(row, 0);
    EXPECT_EQ(4, GetItemGroup(available_, row));
    EXPECT_EQ("", groupview::OrderFault(recorder_, available_));
}

// Names that differ only in case sort by their case (linguistic casing), not
// by slot: "b" before "B" whatever their slots.
TEST_F(ShortcutsOrder, NamesDifferingInCaseOnlySortByCase) {
    wcscpy_s(GetCustomShortcut(kFirstCustomSlot, false)->name, L"B");
    wcscpy_s(GetCustomShortcut(kFirstCustomSlot + 1, false)->name, L"b");
    ASSERT_NO_FATAL_FAILURE(Open());
    int upper = FindGroupedItem(available_, kFirstCustomSlot), lower = FindGroupedItem(available_, kFirstCustomSlot + 1);
    ASSERT_GE(upper, 0);
    ASSERT_GE(lower, 0);
    EXPECT_LT(lower, upper);
}

// While a row is dragged, the pointer says where it may be dropped: over the
// current list and, for a row of the current list, over the available list
// the size-all cursor; over a window of the program that takes no drop the
// "not allowed" cursor. It changes back when the pointer comes back.
TEST_F(ShortcutsOrder, DragCursorShowsWhereARowCanBeDropped) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SetForegroundWindow(host_);
    HCURSOR sizeAll = LoadCursorW(nullptr, IDC_SIZEALL), no = LoadCursorW(nullptr, IDC_NO);
    RECT hostRect;
    GetWindowRect(host_, &hostRect);
    const POINT caption = {(hostRect.left + hostRect.right) / 2, hostRect.top + 8};
    const struct {
        const char* name;
        HWND* from;
        LPARAM row;
        HWND* over;   // nullptr: the host's caption
        HCURSOR cursor;
    } steps[] = {
        {"available over the host", &available_, 3, nullptr, no},
        {"available over the current list", &available_, 3, &current_, sizeAll},
        {"current over the host", &current_, 1, nullptr, no},
        {"current over the available list", &current_, 1, &available_, sizeAll},
        {"current back over the host", &current_, 1, nullptr, no},
        {"current over the current list", &current_, 1, &current_, sizeAll},
    };
    HWND draggedFrom = nullptr;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (*step.from != draggedFrom) {
            if (draggedFrom) ReleaseCapture();
            draggedFrom = *step.from;
            int row = FindGroupedItem(draggedFrom, step.row);
            ASSERT_GE(row, 0);
            BeginDrag(page_, draggedFrom, row);
            ASSERT_EQ(page_, GetCapture());
        }
        POINT at = step.over ? RowPoint(*step.over, 0) : caption;
        ASSERT_TRUE(PointerTo(at));
        ASSERT_EQ(step.over ? *step.over : host_, WindowFromPoint(at));
        SendMessageW(page_, WM_MOUSEMOVE, 0, 0);
        EXPECT_EQ(step.cursor, GetCursor());
    }
    ReleaseCapture();
}

// ---- Enter in the settings lists.

struct PageOfList {
    const char* name;
    int templateId;
    DLGPROC proc;
    int list;
    bool takesEnter;   // Enter activates its row (else Enter closes the sheet)
};

// IsDialogMessage gives Enter to the focused control only when it asks for
// it (WM_GETDLGCODE, with the key's message): otherwise Enter presses the
// sheet's OK, which closes it. The lists whose rows Enter activates ask for
// it; the others leave Enter to the sheet; no list asks for Tab.
TEST(SettingsListsEnter, ListsWhoseRowsEnterActivatesAskForIt) {
    const PageOfList pages[] = {
        {"Shortcuts, available", 117, ShortcutsPageProc, 1115, true},
        {"Shortcuts, current", 117, ShortcutsPageProc, 1116, true},
        {"Click, mouse buttons", 124, ClickPageProc, 1116, true},
        {"Keyboard, keys", 116, KeyboardPageProc, 1115, true},
        {"Click, actions", 124, ClickPageProc, 1115, false},
        {"Profile, profiles", 132, ProfilePageProc, 1115, false},
    };
    HWND host = MakeHost();
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(p.templateId), host, p.proc, 0);
        ASSERT_NE(page, nullptr);
        HWND list = GetDlgItem(page, p.list);
        ASSERT_NE(list, nullptr);
        for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_TAB}}) {
            MSG down = {list, WM_KEYDOWN, key, 1, 0, {}};
            LRESULT code = SendMessageW(list, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&down));
            EXPECT_EQ(p.takesEnter && key == VK_RETURN, (code & DLGC_WANTALLKEYS) != 0) << "key " << key;
            EXPECT_TRUE(code & DLGC_WANTARROWS) << "the list's own keys stay";
        }
        EXPECT_EQ(0, SendMessageW(list, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS) << "asked without a message";
        DestroyWindow(page);
    }
    DestroyWindow(host);
}

}  // namespace

