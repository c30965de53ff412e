// The Shortcuts page: the available shortcuts (built-in, custom, profile
// switches) and the current ones ("Main window" buttons and "Separate
// windows"). Every change applies at once to the shortcut table, the main
// bar and the shortcut windows; the settings writer saves the table later.
#include "settingsui/settingsui_internal.h"
#include "settingsui/grouped_list.h"
#include "actions/actions.h"
#include "actions/shortcut_images.h"
#include "frame/store/process_values.h"
#include "frame/store/profiles.h"
#include "frame/look/look_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "pointer/cursors_internal.h"
#include <commctrl.h>
#include <shlwapi.h>
#include <uxtheme.h>
#include <cwchar>
#include <cstdlib>

HWND g_ShortcutsPage = nullptr;

// InsertShortcutItem in the current list's group 1 ("Main window") or 2
// ("Separate windows"); group 0: the entry's button id decides.
bool InsertShortcutItemInGroup(HWND list, int slot, int group);

namespace {

constexpr UINT_PTR TIMER_DRAG_SCROLL = 1;
constexpr UINT_PTR TIMER_MENU_SOURCE = 2;   // started by the sheet (opened from a button's menu)
constexpr UINT_PTR TIMER_SEARCH = 3;
constexpr int kMainButtonFirst = 11, kMainButtonEnd = 31;        // main-bar button slots
constexpr int kWindowButtonFirst = 34, kWindowButtonEnd = 134;   // shortcut-window button slots
constexpr int kMaxShortcutWindows = 100;

HWND Available(HWND page) { return GetDlgItem(page, 1115); }
HWND Current(HWND page) { return GetDlgItem(page, 1116); }

int Selected(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}
void Select(HWND list, int index) {
    if (index < 0) return;
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
}
// Rows begin with a blank while the lists show the shortcut images.
bool Blank() { return g_ShortcutImageList != nullptr; }

// One drag at a time, from either list.
struct DragState {
    HWND source;
    int item;
    int highlightAvailable, highlightCurrent;
    int insertAt;     // insertion row of the current list, -1 none
    bool after;       // the insertion line under (true) or over that row
};
DragState s_Drag = {nullptr, -1, -1, -1, -1, false};

void SizeColumn(HWND list) { SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER); }

// The pool entry that shows profile N, or -1.
int PoolEntryOfProfile(int profile) {
    for (int i = kFirstProfileSlot; i < kShortcutSlotCount; ++i)
        if (g_ShortcutSlots[i].vk == kProfileSlotKey && g_ShortcutSlots[i].key2 == profile) return i;
    return -1;
}
int FreePoolEntry() { return PoolEntryOfProfile(-1); }
void ResetPoolEntry(int entry) {
    if (entry < kFirstProfileSlot || entry >= kShortcutSlotCount) return;
    ShortcutSlot& slot = g_ShortcutSlots[entry];
    slot = ShortcutSlot{};
    slot.vk = kProfileSlotKey;
    slot.key2 = -1;
    slot.glyph = kProfileGlyph;
}
// The table entry of an item parameter: the slot itself, or a profile's pool entry.
int EntryOfParam(LPARAM param) {
    if (param >= 0 && param < kFirstProfileSlot) return static_cast<int>(param);
    return param >= kFirstProfileSlot ? PoolEntryOfProfile(static_cast<int>(param - kFirstProfileSlot)) : -1;
}

void CleanShortcutLabel(const wchar_t* source, wchar_t* out, int count) {
    int n = 0;
    for (const wchar_t* p = source; *p && n < count - 1; ++p) {
        if (*p == L'&') {
            if (p[1] == L'&') out[n++] = *++p;
            continue;
        }
        if (*p == 0x00AD) continue;
        out[n++] = *p == 0x2010 ? L'-' : *p;
    }
    out[n] = 0;
}

int GetShortcutGroupId(LPARAM param) {
    if (param > 199) return 5;
    if (param < 0) return 1;
    uint32_t flags = g_ShortcutSlots[param].flags;
    if (flags & SHORTCUT_CUSTOM) return 4;
    if (flags & SHORTCUT_COMMAND) return 3;
    switch (g_ShortcutSlots[param].type) {
    case 270: case 295: case 357: case 358: case 359: case 371: case 376: case 377: case 378: case 379: case 380:
    case 386: case 473: case 480: return 2;
    default: return 1;
    }
}

// Group 0 (not shown) when the item's text lacks the search text.
int ApplySearchFilter(HWND page, LPARAM param, const wchar_t* text) {
    wchar_t search[65] = L"";
    GetDlgItemTextW(page, 1133, search, 65);
    TrimBlanks(search);
    if (search[0] && !StrStrIW(text, search)) return 0;
    return GetShortcutGroupId(param);
}

// The available list's groups in the order they show: Custom, General, Ease
// of Access, the program's commands, Profile.
const int kAvailableGroupOrder[5] = {4, 1, 2, 3, 5};

// A row's place by its group: the shown groups in their order, then the rows
// the search hides (group 0).
int GroupRank(int group) {
    for (int rank = 0; rank < 5; ++rank)
        if (kAvailableGroupOrder[rank] == group) return rank;
    return 5;
}

int CompareTexts(const wchar_t* a, const wchar_t* b) {
    int result = StrCmpLogicalW(a, b);
    if (result == 0) {
        // StrCmpLogicalW ignores case: names that differ only in case go by
        // their case here.
        int compared = CompareStringW(LOCALE_USER_DEFAULT, NORM_LINGUISTIC_CASING | SORT_DIGITSASNUMBERS, a, -1, b, -1);
        result = compared ? compared - CSTR_EQUAL : 0;
    }
    return result;
}

struct Row {
    LPARAM param;
    int group;
    wchar_t text[260];
};

int CompareRows(const void* left, const void* right) {
    const Row* a = static_cast<const Row*>(left);
    const Row* b = static_cast<const Row*>(right);
    if (GroupRank(a->group) != GroupRank(b->group)) return GroupRank(a->group) - GroupRank(b->group);
    bool customs = a->param >= 100 && a->param < 200 && b->param >= 100 && b->param < 200;
    bool profiles = a->param > 200 && b->param > 200;
    if (customs || profiles) {
        int result = CompareTexts(a->text, b->text);
        if (result) return result;
    }
    return a->param < b->param ? -1 : a->param > b->param ? 1 : 0;
}

int ImageOf(LPARAM param, bool current) {
    if (param < kFirstProfileSlot) return static_cast<int>(param);
    int entry = current ? EntryOfParam(param) : -1;
    return entry >= 0 ? entry : kFirstProfileSlot;
}

bool IsCurrentProfile(LPARAM param) { return param == kFirstProfileSlot + GetCurrentProfileNumber(); }
bool IsCustomParam(LPARAM param) {
    return param >= 0 && param < kFirstProfileSlot && (g_ShortcutSlots[param].flags & SHORTCUT_CUSTOM);
}

// Rebuilds the available list from the table and the profile files.
void FillAvailable(HWND page) {
    HWND available = Available(page), current = Current(page);
    DeleteAllGroupedItems(available);
    static Row rows[kShortcutSlotCount + 64];
    int count = 0;
    for (int slot = 0; slot < kFirstProfileSlot; ++slot) {
        if (g_ShortcutSlots[slot].type == 0 || FindGroupedItem(current, slot) >= 0) continue;
        ShortcutItemText(slot, rows[count].text, 260, Blank());
        rows[count].param = slot;
        rows[count].group = ApplySearchFilter(page, slot, rows[count].text);
        ++count;
    }
    wchar_t pattern[MAX_PATH];
    wcscpy_s(pattern, g_SettingsPath);
    PathRemoveFileSpecW(pattern);
    PathAppendW(pattern, L"tq*.ini");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    bool tqIni = false;
    while (search != INVALID_HANDLE_VALUE && count < kShortcutSlotCount + 64) {
        int profile = IsProfileFileName(found) ? ProfileNumberOfName(found.cFileName) : -1;
        tqIni = tqIni || profile == 0;
        if (profile >= 0 && FindGroupedItem(current, kFirstProfileSlot + profile) < 0) {
            ShortcutItemText(kFirstProfileSlot + profile, rows[count].text, 260, Blank());
            rows[count].param = kFirstProfileSlot + profile;
            rows[count].group = ApplySearchFilter(page, rows[count].param, rows[count].text);
            ++count;
        }
        if (!FindNextFileW(search, &found)) break;
    }
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    if (!tqIni && FindGroupedItem(current, kFirstProfileSlot) < 0 && count < kShortcutSlotCount + 64) {
        ShortcutItemText(kFirstProfileSlot, rows[count].text, 260, Blank());
        rows[count].param = kFirstProfileSlot;
        rows[count].group = ApplySearchFilter(page, kFirstProfileSlot, rows[count].text);
        ++count;
    }
    qsort(rows, static_cast<size_t>(count), sizeof(Row), CompareRows);
    for (int i = 0; i < count; ++i)
        InsertGroupedItem(available, i, rows[i].text, rows[i].param, ImageOf(rows[i].param, false), rows[i].group);
    int first = -1;
    for (int i = 0; i < count && first < 0; ++i)
        if (GetItemGroup(available, i) != 0) first = i;
    Select(available, first);
    SizeColumn(available);
    if (first < 0)
        for (int id : {1111, 1126, 1127, 1169}) EnableWindow(GetDlgItem(page, id), FALSE);
}

int SeparateWindowCount() {
    int count = 0;
    for (int b = kWindowButtonFirst; b < kWindowButtonEnd; ++b) count += g_MainButtonSlots[b].button ? 1 : 0;
    return count;
}

LPARAM ParamOfEntry(const ShortcutSlot* entry) {
    int index = static_cast<int>(entry - g_ShortcutSlots);
    if (index >= kFirstProfileSlot) return kFirstProfileSlot + entry->key2;
    return index;
}

void FillCurrent(HWND page) {
    HWND current = Current(page);
    DeleteAllGroupedItems(current);
    wchar_t text[260];
    for (int b = kMainButtonFirst; b < kMainButtonEnd; ++b) {
        const ShortcutSlot* entry = g_MainButtonSlots[b].shortcut;
        if (!g_MainButtonSlots[b].button || !entry) continue;
        LPARAM param = ParamOfEntry(entry);
        ShortcutItemText(static_cast<int>(param), text, 260, Blank());
        InsertGroupedItem(current, GroupStartIndex(current, 1) + CountGroupItems(current, 1), text, param,
                          ImageOf(param, true), 1);
    }
    // Main-bar entries beyond the 20 buttons keep their place in the list.
    for (int id = kFirstMainBarId; id < kFirstMainBarId + kMainBarButtonCount; ++id)
        for (int slot = 0; slot < kShortcutSlotCount; ++slot)
            if (g_ShortcutSlots[slot].id == id && FindGroupedItem(current, ParamOfEntry(&g_ShortcutSlots[slot])) < 0) {
                LPARAM param = ParamOfEntry(&g_ShortcutSlots[slot]);
                ShortcutItemText(static_cast<int>(param), text, 260, Blank());
                InsertGroupedItem(current, GroupStartIndex(current, 1) + CountGroupItems(current, 1), text, param,
                                  ImageOf(param, true), 1);
            }
    for (int b = kWindowButtonFirst; b < kWindowButtonEnd; ++b) {
        const ShortcutSlot* entry = g_MainButtonSlots[b].shortcut;
        if (!g_MainButtonSlots[b].button || !entry) continue;
        LPARAM param = ParamOfEntry(entry);
        if (FindGroupedItem(current, param) >= 0) continue;
        ShortcutItemText(static_cast<int>(param), text, 260, Blank());
        int start = GroupStartIndex(current, 2), end = start + CountGroupItems(current, 2), at = end;
        for (int i = start; i < end && at == end; ++i) {
            wchar_t other[260] = L"";
            ListView_GetItemText(current, i, 0, other, 260);
            int order = CompareTexts(other, text);
            if (order > 0 || (order == 0 && GetGroupedItemParam(current, i) > param)) at = i;
        }
        int index = InsertGroupedItem(current, at, text, param, ImageOf(param, true), 2);
        KeepGroupOrder(current, 2, index);
    }
    SizeColumn(current);
    UpdateGroupPlaceholders(current, kShortcutsPlaceholder);
    Select(current, 0);
}

// Gives the table entry of the item a free shortcut-window id and opens its window.
bool ShowShortcutInWindow(LPARAM param, const POINT* drop) {
    int entry = EntryOfParam(param);
    if (param >= kFirstProfileSlot) {
        if (entry >= 0) return true;
        entry = FreePoolEntry();
        if (entry < 0) return false;
    }
    if (entry < 0 || SeparateWindowCount() >= kMaxShortcutWindows) return false;
    int id = 0;
    for (int candidate = kFirstSeparateId; candidate < kFirstSeparateId + kMaxShortcutWindows && !id; ++candidate) {
        bool taken = false;
        for (int s = 0; s < kShortcutSlotCount && !taken; ++s) taken = g_ShortcutSlots[s].id == candidate;
        if (!taken) id = candidate;
    }
    if (!id) return false;
    ShortcutSlot& slot = g_ShortcutSlots[entry];
    slot.id = id;
    if (param >= kFirstProfileSlot) {
        slot.type = -1;
        slot.vk = kProfileSlotKey;
        slot.glyph = kProfileGlyph;
        slot.key2 = static_cast<int>(param - kFirstProfileSlot);
    }
    if (drop) {
        // A window of the click button's size, centred on the drop point.
        RECT click = {0, 0, 0, 0};
        HWND clickButton = g_MainButtonSlots[SLOT_CLICK].button;
        int width = clickButton && GetWindowRect(clickButton, &click) ? click.right - click.left : 0;
        int height = click.bottom - click.top;
        // Without a click button the window is placed as any other.
        if (width > 0 && height > 0)
            g_SeparateRects[id - kFirstSeparateId] = {drop->x - width / 2, drop->y - height / 2,
                                                      drop->x - width / 2 + width, drop->y - height / 2 + height};
        else
            drop = nullptr;
    }
    if (CreateShortcutWindow(g_MainWindow, drop == nullptr, entry, true)) return true;
    if (param >= kFirstProfileSlot) ResetPoolEntry(entry);
    else slot.id = 0;
    return false;
}

void CloseShortcutWindowOf(LPARAM param) {
    int entry = EntryOfParam(param);
    if (entry < 0) return;
    for (int b = kWindowButtonFirst; b < kWindowButtonEnd; ++b)
        if (g_MainButtonSlots[b].button && g_MainButtonSlots[b].shortcut == &g_ShortcutSlots[entry])
            DestroyWindow(GetAncestor(g_MainButtonSlots[b].button, GA_ROOT));
    if (entry >= kFirstProfileSlot) ResetPoolEntry(entry);
    else g_ShortcutSlots[entry].id = 0;
}

void RemoveMainBarShortcut(LPARAM param) {
    int entry = EntryOfParam(param);
    if (entry < 0) return;
    for (int b = kMainButtonFirst; b < kMainButtonEnd; ++b)
        if (g_MainButtonSlots[b].button && g_MainButtonSlots[b].shortcut == &g_ShortcutSlots[entry])
            DestroyMainButton(b, false);
    if (entry >= kFirstProfileSlot) ResetPoolEntry(entry);
    else g_ShortcutSlots[entry].id = 0;
}

void CreateMissingShortcutWindows(HWND current) {
    int start = GroupStartIndex(current, 2), end = start + CountGroupItems(current, 2);
    for (int i = start; i < end; ++i) {
        LPARAM param = GetGroupedItemParam(current, i);
        if (param < 0) continue;
        int entry = EntryOfParam(param);
        if (entry >= 0 && g_ShortcutSlots[entry].id) continue;
        if (!ShowShortcutInWindow(param, nullptr)) break;
    }
}

void UpdateButtons(HWND page, HWND list) {
    int index = Selected(list);
    LPARAM param = index >= 0 ? GetGroupedItemParam(list, index) : -1;
    bool available = list == Available(page);
    bool real = index >= 0 && param >= 0;
    if (available) {
        EnableWindow(GetDlgItem(page, 1111), real && !IsCurrentProfile(param));
    } else {
        EnableWindow(GetDlgItem(page, 1112), real);
        int count = GetGroupedItemCount(list);
        bool firstIsPlaceholder = count > 0 && GetGroupedItemParam(list, 0) < 0 && GetItemGroup(list, 0) == GetItemGroup(list, index);
        EnableWindow(GetDlgItem(page, 1113), real && index > 0 && !(index == 1 && firstIsPlaceholder));
        EnableWindow(GetDlgItem(page, 1114), real && index < count - 1);
    }
    bool editable = real && (param >= kFirstProfileSlot || (g_ShortcutSlots[param].flags & (SHORTCUT_CUSTOM | SHORTCUT_COMMAND)));
    EnableWindow(GetDlgItem(page, available ? 1126 : 1128), editable);
    EnableWindow(GetDlgItem(page, available ? 1169 : 1170), real && IsCustomParam(param) && HasFreeCustomSlot());
    if (available) EnableWindow(GetDlgItem(page, 1127), real && IsCustomParam(param));
}

// After a row left a list: the row now at its index; when the row was the
// last of its group, the group's last row; when the group is empty now, the
// last row of the nearest earlier group, else the first of the next one (the
// rows lie in group order).
void SelectAfterRemoval(HWND list, int index, int group) {
    int count = GetGroupedItemCount(list);
    if (count == 0) return;
    if (index < count && GetItemGroup(list, index) == group) {
        Select(list, index);
        return;
    }
    int best = -1;
    for (int i = 0; i < count; ++i)
        if (GetItemGroup(list, i) == group) best = i;
    if (best < 0) best = index > 0 ? (index <= count ? index - 1 : count - 1) : 0;
    Select(list, best);
}

void MoveToCurrentList(HWND page, int availableIndex, int currentIndex, const POINT* drop) {
    HWND available = Available(page), current = Current(page);
    if (availableIndex < 0) return;
    LPARAM param = GetGroupedItemParam(available, availableIndex);
    int oldGroup = GetItemGroup(available, availableIndex);
    wchar_t text[260];
    ShortcutItemText(static_cast<int>(param), text, 260, Blank());
    DeleteGroupedItem(available, availableIndex);
    int group = currentIndex >= 0 ? GetItemGroup(current, currentIndex) : 1;
    if (group == 0) group = 1;
    int at = currentIndex >= 0 ? currentIndex + 1 : GroupStartIndex(current, 1);
    int index = InsertGroupedItem(current, at, text, param, ImageOf(param, true), group);
    KeepGroupOrder(current, group, index);
    UpdateGroupPlaceholders(current, kShortcutsPlaceholder);
    index = FindGroupedItem(current, param);
    Select(current, index);
    SelectAfterRemoval(available, availableIndex, oldGroup);
    if (GetGroupedItemCount(available) == 0) EnableWindow(GetDlgItem(page, 1111), FALSE);
    if (group == 1) ApplyMainBarShortcuts(current);
    else ShowShortcutInWindow(param, drop);
    SizeColumn(current);
    UpdateButtons(page, current);
}

void MoveToAvailableList(HWND page, int currentIndex) {
    HWND available = Available(page), current = Current(page);
    LPARAM param = currentIndex >= 0 ? GetGroupedItemParam(current, currentIndex) : -1;
    if (param < 0) return;
    int group = GetItemGroup(current, currentIndex);
    DeleteGroupedItem(current, currentIndex);
    UpdateGroupPlaceholders(current, kShortcutsPlaceholder);
    if (group == 1) ApplyMainBarShortcuts(current);
    else {
        CloseShortcutWindowOf(param);
        CreateMissingShortcutWindows(current);
    }
    FillAvailable(page);
    Select(available, FindGroupedItem(available, param));
    SelectAfterRemoval(current, currentIndex, group);
    UpdateButtons(page, current);
}

void MoveUpDown(HWND page, bool up) {
    HWND current = Current(page);
    int index = Selected(current);
    int count = GetGroupedItemCount(current);
    if (index < 0) return;
    int neighbour = up ? index - 1 : index + 1;
    if (neighbour < 0 || neighbour >= count) {
        SendMessageW(current, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
        return;
    }
    LPARAM param = GetGroupedItemParam(current, index);
    int group = GetItemGroup(current, index), other = GetItemGroup(current, neighbour);
    if (other == group && GetGroupedItemParam(current, neighbour) >= 0) {
        // The group shows its rows in the order they joined it: the rows
        // after the moved one join again behind it.
        KeepGroupOrder(current, group, MoveGroupedItem(current, index, neighbour, 0));
        if (group == 1) ApplyMainBarShortcuts(current);
    } else {
        int moved = MoveGroupedItem(current, index, index, other);
        KeepGroupOrder(current, other, moved);
        UpdateGroupPlaceholders(current, kShortcutsPlaceholder);
        if (other == 2) {
            RemoveMainBarShortcut(param);
            ShowShortcutInWindow(param, nullptr);
        } else {
            CloseShortcutWindowOf(param);
            CreateMissingShortcutWindows(current);
        }
        ApplyMainBarShortcuts(current);
    }
    Select(current, FindGroupedItem(current, param));
    SetFocus(current);
    UpdateButtons(page, current);
}

// Moves a row of the current list to the place (and group) of another row.
void MoveCurrentListItem(HWND page, int from, int to, const POINT* drop) {
    HWND current = Current(page);
    int count = GetGroupedItemCount(current);
    if (from < 0 || to < 0 || from >= count || to >= count || from == to) return;
    LPARAM param = GetGroupedItemParam(current, from);
    if (param < 0) return;
    int oldGroup = GetItemGroup(current, from), group = GetItemGroup(current, to);
    if (group == 0) group = oldGroup;
    int moved = MoveGroupedItem(current, from, to, group);
    KeepGroupOrder(current, group, moved);
    if (group != oldGroup) {
        UpdateGroupPlaceholders(current, kShortcutsPlaceholder);
        if (group == 2) {
            RemoveMainBarShortcut(param);
            ShowShortcutInWindow(param, drop);
        } else {
            CloseShortcutWindowOf(param);
            CreateMissingShortcutWindows(current);
        }
    }
    if (group == 1 || group != oldGroup) ApplyMainBarShortcuts(current);
    Select(current, FindGroupedItem(current, param));
    SetFocus(current);
    SizeColumn(current);
    UpdateButtons(page, current);
}

// ---- Drag and drop between the lists and onto the desktop.

bool OfOtherProcess(HWND window) {
    DWORD process = 0;
    if (window) GetWindowThreadProcessId(window, &process);
    return window && process != GetCurrentProcessId();
}

// A drop opens a shortcut window only while one is free, and only on a window
// of another program (the desktop or any other).
bool CanDropOutside(HWND target) { return OfOtherProcess(target) && SeparateWindowCount() < kMaxShortcutWindows; }

int RowAt(HWND list, POINT screen) {
    LVHITTESTINFO hit{};
    hit.pt = screen;
    ScreenToClient(list, &hit.pt);
    int row = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return row >= 0 && (hit.flags & LVHT_ONITEM) ? row : -1;
}

void SetDropHighlight(HWND list, int* remembered, int row) {
    if (*remembered == row) return;
    LVITEMW item{};
    item.stateMask = LVIS_DROPHILITED;
    if (*remembered >= 0) SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(*remembered), reinterpret_cast<LPARAM>(&item));
    *remembered = row;
    item.state = LVIS_DROPHILITED;
    if (row >= 0) SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void ClearDropMarks(HWND page) {
    SetDropHighlight(Available(page), &s_Drag.highlightAvailable, -1);
    SetDropHighlight(Current(page), &s_Drag.highlightCurrent, -1);
    if (s_Drag.insertAt >= 0) {
        s_Drag.insertAt = -1;
        InvalidateRect(Current(page), nullptr, FALSE);
    }
}

void BeginDrag(HWND page, HWND list, int row) {
    if (s_Drag.source || row < 0) return;
    LPARAM param = GetGroupedItemParam(list, row);
    if (param < 0 || IsCurrentProfile(param)) return;
    s_Drag = {list, row, -1, -1, -1, false};
    SetCapture(page);
    SetTimer(page, TIMER_DRAG_SCROLL, 1000, nullptr);
    if (!g_SystemCursorsHidden) {
        // While the pointer engine holds a button for a drag it has put its
        // size-all cursor in place of the system cursor; the user's scheme
        // comes back first, so that the drop cursors below show as they are.
        if (g_HeldMouseButtons) ReloadSchemeCursors();
        SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
    }
}

void DragMove(HWND page) {
    POINT point;
    GetCursorPos(&point);
    HWND available = Available(page), current = Current(page);
    HWND under = WindowFromPoint(point);
    // Over a list that takes the row the pointer says so again after it
    // showed "not allowed" elsewhere.
    if (!g_SystemCursorsHidden && (under == current || (under == available && s_Drag.source == current)))
        SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
    if (under == available && s_Drag.source == current) {
        SetDropHighlight(current, &s_Drag.highlightCurrent, -1);
        SetDropHighlight(available, &s_Drag.highlightAvailable, RowAt(available, point));
    } else if (under == current) {
        int row = RowAt(current, point);
        SetDropHighlight(available, &s_Drag.highlightAvailable, -1);
        SetDropHighlight(current, &s_Drag.highlightCurrent, row);
        int insertAt = -1;
        bool after = false;
        if (row >= 0 && (s_Drag.source == available || row != s_Drag.item)) {
            insertAt = row;
            after = s_Drag.source == available || s_Drag.item < row;
        }
        if (insertAt != s_Drag.insertAt || after != s_Drag.after) {
            s_Drag.insertAt = insertAt;
            s_Drag.after = after;
            InvalidateRect(current, nullptr, FALSE);
        }
    } else {
        ClearDropMarks(page);
        if (!g_SystemCursorsHidden) {
            bool allowed = CanDropOutside(under) &&
                           (s_Drag.source == available || GetItemGroup(current, s_Drag.item) == 1);
            SetCursor(LoadCursorW(nullptr, allowed ? IDC_SIZEALL : IDC_NO));
        }
    }
}

// The last row of the current list, when it belongs to "Separate windows"
// (its "(None)" row keeps the group present while it is empty).
int LastSeparateRow(HWND current) {
    int last = GetGroupedItemCount(current) - 1;
    return last >= 0 && GetItemGroup(current, last) == 2 ? last : -1;
}

void DropShortcutOnDesktop(HWND page, int row, POINT point) {
    int last = LastSeparateRow(Current(page));
    if (!CanDropOutside(WindowFromPoint(point)) || last < 0) return;
    MoveToCurrentList(page, row, last, &point);
}

void DropMainBarShortcutOnDesktop(HWND page, int row, POINT point) {
    HWND current = Current(page);
    int last = LastSeparateRow(current);
    if (!CanDropOutside(WindowFromPoint(point)) || last < 0 || GetItemGroup(current, row) != 1) return;
    MoveCurrentListItem(page, row, last, &point);
}

void EndDrag(HWND page) {
    DragState drag = s_Drag;
    POINT point;
    GetCursorPos(&point);
    HWND available = Available(page), current = Current(page);
    HWND under = WindowFromPoint(point);
    int currentRow = drag.highlightCurrent;
    if (GetCapture() == page) ReleaseCapture();
    ClearDropMarks(page);
    s_Drag = {nullptr, -1, -1, -1, -1, false};
    if (!drag.source) return;
    if (drag.source == current && under == available) {
        MoveToAvailableList(page, drag.item);
    } else if (drag.source == available && under == current) {
        MoveToCurrentList(page, drag.item, currentRow, nullptr);
    } else if (drag.source == current && under == current) {
        int row = RowAt(current, point);
        if (row >= 0 && row != drag.item) MoveCurrentListItem(page, drag.item, row, nullptr);
    } else if (drag.source == available && OfOtherProcess(under)) {
        DropShortcutOnDesktop(page, drag.item, point);
    } else if (drag.source == current && OfOtherProcess(under)) {
        DropMainBarShortcutOnDesktop(page, drag.item, point);
    }
}

// While the pointer engine cannot scroll for the user (paused, or no
// tracker), resting at the top or bottom sixth of the current list scrolls it.
void DragScrollTick(HWND page) {
    HWND current = Current(page);
    if (!(g_PauseFlags & ~static_cast<uint32_t>(PAUSE_CALIBRATING)) && !g_TrackerLost) return;
    POINT point;
    GetCursorPos(&point);
    RECT rect;
    if (WindowFromPoint(point) != current || !GetWindowRect(current, &rect)) return;
    int sixth = (rect.bottom - rect.top) / 6;
    bool up = point.y < rect.top + sixth, down = point.y >= rect.bottom - sixth;
    if (!up && !down) return;
    if (g_WheelToWindowUnderPointer || s_Drag.source == current)
        WheelScroll(up, false);
    else
        PostMessageW(current, WM_MOUSEWHEEL, MAKEWPARAM(0, up ? 40 : -40), MAKELPARAM(point.x, point.y));
}

void CopyShortcut(HWND page, HWND list) {
    int target = -1;
    for (int i = kFirstCustomSlot; i < kFirstProfileSlot && target < 0; ++i)
        if (g_ShortcutSlots[i].type == 0) target = i;
    int index = Selected(list);
    LPARAM source = index >= 0 ? GetGroupedItemParam(list, index) : -1;
    if (target < 0 || !IsCustomParam(source) || source < kFirstCustomSlot) return;
    const CustomShortcut* from = GetCustomShortcut(static_cast<int>(source), false);
    CustomShortcut* to = GetCustomShortcut(target, true);
    if (!from || !to) return;
    *to = *from;
    to->heldState = 0;
    g_ShortcutSlots[target] = g_ShortcutSlots[source];
    // The copy never shares its source's button. In the current list it goes
    // to its source's group: a "Separate windows" row that got no window (all
    // windows taken) has no window id to tell its group by.
    g_ShortcutSlots[target].id = 0;
    MakeCopyName(from->name, to->name);
    BuildShortcutImageList(true);
    InsertShortcutItemInGroup(list, target, GetDlgCtrlID(list) == 1116 ? GetItemGroup(list, index) : 0);
    if (!HasFreeCustomSlot())
        for (int id : {1125, 1169, 1170}) EnableWindow(GetDlgItem(page, id), FALSE);
    NMLVKEYDOWN key{};
    key.hdr.hwndFrom = list;
    key.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
    key.hdr.code = LVN_KEYDOWN;
    key.wVKey = VK_F2;
    SendMessageW(page, WM_NOTIFY, key.hdr.idFrom, reinterpret_cast<LPARAM>(&key));
}

// Frees the record and moves the later custom shortcuts down one place.
void RemoveCustomSlot(int slot) {
    free(g_CustomShortcuts[slot - kFirstCustomSlot]);
    for (int i = slot; i < kFirstProfileSlot - 1; ++i) {
        g_CustomShortcuts[i - kFirstCustomSlot] = g_CustomShortcuts[i + 1 - kFirstCustomSlot];
        g_ShortcutSlots[i] = g_ShortcutSlots[i + 1];
    }
    g_CustomShortcuts[kCustomShortcutCount - 1] = nullptr;
    g_ShortcutSlots[kFirstProfileSlot - 1] = ShortcutSlot{};
    // Buttons follow their entries down.
    for (MainButtonSlot& button : g_MainButtonSlots) {
        if (!button.shortcut) continue;
        int index = static_cast<int>(button.shortcut - g_ShortcutSlots);
        if (index > slot && index < kFirstProfileSlot) button.shortcut = &g_ShortcutSlots[index - 1];
    }
}

void DeleteShortcut(HWND page) {
    HWND available = Available(page), current = Current(page);
    int index = Selected(available);
    LPARAM param = index >= 0 ? GetGroupedItemParam(available, index) : -1;
    if (!IsCustomParam(param)) return;
    wchar_t question[256], caption[64], text[260], message[700];
    LoadText(329, question, 256);
    LoadText(201, caption, 64);
    ListView_GetItemText(available, index, 0, text, 260);
    const wchar_t* shown = text[0] == L' ' ? text + 1 : text;
    swprintf_s(message, L"%ls%ls\n\n%ls", g_RtlLayout ? L"\u200F\u200F" : L"", question, shown);
    if (ShowThemedMessageBox(page, message, caption, MB_ICONWARNING | MB_YESNO, GetThreadUILanguage()) != IDYES) return;
    int group = GetItemGroup(available, index);
    DeleteGroupedItem(available, index);
    SelectAfterRemoval(available, index, group);
    RemoveCustomSlot(static_cast<int>(param));
    // The later entries moved down one place: their images follow in place,
    // and the profile pool keeps its images at 200-219.
    BuildShortcutImageList(true);
    // The rows are renumbered where they stand: a row inserted again would
    // show last in its group.
    for (HWND list : {available, current}) {
        int count = GetGroupedItemCount(list);
        for (int i = 0; i < count; ++i) {
            LPARAM other = GetGroupedItemParam(list, i);
            if (other <= param || other >= kFirstProfileSlot) continue;
            LVITEMW item{};
            item.mask = LVIF_PARAM | LVIF_IMAGE;
            item.iItem = i;
            item.lParam = other - 1;
            item.iImage = static_cast<int>(other - 1);
            SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    // A slot is free again: the buttons of both lists follow their selected
    // rows (the current list's Copy too, off while every slot was taken).
    for (HWND list : {available, current}) {
        Select(list, Selected(list));
        UpdateButtons(page, list);
    }
    if (GetGroupedItemCount(available) == 0) EnableWindow(GetDlgItem(page, 1111), FALSE);
    EnableWindow(GetDlgItem(page, 1125), HasFreeCustomSlot());
}

// Clear while the page opens or handles a command, whose steps set the
// column width themselves: the lists then leave it alone when they move.
bool s_ColumnFollowsSize = true;

// The two lists: the smooth wheel, the hover highlight that follows the
// pointer after the list scrolled under it, and the column that follows
// the list's width.
LRESULT CALLBACK ShortcutListSubclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR) {
    if (SmoothListWheel(list, message, wParam, lParam) == 0) return 0;
    switch (message) {
    case WM_PAINT:
        if (IsWindowEnabled(list)) {
            LRESULT result = DefSubclassProc(list, message, wParam, lParam);
            FollowListViewHotItem(list);
            return result;
        }
        break;
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_SIZE:
        return DefListProcKeepingColumn(list, message, wParam, lParam, s_ColumnFollowsSize);
    case WM_GETDLGCODE:
        // Enter moves the row to the other list (>> or <<).
        return ListDialogCodeWithEnter(list, wParam, lParam);
    case WM_NCDESTROY:
        RemoveWindowSubclass(list, ShortcutListSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

void SetupList(HWND list) {
    if (g_ShortcutImageList) {
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(g_ShortcutImageList));
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(g_ShortcutImageList));
    }
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER);
    SetWindowTheme(list, L"Explorer", nullptr);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    RECT client;
    GetClientRect(list, &client);
    column.cx = client.right;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    if (HWND tips = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0)))
        SetWindowPos(tips, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowSubclass(list, ShortcutListSubclassProc, static_cast<UINT_PTR>(GetDlgCtrlID(list)), 0);
}

// ---- The search box: a magnifier glyph in a margin of its own.

int SearchMargin() { return GetSystemMetrics(SM_CXSMICON) + 9; }

void DrawSearchGlyph(HWND edit, HDC dc) {
    RECT client;
    GetClientRect(edit, &client);
    DRAWITEMSTRUCT item = {};
    item.hwndItem = edit;
    item.hDC = dc;
    item.rcItem = client;
    if (g_RtlLayout) item.rcItem.left = client.right - SearchMargin();
    else item.rcItem.right = client.left + SearchMargin();
    // The magnifier of the icon font, or the older one of the symbol font.
    if (LookIsWindows8()) DrawGlyphText(&item, 0xE094, 0x2315);
    else DrawGlyphText(&item, 0x2315, 0);
}

LRESULT CALLBACK SearchBoxSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    switch (message) {
    case WM_PAINT: {
        LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
        if (HDC dc = GetDC(edit)) {
            DrawSearchGlyph(edit, dc);
            ReleaseDC(edit, dc);
        }
        return result;
    }
    case WM_PRINTCLIENT: {
        // The edit may leave its clipping to the text area on the given DC.
        HDC dc = reinterpret_cast<HDC>(wParam);
        int saved = SaveDC(dc);
        LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
        if (saved) RestoreDC(dc, saved);
        DrawSearchGlyph(edit, dc);
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(edit, SearchBoxSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

// The search box: its accessible name (with the access key Q where the
// language uses mnemonics), a cue banner that names that key too, room for
// the glyph, and a limit of 64 characters.
void SetupSearchBox(HWND page) {
    HWND search = GetDlgItem(page, 1133);
    if (!search) return;
    SendMessageW(search, EM_LIMITTEXT, 64, 0);
    wchar_t name[128], probe[128], cue[MAX_PATH];
    LoadText(251, name, 120);
    bool mnemonics = wcschr(LoadText(353, probe, 128), L'&') != nullptr;
    StripMnemonic(name, cue);
    if (mnemonics) {
        wcscat_s(name, L"(&Q)");
        ShortcutSlot altQ{};
        altQ.flags = SHORTCUT_ALT;
        altQ.vk = 'Q';
        wchar_t key[64] = L"";
        if (FormatShortcutName(&altQ, key, 64) && key[0]) AppendParenthesizedText(cue, key, false);
    }
    SetLabelText(search, name);
    SendMessageW(search, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(cue));
    SendMessageW(search, EM_SETMARGINS, g_RtlLayout ? EC_RIGHTMARGIN : EC_LEFTMARGIN,
                 g_RtlLayout ? MAKELPARAM(0, SearchMargin()) : MAKELPARAM(SearchMargin(), 0));
    SetWindowSubclass(search, SearchBoxSubclassProc, 1133, 0);
}

void SetButton(HWND page, int id, int stringId, bool mnemonic) {
    wchar_t text[128], plain[MAX_PATH];
    LoadText(stringId, text, 128);
    HWND button = GetDlgItem(page, id);
    SetLabelText(button, text);
    StripMnemonic(text, plain);
    SetWindowTextW(button, plain);
    if (mnemonic) AddToolTipWithMnemonic(button, text);
    else AddToolTip(button, plain, false);
}

void InitShortcutsPage(HWND page) {
    HCURSOR previous = g_SystemCursorsHidden ? nullptr : SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    g_ShortcutsPage = page;
    BuildShortcutImageList(false);
    wchar_t text[128];
    SetDlgLabelText(page, 1118, 257, true, false);
    SetDlgLabelText(page, 1117, 256, true, false);
    HWND available = Available(page), current = Current(page);
    SetupList(available);
    SetupList(current);
    AttachGroupedList(available, 5, kAvailableGroupOrder);
    AttachGroupedList(current, 2);
    const struct { int group, id; } kGroups[5] = {{4, 328}, {1, 385}, {2, 270}, {3, 201}, {5, 485}};
    for (const auto& group : kGroups) {
        LoadText(group.group == 2 && IsWindows11() ? 473 : group.id, text, 128);
        SetListGroupHeader(available, group.group, text);
    }
    SetListGroupHeader(current, 1, LoadText(425, text, 128));
    SetListGroupHeader(current, 2, LoadText(426, text, 128));
    FillShortcutLists(page, false, true);
    SetButton(page, 1111, 353, true);
    SetButton(page, 1112, 354, true);
    SetButton(page, 1113, 355, true);
    SetButton(page, 1114, 356, true);
    SetButton(page, 1125, 351, true);
    SetButton(page, 1126, 352, true);
    SetButton(page, 1169, 492, true);
    SetButton(page, 1127, 463, true);
    SetButton(page, 1128, 462, true);
    SetButton(page, 1170, 232, false);
    SetButton(page, 1129, 234, false);
    EnableWindow(GetDlgItem(page, 1125), HasFreeCustomSlot());
    SetupSearchBox(page);
    UpdateButtons(page, available);
    UpdateButtons(page, current);
    if (previous) SetCursor(previous);
}

// Rows of the current list that get no button or window are drawn red: main
// items past the 20 buttons, and separate items without a window (a profile
// with all pool entries taken, or more than 100 windows).
bool IsRowWithoutButton(HWND current, int index) {
    LPARAM param = GetGroupedItemParam(current, index);
    if (param < 0) return false;
    int group = GetItemGroup(current, index);
    if (group == 1) {
        int position = index - GroupStartIndex(current, 1);
        if (position >= kMainBarButtonCount) return true;
    }
    int entry = EntryOfParam(param);
    return entry < 0 || (group == 2 && !g_ShortcutSlots[entry].id);
}

// The image swapped for the row being painted, -1 when none.
int s_SwappedImage = -1;

// In high contrast the highlight bar hides a glyph drawn in the window text
// colour: while a selected built-in or profile row paints, its image is its
// glyph in the highlight text colour on the highlight colour. A custom
// shortcut keeps its picture (an icon file has no glyph to redraw). The
// image changed is the one the row shows: its slot, 200 for every profile.
bool SwapSelectedRowGlyph(HWND list, const NMLVCUSTOMDRAW* draw) {
    int row = static_cast<int>(draw->nmcd.dwItemSpec);
    if (!(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED)) return false;
    LPARAM param = GetGroupedItemParam(list, row);
    if (param < 0 || (param >= kFirstCustomSlot && param < kFirstProfileSlot)) return false;
    int image = param < kFirstProfileSlot ? static_cast<int>(param) : kFirstProfileSlot;
    int width = 0, height = 0;
    if (!ImageList_GetIconSize(g_ShortcutImageList, &width, &height)) return false;
    // From build 26100 on the system marks a hot selected row with the
    // button text colour in place of the highlight colour.
    bool hot = (draw->nmcd.uItemState & CDIS_HOT) && LookIsWindows11() && LookBuild() >= 26100;
    COLORREF back = GetSysColor(hot ? COLOR_BTNTEXT : COLOR_HIGHLIGHT);
    HICON icon = CreateGlyphIconDefault(width, height, g_ShortcutSlots[image].glyph, GetIconFontName(),
                                        GetSysColor(COLOR_HIGHLIGHTTEXT), 0xFF000000 | back);
    if (!icon) return false;
    bool swapped = ImageList_ReplaceIcon(g_ShortcutImageList, image, icon) >= 0;
    DestroyIcon(icon);
    if (swapped) s_SwappedImage = image;
    return swapped;
}

void PutBackSwappedGlyph() {
    if (s_SwappedImage < 0 || !g_ShortcutImageList) return;
    int width = 0, height = 0;
    ImageList_GetIconSize(g_ShortcutImageList, &width, &height);
    if (HICON icon = CreateShortcutGlyphIcon(width, height, &g_ShortcutSlots[s_SwappedImage], GetIconFontName())) {
        ImageList_ReplaceIcon(g_ShortcutImageList, s_SwappedImage, icon);
        DestroyIcon(icon);
    }
    s_SwappedImage = -1;
}

// The current list always draws per item (red rows, the insertion line); in
// high contrast with the images shown both lists do (the selected glyph).
bool DrawShortcutListRow(HWND page, NMLVCUSTOMDRAW* draw) {
    HWND list = draw->nmcd.hdr.hwndFrom;
    bool current = list == Current(page);
    bool glyphs = g_HighContrast && g_ShortcutImageList;
    if (!current && !(glyphs && list == Available(page))) return false;
    LRESULT result = CDRF_DODEFAULT;
    int row = static_cast<int>(draw->nmcd.dwItemSpec);
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        result = CDRF_NOTIFYITEMDRAW;
    } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        if (current && IsRowWithoutButton(list, row)) {
            draw->clrText = g_HighContrast ? GetSysColor(COLOR_GRAYTEXT) : RGB(192, 0, 0);
            result = CDRF_NEWFONT;
        }
        if (current && row == s_Drag.insertAt) result |= CDRF_NOTIFYPOSTPAINT;
        if (glyphs && SwapSelectedRowGlyph(list, draw)) result |= CDRF_NOTIFYPOSTPAINT;
    } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPOSTPAINT) {
        PutBackSwappedGlyph();
        if (current && row == s_Drag.insertAt) {
            // The insertion line: 2 pixels along the row's lower or upper edge.
            RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
            SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
            int y = s_Drag.after ? bounds.bottom - 1 - 2 : bounds.top + 1;
            RECT line = {bounds.left - 1, y, bounds.right, y + 2};
            HBRUSH brush = CreateSolidBrush(g_DarkMode ? RGB(255, 255, 255) : RGB(0, 0, 0));
            FillRect(draw->nmcd.hdc, &line, brush);
            DeleteObject(brush);
        }
    } else {
        return false;
    }
    SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
    return true;
}

// ---- Keys and the item menu of the lists.

// Keys that select the shortcut that is just that key (Backspace, Shift,
// Ctrl, Pause, Convert, Nonconvert, Space, Insert, F1, F4-F9, F11, F12, Num
// Lock, Scroll Lock): a list's own type-ahead cannot reach them by name.
bool IsJumpKey(WORD key) {
    switch (key) {
    case 8: case 16: case 17: case 19: case 28: case 29: case 32: case 45: case 112: case 115: case 116: case 117:
    case 118: case 119: case 120: case 122: case 123: case 144: case 145: return true;
    default: return false;
    }
}

// The entry presses the key alone: no modifier or kind bit beside the
// custom bit, no further keys.
bool IsKeyAlone(const ShortcutSlot& entry, int key) {
    return entry.vk == key && (entry.flags & ~static_cast<uint32_t>(SHORTCUT_CUSTOM)) == 0 && !entry.key2 &&
           !entry.key3 && !entry.key4;
}

// The next row after the selected one whose shortcut is the key alone, else
// the first such row; rows the search hides are passed over.
void JumpToKeyShortcut(HWND list, WORD key) {
    int count = GetGroupedItemCount(list), selected = Selected(list), first = -1, next = -1;
    for (int i = 0; i < count && next < 0; ++i) {
        int entry = EntryOfParam(GetGroupedItemParam(list, i));
        if (entry < 0 || GetItemGroup(list, i) == 0 || !IsKeyAlone(g_ShortcutSlots[entry], key)) continue;
        if (first < 0) first = i;
        if (i > selected) next = i;
    }
    int target = next >= 0 ? next : first;
    if (target >= 0 && target != selected) Select(list, target);
}

// An item of the row menu: the button's accessible name (its hidden label,
// with the mnemonic) and a suffix, greyed while the button is disabled.
void AppendRowMenuItem(HMENU menu, HWND page, int id, int labelId, const wchar_t* suffix) {
    wchar_t text[MAX_PATH] = L"";
    if (HWND label = GetWindow(GetDlgItem(page, labelId), GW_HWNDPREV)) GetWindowTextW(label, text, MAX_PATH);
    if (id == 1126 || id == 1127 || id == 1128) AppendEllipsis(text);
    if (suffix) wcsncat_s(text, MAX_PATH, suffix, _TRUNCATE);
    UINT grey = IsWindowEnabled(GetDlgItem(page, id)) ? 0 : MF_GRAYED;
    AppendMenuW(menu, MF_STRING | grey, static_cast<UINT_PTR>(id), text);
}

void KeyNameSuffix(int vk, wchar_t* out, int count) {
    ShortcutSlot key{};
    key.vk = vk;
    wchar_t name[64] = L"";
    FormatShortcutName(&key, name, 64);
    swprintf(out, static_cast<size_t>(count), L"\t%ls", name);
}

// The menu of a row: the buttons of its list, each entry acting as a click
// on its button; >> (or <<) is the default. It opens only when some button
// can act.
void ShowShortcutRowMenu(HWND page, HWND list, POINT screen) {
    bool available = list == Available(page);
    static const int kAvailableIds[] = {1111, 1126, 1169, 1127};
    static const int kCurrentIds[] = {1112, 1113, 1114, 1128, 1170};
    const int* ids = available ? kAvailableIds : kCurrentIds;
    int count = available ? 4 : 5;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    wchar_t enter[80], del[80];
    KeyNameSuffix(VK_RETURN, enter, 80);
    KeyNameSuffix(VK_DELETE, del, 80);
    bool any = false;
    for (int i = 0; i < count; ++i) {
        int id = ids[i];
        const wchar_t* suffix = id == 1111 || id == 1112 ? enter : id == 1127 ? del : nullptr;
        // The current list's Copy has no mnemonic of its own: it is named as the other Copy.
        AppendRowMenuItem(menu, page, id, id == 1170 ? 1169 : id, suffix);
        any = any || IsWindowEnabled(GetDlgItem(page, id));
        if (id == 1111 || id == 1112) SetMenuDefaultItem(menu, static_cast<UINT>(id), FALSE);
        if (id == 1111 || id == 1112 || id == 1114) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    if (any) {
        int chosen = TrackOwnerDrawnMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen, page);
        if (chosen)
            PostMessageW(page, WM_COMMAND, MAKEWPARAM(chosen, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, chosen)));
    }
    DestroyMenu(menu);
}

void OnNotify(HWND page, NMHDR* header) {
    HWND list = header->hwndFrom;
    if (list != Available(page) && list != Current(page)) return;
    bool available = list == Available(page);
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) UpdateButtons(page, list);
        break;
    }
    case LVN_BEGINDRAG:
        BeginDrag(page, list, reinterpret_cast<NMLISTVIEW*>(header)->iItem);
        break;
    case NM_RCLICK: {
        // A right click on a row, or the context-menu key (the shared list
        // handling sends the selected row's right click).
        auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
        // Not on a row (a group header): the list's WM_CONTEXTMENU follows.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, click->iItem >= 0);
        if (click->iItem < 0) break;
        POINT at = click->ptAction;
        ClientToScreen(list, &at);
        ShowShortcutRowMenu(page, list, at);
        break;
    }
    case NM_DBLCLK:
    case NM_RETURN: {
        int button = available ? 1111 : 1112;
        if (IsWindowEnabled(GetDlgItem(page, button)))
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, button)));
        break;
    }
    case LVN_KEYDOWN: {
        auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
        int index = Selected(list);
        LPARAM param = index >= 0 ? GetGroupedItemParam(list, index) : -1;
        if (key->wVKey == VK_F2 && index >= 0 && GetShortcutCategory(static_cast<int>(param)) == 1) {
            SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) | LVS_EDITLABELS);
            SetFocus(list);
            SendMessageW(list, LVM_EDITLABELW, static_cast<WPARAM>(index), 0);
        } else if (key->wVKey == VK_DELETE && available && IsWindowEnabled(GetDlgItem(page, 1127))) {
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(1127, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1127)));
        } else if (key->wVKey == VK_F3 && available) {
            SetFocus(GetDlgItem(page, 1133));
        } else if (IsJumpKey(key->wVKey)) {
            JumpToKeyShortcut(list, key->wVKey);
        }
        break;
    }
    case LVN_BEGINLABELEDITW: {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        int slot = static_cast<int>(GetGroupedItemParam(list, info->item.iItem));
        const CustomShortcut* record = GetShortcutCategory(slot) == 1 ? GetCustomShortcut(slot, false) : nullptr;
        if (!record) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
            break;
        }
        if (HWND edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0))) {
            wchar_t name[65];
            RemoveAmpersands(record->name, name, 65);
            SetWindowTextW(edit, name);
            SendMessageW(edit, EM_LIMITTEXT, kStoredNameLimit, 0);
        }
        SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
        break;
    }
    case LVN_ENDLABELEDITW: {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        int slot = static_cast<int>(GetGroupedItemParam(list, info->item.iItem));
        CustomShortcut* record = GetShortcutCategory(slot) == 1 ? GetCustomShortcut(slot, false) : nullptr;
        if (record && info->item.pszText && !IsBlankText(info->item.pszText)) {
            wchar_t name[260];
            wcsncpy_s(name, info->item.pszText, _TRUNCATE);
            FitStoredName(name);
            EscapeAmpersands(name, record->name, 65);
            wchar_t text[260];
            ShortcutItemText(slot, text, 260, Blank());
            ListView_SetItemText(list, info->item.iItem, 0, text);
            SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(info->item.iItem), FALSE);
            SizeColumn(list);
            if (!available) {
                if (GetItemGroup(list, info->item.iItem) == 1) ApplyMainBarShortcuts(list);
                else RefreshShortcutButtonsText(slot);
            }
        }
        SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) & ~LVS_EDITLABELS);
        // The row's text is set above with its key text; the edit's own text is not taken.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
        break;
    }
    default:
        break;
    }
}

// The sheet was opened from the menu of a main-bar button or a shortcut
// window: that button's shortcut is selected in the current list and its
// editor opened.
void OnMenuSourceTimer(HWND page) {
    KillTimer(page, TIMER_MENU_SOURCE);
    int slot = g_MenuSourceSlot;
    g_MenuSourceSlot = -1;
    bool bar = slot >= kMainButtonFirst && slot < kMainButtonEnd;
    bool window = slot >= kWindowButtonFirst && slot < kWindowButtonEnd;
    if (!bar && !window) return;
    const ShortcutSlot* entry = g_MainButtonSlots[slot].shortcut;
    if (!entry) return;
    HWND current = Current(page);
    int index = FindGroupedItem(current, ParamOfEntry(entry));
    if (index < 0) return;
    Select(current, index);
    SetFocus(current);
    UpdateButtons(page, current);
    HWND edit = GetDlgItem(page, 1128);
    if (IsWindowEnabled(edit)) SendMessageW(page, WM_COMMAND, MAKEWPARAM(1128, BN_CLICKED), reinterpret_cast<LPARAM>(edit));
}

void OnCommand(HWND page, int id, int code) {
    HWND available = Available(page), current = Current(page);
    if (id == 1133 && code == EN_CHANGE) {
        SetTimer(page, TIMER_SEARCH, 500, nullptr);
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
    case 1111: MoveToCurrentList(page, Selected(available), Selected(current), nullptr); break;
    case 1112: MoveToAvailableList(page, Selected(current)); break;
    case 1113: MoveUpDown(page, true); break;
    case 1114: MoveUpDown(page, false); break;
    case 1125:
        EditShortcutEntry(page, 1125);
        if (!HasFreeCustomSlot())
            for (int button : {1125, 1169, 1170}) EnableWindow(GetDlgItem(page, button), FALSE);
        break;
    case 1126:
    case 1128: EditShortcutEntry(page, id); break;
    case 1169: CopyShortcut(page, available); break;
    case 1170: CopyShortcut(page, current); break;
    case 1127: DeleteShortcut(page); break;
    default: break;
    }
}

}  // namespace

bool HasFreeCustomSlot() {
    for (int i = kFirstCustomSlot; i < kFirstProfileSlot; ++i)
        if (g_ShortcutSlots[i].type == 0) return true;
    return false;
}

void ShortcutItemText(int param, wchar_t* out, int count, bool leadingBlank) {
    wchar_t name[MAX_PATH] = L"", label[260] = L"";
    int n = 0;
    if (leadingBlank) label[n++] = L' ';
    if (param >= kFirstProfileSlot) {
        GetProfileDisplayName(param - kFirstProfileSlot, name);
        wchar_t key[MAX_PATH];
        CleanShortcutLabel(name, label + n, 260 - n);
        if (GetProfileHotkeyText(param - kFirstProfileSlot, key)) {
            LANGID language = GetThreadUILanguage();
            bool noBlank = PRIMARYLANGID(language) == 0x12 || (PRIMARYLANGID(language) == 0x04 && SUBLANGID(language) == 2);
            wcscat_s(label, g_RtlLayout ? L"\u061C" : L"");
            if (!noBlank) wcscat_s(label, L" ");
            wcscat_s(label, L"(");
            wcscat_s(label, key);
            wcscat_s(label, L")");
        }
    } else if (param >= 0) {
        const CustomShortcut* record = GetCustomShortcut(param, false);
        if (record) wcscpy_s(name, record->name);
        else LoadText(g_ShortcutSlots[param].type, name, MAX_PATH);
        CleanShortcutLabel(name, label + n, 260 - n);
        bool text = (g_ShortcutSlots[param].flags & (SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD)) != 0;
        AppendShortcutKeyText(label, param, text, text);
    }
    wcsncpy_s(out, static_cast<size_t>(count), label, _TRUNCATE);
}

void MakeCopyName(const wchar_t* source, wchar_t out[65]) {
    wchar_t suffix[64], candidate[200];
    LoadText(495, suffix, 40);
    for (int n = 1; n <= 100; ++n) {
        wchar_t tail[80];
        if (n == 1) swprintf_s(tail, L" %ls", suffix);
        else swprintf_s(tail, L" %ls (%d)", suffix, n);
        // The source is cut on whole characters (never inside "&&" or a
        // surrogate pair) so that name and suffix fit the stored limit.
        int room = kStoredNameLimit - static_cast<int>(wcslen(tail));
        int used = 0, length = 0;
        for (const wchar_t* p = source; *p;) {
            int step = (p[0] == L'&' && p[1] == L'&') || (IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1])) ? 2 : 1;
            if (used + step > room) break;
            used += step;
            length += step;
            p += step;
        }
        wcsncpy_s(candidate, source, static_cast<size_t>(length));
        wcscat_s(candidate, tail);
        bool taken = false;
        for (int i = 0; i < kCustomShortcutCount && !taken; ++i)
            taken = g_CustomShortcuts[i] && g_ShortcutSlots[kFirstCustomSlot + i].type != 0 &&
                    wcscmp(g_CustomShortcuts[i]->name, candidate) == 0;
        if (!taken) {
            wcsncpy_s(out, 65, candidate, _TRUNCATE);
            return;
        }
    }
    wcsncpy_s(out, 65, source, _TRUNCATE);
}

void FillShortcutLists(HWND page, bool, bool withCurrent) {
    if (!page || !Available(page)) return;
    if (withCurrent) FillCurrent(page);
    FillAvailable(page);
}

void RefreshShortcutsPage(HWND page) { FillShortcutLists(page, false, true); }

bool InsertShortcutItem(HWND list, int slot) { return InsertShortcutItemInGroup(list, slot, 0); }

bool InsertShortcutItemInGroup(HWND list, int slot, int group) {
    if (!list || slot < 0 || slot >= kShortcutSlotCount) return false;
    HWND page = GetParent(list);
    LPARAM param = slot >= kFirstProfileSlot ? kFirstProfileSlot + g_ShortcutSlots[slot].key2 : slot;
    wchar_t text[260];
    ShortcutItemText(static_cast<int>(param), text, 260, Blank());
    int index;
    if (GetDlgCtrlID(list) == 1115) {
        // The group view shows the new row last in its group: it goes behind
        // the group's rows, before the later groups' and the hidden ones, so
        // that the rows keep the order they show in (a removal selects the
        // next row shown, never a profile or a row the search hides).
        int joins = ApplySearchFilter(page, param, text), count = GetGroupedItemCount(list), at = 0;
        while (at < count && GroupRank(GetItemGroup(list, at)) <= GroupRank(joins)) ++at;
        index = InsertGroupedItem(list, at, text, param, ImageOf(param, false), joins);
    } else {
        int id = g_ShortcutSlots[slot].id;
        if (group != 1 && group != 2) group = id >= kFirstSeparateId && id < kFirstSeparateId + kMaxShortcutWindows ? 2 : 1;
        if (slot >= kFirstProfileSlot) ResetPoolEntry(slot);
        else g_ShortcutSlots[slot].id = 0;
        index = InsertGroupedItem(list, GroupStartIndex(list, group) + CountGroupItems(list, group), text, param,
                                  ImageOf(param, true), group);
        KeepGroupOrder(list, group, index);
        UpdateGroupPlaceholders(list, kShortcutsPlaceholder);
        if (group == 1) ApplyMainBarShortcuts(list);
        else ShowShortcutInWindow(param, nullptr);
        index = FindGroupedItem(list, param);
    }
    Select(list, index);
    SetFocus(list);
    SizeColumn(list);
    return index >= 0;
}

void ApplyMainBarShortcuts(HWND currentList) {
    for (int slot = 0; slot < kShortcutSlotCount; ++slot) {
        int id = g_ShortcutSlots[slot].id;
        if (id >= kFirstSeparateId && id < kFirstSeparateId + kMaxShortcutWindows) continue;
        if (slot >= kFirstProfileSlot) {
            if (g_ShortcutSlots[slot].id) ResetPoolEntry(slot);
        } else {
            g_ShortcutSlots[slot].id = 0;
        }
    }
    int number = kFirstMainBarId;
    int start = GroupStartIndex(currentList, 1), end = start + CountGroupItems(currentList, 1);
    for (int i = start; i < end && number < kFirstMainBarId + kMainBarButtonCount; ++i) {
        LPARAM param = GetGroupedItemParam(currentList, i);
        if (param < 0) continue;
        if (param < kFirstProfileSlot) {
            g_ShortcutSlots[param].id = number++;
            continue;
        }
        // A profile already shown in a separate window gets no button.
        if (PoolEntryOfProfile(static_cast<int>(param - kFirstProfileSlot)) >= 0) continue;
        int entry = FreePoolEntry();
        if (entry < 0) continue;
        ShortcutSlot& pool = g_ShortcutSlots[entry];
        pool.id = number++;
        pool.type = -1;
        pool.key2 = static_cast<int>(param - kFirstProfileSlot);
    }
    if (g_MainWindow) SetTimer(g_MainWindow, TIMER_REBUILD_MAIN_BAR, 300, nullptr);
}

INT_PTR CALLBACK ShortcutsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    if (message != WM_INITDIALOG && HandleGroupedListMessage(page, message, wParam, lParam, &answer))
        return static_cast<INT_PTR>(answer);
    switch (message) {
    case WM_INITDIALOG:
        s_ColumnFollowsSize = false;
        InitShortcutsPage(page);
        s_ColumnFollowsSize = true;
        break;
    case WM_COMMAND:
        s_ColumnFollowsSize = false;
        OnCommand(page, LOWORD(wParam), HIWORD(wParam));
        s_ColumnFollowsSize = true;
        break;
    case WM_NOTIFY:
        if (auto* header = reinterpret_cast<NMHDR*>(lParam)) {
            if (header->code == NM_CUSTOMDRAW && DrawShortcutListRow(page, reinterpret_cast<NMLVCUSTOMDRAW*>(header)))
                return TRUE;
            OnNotify(page, header);
            bool list = header->idFrom == 1115 || header->idFrom == 1116;
            if (list && (header->code == LVN_BEGINLABELEDITW || header->code == LVN_ENDLABELEDITW ||
                         header->code == NM_RCLICK))
                return TRUE;
        }
        break;
    case WM_TIMER:
        if (wParam == TIMER_SEARCH) {
            KillTimer(page, wParam);
            FillShortcutLists(page, false, false);
        } else if (wParam == TIMER_DRAG_SCROLL && s_Drag.source) {
            DragScrollTick(page);
        } else if (wParam == TIMER_MENU_SOURCE) {
            OnMenuSourceTimer(page);
        }
        break;
    case WM_MOUSEMOVE:
        if (s_Drag.source && GetCapture() == page) DragMove(page);
        break;
    case WM_LBUTTONUP:
        if (s_Drag.source) EndDrag(page);
        break;
    case WM_MOUSEWHEEL:
        // The drag's scroll step turns the wheel over the list, which the
        // page holding the mouse receives.
        if (s_Drag.source && PassDragWheelToList(page, wParam, lParam)) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        break;
    case WM_CAPTURECHANGED:
        KillTimer(page, TIMER_DRAG_SCROLL);
        ClearDropMarks(page);
        // A drag whose capture was taken away (not by its own drop) is over.
        if (reinterpret_cast<HWND>(lParam) != page) s_Drag.source = nullptr;
        break;
    case WM_SYSCOLORCHANGE:
        if (!LookIsWindows8())
            for (HWND list : {Available(page), Current(page)}) ResetListColors(list);
        break;
    case WM_DESTROY:
        KillTimer(page, TIMER_DRAG_SCROLL);
        s_Drag = {nullptr, -1, -1, -1, -1, false};
        // The shortcuts that kept a virtual controller may have gone: a pad
        // that no action needs any more is given back.
        GiveBackUnneededVirtualPads();
        // The lists' tips were made topmost: they go with the page.
        for (HWND list : {Available(page), Current(page)})
            if (HWND tips = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0))) DestroyWindow(tips);
        if (g_ShortcutsPage == page) g_ShortcutsPage = nullptr;
        break;
    default:
        break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}
