// The Click page: which click actions each of the bar's four click buttons
// cycles through, and in which order; the hot key of each click action; and
// the physical mouse buttons pressed through to a game controller. Changes
// take effect at once: the main window shows or hides click buttons 2 to 4
// through its timers as their lists fill or empty. The pointer engine reads
// the click lists on its own thread, so a list is only ever replaced whole
// and list 1 never goes empty.
#include "settingsui/controller_pages.h"
#include "settingsui/settingsui_internal.h"
#include "settingsui/grouped_list.h"
#include "settingsui/settings_ids.h"
#include "actions/actions.h"
#include "frame/look/look_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <uxtheme.h>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// ---- The rules.

int BuildClickRows(const int32_t counts[4], const int32_t lists[4][11], bool touch, ClickRow out[kClickRowCapacity]) {
    // Checked rows come first, list by list in their stored order. An action is shown once: if two
    // lists hold it, the row goes to the earlier list.
    int rows = 0;
    auto present = [&](int action) {
        for (int i = 0; i < rows; ++i)
            if (out[i].action == action) return true;
        return false;
    };
    // Entries outside -1 to 9 are dropped, and so is action 4 without touch, even if it is stored
    // in a list. Because present looks at the rows built so far, the test must be repeated for
    // each candidate.
    auto usable = [&](int action) { return action >= -1 && action <= 9 && (action != 4 || touch) && !present(action); };
    int groupEnd[4] = {};
    for (int list = 0; list < 4; ++list) {
        // Stored counts may be out of range: -2 reads nothing and 14 reads 11 entries, the width
        // of a list.
        int count = counts[list] < 0 ? 0 : counts[list] > 11 ? 11 : counts[list];
        for (int i = 0; i < count && rows < kClickRowCapacity; ++i)
            if (usable(lists[list][i])) out[rows++] = {lists[list][i], list + 1, true};
        groupEnd[list] = rows;
    }
    // The rest joins Button 1 unchecked, in the order people look for them.
    static const int kUnlisted[] = {0, 1, 2, 3, 7, 6, 8, 9, 4, 5, -1};
    for (int action : kUnlisted) {
        if (!usable(action) || rows >= kClickRowCapacity) continue;
        // The new row goes to the end of group 1, ahead of the rows of groups 2 to 4. With list 1
        // = {0, 2}, list 2 = {1} and touch available, the rows start as 0, 2, 1 with the group end
        // at 2; action 3 goes in at 2, action 7 at 3, and so on, giving 0, 2, 3, 7, 6, 8, 9, 4, 5,
        // -1, 1.
        int at = groupEnd[0]++;
        // Copied from the back so that no row is overwritten before it has moved up.
        for (int i = rows; i > at; --i) out[i] = out[i - 1];
        out[at] = {action, 1, false};
        ++rows;
    }
    return rows;
}

bool CollectClickLists(const ClickRow* rows, int count, int32_t lists[4][11], int32_t counts[4]) {
    // The entries themselves are not cleared, so places past each count keep what the caller had
    // there. ApplyClickLists passes zeroed arrays for that reason.
    for (int list = 0; list < 4; ++list) counts[list] = 0;
    for (int i = 0; i < count; ++i) {
        const ClickRow& row = rows[i];
        // Groups count from 1 and lists from 0. Unchecked rows are left out here, which is how an
        // action leaves a list.
        if (!row.checked || row.group < 1 || row.group > 4 || row.action < -1 || row.action > 9) continue;
        int list = row.group - 1;
        if (counts[list] < 11) lists[list][counts[list]++] = row.action;
    }
    // On false the other lists have been filled in already, so the caller must throw the result
    // away as a whole.
    return counts[0] > 0;
}

int ClickCurrentChangeOf(int oldCount, const int32_t* entries, int count, int current) {
    // An empty list's current action is -1, which is also "No click": it is
    // not that action, so the list's first entry still brings the button.
    for (int i = 0; i < count && oldCount > 0; ++i)
        if (entries[i] == current) return CLICK_CURRENT_KEPT;
    // With current action 2, going from {0, 2} to {0} is ADVANCED. Going from {} to {1} is FIRST,
    // from {1} to {} is CLEARED, and an empty list that stays empty is KEPT.
    if (oldCount > 0 && count > 0) return CLICK_CURRENT_ADVANCED;
    if (count > 0) return CLICK_CURRENT_FIRST;
    if (oldCount > 0) return CLICK_CURRENT_CLEARED;
    return CLICK_CURRENT_KEPT;
}

namespace {

constexpr UINT_PTR kTimerDragScroll = 1;
constexpr UINT_PTR kTimerMenuSource = 2;
// Windows virtual-key codes for the left, right, middle and two extra buttons; 3 is missing
// because it is VK_CANCEL, not a mouse button.
constexpr int kMouseKeys[5] = {1, 2, 4, 5, 6};

// While set, OnClickListChanged ignores check box changes, so that a list being filled or
// reordered is not applied half done.
bool g_ClickListUpdating = false;
struct DragState {
    // -1 means that no drag is running; ClickPageProc tests this before it treats mouse messages
    // as part of a drag.
    int source = -1;
    int target = -1;
    // The row that paints the insertion line: the target row, or -1 when there is no target or the
    // pointer is over the dragged row itself.
    int marker = -1;
    bool markerBelow = false;
    // The row that was selected when the button went down on the list: a
    // click toggles a box only when it hits that row.
    int selectedAtPress = -1;
};
DragState g_Drag;

// These three arrays start at button 2, so list j (0 to 3) uses index j - 1 and list 0 has no
// entry.
const UINT_PTR kShowTimers[3] = {TIMER_SHOW_CLICK_BUTTON_2, TIMER_SHOW_CLICK_BUTTON_3, TIMER_SHOW_CLICK_BUTTON_4};
const UINT_PTR kHideTimers[3] = {TIMER_HIDE_CLICK_BUTTON_2, TIMER_HIDE_CLICK_BUTTON_3, TIMER_HIDE_CLICK_BUTTON_4};
const int32_t kListFlags[3] = {UI_CLICK_LIST_2, UI_CLICK_LIST_3, UI_CLICK_LIST_4};

bool Checked(HWND list, int index) {
    // The state image number sits from bit 12 upwards: 1 is an empty box, 2 a checked one. A row
    // without an image yields 0 - 1 = -1 and so counts as unchecked.
    return ((SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
}

void SetChecked(HWND list, int index, bool on) {
    LVITEMW item = {};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

void SelectRow(HWND list, int index) {
    LVITEMW none = {};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Index -1 addresses every row, which removes the old selection and focus before one row gets
    // them.
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMW item = {};
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    // Selecting by message does not move the selection mark, and OnMove falls back on the mark
    // when no row is selected, so both are kept on the same row.
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, index);
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
}

int Selected(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

bool IsPlaceholder(HWND list, int index) { return GetGroupedItemParam(list, index) == kClickPlaceholder; }

// The one checked action of Button 1: moving or unchecking it would leave the
// main click button without an action.
bool IsLastOfListOne(HWND list, int index) {
    // Compares the row with the list as last applied, so it has to be asked before a move changes
    // the rows. A checked row in group 1 counts only if it holds the single stored entry.
    return g_ClickListCounts[0] == 1 && GetItemGroup(list, index) == 1 && Checked(list, index) &&
           GetGroupedItemParam(list, index) == g_ClickLists[0][0];
}

// \"No click\" (-1) uses hot key 14 and the actions 0 to 9 use 15 to 24; action 3, for example,
// uses 18.
int HotkeyOfAction(int action) { return action == -1 ? 14 : 15 + action; }

void ClickRowText(int action, wchar_t* out, int count) {
    wchar_t label[MAX_PATH];
    LoadText(ClickTypeLabelId(action), label, MAX_PATH);
    // Ampersands are removed in place. The write pointer never passes the read pointer, so the
    // same buffer serves for both.
    wchar_t* to = label;
    for (const wchar_t* p = label; *p; ++p)
        if (*p != L'&') *to++ = *p;
    *to = 0;
    wcsncpy_s(out, count, label, _TRUNCATE);
    const CommandHotkey& hotkey = g_Hotkeys[HotkeyOfAction(action)];
    // Without a hot key, or when its name cannot be formed, the row shows the label alone.
    if (!hotkey.vk) return;
    ShortcutSlot keys = {};
    keys.flags = static_cast<uint32_t>(hotkey.modifiers);
    keys.vk = hotkey.vk;
    wchar_t name[MAX_PATH];
    if (!FormatShortcutName(&keys, name, MAX_PATH) || !name[0]) return;
    LANGID language = GetThreadUILanguage();
    bool noBlank = language == MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED) ||
                   PRIMARYLANGID(language) == LANG_KOREAN;
    // Appends the shortcut in brackets, limited to the space left in the buffer. In right-to-left
    // layout an Arabic letter mark goes first, so that the bracketed part takes its direction from
    // it and not from Latin key names.
    swprintf(out + wcslen(out), static_cast<size_t>(count) - wcslen(out), L"%ls%ls(%ls)", g_RtlLayout ? L"\x061C" : L"",
             noBlank ? L"" : L" ", name);
}

void FitColumn(HWND list) {
    RECT client = {};
    GetClientRect(list, &client);
    // The client width excludes a vertical scroll bar, so this has to be repeated after a change
    // that may bring the bar in or remove it.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, client.right - client.left);
}

// ---- Button 1 to 4's actions.

void UpdateMoveButtons(HWND page) {
    HWND list = GetDlgItem(page, 1115);
    int index = Selected(list);
    bool up = false, down = false, edit = false;
    if (index >= 0 && !IsPlaceholder(list, index)) {
        edit = true;
        if (!IsLastOfListOne(list, index)) {
            // Up and down are judged over the whole list, not within the group: the first row of
            // group 2 can still go up, into group 1. The hot key stays editable even for the
            // action that may not move.
            up = index > 0;
            down = index < GetGroupedItemCount(list) - 1;
        }
    }
    EnableWithLabel(GetDlgItem(page, 1111), up);
    EnableWithLabel(GetDlgItem(page, 1112), down);
    EnableWithLabel(GetDlgItem(page, 1126), edit);
}

void FillClickActionList(HWND page) {
    HWND list = GetDlgItem(page, 1115);
    // InitClickPage calls this with g_ClickListUpdating set. Otherwise setting the boxes below
    // would apply a partly filled list over the stored one.
    DeleteAllGroupedItems(list);
    ClickRow rows[kClickRowCapacity];
    int count = BuildClickRows(g_ClickListCounts, g_ClickLists, IsTouchInjectionAvailable(), rows);
    for (int i = 0; i < count; ++i) {
        wchar_t text[MAX_PATH];
        ClickRowText(rows[i].action, text, MAX_PATH);
        int at = InsertGroupedItem(list, i, text, rows[i].action, kNoImage, rows[i].group);
        // Uses the index the insertion returned, not the loop's own, and skips a row that could
        // not be inserted.
        if (at >= 0) SetChecked(list, at, rows[i].checked);
    }
    // Comes after the loop, because which groups are empty is known once the rows are in.
    UpdateGroupPlaceholders(list, kClickPlaceholder);
    SelectRow(list, 0);
    FitColumn(list);
}

}  // namespace

void HideClickButtonNow(int list, UINT delayMs) {
    // The list counts from 0 here, so 1 to 3 are buttons 2 to 4. List 0 is refused, which keeps
    // the main click button from being emptied this way.
    if (list < 1 || list > 3) return;
    if (g_MainWindow) {
        // A show still waiting from an earlier change would bring the emptied button back, so both
        // timers are stopped before the hide is started.
        KillTimer(g_MainWindow, kShowTimers[list - 1]);
        KillTimer(g_MainWindow, kHideTimers[list - 1]);
    }
    g_UiFlags &= ~kListFlags[list - 1];
    g_ClickListCurrent[list] = -1;
    // The count falls to 0 before the entries are cleared, so that a reader on another thread that
    // goes by the count does not take the zeros for action 0.
    g_ClickListCounts[list] = 0;
    for (int32_t& entry : g_ClickLists[list]) entry = 0;
    if (g_MainWindow) SetTimer(g_MainWindow, kHideTimers[list - 1], delayMs, nullptr);
}

namespace {

// Rebuilds the click lists from the rows; false (nothing changed) when list 1
// would go empty.
bool ApplyClickLists(HWND list) {
    ClickRow rows[kClickRowCapacity + 4];
    int count = 0;
    int total = GetGroupedItemCount(list);
    for (int i = 0; i < total && count < kClickRowCapacity + 4; ++i) {
        LPARAM action = GetGroupedItemParam(list, i);
        // Placeholders stand in for empty groups and carry no action, so they must not reach the
        // lists.
        if (action == kClickPlaceholder) continue;
        rows[count++] = {static_cast<int>(action), GetItemGroup(list, i), Checked(list, i)};
    }
    // Collected into local arrays first: when list 1 would be empty, the function returns before a
    // global has been touched.
    int32_t lists[4][11] = {}, counts[4] = {};
    if (!CollectClickLists(rows, count, lists, counts)) return false;
    int32_t oldCounts[4];
    for (int j = 0; j < 4; ++j) oldCounts[j] = g_ClickListCounts[j];
    for (int j = 0; j < 4; ++j) {
        int change = ClickCurrentChangeOf(oldCounts[j], lists[j], counts[j], g_ClickListCurrent[j]);
        if (change == CLICK_CURRENT_CLEARED) {
            // The helper clears the list, its count and its current action itself, so the
            // replacement below is skipped for this list.
            HideClickButtonNow(j, 200);
            continue;
        }
        // The count goes last: the pointer engine never reads past it.
        for (int i = 0; i < 11; ++i) g_ClickLists[j][i] = lists[j][i];
        g_ClickListCounts[j] = counts[j];
        // Relies on the control numbers of buttons 2 to 4 being consecutive: list 2, shown as
        // Button 3, gives IDC_CLICK_BUTTON_2 + 1.
        int controlId = j == 0 ? IDC_CLICK_BUTTON : IDC_CLICK_BUTTON_2 + j - 1;
        if (change == CLICK_CURRENT_ADVANCED) {
            // The current action has left the list. The next one is asked for after the new
            // entries and count are in place, and the button is repainted at once if its label was
            // set.
            g_ClickListCurrent[j] = GetNextClickType(controlId);
            if (g_MainWindow && SetClickButtonLabel(g_MainWindow, controlId, g_ClickListCurrent[j])) {
                HWND button = GetDlgItem(g_MainWindow, controlId);
                RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            }
        } else if (change == CLICK_CURRENT_FIRST) {
            g_ClickListCurrent[j] = lists[j][0];
            if (j > 0 && g_MainWindow) {
                // The reverse of HideClickButtonNow: a hide still waiting from a moment ago must
                // not remove the button that is about to be shown. List 0 needs neither, as its
                // button has no such timers.
                KillTimer(g_MainWindow, kShowTimers[j - 1]);
                KillTimer(g_MainWindow, kHideTimers[j - 1]);
                SetTimer(g_MainWindow, kShowTimers[j - 1], 200, nullptr);
            }
        }
    }
    return true;
}

// Moves row from into group at index to (the group's later rows re-inserted
// behind it), selects it and applies the lists.
void MoveClickRow(HWND page, HWND list, int from, int to, int group) {
    // The move and the reordering disturb several rows and their boxes; with the flag set, the
    // lists are applied once, at the end, from the finished order.
    g_ClickListUpdating = true;
    int oldGroup = GetItemGroup(list, from);
    LPARAM action = GetGroupedItemParam(list, from);
    int at = MoveGroupedItem(list, from, to, group);
    if (at >= 0) {
        // A group shows its rows in the order they joined it (Windows' group
        // view), so the rows after the moved one join again behind it, in its
        // own group as in another.
        KeepGroupOrder(list, group, at);
        // Moving within one group cannot empty or fill a group, so the placeholders need attention
        // just when the group changes.
        if (group != oldGroup) UpdateGroupPlaceholders(list, kClickPlaceholder);
        // Found by its action, since the reordering and the placeholders may have given the row
        // another index.
        SelectRow(list, FindGroupedItem(list, action));
    }
    g_ClickListUpdating = false;
    if (!ApplyClickLists(list)) MessageBeep(MB_OK);
    UpdateMoveButtons(page);
    SetFocus(list);
}

void OnMove(HWND page, bool up) {
    HWND list = GetDlgItem(page, 1115);
    // The selected row; the selection mark only when none is selected (a
    // selection made without a click leaves the mark behind).
    int index = Selected(list);
    if (index < 0) index = static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
    int total = GetGroupedItemCount(list);
    if (index < 0 || index >= total) return;
    // The neighbour is the next row of the whole list, so at the edge of a group it belongs to
    // another group.
    int neighbour = up ? index - 1 : index + 1;
    if (neighbour < 0 || neighbour >= total || IsPlaceholder(list, index)) {
        // At either end of the list, or on a placeholder, the row is merely scrolled into view.
        SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
        return;
    }
    if (IsLastOfListOne(list, index)) {
        MessageBeep(MB_OK);
        return;
    }
    // If row 2 is the last of group 1 and row 3 the first of group 2, moving down calls
    // MoveClickRow with from 2, to 2 and group 2: the index stays and the group changes. Inside a
    // group the row takes the neighbour's index instead.
    int group = GetItemGroup(list, index), other = GetItemGroup(list, neighbour);
    // Into the neighbouring group it stays where it is on screen: last of the
    // group above, first of the group below.
    MoveClickRow(page, list, index, other == group ? neighbour : index, other);
}

void DropClickListItem(HWND page, HWND list) {
    int source = g_Drag.source, target = g_Drag.target;
    // The indexes date from the drag, so they are checked against the rows present now.
    int total = GetGroupedItemCount(list);
    if (source >= 0 && target >= 0 && source < total && target < total && source != target) {
        // The row dropped on decides the group. Dropping on the placeholder of an empty group is
        // how an action gets there by mouse.
        int group = GetItemGroup(list, target);
        if (group > 0) MoveClickRow(page, list, source, target, group);
    }
    SetFocus(list);
}

void EditClickHotkey(HWND page) {
    HWND list = GetDlgItem(page, 1115);
    int index = Selected(list);
    if (index < 0 || IsPlaceholder(list, index)) return;
    int action = static_cast<int>(GetGroupedItemParam(list, index));
    int hotkey = HotkeyOfAction(action);
    // A copy, not a reference: the dialog may change the entry, and the comparison afterwards
    // needs the old value.
    CommandHotkey before = g_Hotkeys[hotkey];
    OpenCommandShortcutDialog(page, hotkey);
    // The dialog runs its own message loop, during which the page may have been closed; the list
    // is checked before it is used again.
    if (!IsWindow(list) || (before.vk == g_Hotkeys[hotkey].vk && before.modifiers == g_Hotkeys[hotkey].modifiers)) return;
    // Looked up by action, as the rows may have changed places while the dialog was open.
    index = FindGroupedItem(list, action);
    if (index < 0) return;
    wchar_t text[MAX_PATH];
    ClickRowText(action, text, MAX_PATH);
    LVITEMW item = {};
    item.iSubItem = 0;
    item.pszText = text;
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    FitColumn(list);
}

void OnClickListChanged(HWND page, const NMLISTVIEW* change) {
    HWND list = change->hdr.hwndFrom;
    // A change to all rows at once, such as the clearing in SelectRow, arrives with item -1 and
    // names no row to work on.
    if ((change->uChanged & LVIF_STATE) == 0 || change->iItem < 0) return;
    if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) UpdateMoveButtons(page);
    // The exclusive or leaves the state image bits that differ: 0x1000 to 0x2000 gives 0x3000, a
    // toggled box, while a mere change of selection gives 0.
    if (g_ClickListUpdating || ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) == 0) return;
    if ((change->uOldState & LVIS_STATEIMAGEMASK) == 0) return;   // a row being inserted
    if (IsPlaceholder(list, change->iItem)) {
        // A placeholder cannot be checked. Clearing its box calls this function once more, which
        // then finds it unchecked and stops.
        if (Checked(list, change->iItem)) SetChecked(list, change->iItem, false);
        return;
    }
    if (!ApplyClickLists(list)) {
        // List 1 keeps its last action: the box is checked again.
        MessageBeep(MB_OK);
        // This notifies again, and with the box back the lists can be applied, so the repetition
        // ends there.
        SetChecked(list, change->iItem, true);
    }
    UpdateMoveButtons(page);
}

void OnClickListClick(HWND list, const NMITEMACTIVATE* click) {
    LVHITTESTINFO hit = {};
    hit.pt = click->ptAction;
    int index = static_cast<int>(SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // The control itself toggles the box when the click hits it; toggling here as well would undo
    // that. The row must also have been selected before the press.
    if (index < 0 || (hit.flags & LVHT_ONITEMSTATEICON) || index != g_Drag.selectedAtPress) return;
    if (Selected(list) != index) return;
    // The change passes through OnClickListChanged, which applies the lists or puts the box back.
    SetChecked(list, index, !Checked(list, index));
}

// ---- Dragging an action to another place or button.

void OnBeginDrag(HWND page, const NMLISTVIEW* drag) {
    if (GetCapture() == page) return;
    HWND list = drag->hdr.hwndFrom;
    // The last action of Button 1 cannot be dragged, for the same reason that OnMove refuses it.
    if (IsPlaceholder(list, drag->iItem) || IsLastOfListOne(list, drag->iItem)) return;
    g_Drag.source = drag->iItem;
    g_Drag.target = -1;
    g_Drag.marker = -1;
    // With the capture, the page receives the mouse moves and the release wherever the pointer
    // goes, also outside the list.
    SetCapture(page);
    if (!g_SystemCursorsHidden) {
        // The engine's drag put its size-all cursor in place of the system
        // cursor: the user's scheme comes back first.
        if (g_HeldMouseButtons) ReloadSchemeCursors();
        SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
    }
    SetTimer(page, kTimerDragScroll, 1000, nullptr);
}

void SetDropHighlight(HWND list, int index, bool on) {
    // -1 must stop here, because LVM_SETITEMSTATE would take it as every row.
    if (index < 0) return;
    LVITEMW item = {};
    item.stateMask = LVIS_DROPHILITED;
    item.state = on ? LVIS_DROPHILITED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_REDRAWITEMS, static_cast<WPARAM>(index), index);
}

void OnDragMove(HWND page) {
    HWND list = GetDlgItem(page, 1115);
    POINT at;
    GetCursorPos(&at);
    if (WindowFromPoint(at) != list) {
        if (!g_SystemCursorsHidden) SetCursor(LoadCursorW(nullptr, IDC_NO));
        // The marker is the target row or -1, so redrawing the target removes the insertion line
        // too. With the target cleared, coming back to the same row counts as a new one.
        SetDropHighlight(list, g_Drag.target, false);
        g_Drag.target = g_Drag.marker = -1;
        return;
    }
    if (!g_SystemCursorsHidden) SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
    LVHITTESTINFO hit = {};
    hit.pt = at;
    ScreenToClient(list, &hit.pt);
    int index = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // While the pointer stays on one row nothing is redrawn, which avoids flicker.
    if (index == g_Drag.target) return;
    SetDropHighlight(list, g_Drag.target, false);
    g_Drag.target = index;
    // LVM_REDRAWITEMS just marks the row for painting, so the marker set below is in place by the
    // time the row is painted.
    SetDropHighlight(list, index, true);
    int oldMarker = g_Drag.marker;
    g_Drag.marker = index >= 0 && index != g_Drag.source ? index : -1;
    // A row moved down takes the target's index, with the target shifting up, so the line goes
    // below it: from 2 to 5 it lies under row 5. A row moved up lands above the target.
    g_Drag.markerBelow = g_Drag.source < index;
    if (oldMarker >= 0) SendMessageW(list, LVM_REDRAWITEMS, static_cast<WPARAM>(oldMarker), oldMarker);
}

void EndDrag(HWND page, bool drop) {
    HWND list = GetDlgItem(page, 1115);
    KillTimer(page, kTimerDragScroll);
    POINT at;
    GetCursorPos(&at);
    // Dropped before the capture goes: its WM_CAPTURECHANGED ends the drag.
    if (drop && WindowFromPoint(at) == list) DropClickListItem(page, list);
    if (GetCapture() == page) ReleaseCapture();
    // If releasing the capture has already ended the drag through WM_CAPTURECHANGED, target and
    // marker are -1 by now and the rest does nothing.
    SetDropHighlight(list, g_Drag.target, false);
    int marker = g_Drag.marker;
    // Reset before the repaint, so that the custom drawing no longer finds a marker row and leaves
    // the line out.
    g_Drag.source = g_Drag.target = g_Drag.marker = -1;
    if (marker >= 0) SendMessageW(list, LVM_REDRAWITEMS, static_cast<WPARAM>(marker), marker);
}

void OnDragScrollTimer(HWND page) {
    if (g_Drag.source < 0 || GetCapture() != page) return;
    HWND list = GetDlgItem(page, 1115);
    POINT at;
    GetCursorPos(&at);
    RECT r;
    GetWindowRect(list, &r);
    // Scrolls while the tracker is lost or some pause other than the calibrating one is in force.
    bool usable = (g_PauseFlags & ~static_cast<uint32_t>(PAUSE_CALIBRATING)) != 0 || g_TrackerLost;
    if (usable && PtInRect(&r, at)) {
        // The top and bottom sixths of the list scroll. In a list 600 pixels high that is the
        // first and last 100; a step is 40, a third of a wheel notch, positive for up.
        int sixth = (r.bottom - r.top) / 6;
        int delta = at.y < r.top + sixth ? 40 : at.y >= r.bottom - sixth ? -40 : 0;
        // With the wheel routed to the window under the pointer the program
        // turns the wheel as the user would (not while Ctrl or Shift would
        // make it a zoom or a sideways scroll); otherwise the list is told.
        if (delta && !(g_WheelToWindowUnderPointer && WheelScroll(delta > 0, false)))
            PostMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(at.x, at.y));
    }
    SetTimer(page, kTimerDragScroll, 1000, nullptr);
}

// The line that shows where a dragged action lands.
LRESULT OnClickListCustomDraw(const NMLVCUSTOMDRAW* draw) {
    // The line has to lie over the finished row. Each stage must ask for the next: the list first
    // for its items, then the item for the stage after its painting.
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYPOSTPAINT;
    if (draw->nmcd.dwDrawStage != CDDS_ITEMPOSTPAINT || static_cast<int>(draw->nmcd.dwItemSpec) != g_Drag.marker)
        return CDRF_DODEFAULT;
    RECT item = {};
    // LVM_GETITEMRECT reads from the left field which part of the row is wanted, before it
    // overwrites the rectangle.
    item.left = LVIR_BOUNDS;
    if (!SendMessageW(draw->nmcd.hdr.hwndFrom, LVM_GETITEMRECT, draw->nmcd.dwItemSpec, reinterpret_cast<LPARAM>(&item)))
        return CDRF_DODEFAULT;
    RECT line = {item.left - 1, 0, item.right, 0};
    // Two pixels high and kept inside the row, so that redrawing the row also erases it. For a row
    // from 20 to 40 the line covers 37 to 39 below, or 21 to 23 above.
    line.top = g_Drag.markerBelow ? item.bottom - 3 : item.top + 1;
    line.bottom = line.top + 2;
    HBRUSH brush = CreateSolidBrush(g_DarkMode ? 0xFFFFFF : 0x000000);
    FillRect(draw->nmcd.hdc, &line, brush);
    DeleteObject(brush);
    return CDRF_DODEFAULT;
}

// ---- Mouse buttons pressed through to a game controller.

bool AnyMouseButtonMapping() {
    for (KeyToPadMapping* entry : g_KeyToPadMappings) {
        // The mappings fill the table from the front without gaps, so the first null entry ends
        // it. OnDeleteMapping closes the gap it makes to keep this true.
        if (!entry) break;
        if (IsMouseButtonKey(entry->key)) return true;
    }
    return false;
}

void KeyName(int key, wchar_t* out, unsigned count) {
    ShortcutSlot slot = {};
    slot.vk = key;
    if (!FormatShortcutName(&slot, out, count)) out[0] = 0;
}

void OutputText(int key, wchar_t* out, int count) {
    KeyToPadMapping* entry = FindKeyToPadMapping(key);
    // No mapping, or one that cannot be described, shows the \"none\" text in brackets.
    if (entry && DescribeVirtualPadOutput(&entry->output, out, count, true) && out[0]) return;
    wchar_t none[64];
    swprintf(out, static_cast<size_t>(count), L"(%ls)", LoadText(336, none, 64));
}

void RefreshMouseRow(HWND list, int row) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // The row's own data holds the key, so the text follows the key and not the position. If the
    // row does not exist, as with -1 for no selection, nothing is done.
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return;
    wchar_t text[MAX_PATH];
    OutputText(static_cast<int>(item.lParam), text, MAX_PATH);
    LVITEMW sub = {};
    sub.iSubItem = 1;
    sub.pszText = text;
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
}

void FillMouseButtonList(HWND page) {
    HWND list = GetDlgItem(page, 1116);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // The system reports 0 without a mouse, so at least two rows are shown.
    int rows = GetSystemMetrics(SM_CMOUSEBUTTONS);
    if (rows < 2) rows = 2;
    // A mapped button is listed even if the present mouse lacks it, or its mapping could not be
    // deleted: a mapping for key 5, at index 3, makes at least 4 rows.
    for (int extra = 2; extra < 5; ++extra)
        if (FindKeyToPadMapping(kMouseKeys[extra]) && rows < extra + 1) rows = extra + 1;
    if (rows > 5) rows = 5;
    for (int i = 0; i < rows; ++i) {
        wchar_t name[MAX_PATH];
        KeyName(kMouseKeys[i], name, MAX_PATH);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = name;
        item.lParam = kMouseKeys[i];
        int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (at >= 0) RefreshMouseRow(list, at);
    }
    SelectRow(list, 0);
}

int SelectedMouseKey(HWND page) {
    HWND list = GetDlgItem(page, 1116);
    int row = Selected(list);
    // 0 stands for no selection, and the callers treat it as no key.
    if (row < 0) return 0;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    return SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? static_cast<int>(item.lParam) : 0;
}

void UpdateMappingButtons(HWND page) {
    // Switching the mapping off disables the list, and its edit and delete buttons go with it even
    // while a row stays selected.
    bool enabled = IsWindowEnabled(GetDlgItem(page, 1116)) != FALSE;
    int key = SelectedMouseKey(page);
    EnableWithLabel(GetDlgItem(page, 1128), enabled && key);
    EnableWithLabel(GetDlgItem(page, 1129), enabled && key && FindKeyToPadMapping(key));
}

HWND PausePage() {
    return g_SettingsSheet ? GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_PAUSE) : nullptr;
}

// When either of the low two bits is set, pausing uses the raw input too, and the mapping code
// must neither register nor drop it.
bool PauseNeedsRawInput() { return (g_PauseWhen & 0x3) != 0; }

void OnMappingClicked(HWND page) {
    bool on = IsDlgButtonChecked(page, 1110) == BST_CHECKED;
    EnableWindow(GetDlgItem(page, 1116), on);
    // Control 1109 on the Pause page, if that page exists, is available just while the mapping is
    // off.
    if (HWND pause = PausePage()) EnableWindow(GetDlgItem(pause, 1109), !on);
    g_ClickJoy = on ? 1 : 0;
    if (on) {
        if (!PauseNeedsRawInput()) RegisterPauseRawInput(g_MainWindow, true);
        // The virtual controller is connected once there is a mouse mapping to serve; with none
        // yet, OnEditMapping can do it later.
        if (AnyMouseButtonMapping()) ConnectVirtualX360IfNeeded();
    } else {
        // A held output stays pressed on the controller until it is released,
        // whatever else still needs the physical mouse's raw input.
        ReleaseHeldPadOutputs(true);
        if (!PauseNeedsRawInput()) RegisterPauseRawInput(nullptr, false);
    }
    HWND list = GetDlgItem(page, 1116);
    int row = Selected(list);
    if (row >= 0) SelectRow(list, row);
    UpdateMappingButtons(page);
}

void OnEditMapping(HWND page) {
    int key = SelectedMouseKey(page);
    if (!key || !IsWindowEnabled(GetDlgItem(page, 1128))) return;
    KeyToPadMapping* entry = FindKeyToPadMapping(key);
    // A missing mapping is compared as an empty output, so adding, changing and removing one all
    // show up as a difference.
    VirtualPadOutput before = entry ? entry->output : VirtualPadOutput{};
    OpenMouseButtonMappingDialog(page, key);
    // Fetched again, because the dialog may have created the entry or removed it, and the old
    // pointer would then be stale.
    entry = FindKeyToPadMapping(key);
    VirtualPadOutput after = entry ? entry->output : VirtualPadOutput{};
    if (memcmp(&before, &after, sizeof(before)) == 0) return;
    HWND list = GetDlgItem(page, 1116);
    RefreshMouseRow(list, Selected(list));
    if (entry && after.kind >= 17 && after.kind <= 20) ConnectVirtualX360IfNeeded();
    UpdateMappingButtons(page);
}

void OnDeleteMapping(HWND page) {
    int key = SelectedMouseKey(page);
    KeyToPadMapping* entry = key ? FindKeyToPadMapping(key) : nullptr;
    // The Delete key gets here without the button, so the button's state is checked to refuse it
    // while the mapping is off.
    if (!entry || !IsWindowEnabled(GetDlgItem(page, 1129))) return;
    wchar_t question[MAX_PATH], mouse[MAX_PATH], output[MAX_PATH], colon[8], name[MAX_PATH], described[MAX_PATH];
    LoadText(673, question, MAX_PATH);
    LoadText(668, mouse, MAX_PATH);
    WithoutMnemonic(mouse, MAX_PATH);
    LoadText(532, output, MAX_PATH);
    WithoutMnemonic(output, MAX_PATH);
    LoadText(314, colon, 8);
    KeyName(key, name, MAX_PATH);
    if (!DescribeVirtualPadOutput(&entry->output, described, MAX_PATH, true)) described[0] = 0;
    wchar_t text[4 * MAX_PATH];
    // The question, a blank line, then one line each for the mouse button and its output. No-break
    // spaces hold each value to its colon, and two right-to-left marks open the text in that
    // layout.
    swprintf(text, 4 * MAX_PATH, L"%ls%ls\n\n%ls%ls\x00A0%ls\n%ls%ls\x00A0%ls", g_RtlLayout ? L"\x200F\x200F" : L"", question,
             mouse, colon, name, output, colon, described);
    wchar_t caption[64];
    LoadText(201, caption, 64);
    // A minimised sheet is not used as the owner of the question.
    HWND owner = IsIconic(GetAncestor(page, GA_ROOT)) ? nullptr : page;
    if (ShowThemedMessageBox(owner, text, caption, MB_ICONWARNING | MB_YESNO, GetThreadUILanguage()) != IDYES) return;
    // Messages were handled while the question was open, so the entry is looked up again rather
    // than trusted to exist.
    entry = FindKeyToPadMapping(key);
    if (!entry) return;
    // A held output is released first; once the entry is gone, letting go of the mouse button
    // would find nothing to release.
    if (entry->held) SendVirtualPadOutput(&entry->output, false, true);
    int at = 0;
    while (at < kKeyToPadCapacity && g_KeyToPadMappings[at] != entry) ++at;
    if (at == kKeyToPadCapacity) return;
    free(entry);
    // The later entries move down one place and the last becomes null, so that the table again
    // ends at its first null entry.
    for (int i = at; i + 1 < kKeyToPadCapacity; ++i) g_KeyToPadMappings[i] = g_KeyToPadMappings[i + 1];
    g_KeyToPadMappings[kKeyToPadCapacity - 1] = nullptr;
    HWND list = GetDlgItem(page, 1116);
    RefreshMouseRow(list, Selected(list));
    UpdateMappingButtons(page);
}

bool MappingBackEndPresent() {
    wchar_t path[MAX_PATH];
    // One way of reaching a controller is enough. With none, and no mapping in use, InitClickPage
    // hides the mapping controls.
    return FindVJoyInterfacePath(path) || IsViGEmBusInstalled() ||
           FindWindowW(L"Tavimo T1", L"Tavimo module for Titan One") != nullptr;
}

// ---- Menus.

void ShowRowMenu(HWND page, HWND list, POINT at) {
    if (GetDlgCtrlID(list) != 1115) {
        ShowEditDeleteRowMenu(page, 1128, 1129, at);
        return;
    }
    bool slovenian = PRIMARYLANGID(GetThreadUILanguage()) == LANG_SLOVENIAN;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendButtonMenuItem(menu, page, 1111, nullptr);
    AppendButtonMenuItem(menu, page, 1112, nullptr);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendButtonMenuItem(menu, page, 1126, slovenian ? L" ..." : L"...");
    // The menu follows the page's buttons: with the three of them disabled, as on a placeholder,
    // it is not shown.
    bool any = IsWindowEnabled(GetDlgItem(page, 1111)) || IsWindowEnabled(GetDlgItem(page, 1112)) ||
               IsWindowEnabled(GetDlgItem(page, 1126));
    if (any) {
        int chosen = TrackOwnerDrawnMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at, page);
        // Posted as a click on the matching button, so that menu and button share one path and the
        // command runs after the menu has been destroyed.
        if (chosen) PostMessageW(page, WM_COMMAND, MAKEWPARAM(chosen, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, chosen)));
    }
    DestroyMenu(menu);
}

// ---- Set-up.

LRESULT CALLBACK ClickListSubclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_MOUSEWHEEL && SmoothListWheel(list, message, wParam, lParam) == 0) return 0;
    if (message == WM_NCDESTROY) {
        // The subclass has to be removed before the window is gone, and the message still has to
        // reach the list's own procedure.
        RemoveWindowSubclass(list, ClickListSubclassProc, id);
        return DefSubclassProc(list, message, wParam, lParam);
    }
    // A row selected by this very click is only selected: its box stays.
    if (message == WM_LBUTTONDOWN) g_Drag.selectedAtPress = Selected(list);
    LRESULT result = DefListProcKeepingColumn(list, message, wParam, lParam, !g_ClickListUpdating);
    // The hover highlight follows the pointer once the rows moved under it.
    if (message == WM_PAINT && IsWindowEnabled(list)) FollowListViewHotItem(list);
    return result;
}

void PrepareGlyphButton(HWND page, int id, int stringId, bool mnemonic) {
    wchar_t text[MAX_PATH];
    LoadText(stringId, text, MAX_PATH);
    HWND button = GetDlgItem(page, id);
    if (!mnemonic) WithoutMnemonic(text, MAX_PATH);
    SetLabelText(button, text);
    WithoutMnemonic(text, MAX_PATH);
    // The label keeps its mnemonic where wanted, while the window text and the tooltip get the
    // text without it.
    SetWindowTextW(button, text);
    AddToolTip(button, text, false);
    // BS_NOTIFY makes the button send BN_SETFOCUS, which ClickPageProc needs to scroll a focused
    // button into view.
    SetWindowLongW(button, GWL_STYLE, GetWindowLongW(button, GWL_STYLE) | BS_NOTIFY);
}

void InitClickPage(HWND page) {
    // Stays set until the page is complete. Both ways out of this function must clear it, or later
    // check box changes would be ignored.
    g_ClickListUpdating = true;
    g_Drag = DragState{};
    if (g_DialogFont) SetFontOfChildren(page, g_DialogFont);
    wchar_t text[MAX_PATH];
    SetDlgItemTextW(page, 1103, LoadText(381, text, MAX_PATH));
    wchar_t up[MAX_PATH];
    LoadText(355, up, MAX_PATH);
    // Whether the \"up\" text has a mnemonic in this language decides whether the other buttons
    // keep theirs.
    bool mnemonics = wcschr(up, L'&') != nullptr;
    PrepareGlyphButton(page, 1111, 355, true);
    PrepareGlyphButton(page, 1112, 356, true);
    PrepareGlyphButton(page, 1126, 352, mnemonics);
    PrepareGlyphButton(page, 1128, 462, mnemonics);
    PrepareGlyphButton(page, 1129, 463, mnemonics);
    HWND box = GetDlgItem(page, 1110);
    SetWindowTextW(box, LoadText(667, text, MAX_PATH));
    SetWindowLongW(box, GWL_STYLE, GetWindowLongW(box, GWL_STYLE) | BS_NOTIFY);

    HWND list = GetDlgItem(page, 1115);
    DWORD extended = LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    SetWindowTheme(list, L"Explorer", nullptr);
    if (HWND tip = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0)))
        SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH;
    // A provisional width; FitColumn sets the real one after the rows are in.
    column.cx = 100;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SetWindowSubclass(list, ClickListSubclassProc, 1115, 0);
    AttachGroupedList(list, 4);
    wchar_t button[64];
    LoadText(500, button, 60);
    for (int group = 1; group <= 4; ++group) {
        wchar_t header[80];
        swprintf(header, 80, L"%ls %d", button, group);
        SetListGroupHeader(list, group, header);
    }
    FillClickActionList(page);

    HWND mice = GetDlgItem(page, 1116);
    DWORD miceStyle = LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT;
    SendMessageW(mice, LVM_SETEXTENDEDLISTVIEWSTYLE, miceStyle, miceStyle);
    SetWindowTheme(mice, L"Explorer", nullptr);
    // Enter edits the selected mapping (as 1128).
    SetWindowSubclass(mice, ListViewSubclassProc, 1116, kListTakesEnter);
    if (HWND header = reinterpret_cast<HWND>(SendMessageW(mice, LVM_GETHEADER, 0, 0)))
        SetWindowLongW(header, GWL_STYLE, GetWindowLongW(header, GWL_STYLE) | HDS_NOSIZING);
    RECT client = {};
    GetClientRect(mice, &client);
    wchar_t names[2][MAX_PATH];
    LoadText(668, names[0], MAX_PATH);
    LoadText(532, names[1], MAX_PATH);
    for (int i = 0; i < 2; ++i) {
        WithoutMnemonic(names[i], MAX_PATH);
        LVCOLUMNW c = {};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.pszText = names[i];
        // The second column takes what the division leaves: a width of 301 gives 100 and 201, with
        // no gap.
        c.cx = i == 0 ? client.right / 3 : client.right - client.right / 3;
        SendMessageW(mice, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }

    // The box starts checked when the mapping is on and has at least one mouse button to serve.
    if (g_ClickJoy && AnyMouseButtonMapping()) {
        CheckDlgButton(page, 1110, BST_CHECKED);
        FillMouseButtonList(page);
        EnableWindow(mice, TRUE);
    } else {
        CheckDlgButton(page, 1110, BST_UNCHECKED);
        if (!MappingBackEndPresent()) {
            for (int id : {1110, 1116, 1128, 1129}) {
                EnableWithLabel(GetDlgItem(page, id), false);
                ShowWindow(GetDlgItem(page, id), SW_HIDE);
            }
            g_ClickListUpdating = false;
            return;
        }
        FillMouseButtonList(page);
        EnableWindow(mice, FALSE);
    }
    UpdateMappingButtons(page);
    // The page scrolls when it is shorter than its last button.
    RECT last = {};
    GetWindowRect(GetDlgItem(page, 1129), &last);
    // Two points make the rectangle, which goes from screen to page coordinates so that its bottom
    // can be compared with the client height.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&last), 2);
    GetClientRect(page, &client);
    SCROLLINFO info = {sizeof(info), SIF_ALL};
    bool hasRange = GetScrollInfo(page, SB_VERT, &info) && info.nMax > info.nMin;
    if (hasRange || client.bottom < last.bottom) {
        // An existing range keeps its page size and gets just a new end. Otherwise both are set: a
        // page 400 high whose last button ends at 460 gets a range of 460 and a page of 400.
        info.fMask = SIF_RANGE | (hasRange ? 0 : SIF_PAGE);
        info.nMin = 0;
        info.nMax = last.bottom;
        if (!hasRange) info.nPage = static_cast<UINT>(client.bottom);
        SetScrollInfo(page, SB_VERT, &info, TRUE);
        ShowScrollBar(page, SB_VERT, TRUE);
    }
    g_ClickListUpdating = false;
}

void OnClickPageDestroy() {
    g_Drag = DragState{};
    // A mapping left on without any mouse button mapped is switched off as the page closes, and
    // the raw input goes unless pausing needs it.
    if (g_ClickJoy && !AnyMouseButtonMapping()) {
        g_ClickJoy = 0;
        if (!PauseNeedsRawInput()) RegisterPauseRawInput(nullptr, false);
    }
    GiveBackUnneededVirtualPads();
}

bool OnClickPageNotify(HWND page, const NMHDR* header, LRESULT* result) {
    int id = static_cast<int>(header->idFrom);
    if (header->code == NM_CUSTOMDRAW && (id == 1111 || id == 1112)) {
        const auto* draw = reinterpret_cast<const NMCUSTOMDRAW*>(header);
        // The arrow replaces the whole button face, so it is drawn at the first stage and the
        // default drawing is then skipped.
        if (draw->dwDrawStage != CDDS_PREPAINT) return false;
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(id);
        item.hwndItem = header->hwndFrom;
        item.hDC = draw->hdc;
        item.rcItem = draw->rc;
        if (!IsWindowEnabled(header->hwndFrom)) item.itemState |= ODS_DISABLED;
        if (!DrawGlyphText(&item, id == 1111 ? 0x25B2 : 0x25BC, 0)) return false;
        *result = CDRF_SKIPDEFAULT;
        return true;
    }
    if (id == 1115) {
        switch (header->code) {
        // Returning false after the work lets ClickPageProc pass the notification on to the
        // grouped list as well.
        case LVN_ITEMCHANGED: OnClickListChanged(page, reinterpret_cast<const NMLISTVIEW*>(header)); return false;
        case NM_CLICK: OnClickListClick(header->hwndFrom, reinterpret_cast<const NMITEMACTIVATE*>(header)); return false;
        case LVN_BEGINDRAG: OnBeginDrag(page, reinterpret_cast<const NMLISTVIEW*>(header)); return false;
        case NM_CUSTOMDRAW:
            *result = OnClickListCustomDraw(reinterpret_cast<const NMLVCUSTOMDRAW*>(header));
            return true;
        default: break;
        }
    }
    if (id == 1116) {
        switch (header->code) {
        case LVN_ITEMCHANGED: {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
            if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED)) UpdateMappingButtons(page);
            return false;
        }
        case LVN_ITEMACTIVATE:
            // The list can raise this while the mapping is off, so the edit button's state
            // decides.
            if (IsWindowEnabled(GetDlgItem(page, 1128))) OnEditMapping(page);
            return false;
        case LVN_KEYDOWN:
            if (reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey == VK_DELETE) OnDeleteMapping(page);
            return false;
        default: break;
        }
    }
    if ((id == 1115 || id == 1116) && header->code == NM_RCLICK) {
        const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
        // A right click beside the rows has no action to offer a menu for.
        if (click->iItem < 0) return false;
        POINT at = click->ptAction;
        ClientToScreen(header->hwndFrom, &at);
        ShowRowMenu(page, header->hwndFrom, at);
        *result = TRUE;
        return true;
    }
    return false;
}

void OnMenuSourceTimer(HWND page) {
    KillTimer(page, kTimerMenuSource);
    int slot = g_MenuSourceSlot;
    // The slot is taken and cleared at once, so one request selects a row one time.
    g_MenuSourceSlot = -1;
    if (slot < 0 || slot > 3) return;
    HWND list = GetDlgItem(page, 1115);
    int index = FindGroupedItem(list, g_ClickListCurrent[slot]);
    if (index < 0) return;
    SelectRow(list, index);
    SetFocus(list);
}

}  // namespace

void RemoveClickButton(int list) {
    HWND page = g_SettingsSheet && IsWindow(g_SettingsSheet) && !g_SimpleMode
                    ? GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_CLICK)
                    : nullptr;
    if (!page) {
        // Without an open Click page there are no rows to keep in step, so the list is cleared
        // directly, after a short delay of 10 ms.
        HideClickButtonNow(list, 10);
        return;
    }
    if (list <= 0 || list > 3) return;
    HWND rows = GetDlgItem(page, 1115);
    // Each box cleared here goes through OnClickListChanged and ApplyClickLists. The last one
    // empties the list, which hides the button, so the page and the stored list agree. Group
    // numbers are one above list numbers.
    for (int i = 0; i < GetGroupedItemCount(rows); ++i)
        if (GetItemGroup(rows, i) == list + 1 && Checked(rows, i)) SetChecked(rows, i, false);
}

INT_PTR CALLBACK ClickPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitClickPage(page);
        break;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) break;
        if (header->idFrom == 1115 && header->code == LVN_KEYDOWN) {
            WORD key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
            // Of the keys pressed in the click list, Left and Right go on to the grouped list; the
            // others leave for the common procedure.
            if (key != VK_LEFT && key != VK_RIGHT) break;
        }
        LRESULT result = 0;
        if (OnClickPageNotify(page, header, &result)) {
            // A dialog procedure's return value says just that the message was handled; the answer
            // to the notification travels in DWLP_MSGRESULT.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
            return TRUE;
        }
        if (header->code != LVN_KEYDOWN || header->idFrom == 1115) {
            if (HandleGroupedListMessage(page, message, wParam, lParam, &result)) return static_cast<INT_PTR>(result);
        }
        break;
    }
    case WM_CONTEXTMENU:
    case WM_COMMAND: {
        if (message == WM_COMMAND) {
            int id = LOWORD(wParam), code = HIWORD(wParam);
            if (code == BN_SETFOCUS && (id == 1110 || id == 1111 || id == 1112 || id == 1126 || id == 1128 || id == 1129)) {
                ScrollControlIntoView(GetDlgItem(page, id));
                break;
            }
            if (code == BN_CLICKED) {
                switch (id) {
                case 1111: OnMove(page, true); return TRUE;
                case 1112: OnMove(page, false); return TRUE;
                case 1126: EditClickHotkey(page); return TRUE;
                case 1110: OnMappingClicked(page); return TRUE;
                case 1128: OnEditMapping(page); return TRUE;
                case 1129: OnDeleteMapping(page); return TRUE;
                default: break;
                }
            }
        }
        LRESULT result = 0;
        if (HandleGroupedListMessage(page, message, wParam, lParam, &result)) return static_cast<INT_PTR>(result);
        break;
    }
    case WM_MOUSEMOVE:
        if (g_Drag.source >= 0 && GetCapture() == page) OnDragMove(page);
        break;
    case WM_LBUTTONUP:
        // The release drops the row; EndDrag itself checks that the pointer is still over the
        // list.
        if (g_Drag.source >= 0) EndDrag(page, true);
        break;
    case WM_CAPTURECHANGED:
        // Another window took the pointer: the drag ends where it is, with
        // its scroll timer and its insertion line.
        if (g_Drag.source >= 0 && reinterpret_cast<HWND>(lParam) != page) EndDrag(page, false);
        break;
    case WM_TIMER:
        if (wParam == kTimerDragScroll) OnDragScrollTimer(page);
        if (wParam == kTimerMenuSource) OnMenuSourceTimer(page);
        break;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL: {
        // The drag's scroll step turns the wheel over the list, which the
        // page holding the mouse receives.
        if (message == WM_MOUSEWHEEL && g_Drag.source >= 0 && PassDragWheelToList(page, wParam, lParam)) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        LRESULT result = 0;
        if (HandleScrollablePageMessage(page, message, wParam, lParam, &result)) return static_cast<INT_PTR>(result);
        break;
    }
    case WM_SYSCOLORCHANGE:
        if (!LookIsWindows8())
            for (int id : {1115, 1116}) ResetListColors(GetDlgItem(page, id));
        break;
    case WM_DESTROY:
        OnClickPageDestroy();
        break;
    default:
        break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}
