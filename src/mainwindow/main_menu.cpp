// The notification-area icon's messages, the program's command menu (main
// menu and the buttons' menus), and the owner drawing of every popup menu of
// the program with rounded corners on Windows 11.
#include "frame/store/outside_code.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include <commctrl.h>
#include <dwmapi.h>
#include <uxtheme.h>
#include <cwchar>

// Builds a fresh popup menu from the program's menu resource for each showing, cuts and reorders
// it to fit the tracker, mode and click lists, and shows it with TrackPopupMenu. While that call
// runs, the owner window gets measure, draw and access-key messages, which AnswerOwnerMenuItem
// hands to the routines here. Measuring gets no menu handle from the system, so g_ShownMenu must
// be set around the tracking call. The items must be marked owner drawn before the menu shows.
// CreateMenuResources makes the shared fonts and the window hook, and DestroyMenuResources
// releases them.
HMENU g_TrayMenu = nullptr;
// 1 while a menu opened from the notification-area icon is up; OnShowMainMenuAt clears it once
// tracking ends, and ShowMainButtonMenu clears it before its own menu shows.
uint8_t g_MenuFromTray = 0;
// Set by the Up and Down keys in a menu window and cleared whenever a new menu or shadow window is
// created; it selects the outlined keyboard look on Windows 11.
uint8_t g_MenuKeyboardNavigation = 0;
HFONT g_MenuFont = nullptr;
HFONT g_MenuSymbolFont = nullptr;
HFONT g_MenuGlyphFont = nullptr;
HHOOK g_MenuHook = nullptr;
// The popup menu being shown (the main menu or a button's): measuring reads
// its items, which the button menus rename and extend.
HMENU g_ShownMenu = nullptr;

namespace {

constexpr COLORREF kDarkMenuBackground = 0x2B2B2B;
constexpr COLORREF kWindows11MenuBackground = 0xF9F9F9;

int CurrentBuild() {
    static int build = -1;
    // The value is cached for the life of the process; as long as it is negative, the next call
    // reads it again.
    if (build < 0) build = ReadWindowsVersionValue(L"CurrentBuild");
    return build;
}

// Reads an item's text and, where asked, its type and submenu. The item is named by position or by
// command id. On failure type and submenu are left untouched, so callers give them a start value
// first.
bool MenuItemText(HMENU menu, UINT item, bool byPosition, wchar_t* text, int count, UINT* type, HMENU* submenu) {
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = static_cast<UINT>(count);
    // Emptied before the query, because measuring and drawing ignore the return value and test
    // only whether the text is empty.
    text[0] = 0;
    if (!GetMenuItemInfoW(menu, item, byPosition, &info)) return false;
    if (type) *type = info.fType;
    if (submenu) *submenu = info.hSubMenu;
    return true;
}

bool SetMenuItemText(HMENU menu, UINT id, const wchar_t* text) {
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    // The structure wants a writable pointer, but setting an item only reads the string and the
    // menu keeps its own copy, so a caller's local buffer will do.
    info.dwTypeData = const_cast<wchar_t*>(text);
    return SetMenuItemInfoW(menu, id, FALSE, &info) != 0;
}

void SetStringItem(HMENU menu, UINT id, int stringId) {
    wchar_t text[128];
    // A string that cannot be loaded leaves the item with the text it already has.
    if (LoadUiString(static_cast<UINT>(stringId), text, 128) > 0) SetMenuItemText(menu, id, text);
}

// Looks only at the top level of the menu, unlike the system's by-command calls, which also search
// submenus. An entry inside the calibration submenu therefore gives -1 here although it can still
// be changed by its id.
int PositionOf(HMENU menu, UINT id) {
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i)
        if (GetMenuItemID(menu, i) == id) return i;
    return -1;
}

// Deletes an item and the separator right before it.
void DeleteWithSeparator(HMENU menu, UINT id) {
    int position = PositionOf(menu, id);
    if (position < 0) return;
    DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
    // Deleting the item does not move what stands before it, so the separator is still at position
    // - 1. With the item at 5, the separator is looked for at 4; an item at 0 has nothing before
    // it.
    if (position > 0 && (GetMenuState(menu, static_cast<UINT>(position - 1), MF_BYPOSITION) & MF_SEPARATOR))
        DeleteMenu(menu, static_cast<UINT>(position - 1), MF_BYPOSITION);
}

// Adds a tab and the key's name to an item's text; drawing later splits the two at that tab. An
// unassigned key, or an item that was removed from the menu, changes nothing. Call it once per
// item, since a second call would add the name again.
void AppendHotkeyText(HMENU menu, UINT id, int hotkey) {
    if (hotkey < 0 || hotkey >= kHotkeyCount || !g_Hotkeys[hotkey].vk) return;
    wchar_t text[260];
    UINT type = 0;
    // Reading with a limit of 200 in a buffer of 260 leaves room for the tab and the key name.
    if (!MenuItemText(menu, id, false, text, 200, &type, nullptr) || !text[0]) return;
    // FormatShortcutName takes a ShortcutSlot, so the hot key is recast as one. Its modifier bits
    // are translated one by one: MOD_CONTROL with MOD_ALT becomes SHORTCUT_CUSTOM, SHORTCUT_CTRL
    // and SHORTCUT_ALT together.
    ShortcutSlot keys = {};
    keys.type = -1;
    keys.flags = SHORTCUT_CUSTOM;
    const int mods = g_Hotkeys[hotkey].modifiers;
    if (mods & MOD_ALT) keys.flags |= SHORTCUT_ALT;
    if (mods & MOD_CONTROL) keys.flags |= SHORTCUT_CTRL;
    if (mods & MOD_SHIFT) keys.flags |= SHORTCUT_SHIFT;
    if (mods & MOD_WIN) keys.flags |= SHORTCUT_WIN;
    keys.vk = g_Hotkeys[hotkey].vk;
    wchar_t name[128];
    if (!FormatShortcutName(&keys, name, 128)) return;
    size_t length = wcslen(text);
    swprintf(text + length, 260 - length, L"\t%ls", name);
    SetMenuItemText(menu, id, text);
}

int SelectedClickCommand() {
    // The magnifier flag may be on beside the sub action and is masked out; the comparison then
    // asks that the sub action be the only flag left.
    if ((g_UiFlags & ~UI_MAGNIFIER) == UI_SUBACTION) return g_SubType == 11 ? IDM_SHRINK : IDM_STRETCH;
    // The flags choose which click list's current type counts, tested in the order 2, 3, 4; with
    // none of them set it is the first list.
    int list = (g_UiFlags & UI_CLICK_LIST_2) ? 1 : (g_UiFlags & UI_CLICK_LIST_3) ? 2 : (g_UiFlags & UI_CLICK_LIST_4) ? 3 : 0;
    int type = g_ClickListCurrent[list];
    // Turns the click type back into a command by trying each one. IDM_NO_CLICK is outside the
    // loop, so a type without a match gives 0, which PrepareClickTypeMenu takes as no item to
    // mark.
    for (int command = IDM_CLICK; command < IDM_NO_CLICK; ++command)
        if (ClickCommandToClickType(command) == type) return command;
    return 0;
}

bool ListHoldsType(int type) {
    for (int list = 0; list < kClickListCount; ++list) {
        // A stored count above 11 is cut to 11, as in PrepareClickTypeMenu and ReduceButtonMenu,
        // so that the loop does not run past that many entries.
        int count = g_ClickListCounts[list] < 11 ? g_ClickListCounts[list] : 11;
        for (int i = 0; i < count; ++i)
            if (g_ClickLists[list][i] == type) return true;
    }
    return false;
}

void SetMenuBackground(HMENU menu) {
    COLORREF color;
    // High contrast wins over dark mode, and dark mode over the Windows 11 colour. In the
    // remaining case the function returns and the menu keeps the system's background.
    if (g_HighContrast) color = MenuColors.checkHotFace;
    else if (g_DarkMode) color = kDarkMenuBackground;
    else if (IsWindows11()) color = kWindows11MenuBackground;
    else return;
    MENUINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIM_BACKGROUND | MIM_APPLYTOSUBMENUS;
    // The brush lives as long as the program: one per colour is kept.
    static HBRUSH brushes[3] = {};
    static COLORREF colors[3] = {};
    int index = g_HighContrast ? 0 : g_DarkMode ? 1 : 2;
    // A brush is made on first use and remade only when its colour differs. That can happen only
    // in the high-contrast slot, because the other two colours are constants.
    if (!brushes[index] || colors[index] != color) {
        if (brushes[index]) DeleteObject(brushes[index]);
        brushes[index] = CreateSolidBrush(color);
        colors[index] = color;
    }
    info.hbrBack = brushes[index];
    SetMenuInfo(menu, &info);
}

}  // namespace

// Chooses the flags and the point so that the menu opens toward the middle of the monitor. On a
// monitor from 0,0 to 1920,1080 an anchor at 1800,1000 lies past 960 and 540: the point becomes
// 1801,1001 with right and bottom alignment. With rtl set, the right-align flag goes to the left
// half instead.
UINT MenuAlignment(POINT anchor, const RECT& monitor, bool rtl, POINT* out) {
    UINT flags = TPM_RIGHTBUTTON;
    *out = anchor;
    // Adding half the width to the left edge also holds for monitors left of the primary one: from
    // -1920 to 0 the middle is -960.
    const int middleX = monitor.left + (monitor.right - monitor.left) / 2;
    const int middleY = monitor.top + (monitor.bottom - monitor.top) / 2;
    if (!rtl) {
        if (anchor.x >= middleX) {
            out->x = anchor.x + 1;
            flags |= TPM_RIGHTALIGN;
        }
    } else if (anchor.x < middleX) {
        flags |= TPM_RIGHTALIGN;
    } else {
        out->x = anchor.x + 1;
    }
    if (anchor.y >= middleY) {
        out->y = anchor.y + 1;
        flags |= TPM_BOTTOMALIGN;
    }
    return flags;
}

// Fits the click items to the click lists: renames them for swapped buttons, marks the checked
// one, removes those that are in no list, and moves the rest into list order. Returns how many
// insertions were made. It must run before MarkMenuOwnerDrawn and before the hot-key texts of the
// other items.
int PrepareClickTypeMenu(HWND, HMENU menu, int checkedCommand) {
    if (!menu) return 0;
    if (g_SwapButtons) {
        SetStringItem(menu, IDM_CLICK + 3, 212);
        SetStringItem(menu, IDM_CLICK + 6, 398);
        SetStringItem(menu, IDM_CLICK + 7, 434);
    }
    // Marking comes before the moving below, because each move copies the item's type and state
    // and so carries the radio mark along.
    if (checkedCommand) CheckMenuRadioItem(menu, IDM_CLICK, IDM_SHRINK, static_cast<UINT>(checkedCommand), MF_BYCOMMAND);
    for (int command = IDM_CLICK; command <= IDM_NO_CLICK; ++command) {
        int type = ClickCommandToClickType(command);
        // A click type goes when no list holds it; type 4 also goes when touch injection is not
        // available, even if a list holds it.
        if (!ListHoldsType(type) || (type == 4 && !IsTouchInjectionAvailable()))
            DeleteMenu(menu, static_cast<UINT>(command), MF_BYCOMMAND);
    }
    int anchor = PositionOf(menu, IDM_HIDE_POINTER);
    // The insertion point skips the hide-pointer item and the one entry after it: found at
    // position 9, the click items start at 11. Without that item they start at the top.
    int insertAt = anchor < 0 ? 0 : anchor + 2;
    int moved = 0;
    // The lists are taken from last to first and each starts at the same position, so a later
    // insertion pushes the earlier ones down. If the second list gives A, B and the first gives C,
    // the menu ends up as C, A, B.
    for (int list = kClickListCount - 1; list >= 0; --list) {
        int count = g_ClickListCounts[list] < 11 ? g_ClickListCounts[list] : 11;
        int position = insertAt;
        for (int i = 0; i < count; ++i) {
            int command = ClickTypeToClickCommand(g_ClickLists[list][i]);
            // Skips types without a command and items already removed above, such as type 4
            // without touch injection.
            if (!command || PositionOf(menu, static_cast<UINT>(command)) < 0) continue;
            wchar_t text[260];
            MENUITEMINFOW info = {};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = 200;
            // The item is copied whole before it is deleted, since the copy is all that is left to
            // insert again.
            if (!GetMenuItemInfoW(menu, static_cast<UINT>(command), FALSE, &info)) continue;
            DeleteMenu(menu, static_cast<UINT>(command), MF_BYCOMMAND);
            int hotkey = g_ClickLists[list][i] + 15;
            // A click type's hot key sits 15 places further on, so type 4 uses entry 19, and types
            // -1 to 9 cover entries 14 to 24. An item met again in a second list already has its
            // key text; the test for a tab keeps it from getting another.
            if (hotkey >= 14 && hotkey <= 24 && g_Hotkeys[hotkey].vk && !wcschr(text, L'\t')) {
                ShortcutSlot keys = {};
                keys.type = -1;
                keys.flags = SHORTCUT_CUSTOM;
                const int mods = g_Hotkeys[hotkey].modifiers;
                if (mods & MOD_ALT) keys.flags |= SHORTCUT_ALT;
                if (mods & MOD_CONTROL) keys.flags |= SHORTCUT_CTRL;
                if (mods & MOD_SHIFT) keys.flags |= SHORTCUT_SHIFT;
                if (mods & MOD_WIN) keys.flags |= SHORTCUT_WIN;
                keys.vk = g_Hotkeys[hotkey].vk;
                wchar_t name[64];
                if (FormatShortcutName(&keys, name, 64)) {
                    size_t length = wcslen(text);
                    swprintf(text + length, 260 - length, L"\t%ls", name);
                }
            }
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
            info.dwTypeData = text;
            InsertMenuItemW(menu, static_cast<UINT>(position), TRUE, &info);
            ++position;
            ++moved;
        }
    }
    return moved;
}

// Works through the menu and its submenus by recursion. A failing item does not stop the walk; it
// only turns the result to FALSE.
BOOL MarkMenuOwnerDrawn(HMENU menu) {
    if (!menu) return FALSE;
    BOOL all = TRUE;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_SUBMENU;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) {
            all = FALSE;
            continue;
        }
        bool separator = (info.fType & MFT_SEPARATOR) != 0;
        // Separators are left to the system unless dark mode or an inset calls for drawing them
        // here.
        if (!separator || g_DarkMode || MenuColors.itemInset > 0) {
            info.fMask = MIIM_FTYPE;
            // The flag is added to the type as read, so the separator and radio bits stay for the
            // drawing code. Only the type is written back, which leaves the item's string in place
            // for measuring and drawing to read.
            info.fType |= MFT_OWNERDRAW;
            if (!SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) all = FALSE;
        }
        if (info.hSubMenu && !MarkMenuOwnerDrawn(info.hSubMenu)) all = FALSE;
    }
    return all;
}

// Fits the loaded main menu to the tracker, the mode and the state before it
// shows: calibration entries, what the mode and orientation leave, greyed and
// checked items, hot-key texts and the owner-drawn look.
void PrepareMainMenu(HWND mainWindow, HMENU menu) {
    PrepareClickTypeMenu(mainWindow, menu, SelectedClickCommand());
    // Calibration.
    auto removeSubmenu = [&] {
        // Removes the first item that opens a submenu, and the submenu with it. The loop must stop
        // there because the deletion makes the count and the later positions stale.
        int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i)
            if (GetSubMenu(menu, i)) {
                DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
                break;
            }
    };
    // Bits 3 to 8 of g_InputMethod or the two lowest bits of g_MoveMethod count as head input.
    const bool headInput = (g_InputMethod & 0x1F8) || (g_MoveMethod & 0x3);
    // The first branch that fits decides, so a lost tracker overrides the tracker's kind. A kind
    // of 256 has a bit of 0x500 and keeps the entries by number of points, while a kind of 512 has
    // none and falls to the last branch, which drops just the submenu.
    if (g_TrackerLost) {
        EnableMenuItem(menu, IDM_CALIBRATION, MF_BYCOMMAND | MF_GRAYED);
        removeSubmenu();
    } else if (g_TrackerKind < 256 && IsEyeAssistInstalled()) {
        for (int id : {IDM_CALIBRATION, IDM_CALIBRATE_5, IDM_CALIBRATE_9, IDM_CALIBRATE_16})
            DeleteMenu(menu, static_cast<UINT>(id), MF_BYCOMMAND);
        if (!(headInput && IsHeadPoseAvailable())) DeleteMenu(menu, IDM_HEAD_TRACKING, MF_BYCOMMAND);
        // The mark set here is read again further down, where the marked entry receives the
        // calibration hot key.
        CheckMenuRadioItem(menu, IDM_CALIBRATE_NORMAL, IDM_CALIBRATE_GAZE_POINT,
                           g_CalibrationFlag ? IDM_CALIBRATE_GAZE_POINT : IDM_CALIBRATE_NORMAL, MF_BYCOMMAND);
        if (IsGazeSelectionInstalled()) {
            wchar_t text[260];
            if (MenuItemText(menu, IDM_CALIBRATE_GAZE_POINT, false, text, 200, nullptr, nullptr)) {
                if (wchar_t* at = wcsstr(text, L"Gaze Point")) {
                    wchar_t rest[260];
                    // The tail is copied out first because the replacement is written over the
                    // same buffer, and formatting from a string into itself is undefined. The size
                    // given to swprintf is what remains of the 260 characters after the start of
                    // the match.
                    wcscpy_s(rest, at + wcslen(L"Gaze Point"));
                    swprintf(at, 260 - static_cast<size_t>(at - text), L"Windows Control%ls", rest);
                    SetMenuItemText(menu, IDM_CALIBRATE_GAZE_POINT, text);
                }
            }
        }
    } else if (g_TrackerKind < 256 && headInput && IsHeadPoseAvailable()) {
        for (int id : {IDM_CALIBRATION, IDM_CALIBRATE_GAZE_POINT, IDM_CALIBRATE_5, IDM_CALIBRATE_9, IDM_CALIBRATE_16})
            DeleteMenu(menu, static_cast<UINT>(id), MF_BYCOMMAND);
    } else if (g_TrackerKind & 0x500) {
        for (int id : {IDM_CALIBRATION, IDM_CALIBRATE_NORMAL, IDM_CALIBRATE_GAZE_POINT, IDM_HEAD_TRACKING})
            DeleteMenu(menu, static_cast<UINT>(id), MF_BYCOMMAND);
        // Rounds the number of points to an entry of the menu: up to 8 marks the 5-point entry, 9
        // to 15 the 9-point one, and 16 or more the 16-point one.
        int checked = g_CalibrationPoints <= 8 ? IDM_CALIBRATE_5 : g_CalibrationPoints >= 16 ? IDM_CALIBRATE_16
                                                                                               : IDM_CALIBRATE_9;
        CheckMenuRadioItem(menu, IDM_CALIBRATE_5, IDM_CALIBRATE_16, static_cast<UINT>(checked), MF_BYCOMMAND);
    } else {
        removeSubmenu();
    }
    // Mode and orientation.
    if (g_SimpleMode) {
        DeleteWithSeparator(menu, IDM_MOVE);
        // Walks the command ids as a range, so the ids from IDM_MOVE_UP to IDM_HIDE must stay
        // consecutive, with no unrelated command between them.
        for (int id = IDM_MOVE_UP; id <= IDM_HIDE; ++id) DeleteMenu(menu, static_cast<UINT>(id), MF_BYCOMMAND);
        SetStringItem(menu, IDM_STOP, 464);
        // The position is looked up after the deletions above, which shift the items, and before
        // IDM_CLICK itself is deleted, since that item is what locates the separator.
        int first = PositionOf(menu, IDM_CLICK);
        if (first > 0 && (GetMenuState(menu, static_cast<UINT>(first - 1), MF_BYPOSITION) & MF_SEPARATOR))
            DeleteMenu(menu, static_cast<UINT>(first - 1), MF_BYPOSITION);
        for (int id = IDM_CLICK; id <= IDM_CLICK + 5; ++id) DeleteMenu(menu, static_cast<UINT>(id), MF_BYCOMMAND);
        DeleteMenu(menu, IDM_NO_CLICK, MF_BYCOMMAND);
    } else if (g_Vertical) {
        DeleteMenu(menu, IDM_MOVE_UP, MF_BYCOMMAND);
        DeleteMenu(menu, IDM_MOVE_DOWN, MF_BYCOMMAND);
    } else {
        DeleteMenu(menu, IDM_MOVE_LEFT, MF_BYCOMMAND);
        DeleteMenu(menu, IDM_MOVE_RIGHT, MF_BYCOMMAND);
    }
    HWND click = g_MainButtonSlots[SLOT_CLICK].button;
    // The menu follows the bar's button: a disabled click button greys the click items, while a
    // button that does not exist greys nothing.
    if (click && !IsWindowEnabled(click)) {
        for (int id = IDM_CLICK; id <= IDM_NO_CLICK; ++id)
            EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | MF_GRAYED);
    } else if (g_TrackerLost) {
        EnableMenuItem(menu, IDM_CLICK + 5, MF_BYCOMMAND | MF_GRAYED);
    }
    if (g_SubType == -1) {
        // Stretch is removed first because the separator is looked for directly before it; shrink
        // then needs only its own deletion.
        DeleteWithSeparator(menu, IDM_STRETCH);
        DeleteMenu(menu, IDM_SHRINK, MF_BYCOMMAND);
    } else if (HWND sub = g_MainButtonSlots[SLOT_SUBACTION].button; sub && !IsWindowEnabled(sub)) {
        EnableMenuItem(menu, IDM_STRETCH, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(menu, IDM_SHRINK, MF_BYCOMMAND | MF_GRAYED);
    }
    if (g_MagnifierState != -1) {
        if (g_UiFlags & UI_MAGNIFIER) CheckMenuItem(menu, IDM_MAGNIFIER, MF_BYCOMMAND | MF_CHECKED);
        HWND magnifier = g_MainButtonSlots[SLOT_MAGNIFIER].button;
        if (magnifier && !IsWindowEnabled(magnifier)) EnableMenuItem(menu, IDM_MAGNIFIER, MF_BYCOMMAND | MF_GRAYED);
    } else {
        DeleteWithSeparator(menu, IDM_MAGNIFIER);
    }
    if (g_KeyboardType == -1) DeleteWithSeparator(menu, IDM_KEYBOARD);
    if (g_PauseFlags & PAUSE_STOPPED) CheckMenuItem(menu, IDM_STOP, MF_BYCOMMAND | MF_CHECKED);
    if (g_SystemCursorsHidden) CheckMenuItem(menu, IDM_HIDE_POINTER, MF_BYCOMMAND | MF_CHECKED);
    // The default item is also the one drawn in bold, through ODS_DEFAULT in DrawOwnerMenuItem.
    SetMenuDefaultItem(menu, IDM_EXIT, FALSE);
    // Hot-key texts.
    AppendHotkeyText(menu, IDM_SETTINGS, 5);
    // The calibration key goes to the direct entry when it is at the top level. Otherwise it goes
    // to the marked one of the normal and gaze-point entries, and failing that to the entry for
    // the current number of points.
    if (PositionOf(menu, IDM_CALIBRATION) >= 0) {
        AppendHotkeyText(menu, IDM_CALIBRATION, 6);
    } else {
        UINT calibration = 0;
        for (int id : {IDM_CALIBRATE_NORMAL, IDM_CALIBRATE_GAZE_POINT})
            if (GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND) != static_cast<UINT>(-1) &&
                (GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND) & MF_CHECKED))
                calibration = static_cast<UINT>(id);
        if (!calibration) {
            int points = g_CalibrationPoints <= 8 ? IDM_CALIBRATE_5 : g_CalibrationPoints >= 16 ? IDM_CALIBRATE_16
                                                                                                 : IDM_CALIBRATE_9;
            if (GetMenuState(menu, static_cast<UINT>(points), MF_BYCOMMAND) != static_cast<UINT>(-1))
                calibration = static_cast<UINT>(points);
        }
        if (calibration) AppendHotkeyText(menu, calibration, 6);
    }
    // Entries removed above need no test of their own: reading their text fails and
    // AppendHotkeyText returns.
    AppendHotkeyText(menu, IDM_MOVE, 7);
    AppendHotkeyText(menu, g_Vertical ? IDM_MOVE_LEFT : IDM_MOVE_UP, 8);
    AppendHotkeyText(menu, g_Vertical ? IDM_MOVE_RIGHT : IDM_MOVE_DOWN, 9);
    AppendHotkeyText(menu, IDM_HIDE, 10);
    AppendHotkeyText(menu, IDM_STOP, 11);
    AppendHotkeyText(menu, IDM_HIDE_POINTER, 12);
    AppendHotkeyText(menu, IDM_EXIT, 13);
    // Comes after the insertions and renamings, because an item inserted later would lack the
    // owner-drawn flag.
    MarkMenuOwnerDrawn(menu);
    SetMenuBackground(menu);
}

// Shows the main menu at the cursor or at the window's client corner and returns only after it has
// closed. TPM_RETURNCMD is not used, so the chosen command arrives at the main window as
// WM_COMMAND.
LRESULT OnShowMainMenuAt(HWND mainWindow, bool fromTray, bool atClientCorner) {
    g_MenuFromTray = fromTray ? 1 : 0;
    // A minimised or maximised window is restored first, so that the corner below is taken from
    // its normal place.
    if (IsIconic(mainWindow) || IsZoomed(mainWindow)) SendMessageW(mainWindow, WM_SYSCOMMAND, SC_RESTORE, 0);
    POINT anchor = {};
    if (atClientCorner) {
        RECT client;
        GetClientRect(mainWindow, &client);
        anchor.x = g_RtlLayout ? client.right : 0;
        MapWindowPoints(mainWindow, nullptr, &anchor, 1);
    } else {
        GetCursorPos(&anchor);
    }
    if (g_TrayMenu) {
        DestroyMenu(g_TrayMenu);
        g_TrayMenu = nullptr;
    }
    HMENU loaded = LoadProgramMenu();
    if (!loaded) return 0;
    // The popup belongs to the loaded menu and is destroyed along with it. That is why g_TrayMenu
    // is set to null after DestroyMenu(loaded) instead of being destroyed itself.
    g_TrayMenu = GetSubMenu(loaded, 0);
    PrepareMainMenu(mainWindow, g_TrayMenu);
    // Marks the menu as the main one; ShowMainButtonMenu stores the button's slot here instead.
    g_MenuSourceSlot = -1;
    // Without its owner in the foreground, a menu opened from the notification area would not
    // close when the user clicks elsewhere.
    SetForegroundWindow(mainWindow);
    UINT flags = TPM_RIGHTBUTTON;
    POINT at = anchor;
    if (!atClientCorner) {
        RECT monitor;
        // If the monitor's area cannot be had, the primary screen's size stands in for it.
        if (!GetMonitorAreaOfWindow(mainWindow, MONITOR_DEFAULTTONEAREST, &monitor, true))
            monitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        flags = MenuAlignment(anchor, monitor, g_RtlLayout, &at);
    }
    g_ShownMenu = g_TrayMenu;
    TrackPopupMenu(g_TrayMenu, flags, at.x, at.y, 0, mainWindow, nullptr);
    g_ShownMenu = nullptr;
    g_MenuFromTray = 0;
    DestroyMenu(loaded);
    g_TrayMenu = nullptr;
    return 0;
}

LRESULT OnShowMainMenu(HWND mainWindow) { return OnShowMainMenuAt(mainWindow, false, true); }

// lParam carries the mouse message; a wParam other than 0 makes the menu count as opened from the
// tray. The right button opens the menu on release when wParam is 0 and on press otherwise, so one
// click does not open it twice.
LRESULT OnTrayNotify(HWND window, WPARAM wParam, LPARAM lParam) {
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONUP:
        if (g_HideCommandActive) return 0;
        if (IsIconic(window) || IsZoomed(window)) SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        g_AutoHideTicks = 0;
        StopSlideOut(window);
        StartSlideIn(window);
        // The click brings a hidden bar back, running. Simple mode has no
        // bar: the click only opens its menu, on the program as it is.
        if ((g_PauseFlags & PAUSE_STOPPED) && ((g_AutoHide && !g_SimpleMode) || IsWindowsEyeControlOn())) {
            SetStopped(false);
            StopEyeControlIntegration();
            UpdatePauseState(window);
            SaveSettingsMirror(false);
        }
        if (g_Transparent) {
            // The bar fades in by steps of 20 ms and the fade-out is due after 3 seconds. Setting
            // a running timer again restarts it, so another click gives the full 3 seconds anew.
            SetTimer(window, TIMER_FADE_OUT, 3000, nullptr);
            SetTimer(window, TIMER_FADE_IN, 20, nullptr);
        }
        if (g_SimpleMode) return OnShowMainMenuAt(window, wParam != 0, false);
        return 0;
    case WM_RBUTTONUP:
        if (wParam == 0) return OnShowMainMenuAt(window, false, false);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONUP:
        if (wParam != 0) return OnShowMainMenuAt(window, true, false);
        return 0;
    case WM_LBUTTONDOWN:
        // A left press opens the menu only while Space or Enter is held down, which is how a
        // choice made from the keyboard is told from a mouse press. The high bit means the key is
        // down at this moment.
        if (wParam != 0 && ((GetAsyncKeyState(VK_SPACE) & 0x8000) || (GetAsyncKeyState(VK_RETURN) & 0x8000)))
            return OnShowMainMenuAt(window, true, false);
        return 0;
    default: return 0;
    }
}

// ---- Measuring and drawing.

namespace {

// Finds the menu that a measured item belongs to: the shown one, then the tray menu, then a
// freshly loaded copy. Only the copy is handed back in loaded, and the caller must destroy it.
HMENU MenuForMeasure(HMENU* loaded) {
    *loaded = nullptr;
    if (g_ShownMenu) return g_ShownMenu;
    if (g_TrayMenu) return g_TrayMenu;
    *loaded = LoadProgramMenu();
    return *loaded ? GetSubMenu(*loaded, 0) : nullptr;
}

HFONT MenuTextFont() {
    // The stock font serves as long as no menu font has been made, or when making it failed.
    return g_MenuFont ? g_MenuFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace

SIZE MeasuredMenuItemSize(int textWidth, int textHeight, int tabTextWidth, bool hasTab, int fontHeight, int inset) {
    SIZE size;
    size.cy = static_cast<LONG>(textHeight * 2.15);
    size.cx = static_cast<LONG>(size.cy * 1.25) + textWidth + 2 * inset;
    // The key text is drawn right-aligned in a rectangle narrowed by the font
    // height: the item is wide enough for both parts and that gap.
    if (hasTab) size.cx += tabTextWidth + 2 * fontHeight;
    return size;
}

// Answers the system's question for an item's size. Separators and items with text get a new size;
// an item whose text is not found keeps the values it came with.
BOOL MeasureOwnerMenuItem(HWND owner, MEASUREITEMSTRUCT* item) {
    if (!item || item->CtlType != ODT_MENU) return FALSE;
    HMENU loaded;
    HMENU menu = MenuForMeasure(&loaded);
    wchar_t text[260] = L"";
    UINT type = 0;
    if (menu) MenuItemText(menu, item->itemID, false, text, 260, &type, nullptr);
    if (type & MFT_SEPARATOR) {
        // Shrinks the height that came with the request, 20 to 9 for example, but never to 0.
        UINT height = static_cast<UINT>(item->itemHeight / 2.15);
        item->itemHeight = height ? height : 1;
    } else if (text[0]) {
        HDC dc = GetDC(owner);
        HGDIOBJ old = SelectObject(dc, MenuTextFont());
        TEXTMETRICW metrics = {};
        GetTextMetricsW(dc, &metrics);
        wchar_t* tab = wcschr(text, L'\t');
        // The label and the key text are measured apart. DrawTextW leaves the access-key ampersand
        // out of the width, while the key text is measured literally, matching the DT_NOPREFIX it
        // is drawn with.
        if (tab) *tab = 0;
        RECT left = {0, 0, 0, 0};
        DrawTextW(dc, text, -1, &left, DT_CALCRECT | DT_SINGLELINE);
        SIZE right = {};
        if (tab) GetTextExtentPoint32W(dc, tab + 1, static_cast<int>(wcslen(tab + 1)), &right);
        SelectObject(dc, old);
        ReleaseDC(owner, dc);
        // A label without a height, as when the text starts with the tab, takes the font's height
        // instead.
        SIZE size = MeasuredMenuItemSize(left.right, left.bottom > 0 ? left.bottom : metrics.tmHeight, right.cx,
                                         tab != nullptr, metrics.tmHeight, MenuColors.itemInset);
        item->itemWidth = static_cast<UINT>(size.cx);
        item->itemHeight = static_cast<UINT>(size.cy);
    }
    if (loaded) DestroyMenu(loaded);
    return TRUE;
}

namespace {

void FillRounded(HDC dc, const RECT& rect, COLORREF color, COLORREF frame, bool outline) {
    HBRUSH brush = CreateSolidBrush(color);
    HPEN pen = outline ? CreatePen(PS_INSIDEFRAME, 1, frame) : static_cast<HPEN>(GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // With the null pen RoundRect comes out one pixel smaller to the right and at the bottom, so
    // the edges are moved out by one to fill the whole rectangle.
    RoundRect(dc, rect.left, rect.top, rect.right + (outline ? 0 : 1), rect.bottom + (outline ? 0 : 1), 4, 4);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    // Only a pen made here is deleted; the null pen is a stock object. Brush and pen were taken
    // out of the device context first, because a selected object must not be deleted.
    if (outline) DeleteObject(pen);
}

void FillPlain(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void FrameOutline(HDC dc, const RECT& rect, COLORREF color, bool rounded) {
    HPEN pen = CreatePen(PS_INSIDEFRAME, 1, color);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The hollow brush keeps what is already painted inside the outline.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (rounded) RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, 4, 4);
    else Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
}

// Characters of the icon font in g_MenuGlyphFont, for the commands that have one. 0 sends
// DrawCheckColumnGlyph on to SymbolOf and then to the check mark.
wchar_t GlyphOf(int id) {
    switch (id) {
    case IDM_SETTINGS: return 0xE713;
    case IDM_CALIBRATION: return 0xEB67;
    case IDM_MOVE: return 0xE759;
    case IDM_MOVE_UP: return 0xE74A;
    case IDM_MOVE_DOWN: return 0xE74B;
    case IDM_MOVE_LEFT: return 0xE72B;
    case IDM_MOVE_RIGHT: return 0xE72A;
    case IDM_HIDE: return 0xE727;
    case IDM_STOP: return g_SimpleMode ? 0xE769 : 0xE71A;
    case IDM_HIDE_POINTER: return 0xE8B0;
    case IDM_EXIT: return 0xE8BB;
    default: return 0;
    }
}

// Second choice after GlyphOf, drawn with the Segoe UI Symbol font; 0 means the command has no
// symbol.
wchar_t SymbolOf(int id) {
    switch (id) {
    case IDM_STRETCH: return 0xE1D9;
    case IDM_SHRINK: return 0xE1D8;
    case IDM_MAGNIFIER: return 0xE12E;
    case IDM_KEYBOARD: return 0x2328;
    default: return 0;
    }
}

}  // namespace

namespace {

// What the drawing of a menu item reads of the system and the item's state.
struct MenuItemLook {
    bool win11;
    // True from Windows 8 upward, so it is also set where win11 is.
    bool win8;
    bool classic;        // Windows 7 and older without a theme
    bool selected;
    bool disabled;
    bool keyboardLook;   // Windows 11's look of a menu used from the keyboard
    // Set together with radio only after the background and the outline are drawn, so
    // FillMenuItemBackground and DrawMenuItemOutline must not read either.
    bool checked;
    bool radio;
    int inset;
    // The row's height, also used as the width of the check column; it stays 0 for separators,
    // which are drawn before it is set.
    int height;
};

// Draws only the line: the space around it shows the menu's own background, which
// SetMenuBackground set. A row from 100 to 109 gets its line at 104.
void DrawMenuSeparator(HDC dc, const RECT& rect, int inset) {
    HPEN pen = CreatePen(PS_SOLID, 1, g_DarkMode ? 0x808080 : GetSysColor(COLOR_ACTIVEBORDER));
    HGDIOBJ old = SelectObject(dc, pen);
    int y = (rect.top + rect.bottom) / 2;
    MoveToEx(dc, rect.left + inset, y, nullptr);
    LineTo(dc, rect.right - inset, y);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// The menu's font, in bold for the default item (*bold is then the font made).
HFONT MenuItemFont(bool isDefault, HFONT* bold) {
    *bold = nullptr;
    HFONT font = MenuTextFont();
    if (!isDefault) return font;
    LOGFONTW lf = {};
    // If the font cannot be described or the bold one cannot be made, the plain font is used and
    // bold stays null, so the caller has nothing to delete.
    if (GetObjectW(font, sizeof(lf), &lf)) {
        lf.lfWeight = FW_BOLD;
        *bold = CreateFontIndirectW(&lf);
        if (*bold) font = *bold;
    }
    return font;
}

// The background, and the selection's face inside the insets: rounded on
// Windows 11 and on a themed older Windows. True when it is rounded.
bool FillMenuItemBackground(HDC dc, const RECT& rect, const RECT& fill, const MenuItemLook& look) {
    const COLORREF background = g_DarkMode ? kDarkMenuBackground : kWindows11MenuBackground;
    if (look.selected && !g_HighContrast && (look.win11 || (!look.win8 && IsThemeActive()))) {
        const COLORREF behind = g_HighContrast               ? MenuColors.checkHotFace
                                : g_DarkMode || look.win11   ? background
                                                             : GetSysColor(COLOR_MENU);
        // The whole row is painted before the rounded face, since the corners and insets would
        // otherwise keep pixels of the previous state.
        FillPlain(dc, rect, behind);
        // In the keyboard look the face has the background's colour, so the selection shows only
        // by the outline drawn afterwards.
        COLORREF face = look.keyboardLook ? background
                        : look.disabled   ? MenuColors.hotDisabledFace
                                          : MenuColors.hotFace;
        FillRounded(dc, fill, face, face, false);
        return true;
    }
    if (g_HighContrast) FillPlain(dc, rect, MenuColors.checkHotFace);
    else if (g_DarkMode) FillPlain(dc, rect, kDarkMenuBackground);
    else if (look.win11) FillPlain(dc, rect, kWindows11MenuBackground);
    else FillPlain(dc, rect, GetSysColor(COLOR_MENU));
    if (look.selected) FillPlain(dc, fill, look.disabled ? MenuColors.hotDisabledFace : MenuColors.hotFace);
    return false;
}

void DrawMenuItemOutline(HDC dc, const RECT& fill, const MenuItemLook& look, bool rounded) {
    COLORREF frame = look.keyboardLook ? MenuColors.hotText
                     : look.disabled   ? MenuColors.hotDisabledFrame
                                       : MenuColors.hotFrame;
    COLORREF face = look.disabled ? MenuColors.hotDisabledFace : MenuColors.hotFace;
    // A frame in the face's own colour would not show and is skipped; the keyboard look needs its
    // outline in any case.
    if (look.keyboardLook || frame != face) {
        RECT outline = fill;
        if (g_RtlLayout && !rounded) OffsetRect(&outline, 1, 0);
        FrameOutline(dc, outline, frame, rounded);
    }
}

// The check column's box behind a check mark, or Windows 11's accent bar
// beside a checked item.
void DrawCheckBackground(HDC dc, const RECT& rect, const RECT& check, const MenuItemLook& look, int textHeight) {
    // Before Windows 11 a checked item gets a box, plain in high contrast or from Windows 8 on,
    // rounded on a themed older system, and none in the classic look. Windows 11 draws a bar
    // instead, but not for radio items, disabled items or high contrast.
    if (look.checked && !look.win11 && !look.classic) {
        COLORREF face = !look.disabled ? ((look.selected || g_HighContrast) ? MenuColors.checkHotFace
                                                                            : MenuColors.hotFace)
                                       : ((look.selected || g_HighContrast) ? MenuColors.checkDisabledFace
                                                                            : MenuColors.hotDisabledFace);
        COLORREF frame = !look.disabled ? (look.selected ? MenuColors.checkHotFrame : MenuColors.hotFrame)
                                        : (look.selected ? MenuColors.checkDisabledFrame : MenuColors.hotDisabledFrame);
        RECT box = check;
        InflateRect(&box, -2, -2);
        if (g_HighContrast || look.win8) {
            FillPlain(dc, box, face);
            if (frame != face) FrameOutline(dc, box, frame, false);
        } else {
            FillRounded(dc, box, face, frame, frame != face);
        }
    } else if (look.checked && look.win11 && !g_HighContrast && !look.radio && !look.disabled) {
        // A bar 3 pixels wide, centred on the row and as high as the text: in a row 34 high with
        // text of 16 it runs from 9 to 25.
        RECT mark = {rect.left + look.inset, rect.top + (look.height - textHeight) / 2, rect.left + look.inset + 3,
                     rect.top + (look.height + textHeight) / 2};
        COLORREF accent = CurrentBuild() >= 22621 ? GetAccentColor() : MenuColors.hotFace;
        FillRounded(dc, mark, accent, accent, false);
    }
}

// The item's text, and its shortcut key (after a tab) at the right.
void DrawMenuItemText(HDC dc, wchar_t* text, const RECT& rect, const MenuItemLook& look, UINT itemState,
                      int textHeight) {
    COLORREF color = look.disabled                      ? GetSysColor(COLOR_GRAYTEXT)
                     : (look.selected || g_DarkMode)    ? MenuColors.hotText
                                                        : GetSysColor(COLOR_BTNTEXT);
    // The colour stays set in the device context, and DrawCheckColumnGlyph, which runs next, draws
    // with it.
    SetTextColor(dc, color);
    SetBkMode(dc, TRANSPARENT);
    // Starts after the inset and 1.25 times the row height, the same space that
    // MeasuredMenuItemSize reserves.
    RECT textRect = {rect.left + static_cast<LONG>(look.height * 1.25) + look.inset, rect.top,
                     rect.right - look.inset, rect.bottom};
    wchar_t* tab = wcschr(text, L'\t');
    // Cuts the caller's buffer at the tab, so after this call the buffer holds only the label.
    if (tab) *tab = 0;
    UINT format = DT_SINGLELINE | DT_VCENTER;
    // Access-key underlines are hidden only when the system asks for it and g_KeyboardCues is off.
    if ((itemState & ODS_NOACCEL) && !g_KeyboardCues) format |= DT_HIDEPREFIX;
    DrawTextW(dc, text, -1, &textRect, format);
    if (tab) {
        RECT keyRect = textRect;
        keyRect.right -= textHeight;
        DrawTextW(dc, tab + 1, -1, &keyRect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    }
}

// The glyph in the check column: the command's own glyph or symbol, else the
// check mark or radio dot.
void DrawCheckColumnGlyph(HDC dc, int id, RECT check, const MenuItemLook& look, HFONT font) {
    wchar_t glyph = 0;
    HFONT glyphFont = nullptr;
    // A command's own picture comes before the check mark, so a checked item with a glyph shows
    // its state only through DrawCheckBackground.
    if (g_MenuGlyphFont && IsWindowsVersionAtLeast(10, 0) && GlyphOf(id)) {
        glyph = GlyphOf(id);
        glyphFont = g_MenuGlyphFont;
    } else if (g_MenuSymbolFont && look.win8 && SymbolOf(id)) {
        glyph = SymbolOf(id);
        glyphFont = g_MenuSymbolFont;
    } else if (look.checked) {
        glyph = look.radio ? 0x26AB : 0x2714;
        glyphFont = g_MenuSymbolFont ? g_MenuSymbolFont : font;
    }
    if (!glyph) return;
    if (look.selected && look.classic) SetTextColor(dc, MenuColors.hotText);
    // The glyph font is left selected; DrawOwnerMenuItem puts the original font back at the end.
    SelectObject(dc, glyphFont);
    wchar_t g[2] = {glyph, 0};
    DrawTextW(dc, g, 1, &check, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
}

// Submenu arrow, drawn here so that the system draws none of its own.
void DrawSubmenuArrow(HDC dc, const RECT& rect, const MenuItemLook& look) {
    int side = GetSystemMetrics(SM_CXMENUCHECK);
    // The arrow is a square at the right inset, centred in height. With the right edge at 200, an
    // inset of 4 and a side of 16 it starts at 180, or at 179 in a right-to-left layout.
    RECT arrow = {rect.right - look.inset - side - (g_RtlLayout ? 1 : 0), rect.top + (look.height - side) / 2, 0, 0};
    arrow.right = arrow.left + side;
    arrow.bottom = arrow.top + side;
    HDC maskDc = CreateCompatibleDC(dc);
    HBITMAP mask = CreateBitmap(side, side, 1, 1, nullptr);
    HGDIOBJ oldMask = SelectObject(maskDc, mask);
    RECT local = {0, 0, side, side};
    // The system draws the arrow in black on white into a one-bit bitmap, which then serves as a
    // stencil for a brush of the wanted colour.
    DrawFrameControl(maskDc, &local, DFC_MENU, DFCS_MENUARROW);
    COLORREF arrowColor = look.disabled ? GetSysColor(COLOR_GRAYTEXT)
                          : ((look.selected && look.classic) || (g_HighContrast && !look.win8))
                              ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                          : g_DarkMode ? MenuColors.hotText
                                       : GetSysColor(COLOR_BTNTEXT);
    // When a one-bit bitmap is copied to a colour surface, its black takes the text colour and its
    // white the background colour. Both are set to pure black and white so that the raster
    // operation sees a true mask.
    COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
    COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
    HBRUSH brush = CreateSolidBrush(arrowColor);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // Where the mask is black the brush is painted (ROP: D xor (S and (P xor D))).
    BitBlt(dc, arrow.left, arrow.top, side, side, maskDc, 0, 0, 0x00B8074A);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    SelectObject(maskDc, oldMask);
    DeleteObject(mask);
    DeleteDC(maskDc);
    // Must be the last step for the row: with the row cut out of the clip region, neither the
    // system nor later code can paint there.
    ExcludeClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
}

}  // namespace

// Draws one row in layers that cover each other: background, selection, outline, check box, text,
// glyph, submenu arrow. It gathers the row's state in a MenuItemLook first, so that the helpers
// agree on it.
BOOL DrawOwnerMenuItem(HWND, int, const DRAWITEMSTRUCT* item) {
    if (!item || item->CtlType != ODT_MENU) return FALSE;
    HDC dc = item->hDC;
    const int id = static_cast<int>(item->itemID);
    // For menu items the system passes the menu's handle in hwndItem.
    HMENU menu = reinterpret_cast<HMENU>(item->hwndItem);
    wchar_t text[260] = L"";
    UINT type = 0;
    HMENU submenu = nullptr;
    MenuItemText(menu, static_cast<UINT>(id), false, text, 260, &type, &submenu);
    // When that handle yields neither a text nor a separator, the menu being shown is asked for
    // the same id.
    if (!text[0] && !(type & MFT_SEPARATOR) && g_ShownMenu)
        MenuItemText(g_ShownMenu, static_cast<UINT>(id), false, text, 260, &type, &submenu);
    MenuItemLook look = {};
    look.inset = MenuColors.itemInset;
    look.win11 = IsWindows11();
    look.win8 = IsWindowsVersionAtLeast(6, 2);
    look.classic = !g_HighContrast && !look.win8 && !IsThemeActive();
    look.selected = (item->itemState & ODS_SELECTED) != 0;
    look.disabled = (item->itemState & (ODS_DISABLED | ODS_GRAYED)) != 0;
    // The keyboard look needs build 22621 or later and an Up or Down key pressed since the last
    // menu window was created.
    look.keyboardLook = look.win11 && CurrentBuild() >= 22621 && g_MenuKeyboardNavigation;
    RECT rect = item->rcItem;
    if (type & MFT_SEPARATOR) {
        DrawMenuSeparator(dc, rect, look.inset);
        return TRUE;
    }
    HFONT bold = nullptr;
    HFONT font = MenuItemFont((item->itemState & ODS_DEFAULT) != 0, &bold);
    HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    look.height = rect.bottom - rect.top;
    // Background.
    RECT fill = rect;
    fill.left += look.inset;
    fill.right -= look.inset;
    const bool rounded = FillMenuItemBackground(dc, rect, fill, look);
    // Outline.
    if (look.selected) DrawMenuItemOutline(dc, fill, look, rounded);
    // Check column.
    RECT check = {rect.left + look.inset, rect.top, rect.left + look.inset + look.height, rect.bottom};
    look.checked = (item->itemState & ODS_CHECKED) != 0;
    look.radio = (type & MFT_RADIOCHECK) != 0;
    DrawCheckBackground(dc, rect, check, look, metrics.tmHeight);
    DrawMenuItemText(dc, text, rect, look, item->itemState, metrics.tmHeight);
    DrawCheckColumnGlyph(dc, id, check, look, font);
    if (submenu) DrawSubmenuArrow(dc, rect, look);
    // The original font goes back before the bold one is deleted, since a selected font must not
    // be deleted.
    SelectObject(dc, oldFont);
    if (bold) DeleteObject(bold);
    return TRUE;
}

// ---- Rounded menus on Windows 11.

namespace {

LRESULT CALLBACK MenuWindowSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR) {
    switch (message) {
    case WM_CREATE: {
        wchar_t className[16] = L"";
        GetClassNameW(window, className, 16);
        if (IsWindows11() && !g_HighContrast && wcscmp(className, L"#32768") == 0) {
            DWORD preference = 2;   // DWMWCP_ROUND
            // Set while the window is being created, so the menu has its round corners when it
            // first appears.
            DwmSetWindowAttribute(window, 33 /* DWMWA_WINDOW_CORNER_PREFERENCE */, &preference, sizeof(preference));
        }
        if (g_RtlLayout && IsWindowsVersionAtLeast(10, 0) && wcscmp(className, L"SysShadow") == 0) {
            HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
            UINT dpiX = 96, dpiY = 96;
            typedef HRESULT(WINAPI * GetDpiForMonitorFn)(HMONITOR, int, UINT*, UINT*);
            static GetDpiForMonitorFn getDpi = nullptr;
            static bool bound = false;
            // The function is looked up once per process. If it is not found, getDpi stays null
            // and the shadow window keeps its style.
            if (!bound) {
                bound = true;
                if (HMODULE shcore = LoadSystemLibrary(L"shcore.dll")) BindProc(shcore, getDpi, "GetDpiForMonitor");
            }
            // Only monitors scaled above 96 dpi are affected; there the shadow window loses its
            // layered style.
            if (getDpi && SUCCEEDED(getDpi(monitor, 0, &dpiX, &dpiY)) && dpiX > 96)
                SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) & ~WS_EX_LAYERED);
        }
        g_MenuKeyboardNavigation = 0;
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN) g_MenuKeyboardNavigation = 1;
        break;
    // WM_NCDESTROY is the last message a window gets, so the subclass is taken off here; the
    // message still goes on to the default handling below.
    case WM_NCDESTROY: RemoveWindowSubclass(window, MenuWindowSubclassProc, id); break;
    default: break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK MenuCbtHookProc(int code, WPARAM wParam, LPARAM lParam) {
    // The hook runs before the new window receives WM_CREATE, so a subclass installed now still
    // sees that message and can set the corners there.
    if (code == HCBT_CREATEWND) {
        HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = L"";
        GetClassNameW(window, className, 16);
        if (wcscmp(className, L"#32768") == 0 || wcscmp(className, L"SysShadow") == 0)
            SetWindowSubclass(window, MenuWindowSubclassProc, 1, 0);
    }
    return CallNextHookEx(g_MenuHook, code, wParam, lParam);
}

}  // namespace

namespace {

// The menu fonts from the system's menu font: those asked for (text, symbol,
// glyph) and missing are made.
void CreateMenuFonts(bool text, bool symbol, bool glyph) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    // The query stands first in the condition so that the metrics are filled even when no text
    // font is wanted, since the other two fonts take their height from them.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) && text && !g_MenuFont)
        g_MenuFont = CreateFontIndirectW(&metrics.lfMenuFont);
    // If the query failed, the height is 0 and -12 is used for the symbol and glyph fonts.
    int height = metrics.lfMenuFont.lfHeight ? metrics.lfMenuFont.lfHeight : -12;
    if (symbol && !g_MenuSymbolFont && IsWindowsVersionAtLeast(6, 2))
        g_MenuSymbolFont = CreateFontIfInstalled(height, FW_NORMAL, L"Segoe UI Symbol");
    if (glyph && !g_MenuGlyphFont && IsWindowsVersionAtLeast(10, 0)) {
        if (const wchar_t* face = GetIconFontName()) g_MenuGlyphFont = CreateFontIfInstalled(height, FW_NORMAL, face);
    }
}

void DeleteMenuFont(HFONT* font) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
}

}  // namespace

void CreateMenuResources(HWND) {
    CreateMenuFonts(true, true, true);
    // The hook is set once, for the calling thread only, so menus shown on another thread do not
    // pass through it. It is left out where the menu window procedure would have nothing to
    // change.
    if (!g_MenuHook && (IsWindows11() || (g_RtlLayout && IsWindowsVersionAtLeast(10, 0))))
        g_MenuHook = SetWindowsHookExW(WH_CBT, MenuCbtHookProc, nullptr, GetCurrentThreadId());
}

void RecreateMenuFonts() {
    // Notes which fonts exist before deleting them, because deletion sets the handles to null;
    // only those that existed are made again.
    const bool text = g_MenuFont != nullptr, symbol = g_MenuSymbolFont != nullptr, glyph = g_MenuGlyphFont != nullptr;
    if (text) DeleteMenuFont(&g_MenuFont);
    if (symbol) DeleteMenuFont(&g_MenuSymbolFont);
    if (glyph) DeleteMenuFont(&g_MenuGlyphFont);
    CreateMenuFonts(text, symbol, glyph);
}

// Handles are set to null after release, so a second call finds nothing to free and
// CreateMenuResources can build everything anew.
void DestroyMenuResources() {
    if (g_MenuHook) UnhookWindowsHookEx(g_MenuHook);
    g_MenuHook = nullptr;
    if (g_TrayMenu) DestroyMenu(g_TrayMenu);
    g_TrayMenu = nullptr;
    for (HFONT* font : {&g_MenuFont, &g_MenuSymbolFont, &g_MenuGlyphFont}) DeleteMenuFont(font);
}

// ---- The buttons' menus.

namespace {

bool RightButtonMappedToPad() {
    if (!g_ClickJoy) return false;
    // With swapped buttons the user's right click is the left button's key code, so that is the
    // mapping looked for.
    return FindKeyToPadMapping(g_SwapButtons ? VK_LBUTTON : VK_RBUTTON) != nullptr;
}

}  // namespace

// Cuts the full program menu down to what one bar button offers: Settings, the button's own click
// or sub actions, and its removal. Slots 0 to 3 are the click buttons, and each uses the click
// list with its own number.
bool ReduceButtonMenu(HMENU menu, int slot, bool settingsBusy) {
    const bool clickButton = slot >= 0 && slot <= 3;
    const bool subaction = slot == SLOT_SUBACTION;
    if (clickButton || subaction) {
        int checked = (g_UiFlags & UI_SUBACTION) ? (g_SubType != 11 ? IDM_STRETCH : IDM_SHRINK) : SelectedClickCommand();
        PrepareClickTypeMenu(g_MainWindow, menu, checked);
    }
    if (settingsBusy) EnableMenuItem(menu, IDM_SETTINGS, MF_BYCOMMAND | MF_GRAYED);
    // Hide becomes the removal of this button (the first click button stays);
    // the program's own Exit is not offered here.
    DeleteMenu(menu, IDM_EXIT, MF_BYCOMMAND);
    if (slot != SLOT_CLICK) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_BITMAP;
        info.wID = IDM_EXIT;
        info.hbmpItem = HBMMENU_POPUP_CLOSE;
        SetMenuItemInfoW(menu, IDM_HIDE, FALSE, &info);
    }
    // The click list of this button: its own actions only.
    bool inList[12] = {};
    if (clickButton) {
        int count = g_ClickListCounts[slot] < 11 ? g_ClickListCounts[slot] : 11;
        for (int i = 0; i < count; ++i) {
            int type = g_ClickLists[slot][i];
            // Places 0 to 9 stand for the types themselves and place 10 for any type outside that
            // range, which is where a command with a negative type looks.
            if (type >= 0 && type < 10) inList[type] = true;
            if (type < 0 || type >= 10) inList[10] = true;
        }
    }
    bool keptGroup = false;
    // Walk forward, deleting what goes; separators survive only after a kept group.
    for (int i = 0; i < GetMenuItemCount(menu);) {
        UINT id = GetMenuItemID(menu, i);
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        bool keep;
        if (state & MF_SEPARATOR) {
            // A separator stays only if something was kept since the one before it. From Settings,
            // separator, Move, separator, Click this leaves Settings, separator, Click: Move goes,
            // so the second separator has no kept group before it.
            keep = keptGroup;
            keptGroup = false;
        } else if (id == static_cast<UINT>(-1)) {
            keep = false;   // the calibration submenu
        } else if (id == IDM_SETTINGS || id == IDM_EXIT) {
            keep = true;
        } else if (id >= IDM_CLICK && id <= IDM_NO_CLICK) {
            int type = ClickCommandToClickType(static_cast<int>(id));
            keep = clickButton && (type >= 0 ? inList[type] : inList[10]);
            if (keep && id == IDM_CLICK + 5 && g_TrackerLost) EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
        } else if (id == IDM_STRETCH || id == IDM_SHRINK) {
            keep = subaction;
        } else {
            keep = false;
        }
        if (keep) {
            if (!(state & MF_SEPARATOR)) keptGroup = true;
            // The index advances only past a kept item; after a deletion the next item has moved
            // into the same position.
            ++i;
        } else {
            DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
        }
    }
    // No separator at the end.
    int last = GetMenuItemCount(menu) - 1;
    if (last >= 0 && (GetMenuState(menu, static_cast<UINT>(last), MF_BYPOSITION) & MF_SEPARATOR))
        DeleteMenu(menu, static_cast<UINT>(last), MF_BYPOSITION);
    bool hasExit = PositionOf(menu, IDM_EXIT) >= 0;
    // For the sub action and the click buttons other than the first, the removal item moves to the
    // end behind a separator of its own; on shortcut buttons it stays where it was.
    if (hasExit && (subaction || (slot >= 1 && slot <= 3))) {
        wchar_t text[260];
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_BITMAP | MIIM_FTYPE | MIIM_STATE;
        info.dwTypeData = text;
        info.cch = 260;
        if (GetMenuItemInfoW(menu, IDM_EXIT, FALSE, &info)) {
            int position = PositionOf(menu, IDM_EXIT);
            DeleteMenu(menu, IDM_EXIT, MF_BYCOMMAND);
            // The separator it leaves behind at the end goes too.
            int lastNow = GetMenuItemCount(menu) - 1;
            // Taking the item out can bring two separators together. With separators at 2 and 4
            // and the item at 3, the second one slides to 3 and is deleted.
            if (position > 0 && position <= lastNow &&
                (GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & MF_SEPARATOR) &&
                (GetMenuState(menu, static_cast<UINT>(position - 1), MF_BYPOSITION) & MF_SEPARATOR))
                DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
            InsertMenuW(menu, static_cast<UINT>(-1), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            info.dwTypeData = text;
            InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info);
        }
    }
    SetMenuDefaultItem(menu, hasExit ? IDM_EXIT : IDM_SETTINGS, FALSE);
    return true;
}

// Shows a prepared menu and returns TrackPopupMenu's result once it has closed: the chosen id if
// the flags include TPM_RETURNCMD, otherwise only success or failure. The caller keeps ownership
// of the menu.
int TrackOwnerDrawnMenu(HMENU menu, UINT flags, POINT at, HWND owner) {
    MarkMenuOwnerDrawn(menu);
    SetMenuBackground(menu);
    // Measuring reads the items of the menu being shown; a menu opened from
    // within another one's command gives the outer one back afterwards.
    HMENU outer = g_ShownMenu;
    g_ShownMenu = menu;
    int result = TrackPopupMenu(menu, flags, at.x, at.y, 0, owner, nullptr);
    g_ShownMenu = outer;
    return result;
}

// Finds the items whose access key was typed, without regard to case. A single match is executed;
// among several the next one after the highlight is selected, going back to the first. With
// matches at 2, 5 and 7, a highlight on 5 leads to 7 and one on 7 leads to 2.
LRESULT MenuAccessKeyAnswer(HMENU menu, wchar_t key) {
    const int count = GetMenuItemCount(menu);
    if (count <= 0 || !key) return 0;
    wchar_t wanted[2] = {key, 0};
    CharUpperW(wanted);
    int first = -1, afterHighlight = -1, matches = 0, highlighted = -1;
    for (int i = 0; i < count; ++i) {
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        // A submenu with 8 items would give 0x800, which is MF_SEPARATOR, and its item would be
        // skipped below.
        if (GetSubMenu(menu, i)) state &= 0xFF;   // the high byte counts the submenu's items
        // Noted before the tests below, so a greyed item under the highlight still counts as the
        // place to search on from.
        if (state & MF_HILITE) highlighted = i;
        wchar_t text[260];
        if ((state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) ||
            !MenuItemText(menu, static_cast<UINT>(i), true, text, 260, nullptr, nullptr))
            continue;
        // A doubled ampersand stands for a plain character and is stepped over, so "R&&D &Save"
        // has the key S.
        const wchar_t* amp = text;
        while ((amp = wcschr(amp, L'&')) && amp[1] == L'&') amp += 2;
        if (!amp || !amp[1] || amp[1] == L'\t') continue;
        wchar_t mine[2] = {amp[1], 0};
        CharUpperW(mine);
        if (mine[0] != wanted[0]) continue;
        ++matches;
        if (first < 0) first = i;
        if (afterHighlight < 0 && highlighted >= 0 && i > highlighted) afterHighlight = i;
    }
    if (!matches) return 0;
    // Both answer codes are nonzero in the high word, so even a match at position 0 gives a result
    // other than 0, and the caller can read 0 as no match.
    if (matches == 1) return MAKELRESULT(first, MNC_EXECUTE);
    return MAKELRESULT(afterHighlight >= 0 ? afterHighlight : first, MNC_SELECT);
}

// Gives true when the message was answered and result holds the answer. Messages for controls
// other than menus and for the system menu are left to the caller.
bool AnswerOwnerMenuItem(HWND owner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    if (message == WM_MEASUREITEM) {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_MENU) return false;
        *result = MeasureOwnerMenuItem(owner, item);
        return true;
    }
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_MENU) return false;
        *result = DrawOwnerMenuItem(owner, 0, item);
        return true;
    }
    if (message == WM_MENUCHAR && !(HIWORD(wParam) & MF_SYSMENU)) {
        *result = MenuAccessKeyAnswer(reinterpret_cast<HMENU>(lParam), static_cast<wchar_t>(LOWORD(wParam)));
        // Without a matching access key the message counts as not answered, so the caller can
        // still pass it on.
        return *result != 0;
    }
    return false;
}

// The look's questions about the windows above it, answered here: the menus
// are the main window's, and it opens the settings sheet.
const LookQuestions g_LookQuestions = {IsFullScreenAppInFront, AnswerOwnerMenuItem, IsSettingsSheetWindow};

bool ShowMainButtonMenu(HWND button, int slot) {
    // Only slots 0 to 6 and the shortcut slots up to 30 have a menu.
    if (!((slot >= 0 && slot <= 6) || (slot >= SLOT_FIRST_SHORTCUT && slot <= 30))) return false;
    if (RightButtonMappedToPad() || IsFullScreenAppInFront()) return false;
    HMENU loaded = LoadProgramMenu();
    if (!loaded) return false;
    HMENU menu = GetSubMenu(loaded, 0);
    bool settingsBusy = false;
    // Looks for a visible window of this process that the settings sheet owns, such as a dialog on
    // top of it. While one is open, the Settings item is greyed.
    if (g_SettingsSheet)
        for (HWND w = GetTopWindow(nullptr); w && !settingsBusy; w = GetWindow(w, GW_HWNDNEXT)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == GetCurrentProcessId() && w != g_SettingsSheet && IsWindowVisible(w) &&
                GetWindow(w, GW_OWNER) == g_SettingsSheet)
                settingsBusy = true;
        }
    ReduceButtonMenu(menu, slot, settingsBusy);
    g_MenuSourceSlot = slot;
    POINT p;
    GetCursorPos(&p);
    RECT monitor;
    if (!GetMonitorAreaAtPoint(p, MONITOR_DEFAULTTONEAREST, &monitor, true))
        monitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    POINT at;
    UINT flags = MenuAlignment(p, monitor, g_RtlLayout, &at);
    // The button's top-level window owns the menu, so the chosen command and the measure and draw
    // messages go there, not to the button.
    HWND top = GetAncestor(button, GA_ROOT);
    SetForegroundWindow(top);
    g_MenuFromTray = 0;
    TrackOwnerDrawnMenu(menu, flags, at, top);
    // Destroys the popup too, as it is part of the loaded menu, so this has to wait until tracking
    // has ended.
    DestroyMenu(loaded);
    return true;
}
