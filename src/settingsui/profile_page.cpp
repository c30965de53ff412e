// The Profile page: the list of profile files with New, Copy, Rename, Delete,
// Switch profile and the profile's Shortcut key dialog.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "settingsui/grouped_list.h"
#include "actions/actions.h"
#include "frame/look/look_internal.h"
#include "frame/app/process.h"
#include "frame/store/profiles.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <uxtheme.h>
#include <algorithm>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

// The controls' ids in the page's dialog template. kList also serves as the subclass id in
// InitPage and is what OnNotify compares with idFrom.
constexpr int kList = 1115;
constexpr int kCurrentLabel = 1118;
constexpr int kAvailableLabel = 1117;
constexpr int kSwitch = 1125;
constexpr int kShortcut = 1126;
constexpr int kNew = 1111;
constexpr int kCopy = 1112;
constexpr int kRename = 1113;
constexpr int kDelete = 1114;

HWND List(HWND page) { return GetDlgItem(page, kList); }

// Each row carries its profile number in lParam, put there by InsertRow, so sorting never parts a
// row from its profile. 0 is the default profile and a valid answer; -1 means there is no such
// row. Callers must therefore choose between "> 0" and ">= 0" with care.
int RowProfile(HWND list, int row) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return -1;
    return static_cast<int>(item.lParam);
}

// Starting from -1 makes the search include row 0. The result is -1 when no row is selected.
int SelectedRow(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int SelectedProfile(HWND list) {
    int row = SelectedRow(list);
    return row < 0 ? -1 : RowProfile(list, row);
}

// The text is the display name joined with the profile's key. Without a key the hotkey string is
// emptied, because the formatter is given it either way. out must hold MAX_PATH characters.
void RowText(int profile, wchar_t out[MAX_PATH]) {
    wchar_t name[MAX_PATH], hotkey[MAX_PATH];
    GetProfileDisplayName(profile, name);
    if (!GetProfileHotkeyText(profile, hotkey)) hotkey[0] = 0;
    FormatProfileRowText(name, hotkey, g_RtlLayout, GetThreadUILanguage(), out, MAX_PATH);
}

// The one column takes the whole client width. A vertical scroll bar narrows the client area, so
// this runs again after rows are added or their text changes, not only on WM_SIZE.
void SizeColumn(HWND list) {
    RECT client;
    GetClientRect(list, &client);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, client.right);
}

// The item index is the present row count, so the row goes to the end. The returned index holds
// only until the list is sorted.
int InsertRow(HWND list, int profile) {
    wchar_t text[MAX_PATH];
    RowText(profile, text);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = text;
    item.lParam = profile;
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

// The row gets the focus as well as the selection, so that the arrow keys go on from it. The
// change comes back as LVN_ITEMCHANGED, and OnNotify then updates the buttons.
void SelectRow(HWND list, int row) {
    LVITEMW state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// The list is sorted by ranks worked out before it sorts: while a list view
// sorts, it cannot be asked reliably for a row (the rows are moving).
int CALLBACK CompareItems(LPARAM profileA, LPARAM profileB, LPARAM ranksParam) {
    // LVM_SORTITEMS hands over the two rows' lParam values, which are profile numbers, not row
    // indexes. A number without a rank compares as equal. Ranks are small indexes from 0 up, so
    // their difference cannot overflow.
    const auto& ranks = *reinterpret_cast<const std::map<LPARAM, int>*>(ranksParam);
    auto a = ranks.find(profileA), b = ranks.find(profileB);
    if (a == ranks.end() || b == ranks.end()) return 0;
    return a->second - b->second;
}

// Copies all rows out, sorts the copy and turns its order into ranks. If the list holds profiles
// 5, 0, 3 and CompareProfileRows orders them 0, 3, 5, the ranks are 0 for profile 0, 1 for profile
// 3 and 2 for profile 5. CompareItems then only looks these up.
void SortRows(HWND list) {
    struct Row {
        int profile;
        std::wstring text;
    };
    std::vector<Row> rows;
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[MAX_PATH] = L"";
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        if (SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
            rows.push_back({static_cast<int>(item.lParam), text});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return CompareProfileRows(a.profile, a.text.c_str(), b.profile, b.text.c_str()) < 0;
    });
    std::map<LPARAM, int> ranks;
    for (size_t i = 0; i < rows.size(); ++i) ranks[rows[i].profile] = static_cast<int>(i);
    // SendMessageW returns after the sort is done, so the local map outlives every call of
    // CompareItems.
    SendMessageW(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&ranks), reinterpret_cast<LPARAM>(CompareItems));
}

// The rows' numbers and display names, for the naming rules.
struct RowSet {
    std::vector<int> profiles;
    std::vector<std::wstring> names;
    // Each entry points into the strings of names. The set must stay unchanged, and names alive,
    // as long as rows is in use.
    std::vector<ProfileRow> rows;
};
// Expects an empty set: the second loop goes over everything in profiles, so a set used twice
// would list its first rows again.
void CollectRows(HWND list, RowSet* set) {
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        int profile = RowProfile(list, row);
        wchar_t name[MAX_PATH];
        GetProfileDisplayName(profile, name);
        set->profiles.push_back(profile);
        set->names.push_back(name);
    }
    // This needs its own loop after all names are in. While names grows it moves its strings, and
    // pointers taken earlier could be left dangling.
    for (size_t i = 0; i < set->profiles.size(); ++i) set->rows.push_back({set->profiles[i], set->names[i].c_str()});
}

// Passed to NewProfileNumber so that a number is also checked against the disk: a file that came
// after the list was filled has no row yet. A path that cannot be built counts as no file.
bool ProfileFileExistsCallback(int profile, void*) {
    wchar_t path[MAX_PATH];
    return GetSettingsFilePath(false, profile, false, path) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Rebuilds the list from the profile files on disk. The default profile gets its row without a
// look at its file. It is selected first, so that a row is selected even when the current
// profile's file is not found.
void FillProfileList(HWND list) {
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    int current = GetCurrentProfileNumber();
    int row0 = InsertRow(list, 0);
    SelectRow(list, row0);
    wchar_t pattern[MAX_PATH];
    // The default profile's path is used only for its folder: what follows the last backslash is
    // replaced by the search pattern.
    if (GetSettingsFilePath(false, 0, false, pattern)) {
        if (wchar_t* slash = wcsrchr(pattern, L'\\')) {
            // The size is what is left of the buffer after the backslash. With the backslash at
            // index 10, 11 characters are kept and 260 - 11 = 249 remain.
            wcscpy_s(slash + 1, MAX_PATH - static_cast<size_t>(slash + 1 - pattern), L"tq_*.ini");
            WIN32_FIND_DATAW entry;
            HANDLE find = FindFirstFileW(pattern, &entry);
            if (find != INVALID_HANDLE_VALUE) {
                do {
                    // The wildcard may let through names that are not profile files, and folders
                    // too, so each entry is checked before its number is read.
                    if (!IsProfileFileName(entry)) continue;
                    int profile = ProfileNumberOfName(entry.cFileName);
                    // Number 0 already has its row from above; a second one would give two rows
                    // the same rank key in SortRows.
                    if (profile <= 0) continue;
                    int row = InsertRow(list, profile);
                    if (profile == current) SelectRow(list, row);
                } while (FindNextFileW(find, &entry));
                FindClose(find);
            }
        }
    }
    SortRows(list);
    // Sorting moves the selected row along with its state, so its index is asked for anew before
    // scrolling to it.
    int selected = SelectedRow(list);
    if (selected >= 0) SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(selected), FALSE);
    SizeColumn(list);
}

// The default profile can be copied and switched to, but not renamed or deleted. The current one
// can be neither deleted nor switched to. With profile 3 both selected and current, Rename, Copy
// and Shortcut key are enabled, Delete and Switch are not. Without a selection (-1) all are
// disabled. The row menu and the Delete and F2 keys read these states, so they follow the same
// rules.
void UpdateButtons(HWND page) {
    int profile = SelectedProfile(List(page));
    int current = GetCurrentProfileNumber();
    EnableWindow(GetDlgItem(page, kRename), profile > 0);
    EnableWindow(GetDlgItem(page, kDelete), profile > 0 && profile != current);
    EnableWindow(GetDlgItem(page, kSwitch), profile >= 0 && profile != current);
    EnableWindow(GetDlgItem(page, kCopy), profile >= 0);
    // In simple mode the button stays disabled, as InitPage left it.
    if (!g_SimpleMode) EnableWindow(GetDlgItem(page, kShortcut), profile >= 0);
}

void SetCurrentLabel(HWND page) {
    wchar_t label[MAX_PATH], colon[8], name[MAX_PATH], text[2 * MAX_PATH];
    LoadText(487, label, MAX_PATH);
    LoadText(314, colon, 8);
    // -1 asks for the profile in use, whatever its number.
    GetProfileDisplayName(-1, name);
    swprintf(text, 2 * MAX_PATH, L"%ls%ls   %ls", label, colon, name);
    SetDlgItemTextW(page, kCurrentLabel, text);
}

// Outside simple mode the Shortcuts page's lists show the profile slots.
void RefreshShortcutLists() {
    // With the sheet closed, or the Shortcuts page not created, there are no lists to fill.
    if (g_SimpleMode || !g_SettingsSheet) return;
    if (HWND shortcuts = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SHORTCUTS))
        FillShortcutLists(shortcuts, true, true);
}

// Labels can be edited only while an edit started here is running: OnEndLabelEdit takes the style
// off again. A slow second click on a row therefore does not open the edit field.
void StartLabelEdit(HWND list, int row) {
    SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) | LVS_EDITLABELS);
    // A list view must have the focus before LVM_EDITLABELW, or the edit does not start.
    SetFocus(list);
    SendMessageW(list, LVM_EDITLABELW, static_cast<WPARAM>(row), 0);
}

// The new row stays at the bottom, outside the sorted order, until FillProfileList next runs. That
// keeps the returned index valid for the label edit that follows.
int AppendNamedRow(HWND list, int profile) {
    int row = InsertRow(list, profile);
    SelectRow(list, row);
    SizeColumn(list);
    return row;
}

// The file is made sure of first (there, and in UTF-16 with its mark): a
// name written into a file of another encoding would lose its characters.
bool WriteProfileName(int profile, const wchar_t* name) {
    // The three extra characters are the two quotation marks and the terminating null.
    wchar_t path[MAX_PATH], value[kProfileNameLength + 3];
    if (!GetSettingsFilePath(false, profile, true, path)) return false;
    // Reading an INI value strips one pair of quotes around it, and without them also the blanks
    // at its ends. The quotes keep the name as it was typed.
    swprintf(value, kProfileNameLength + 3, L"\"%ls\"", name);
    return WriteIniValueIfChanged(L"SETTINGS", L"PROFILE_NAME", value, path) != FALSE;
}

// The file, its name and the row are all there before the label edit opens. Leaving the edit with
// Esc thus still leaves a complete profile under its suggested name.
void OnNew(HWND page) {
    HWND list = List(page);
    RowSet set;
    CollectRows(list, &set);
    int count = static_cast<int>(set.rows.size());
    // The number must be free in the list and on disk. A result below 1 means there is none, and
    // nothing has been created yet.
    int profile = NewProfileNumber(set.rows.data(), count, ProfileFileExistsCallback, nullptr);
    if (profile < 1) return;
    // The name goes in empty, so it is built from the fallback text, with the suffix at hand to
    // make it differ from the names in the list.
    wchar_t name[kProfileNameLength + 1] = L"", fallback[kProfileNameLength + 1], suffix[32];
    LoadText(489, fallback, kProfileNameLength + 1);
    LoadText(495, suffix, 32);
    MakeProfileNameUnique(set.rows.data(), count, name, fallback, suffix);
    wchar_t path[MAX_PATH];
    if (!GetSettingsFilePath(false, profile, true, path)) return;
    WriteProfileName(profile, name);
    int row = AppendNamedRow(list, profile);
    RefreshShortcutLists();
    UpdateJumpList(false);
    StartLabelEdit(list, row);
}

// Brings the current profile's file up to date with the running program: window positions are
// gathered first, then SaveSettings writes them. g_HoldDwell is set for the duration and must be
// cleared on the way out.
void SaveCurrentForCopy() {
    HCURSOR previous = nullptr;
    if (!g_SystemCursorsHidden) previous = SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    g_HoldDwell = true;
    if (!g_AutoHide) RememberMainWindowPosition();
    for (int slot = 34; slot < kMainButtonSlotCount; ++slot) {
        const MainButtonSlot& button = g_MainButtonSlots[slot];
        if (!button.button || !button.shortcut) continue;
        int id = button.shortcut->id;
        // The id picks the entry of g_SeparateRects: the first separate id goes to entry 0. The
        // range check keeps other shortcuts from indexing outside it. The root window is measured,
        // not the button in it.
        if (id >= kFirstSeparateId && id < kFirstSeparateId + kSeparateCount)
            GetWindowRect(GetAncestor(button.button, GA_ROOT), &g_SeparateRects[id - kFirstSeparateId]);
    }
    SaveSettings(false, false);
    if (previous) SetCursor(previous);
    g_HoldDwell = false;
}

// The copy is made as a file and then corrected there. All corrections come before the row is
// added, because the row's text is read back from the stored name and key.
void OnCopy(HWND page) {
    HWND list = List(page);
    int source = SelectedProfile(list);
    if (source < 0) return;
    RowSet set;
    CollectRows(list, &set);
    int count = static_cast<int>(set.rows.size());
    int profile = NewProfileNumber(set.rows.data(), count, ProfileFileExistsCallback, nullptr);
    if (profile < 1) return;
    wchar_t display[MAX_PATH], suffix[32], name[kProfileNameLength + 1], fallback[kProfileNameLength + 1];
    GetProfileDisplayName(source, display);
    LoadText(495, suffix, 32);
    LoadText(489, fallback, kProfileNameLength + 1);
    MakeCopyName(display, suffix, name);
    MakeProfileNameUnique(set.rows.data(), count, name, fallback, suffix);
    // Only the current profile can have changes in memory that its file lacks; any other source is
    // copied as it is on disk.
    if (source == GetCurrentProfileNumber()) SaveCurrentForCopy();
    wchar_t from[MAX_PATH], to[MAX_PATH];
    // Neither path may create its file here: CopyFileW is told to fail if the target exists, so a
    // target made beforehand would stop the copy.
    if (!GetSettingsFilePath(false, source, false, from) || !GetSettingsFilePath(false, profile, false, to)) return;
    // The new number has no file: nothing of the user's is overwritten.
    if (!CopyFileW(from, to, TRUE)) return;
    // CopyFileW carries the attributes over. A read-only source would give a read-only copy, and
    // the writes below would fail.
    SetFileAttributesW(to, GetFileAttributesW(to) & ~FILE_ATTRIBUTE_READONLY);
    // The default profile's file holds entries that a numbered profile is not to inherit. A null
    // value removes one key; a null key removes the whole section.
    if (source == 0) {
        WritePrivateProfileStringW(L"SETTINGS", L"PROFILE", nullptr, to);
        WritePrivateProfileStringW(L"IRISBOND", nullptr, nullptr, to);
    }
    WriteProfileName(profile, name);
    // The copy starts without the source's key, as the system registers a key combination only
    // once.
    WritePrivateProfileStringW(L"SHORTCUTS", L"HOTKEY31.KEY", nullptr, to);
    int row = AppendNamedRow(list, profile);
    RefreshShortcutLists();
    UpdateJumpList(false);
    StartLabelEdit(list, row);
}

void OnRename(HWND page) {
    HWND list = List(page);
    int row = SelectedRow(list);
    // The default profile (0) has a fixed name, so it is left out here and again in
    // LVN_BEGINLABELEDITW.
    if (row >= 0 && RowProfile(list, row) > 0) StartLabelEdit(list, row);
}

bool AskYesNo(HWND page, const wchar_t* text, UINT icon) {
    wchar_t caption[64];
    LoadText(201, caption, 64);
    // Only Yes counts; any other result, a failed box included, is taken as No.
    return ShowThemedMessageBox(page, text, caption, icon | MB_YESNO, GetThreadUILanguage()) == IDYES;
}

// key2 is compared only for slots in the profile range, from kFirstProfileSlot on. In a slot
// before it an equal key2 is not taken for a profile number. A null shortcut gives false.
bool IsProfileSlotOf(const ShortcutSlot* shortcut, int profile) {
    return shortcut && shortcut >= g_ShortcutSlots + kFirstProfileSlot &&
           shortcut < g_ShortcutSlots + kShortcutSlotCount && shortcut->key2 == profile;
}

// The next button that shows a switch to the profile: a separate window's,
// or one of the main bar, whose slot is bound even while another page of the
// bar is shown (its window then does not exist).
int FindProfileButton(int profile) {
    for (int slot = SLOT_FIRST_SHORTCUT; slot < kMainButtonSlotCount; ++slot) {
        const MainButtonSlot& button = g_MainButtonSlots[slot];
        if (!IsProfileSlotOf(button.shortcut, profile)) continue;
        int id = button.shortcut->id;
        // A slot counts only if the shortcut bound to it has an id of the matching kind: main bar
        // ids for the bar's slots, separate ids for the separate windows, which must also exist.
        if (slot < SLOT_FIRST_SHORTCUT + kMainBarButtonCount) {
            if (id >= kFirstMainBarId && id < kFirstMainBarId + kMainBarButtonCount) return slot;
        } else if (slot >= SLOT_FIRST_SEPARATE && button.button && id >= kFirstSeparateId &&
                   id < kFirstSeparateId + kSeparateCount) {
            return slot;
        }
    }
    return -1;
}

// Calls visit(button) for every button window that shows a switch to the profile.
template <typename F>
void ForEachProfileButton(int profile, F visit) {
    // Unlike FindProfileButton this skips slots without a window, since the visitors change window
    // text and tooltips. The table is walked in place, so visit must not remove or rebind buttons.
    for (int slot = SLOT_FIRST_SHORTCUT; slot < kMainButtonSlotCount; ++slot) {
        MainButtonSlot& button = g_MainButtonSlots[slot];
        if (button.button && IsProfileSlotOf(button.shortcut, profile)) visit(button);
    }
}

// Each removal lays the main bar out anew, which binds the later buttons to
// other slots: the search starts over after every removal.
void RemoveProfileButtons(int profile) {
    // The counter only bounds the loop; the search itself ends it when no button is left.
    for (int removed = 0; removed < kMainButtonSlotCount; ++removed) {
        int slot = FindProfileButton(profile);
        if (slot < 0) return;
        // The shortcut is remembered before the command is sent. Afterwards the slot may be bound
        // to another one, and the check below needs the id of the one that was to go: 0 means it
        // was removed.
        const ShortcutSlot* shortcut = g_MainButtonSlots[slot].shortcut;
        HWND button = g_MainButtonSlots[slot].button;
        // A bar button on a page that is not shown has no window, so the main window takes the
        // command for it.
        HWND owner = button ? GetAncestor(button, GA_ROOT) : g_MainWindow;
        // The command carries no button, so the slot is passed through this global. SendMessageW
        // returns once the command is handled, after which the slot is reset to -1 so that later
        // commands do not see it.
        g_MenuSourceSlot = slot;
        SendMessageW(owner, WM_COMMAND, IDM_EXIT, 0);
        g_MenuSourceSlot = -1;
        if (shortcut->id) return;   // not removed: nothing more would be either
    }
}

void OnDelete(HWND page) {
    HWND list = List(page);
    int row = SelectedRow(list);
    int profile = row < 0 ? -1 : RowProfile(list, row);
    // The same rule as for the button, checked again here so that it also holds when the call does
    // not come from the button.
    if (profile <= 0 || profile == GetCurrentProfileNumber()) return;
    wchar_t question[MAX_PATH], rowText[MAX_PATH], text[3 * MAX_PATH];
    LoadText(494, question, MAX_PATH);
    RowText(profile, rowText);
    // In a right-to-left layout two right-to-left marks (U+200F) go in front, so that the text
    // takes its direction from them.
    swprintf(text, 3 * MAX_PATH, L"%ls%ls\n\n%ls", g_RtlLayout ? L"\x200F\x200F" : L"", question, rowText);
    if (!AskYesNo(page, text, MB_ICONWARNING)) return;
    SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    // The row that moved up takes the selection, or the new last row if the last was deleted. Of
    // five rows, deleting row 1 selects row 1 again, formerly row 2; deleting row 4 leaves four
    // and selects row 3.
    if (count > 0) SelectRow(list, row < count ? row : count - 1);
    // An id of 0 means the profile has no registered key of its own. A key left registered would
    // still ask for a profile that is gone.
    if (int id = ProfileHotkeyId(profile, -1); g_MainWindow && id) UnregisterHotKey(g_MainWindow, id);
    wchar_t path[MAX_PATH];
    if (GetSettingsFilePath(false, profile, false, path)) DeleteFileW(path);
    RemoveProfileButtons(profile);
    // The Shortcuts page offers no switch to a profile that is gone.
    RefreshShortcutLists();
    UpdateJumpList(false);
    UpdateButtons(page);
}

void OnSwitch(HWND page) {
    int profile = SelectedProfile(List(page));
    if (profile < 0 || IsProfileSwitchUnderWay()) return;
    // Disabled at once, so that a second click cannot start another restart. If the restart does
    // not start, UpdateButtons enables it again according to the selection.
    EnableWindow(GetDlgItem(page, kSwitch), FALSE);
    wchar_t parameters[32];
    swprintf(parameters, 32, L"/SETTINGS %d", 12);
    if (!StartProfileRestart(profile, RESTART_TO_PROFILE_PAGE, parameters)) UpdateButtons(page);
}

// The key is compared before and after instead of trusting the dialog's result: ConfirmShortcut
// can store a key, fail to register it and stay open, and Cancel then closes the dialog although
// the stored key has changed.
void OnShortcut(HWND page) {
    HWND list = List(page);
    int row = SelectedRow(list);
    int profile = row < 0 ? -1 : RowProfile(list, row);
    int modsBefore = 0, vkBefore = 0;
    ReadProfileHotkey(nullptr, profile, &modsBefore, &vkBefore);
    OpenProfileShortcutDialog(page, profile);
    int mods = 0, vk = 0;
    ReadProfileHotkey(nullptr, profile, &mods, &vk);
    if (row < 0 || (mods == modsBefore && vk == vkBefore)) return;
    wchar_t text[MAX_PATH];
    RowText(profile, text);
    LVITEMW item = {};
    item.pszText = text;
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    SizeColumn(list);
    // The buttons' tooltips name the profile with its key, as the row does.
    ForEachProfileButton(profile, [&](const MainButtonSlot& button) {
        if (!button.tooltip) return;
        // A tooltip finds its tool by the pair hwnd and uId. Both must match those it was added
        // with, here the button's parent and the button itself.
        TOOLINFOW tool = {};
        tool.cbSize = sizeof(tool);
        tool.hwnd = GetParent(button.button);
        tool.uId = reinterpret_cast<UINT_PTR>(button.button);
        tool.lpszText = text;
        SendMessageW(button.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    });
    RefreshShortcutLists();
}

// Blank means null, empty, or made up only of control characters, spaces, no-break spaces (U+00A0)
// and ideographic spaces (U+3000).
bool IsBlankName(const wchar_t* text) {
    if (!text) return true;
    for (; *text; ++text)
        if (!(*text <= 0x20 || *text == 0xA0 || *text == 0x3000)) return false;
    return true;
}

LRESULT OnEndLabelEdit(HWND page, const NMLVDISPINFOW* info) {
    HWND list = List(page);
    // Done before any test, because every way out, a cancelled edit included, must end label
    // editing.
    SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) & ~LVS_EDITLABELS);
    // The text is null when the edit was cancelled; the row then keeps its old text, and so does
    // the file.
    if (IsBlankName(info->item.pszText)) return FALSE;
    wchar_t name[kProfileNameLength + 1];
    wcsncpy_s(name, info->item.pszText, _TRUNCATE);
    TrimProfileName(name);
    RowSet set;
    CollectRows(list, &set);
    if (IsProfileNameTaken(set.rows.data(), static_cast<int>(set.rows.size()), name)) {
        MessageBeep(MB_OK);
        return FALSE;
    }
    int profile = RowProfile(list, info->item.iItem);
    if (profile <= 0) return FALSE;
    WriteProfileName(profile, name);
    // The edit field held the bare name, but the row shows the key too. The full text is therefore
    // built and set here, after the name is stored, and the list view is kept from putting in the
    // typed text.
    wchar_t text[MAX_PATH];
    RowText(profile, text);
    LVITEMW item = {};
    item.pszText = text;
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(info->item.iItem), reinterpret_cast<LPARAM>(&item));
    SizeColumn(list);
    if (profile == GetCurrentProfileNumber()) SetCurrentLabel(page);
    // Each ampersand may become two, so the longest name needs twice its length plus the null.
    // "R&D" becomes "R&&D", which a button shows as "R&D" rather than as an underlined D.
    wchar_t caption[2 * kProfileNameLength + 2];
    EscapeAmpersands(name, caption, 2 * kProfileNameLength + 2);
    ForEachProfileButton(profile, [&](const MainButtonSlot& button) {
        SetWindowTextW(button.button, caption);
        InvalidateRect(button.button, nullptr, FALSE);
    });
    RefreshShortcutLists();
    UpdateJumpList(false);
    SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);   // the row text is set already
    return FALSE;
}

// Each item takes its id, text and enabled state from the button of the same id, so the menu needs
// no rules of its own. UpdateButtons must have run for the present selection.
void ShowRowMenu(HWND page, POINT at) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    auto add = [&](int id, const wchar_t* keyName) {
        wchar_t text[MAX_PATH];
        GetDlgItemTextW(page, id, text, MAX_PATH);
        if (keyName) {
            // The tab puts the key's name in the menu's right-hand column.
            wcscat_s(text, L"\t");
            wcscat_s(text, keyName);
        }
        UINT flags = MF_STRING | (IsWindowEnabled(GetDlgItem(page, id)) ? 0 : MF_GRAYED);
        AppendMenuW(menu, flags, static_cast<UINT_PTR>(id), text);
    };
    // Formats a key through a temporary slot that has no modifiers. out must hold 64 characters;
    // it is emptied if the key has no name.
    auto keyText = [](int vk, wchar_t* out) {
        ShortcutSlot slot = {};
        slot.vk = vk;
        slot.key2 = slot.key3 = slot.key4 = 0;   // no extra keys
        if (!FormatShortcutName(&slot, out, 64)) out[0] = 0;
    };
    wchar_t f2[64], del[64];
    keyText(VK_F2, f2);
    keyText(VK_DELETE, del);
    add(kSwitch, nullptr);
    // Simple mode keeps the button hidden and disabled: its item shows greyed.
    add(kShortcut, nullptr);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add(kCopy, nullptr);
    add(kRename, f2);
    add(kDelete, del);
    TrackOwnerDrawnMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at, page);
    DestroyMenu(menu);
}

// The order matters for the list: its column must exist before rows can show in it, and the
// buttons are set last because they depend on the row that FillProfileList selects.
void InitPage(HWND page) {
    HWND list = List(page);
    SetCurrentLabel(page);
    wchar_t text[MAX_PATH];
    SetDlgLabelText(page, kAvailableLabel, 486, true, false);
    struct { int id, string; const wchar_t* ending; } buttons[] = {
        {kSwitch, 490, L""}, {kShortcut, 310, L"..."}, {kNew, 491, L""},
        {kCopy, 492, L""},   {kRename, 493, L""},      {kDelete, 463, L"..."},
    };
    bool blankBeforeDots = PRIMARYLANGID(GetThreadUILanguage()) == 0x24;
    for (const auto& b : buttons) {
        // Eight characters are held back for the ending; the longest, a blank and three dots,
        // needs four.
        LoadText(b.string, text, MAX_PATH - 8);
        if (b.ending[0] && blankBeforeDots) wcscat_s(text, L" ");
        wcscat_s(text, b.ending);
        SetDlgItemTextW(page, b.id, text);
    }
    if (g_SimpleMode) {
        ShowWindow(GetDlgItem(page, kShortcut), SW_HIDE);
        EnableWindow(GetDlgItem(page, kShortcut), FALSE);
    }
    PageAdjustment narrowing[kMaxPageAdjustments];
    int narrowed = GetProfilePageNarrowing(GetThreadUILanguage(), LookIsWindows8(), narrowing);
    ApplyPageAdjustments(page, narrowing, narrowed, true);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
    SetWindowTheme(list, L"Explorer", nullptr);
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH;
    // A provisional width: SizeColumn, at the end of FillProfileList, sets the real one.
    column.cx = 100;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SetWindowSubclass(list, ListViewSubclassProc, kList, 0);
    FillProfileList(list);
    UpdateButtons(page);
}

// TRUE means the notification is answered, with any result for the list view in DWLP_MSGRESULT.
// FALSE lets ProfilePageProc pass the message on to DialogCommonProc.
INT_PTR OnNotify(HWND page, NMHDR* header) {
    if (header->idFrom != kList) return FALSE;
    HWND list = header->hwndFrom;
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // A change of selection sends one notice for the row that loses it and one for the row
        // that gains it. Only the second matters here.
        if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED)) UpdateButtons(page);
        return FALSE;
    }
    case LVN_BEGINLABELEDITW: {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        int profile = RowProfile(list, info->item.iItem);
        if (profile <= 0) {
            // A dialog procedure's return value does not reach the list view; DWLP_MSGRESULT does.
            // TRUE there refuses the edit, so the default profile keeps its name.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        // The edit field opens with the row's text, which includes the key. It is replaced by the
        // name alone, limited to the length that can be stored.
        if (HWND edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0))) {
            wchar_t name[MAX_PATH];
            GetProfileDisplayName(profile, name);
            SetWindowTextW(edit, name);
            SendMessageW(edit, EM_SETLIMITTEXT, kProfileNameLength, 0);
        }
        SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
        return TRUE;
    }
    case LVN_ENDLABELEDITW:
        OnEndLabelEdit(page, reinterpret_cast<NMLVDISPINFOW*>(header));
        return TRUE;
    case LVN_KEYDOWN: {
        auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
        if (key->wVKey == VK_DELETE && IsWindowEnabled(GetDlgItem(page, kDelete))) OnDelete(page);
        else if (key->wVKey == VK_F2 && IsWindowEnabled(GetDlgItem(page, kRename))) OnRename(page);
        return FALSE;
    }
    case NM_RCLICK: {
        // A click of the mouse, or the context-menu key turned into one on
        // the selected row: the menu opens where the click was.
        if (SelectedRow(list) < 0) return FALSE;
        // ptAction is in the list's client coordinates, while the menu is placed in screen
        // coordinates.
        POINT at = reinterpret_cast<NMITEMACTIVATE*>(header)->ptAction;
        ClientToScreen(list, &at);
        ShowRowMenu(page, at);
        SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);   // no WM_CONTEXTMENU after it
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

// The page's buttons, the row menu and the list's keys all end in the same handlers. Messages that
// are not fully answered here leave the switch and go to DialogCommonProc, WM_INITDIALOG and
// WM_SIZE among them.
INT_PTR CALLBACK ProfilePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitPage(page);
        break;
    case WM_NOTIFY:
        if (OnNotify(page, reinterpret_cast<NMHDR*>(lParam))) return TRUE;
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kNew: OnNew(page); return TRUE;
        case kCopy: OnCopy(page); return TRUE;
        case kRename: OnRename(page); return TRUE;
        case kDelete: OnDelete(page); return TRUE;
        case kSwitch: OnSwitch(page); return TRUE;
        case kShortcut: OnShortcut(page); return TRUE;
        default: break;
        }
        break;
    case WM_SIZE:
        SizeColumn(List(page));
        break;
    case WM_CONTEXTMENU: {
        // The context-menu key (Shift+F10, the Apps key) on the list.
        LRESULT answer = 0;
        if (HandleGroupedListMessage(page, message, wParam, lParam, &answer)) return answer;
        break;
    }
    case WM_SYSCOLORCHANGE:
        // Before Windows 8 the list keeps the old window colour otherwise.
        if (!LookIsWindows8()) SendMessageW(List(page), LVM_SETBKCOLOR, 0, GetSysColor(COLOR_WINDOW));
        break;
    default:
        break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}

// ---- The profile's Shortcut key dialog ---------------------------------------

namespace {

// The profile the open dialog is for: set in InitShortcutDialog, read by UpdateShortcutOk and
// ConfirmShortcut. One variable is enough because the dialog is modal.
int g_ShortcutProfile = -1;

void ReadStored(int profile, int* mods, int* vk) {
    *mods = 0;
    *vk = 0;
    // -1 in both marks "nothing stored". It differs from the 0 and 0 of an empty choice in the
    // combos, so the two never compare as equal.
    if (profile < 0 || !ReadProfileHotkey(nullptr, profile, mods, vk)) *mods = *vk = -1;
}

void InitShortcutDialog(HWND dialog, int profile) {
    g_ShortcutProfile = profile;
    SetDialogIconAndCaption(dialog, 310, true);
    SetDlgLabelText(dialog, 1144, 485, true, false);
    wchar_t name[MAX_PATH] = L"";
    if (profile >= 0) GetProfileDisplayName(profile, name);
    SetDlgItemTextW(dialog, 1130, name);
    int mods, vk;
    ReadStored(profile, &mods, &vk);
    FillModifierCombo(dialog, mods, vk, false, false);
    HWND keys = GetDlgItem(dialog, 1135);
    // If no entry of the key list matches, the first is selected, so that the combo always has a
    // choice to read.
    if (keys && SendMessageW(keys, CB_GETCURSEL, 0, 0) < 0) SendMessageW(keys, CB_SETCURSEL, 0, 0);
    wchar_t ok[64], cancel[64];
    LoadText(333, ok, 64);
    LoadText(334, cancel, 64);
    SetDlgItemTextW(dialog, IDOK, ok);
    SetDlgItemTextW(dialog, IDCANCEL, cancel);
}

// The combos give one 64-bit value with the key in the upper half and the modifiers in the lower.
// Ctrl+F1 is 0x0000007000000002: key 0x70, modifiers 2.
void UpdateShortcutOk(HWND dialog) {
    uint64_t value = ReadHotkeyFromCombos(dialog);
    int mods, vk;
    ReadStored(g_ShortcutProfile, &mods, &vk);
    bool same = static_cast<int>(value >> 32) == vk && static_cast<int>(static_cast<uint32_t>(value)) == mods;
    // The stored key is allowed without asking, since this program may hold it already and it
    // would then seem taken. 0 means no key and is allowed too, as the way to remove one.
    EnableWindow(GetDlgItem(dialog, IDOK), same || value == 0 || IsHotkeyAvailable(value));
}

// Releases the old key, stores the new one and then registers it. The dialog closes at the end,
// except when registering fails.
void ConfirmShortcut(HWND dialog) {
    int profile = g_ShortcutProfile;
    if (profile < 0) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    uint64_t value = ReadHotkeyFromCombos(dialog);
    int vk = static_cast<int>(value >> 32);
    int mods = static_cast<int>(static_cast<uint32_t>(value));
    int storedMods, storedVk;
    ReadStored(profile, &storedMods, &storedVk);
    // Nothing has changed, so the registered key is left alone.
    if (mods == storedMods && vk == storedVk) {
        EndDialog(dialog, IDOK);
        return;
    }
    const int currentProfile = GetCurrentProfileNumber();
    bool current = profile == currentProfile;
    const int ownId = ProfileHotkeyId(profile, -1);
    // The old key is released first, whether it is to be replaced or removed; its id must be free
    // for the new one.
    if (ownId) UnregisterHotKey(g_MainWindow, ownId);
    if (vk) {
        // The id the start registers it under: the default profile's key is
        // 200 also while it is current, so that it never takes the
        // pass-through of the command keys.
        int id = ProfileHotkeyId(profile, currentProfile);
        // Id 30 is the current profile's entry among the command keys. It is released here too,
        // since the id asked for above was not worked out with this profile as the current one.
        if (id == 30) UnregisterHotKey(g_MainWindow, 30);
        WriteProfileHotkey(current ? -1 : profile, mods, vk);
        // Past the id range the key is stored, and registered only while
        // its profile is the current one.
        if (id && !RegisterHotKey(g_MainWindow, id, static_cast<UINT>(mods), static_cast<UINT>(vk))) {
            // The key is written; the system's reason is shown and the user
            // may choose another.
            ShowErrorMessage(nullptr, nullptr, GetLastError());
            return;
        }
        // The current profile's key is saved from its entry of the command
        // keys, also the default profile's, which is registered as 200.
        if (current) g_Hotkeys[30] = {mods, vk};
    } else if (current) {
        // Removing the current profile's key takes three steps: the registration, the file and the
        // entry in memory. Were the entry left, the next save would write the old key back.
        UnregisterHotKey(g_MainWindow, 30);
        WriteProfileHotkey(-1, 0, 0);
        g_Hotkeys[30] = {0, 0};
    } else {
        WriteProfileHotkey(profile, 0, 0);
    }
    EndDialog(dialog, IDOK);
}

}  // namespace

// The frame and the combo drawing see each message first, and what they answer ends there.
// WM_INITDIALOG goes on to DialogCommonProc after the fields are filled.
INT_PTR CALLBACK ProfileShortcutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ToolDialogFrameProc(dialog, message, wParam, lParam)) return TRUE;
    if (DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        // The whole profile number: profile files are numbered beyond 16 bits too.
        InitShortcutDialog(dialog, static_cast<int>(lParam));
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1134:
        case 1135:
            // OK is checked again after each choice in either combo, so it is disabled while the
            // chosen key is taken.
            if (HIWORD(wParam) == CBN_SELCHANGE) UpdateShortcutOk(dialog);
            break;
        case IDOK:
            ConfirmShortcut(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}

// Runs until the dialog is closed. IDOK comes back also when the key was left unchanged, so the
// result does not tell whether there is a new one.
INT_PTR OpenProfileShortcutDialog(HWND owner, int profile) {
    // The right-to-left template has the id right after the normal one.
    int templ = g_RtlLayout ? IDD_SHORTCUT_KEY + 1 : IDD_SHORTCUT_KEY;
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templ), owner, ProfileShortcutDlgProc,
                           static_cast<LPARAM>(profile));
}
