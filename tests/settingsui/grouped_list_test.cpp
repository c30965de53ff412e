// Grouped list views inside the test process: the per-list model with its
// placeholders and headers, the order of a group's rows, the group keys and
// commands, the keyboard's context menu of a row, and type-ahead.
#include "settingsui/grouped_list.h"
#include "settingsui/settingsui_internal.h"
#include "settingsui/controller_pages.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <string>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

struct RightClick {
    HWND from;
    int item;
    POINT action;
};
std::vector<RightClick> g_RightClicks;
std::vector<LPARAM> g_Inserted;   // item parameters of rows inserted into a watched list

INT_PTR CALLBACK TestPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    if (HandleGroupedListMessage(page, message, wParam, lParam, &answer)) return answer;
    if (message == WM_NOTIFY) {
        const auto* notice = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        if (notice->hdr.code == NM_RCLICK) g_RightClicks.push_back({notice->hdr.hwndFrom, notice->iItem, notice->ptAction});
    }
    return message == WM_INITDIALOG;
}

LRESULT CALLBACK WatchInserts(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == LVM_INSERTITEMW) g_Inserted.push_back(reinterpret_cast<const LVITEMW*>(lParam)->lParam);
    return DefSubclassProc(list, message, wParam, lParam);
}

// An empty page (a dialog of its own) with a report list of the given id.
struct Page {
    HWND page = nullptr;
    HWND list = nullptr;
    explicit Page(int listId, DWORD exStyle = 0) {
        struct {
            DLGTEMPLATE head;
            WORD menu, windowClass, title;
        } blank = {};
        blank.head.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;
        blank.head.cx = 200;
        blank.head.cy = 150;
        page = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &blank.head, nullptr, TestPageProc, 0);
        // In a corner, away from the windows that end-to-end tests photograph.
        SetWindowPos(page, nullptr, 960, 740, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS,
                               5, 5, 250, 120, page, reinterpret_cast<HMENU>(static_cast<INT_PTR>(listId)), nullptr,
                               nullptr);
        if (exStyle) SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, exStyle, exStyle);
        LVCOLUMNW column = {};
        column.mask = LVCF_WIDTH;
        column.cx = 200;
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    }
    ~Page() { DestroyWindow(page); }
    std::wstring Text(int row) const {
        wchar_t text[260] = {};
        LVITEMW item = {};
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    std::wstring Header(int group) const {
        wchar_t text[128] = {};
        GetListGroupHeader(list, group, text, 128);
        return text;
    }
    // "param:group" of every row, in order.
    std::wstring Rows() const {
        std::wstring out;
        for (int i = 0; i < GetGroupedItemCount(list); ++i)
            out += std::to_wstring(GetGroupedItemParam(list, i)) + L":" + std::to_wstring(GetItemGroup(list, i)) + L" ";
        return out;
    }
    int CheckState(int row) const {
        return static_cast<int>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12);
    }
    void SetState(int row, UINT state, UINT mask) const {
        LVITEMW item = {};
        item.state = state;
        item.stateMask = mask;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    bool Key(WORD key) const {
        NMLVKEYDOWN down = {};
        down.hdr.hwndFrom = list;
        down.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
        down.hdr.code = LVN_KEYDOWN;
        down.wVKey = key;
        LRESULT answer = 0;
        return HandleGroupedListMessage(page, WM_NOTIFY, down.hdr.idFrom, reinterpret_cast<LPARAM>(&down), &answer);
    }
};

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// tqprobe's answer about a window of this thread, which keeps serving the
// probe's messages while it runs.
std::string ProbeHere(const std::wstring& arguments, DWORD* code) {
    std::string output;
    std::atomic<bool> done{false};
    std::thread runner([&] {
        output = e2e::Probe(arguments, code);
        done = true;
    });
    while (!done) {
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    runner.join();
    // The probe writes its lines in text mode.
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    return output;
}

}  // namespace

// tqprobe reads a list view's rows from another process, and checks and
// selects them there.
TEST(GroupedList, ProbeReadsChecksAndSelectsRowsFromOutside) {
    Page page(1116, LVS_EX_CHECKBOXES);
    const wchar_t* texts[] = {L"first", L"second", L"third"};
    for (int i = 0; i < 3; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = const_cast<wchar_t*>(texts[i]);
        item.lParam = 100 + i;
        ASSERT_EQ(i, SendMessageW(page.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    }
    page.SetState(0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    page.SetState(0, LVIS_SELECTED, LVIS_SELECTED);
    const std::wstring list = e2e::HandleText(page.list);
    DWORD code = 99;
    EXPECT_EQ("*0 100 check=1 \"first\"\n 1 101 check=0 \"second\"\n 2 102 check=0 \"third\"\n",
              ProbeHere(L"list " + list, &code));
    EXPECT_EQ(0u, code);
    ProbeHere(L"listcheck " + list + L" 1 1", &code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(2, page.CheckState(1));
    ProbeHere(L"listcheck " + list + L" 0 0", &code);
    EXPECT_EQ(1, page.CheckState(0));
    ProbeHere(L"listselect " + list + L" 2", &code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(2, SendMessageW(page.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    EXPECT_EQ(1, SendMessageW(page.list, LVM_GETSELECTEDCOUNT, 0, 0));
    ProbeHere(L"listselect " + list + L" 3", &code);   // past the end
    EXPECT_NE(0u, code);
}

TEST(GroupedList, PlaceholdersFollowTheRealRowsAndHeadersCountThem) {
    Page shortcuts(1116);
    ASSERT_TRUE(AttachGroupedList(shortcuts.list, 2));
    UpdateGroupPlaceholders(shortcuts.list, kShortcutsPlaceholder);
    EXPECT_EQ(L"-1:1 -1:2 ", shortcuts.Rows());
    EXPECT_EQ(L"(None)", shortcuts.Text(0));
    EXPECT_EQ(L"Main window (0)", shortcuts.Header(1));
    EXPECT_EQ(L"Separate windows (0)", shortcuts.Header(2));

    // A real row beside the placeholder of group 1 replaces it.
    ASSERT_EQ(1, InsertGroupedItem(shortcuts.list, 1, L"Click", 100, kNoImage, 1));
    UpdateGroupPlaceholders(shortcuts.list, kShortcutsPlaceholder);
    EXPECT_EQ(L"100:1 -1:2 ", shortcuts.Rows());
    EXPECT_EQ(L"Main window (1)", shortcuts.Header(1));
    ASSERT_EQ(1, InsertGroupedItem(shortcuts.list, 1, L"Drag", 101, kNoImage, 1));
    ASSERT_EQ(3, InsertGroupedItem(shortcuts.list, 3, L"Keys", 200, kNoImage, 2));
    UpdateGroupPlaceholders(shortcuts.list, kShortcutsPlaceholder);
    EXPECT_EQ(L"100:1 101:1 200:2 ", shortcuts.Rows());
    EXPECT_EQ(2, GroupStartIndex(shortcuts.list, 2));
    EXPECT_EQ(L"Main window (2)", shortcuts.Header(1));
    EXPECT_EQ(L"Separate windows (1)", shortcuts.Header(2));

    // Removing the group's real rows brings the placeholder back, even when
    // the control is told directly.
    ASSERT_TRUE(DeleteGroupedItem(shortcuts.list, 0));
    ASSERT_TRUE(SendMessageW(shortcuts.list, LVM_DELETEITEM, 0, 0));
    UpdateGroupPlaceholders(shortcuts.list, kShortcutsPlaceholder);
    EXPECT_EQ(L"-1:1 200:2 ", shortcuts.Rows());
    EXPECT_EQ(L"Main window (0)", shortcuts.Header(1));
    EXPECT_EQ(2, static_cast<int>(SendMessageW(shortcuts.list, LVM_GETITEMCOUNT, 0, 0)));

    // The Click page's action list: four groups, its own marker; rows with
    // images begin with a blank.
    Page click(1115);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    SendMessageW(click.list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    ASSERT_TRUE(AttachGroupedList(click.list, 4));
    ASSERT_EQ(0, InsertGroupedItem(click.list, 0, L" Click", 5, 0, 2));
    UpdateGroupPlaceholders(click.list, kClickPlaceholder);
    EXPECT_EQ(L"-2:1 5:2 -2:3 -2:4 ", click.Rows());
    EXPECT_EQ(L" (None)", click.Text(0));
    EXPECT_EQ(L"", click.Header(1));

    // Any other list is left alone.
    Page other(1117);
    ASSERT_TRUE(AttachGroupedList(other.list, 2));
    UpdateGroupPlaceholders(other.list, kShortcutsPlaceholder);
    EXPECT_EQ(L"", other.Rows());
    ImageList_Destroy(images);
}

TEST(GroupedList, KeepGroupOrderStopsAtAnotherGroupAndKeepsChecks) {
    Page page(1116, LVS_EX_CHECKBOXES);
    ASSERT_TRUE(AttachGroupedList(page.list, 2));
    const struct {
        LPARAM param;
        int group;
        bool checked;
    } rows[] = {{1, 1, true}, {2, 1, false}, {3, 1, true}, {4, 2, true}, {5, 1, true}};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(i, InsertGroupedItem(page.list, i, L"row", rows[i].param, kNoImage, rows[i].group));
        page.SetState(i, INDEXTOSTATEIMAGEMASK(rows[i].checked ? 2 : 1), LVIS_STATEIMAGEMASK);
    }
    // Row 7 is inserted at index 0 of group 1.
    ASSERT_EQ(0, InsertGroupedItem(page.list, 0, L"new", 7, kNoImage, 1));
    SetWindowSubclass(page.list, WatchInserts, 1, 0);
    g_Inserted.clear();
    KeepGroupOrder(page.list, 1, 0);
    EXPECT_EQ((std::vector<LPARAM>{1, 2, 3}), g_Inserted);   // not 4, nor 5 beyond it
    EXPECT_EQ(L"7:1 1:1 2:1 3:1 4:2 5:1 ", page.Rows());
    EXPECT_EQ(2, page.CheckState(1));
    EXPECT_EQ(1, page.CheckState(2));
    EXPECT_EQ(2, page.CheckState(3));
    EXPECT_EQ(2, page.CheckState(4));
    g_Inserted.clear();
    KeepGroupOrder(page.list, 0, 0);
    KeepGroupOrder(page.list, 1, -1);
    EXPECT_TRUE(g_Inserted.empty());
    RemoveWindowSubclass(page.list, WatchInserts, 1);

    // A moved row keeps its check, and takes its new group.
    ASSERT_EQ(5, MoveGroupedItem(page.list, 3, 5, 2));
    EXPECT_EQ(L"7:1 1:1 2:1 4:2 5:1 3:2 ", page.Rows());
    EXPECT_EQ(2, page.CheckState(5));
    EXPECT_EQ(5, FindGroupedItem(page.list, 3));
    EXPECT_EQ(4, CountGroupItems(page.list, 1));
}

// In a list without check boxes (the Shortcuts page's current list) the
// rows inserted again keep having no state image: none is shown or reported
// as checked.
TEST(GroupedList, KeepGroupOrderLeavesRowsWithoutBoxesWithoutAStateImage) {
    Page page(1116);
    ASSERT_TRUE(AttachGroupedList(page.list, 2));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(i, InsertGroupedItem(page.list, i, L"row", i + 1, kNoImage, 1));
    ASSERT_EQ(0, InsertGroupedItem(page.list, 0, L"new", 7, kNoImage, 1));
    KeepGroupOrder(page.list, 1, 0);
    EXPECT_EQ(L"7:1 1:1 2:1 3:1 ", page.Rows());
    for (int row = 0; row < 4; ++row) EXPECT_EQ(0, page.CheckState(row)) << row;
}

TEST(GroupedList, LeftAndRightAndGroupCommandsActOnTheFocusedGroup) {
    Page page(1115);
    ASSERT_TRUE(AttachGroupedList(page.list, 3));
    for (int i = 0; i < 6; ++i) InsertGroupedItem(page.list, i, L"row", 10 + i, kNoImage, 1 + i / 2);
    page.SetState(3, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    EXPECT_EQ(2, GetFocusedGroup(page.list));
    EXPECT_FALSE(page.Key(VK_RIGHT));   // already expanded: the page's own handling
    EXPECT_TRUE(page.Key(VK_LEFT));
    EXPECT_TRUE(IsListGroupCollapsed(page.list, 2));
    EXPECT_FALSE(IsListGroupCollapsed(page.list, 1));
    EXPECT_FALSE(page.Key(VK_LEFT));    // already collapsed
    EXPECT_FALSE(page.Key(VK_UP));
    EXPECT_TRUE(page.Key(VK_RIGHT));
    EXPECT_FALSE(IsListGroupCollapsed(page.list, 2));

    // The commands act on the list that has the focus.
    SetForegroundWindow(page.page);
    SetFocus(page.list);
    Pump();
    ASSERT_EQ(page.list, GetFocus());
    auto command = [&](int id) { SendMessageW(page.page, WM_COMMAND, static_cast<WPARAM>(id), 0); };
    auto states = [&] {
        std::wstring out;
        for (int group = 1; group <= 3; ++group) out += IsListGroupCollapsed(page.list, group) ? L"C" : L"E";
        return out;
    };
    command(GROUP_COMMAND_COLLAPSE);
    EXPECT_EQ(L"ECE", states());
    command(GROUP_COMMAND_EXPAND_ALL);
    EXPECT_EQ(L"EEE", states());
    command(GROUP_COMMAND_COLLAPSE_ALL);
    EXPECT_EQ(L"CCC", states());
    command(GROUP_COMMAND_EXPAND);
    EXPECT_EQ(L"CEC", states());
    SetListGroupCollapsed(page.list, 2, true);
    SetListGroupCollapsed(page.list, 1, false);
    command(GROUP_COMMAND_EXPAND_ALL);   // expands the collapsed, leaves the expanded
    EXPECT_EQ(L"EEE", states());
    // Without the focus in the list nothing changes.
    SetFocus(nullptr);
    command(GROUP_COMMAND_COLLAPSE_ALL);
    EXPECT_EQ(L"EEE", states());
}

TEST(GroupedList, ContextMenuKeySendsTheSelectedRowsRightClickToThePage) {
    Page page(1116);
    ASSERT_TRUE(AttachGroupedList(page.list, 2));
    for (int i = 0; i < 3; ++i) InsertGroupedItem(page.list, i, L"row", i, kNoImage, 1);
    g_RightClicks.clear();
    SendMessageW(page.page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(page.list), MAKELPARAM(-1, -1));
    EXPECT_TRUE(g_RightClicks.empty());   // no selected row
    page.SetState(1, LVIS_SELECTED, LVIS_SELECTED);
    SendMessageW(page.page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(page.list), MAKELPARAM(-1, -1));
    ASSERT_EQ(1u, g_RightClicks.size());
    EXPECT_EQ(page.list, g_RightClicks[0].from);
    EXPECT_EQ(1, g_RightClicks[0].item);
    RECT bounds = {};
    bounds.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(page.list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&bounds)));
    int half = (bounds.bottom - bounds.top) / 2;
    EXPECT_EQ(bounds.left + half, g_RightClicks[0].action.x);
    EXPECT_EQ(bounds.top + half, g_RightClicks[0].action.y);

    // An empty list reads "(None)".
    NMLVEMPTYMARKUP markup = {};
    markup.hdr.hwndFrom = page.list;
    markup.hdr.idFrom = 1116;
    markup.hdr.code = LVN_GETEMPTYMARKUP;
    EXPECT_EQ(TRUE, SendMessageW(page.page, WM_NOTIFY, 1116, reinterpret_cast<LPARAM>(&markup)));
    EXPECT_EQ(TRUE, GetWindowLongPtrW(page.page, DWLP_MSGRESULT));
    EXPECT_STREQ(L"(None)", markup.szMarkup);
    EXPECT_EQ(static_cast<DWORD>(EMF_CENTERED), markup.dwFlags);
}

TEST(GroupedList, TypeAheadFindsTheNextRowStartingWithABlankAndTheText) {
    const wchar_t* texts[] = {L" Copy", L" Cut", L"Cobalt", L" Close", L" cOpy again", L" Paste"};
    const struct {
        int selected;
        const wchar_t* search;
        int expected;
    } cases[] = {
        {-1, L"co", 0}, {0, L"co", 4},  {3, L"co", 4},  {4, L"co", 0},  {1, L"cob", -1},  {0, L"cl", 3},
        {5, L"p", 5},   {2, L"c", 3},   {0, L"", -1},   {0, L"copy again", 4}, {0, L"copy again!", -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.selected << " " << row.search);
        EXPECT_EQ(row.expected, FindTypeAheadMatch(texts, 6, row.selected, row.search));
    }
    EXPECT_EQ(-1, FindTypeAheadMatch(nullptr, 6, 0, L"c"));
}

// The characters that reach a list view's own procedure.
WNDPROC g_ListViewProc = nullptr;
std::wstring g_CharsAtList;
LRESULT CALLBACK RecordingListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR) g_CharsAtList += static_cast<wchar_t>(wParam);
    return CallWindowProcW(g_ListViewProc, list, message, wParam, lParam);
}

// While the rows show images every text begins with a blank: a typed blank
// that would begin the list's own type-ahead (Space, which selects the Space
// shortcut) would only move on to the next row, so the list never gets it;
// letters still start its type-ahead, and a list without images gets every
// character.
TEST(GroupedList, ABlankStartsNoTypeAheadWhileRowsBeginWithOne) {
    WNDCLASSW type = {};
    ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), WC_LISTVIEWW, &type));
    g_ListViewProc = type.lpfnWndProc;
    type.lpfnWndProc = RecordingListProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TqRecordingListView";
    RegisterClassW(&type);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    const struct {
        const char* name;
        bool images;
        wchar_t typed;
        bool reaches;
    } cases[] = {
        {"blank beside images", true, L' ', false},
        {"letter beside images", true, L'b', true},
        {"blank without images", false, L' ', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1116);
        HWND list = CreateWindowExW(0, type.lpszClassName, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 5, 5, 250, 120,
                                    page.page, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1115)), nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        LVCOLUMNW column = {};
        column.mask = LVCF_WIDTH;
        column.cx = 200;
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        ASSERT_TRUE(AttachGroupedList(list, 2));
        if (c.images) SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
        InsertGroupedItem(list, 0, c.images ? L" Alpha" : L"Alpha", 1, 0, 1);
        InsertGroupedItem(list, 1, c.images ? L" Beta" : L"Beta", 2, 0, 1);
        g_CharsAtList.clear();
        SendMessageW(list, WM_CHAR, c.typed, 1);
        EXPECT_EQ(c.reaches, g_CharsAtList.find(c.typed) != std::wstring::npos);
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    }
    ImageList_Destroy(images);
}

// A list view that answers LVM_GETISEARCHSTRINGW as Windows' does while its
// incremental search holds "b" (Wine's list view keeps no search text).
LRESULT CALLBACK SearchingListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LVM_GETISEARCHSTRINGW) {
        if (lParam) wcscpy(reinterpret_cast<wchar_t*>(lParam), L"b");
        return 1;
    }
    return CallWindowProcW(g_ListViewProc, list, message, wParam, lParam);
}

// The rows " Alpha", " Beta" and " Bravo" with images, " Beta" selected after
// "b" was typed. A control character (Enter, which also activates the row;
// Escape; Backspace; Ctrl+letters) is no part of a search: the selection
// stays. Typing "b" once more moves on to " Bravo".
TEST(GroupedList, ControlCharactersLeaveTheTypeAheadSelection) {
    WNDCLASSW type = {};
    ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), WC_LISTVIEWW, &type));
    g_ListViewProc = type.lpfnWndProc;
    type.lpfnWndProc = SearchingListProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TqSearchingListView";
    RegisterClassW(&type);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    const struct {
        const char* name;
        wchar_t typed;
        int selected;
    } cases[] = {
        {"Enter", L'\r', 1}, {"Escape", 0x1B, 1}, {"Backspace", L'\b', 1}, {"Ctrl+B", 0x02, 1},
        {"Ctrl+Backspace", 0x7F, 1}, {"b once more", L'b', 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(1116);
        HWND list = CreateWindowExW(0, type.lpszClassName, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS,
                                    5, 5, 250, 120, page.page, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1115)),
                                    nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        LVCOLUMNW column = {};
        column.mask = LVCF_WIDTH;
        column.cx = 200;
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        ASSERT_TRUE(AttachGroupedList(list, 2));
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
        InsertGroupedItem(list, 0, L" Alpha", 1, 0, 1);
        InsertGroupedItem(list, 1, L" Beta", 2, 0, 1);
        InsertGroupedItem(list, 2, L" Bravo", 3, 0, 1);
        LVITEMW item = {};
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
        SendMessageW(list, WM_CHAR, c.typed, 1);
        EXPECT_EQ(c.selected, SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    }
    ImageList_Destroy(images);
}

TEST(GroupedList, SmoothWheelScrollsTheSystemsLinesAndStopsAtTheEnds) {
    Page page(1115);
    for (int i = 0; i < 60; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<wchar_t*>(L"row");
        SendMessageW(page.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    g_ClientAreaAnimation = false;
    EXPECT_EQ(1, SmoothListWheel(page.list, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0));
    g_ClientAreaAnimation = true;
    EXPECT_EQ(0, SmoothListWheel(page.list, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0));   // at the top
    EXPECT_EQ(0, SendMessageW(page.list, LVM_GETTOPINDEX, 0, 0));
    EXPECT_EQ(0, SmoothListWheel(page.list, WM_MOUSEWHEEL, MAKEWPARAM(0, -1), 0));
    EXPECT_EQ(static_cast<LRESULT>(lines > 9 ? 9 : lines), SendMessageW(page.list, LVM_GETTOPINDEX, 0, 0));
    EXPECT_EQ(1, SmoothListWheel(page.list, WM_KEYDOWN, 0, 0));
    SendMessageW(page.list, LVM_ENSUREVISIBLE, 59, FALSE);
    LRESULT bottom = SendMessageW(page.list, LVM_GETTOPINDEX, 0, 0);
    EXPECT_EQ(0, SmoothListWheel(page.list, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0));
    EXPECT_EQ(bottom, SendMessageW(page.list, LVM_GETTOPINDEX, 0, 0));
}

namespace {

// Moves the window (not the pointer, whose moves under Wine come back late
// from the X server) so that the list's row lies under the pointer.
bool PutRowUnderPointer(HWND window, HWND list, int row) {
    RECT rect = {LVIR_BOUNDS, 0, 0, 0};
    POINT pointer;
    if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)) ||
        !GetCursorPos(&pointer))
        return false;
    POINT at = {rect.left + 20, (rect.top + rect.bottom) / 2};
    ClientToScreen(list, &at);
    RECT frame;
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, frame.left + pointer.x - at.x, frame.top + pointer.y - at.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    LVHITTESTINFO hit = {};
    hit.pt = pointer;
    ScreenToClient(list, &hit.pt);
    return SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row;
}

// A page of the program under a shown host, in a corner away from the
// windows that end-to-end tests photograph.
struct ProgramPage {
    HWND host = nullptr, page = nullptr;
    ProgramPage(int templateId, DLGPROC proc) {
        host = CreateWindowExW(WS_EX_TOPMOST, L"#32770", L"host", WS_POPUP | WS_VISIBLE, 900, 300, 600, 500, nullptr,
                               nullptr, nullptr, nullptr);
        page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), host, proc, 0);
        if (page) ShowWindow(page, SW_SHOWNA);
    }
    ~ProgramPage() {
        if (page) DestroyWindow(page);
        DestroyWindow(host);
    }
};

}  // namespace

// The lists of the Click page (its actions) and of the Keyboard page (its
// keys): their tips are topmost, after a repaint the hover highlight is on
// the row under the pointer, and the key list scrolls the system's wheel
// lines for any notch.
TEST(GroupedList, PageListsFollowThePointerAndScrollSmoothly) {
    FreeKeyToPadMappings();
    KeyToPadMapping* entry = TakeKeyToPadEntry('A');
    ASSERT_NE(entry, nullptr);
    entry->output.buttons = 1;
    const uint8_t savedMap = g_VkJoy;
    g_VkJoy = 1;   // the key list shows, filled
    const bool savedAnimation = g_ClientAreaAnimation;
    g_ClientAreaAnimation = true;
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    const struct {
        const char* name;
        int templateId;
        DLGPROC proc;
        bool wheel;   // the list is long enough to scroll
    } cases[] = {
        {"Click page actions", 124, ClickPageProc, false},
        {"Keyboard page keys", 116, KeyboardPageProc, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramPage shown(c.templateId, c.proc);
        ASSERT_NE(shown.page, nullptr);
        HWND list = GetDlgItem(shown.page, 1115);
        ASSERT_TRUE(IsWindowVisible(list));
        ASSERT_GE(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
        HWND tips = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0));
        ASSERT_NE(tips, nullptr);
        EXPECT_TRUE(GetWindowLongW(tips, GWL_EXSTYLE) & WS_EX_TOPMOST) << "its tips show over the sheet";
        if (c.wheel) {
            ASSERT_EQ(0, SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
            SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, -1), 0);
            EXPECT_EQ(static_cast<LRESULT>(std::min(lines, 9u)), SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
        }
        int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
        ASSERT_TRUE(PutRowUnderPointer(shown.host, list, top + 1));
        SendMessageW(list, LVM_SETHOTITEM, static_cast<WPARAM>(top), 0);
        RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_EQ(top + 1, SendMessageW(list, LVM_GETHOTITEM, 0, 0));
    }
    g_ClientAreaAnimation = savedAnimation;
    g_VkJoy = savedMap;
    FreeKeyToPadMappings();
}
