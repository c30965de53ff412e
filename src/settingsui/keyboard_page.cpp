// The Keyboard page: the main window's keyboard button and which keyboard it
// opens, the drag key, and the map from physical keys to controller outputs.
#include "settingsui/controller_pages.h"
#include "settingsui/grouped_list.h"
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/look/look_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <commctrl.h>
#include <shlwapi.h>
#include <uxtheme.h>
#include <cwchar>

namespace {

// Ids of the mapping list and its two buttons. kList also filters the notifications in OnNotify
// and serves as the id of the list's window subclass.
constexpr int kList = 1115;
constexpr int kEdit = 1126, kDelete = 1127;

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
// g_DragKey can carry further bits above the low byte, which OnDragKey may preserve, so
// comparisons with a virtual key go through this mask. The result is 0 when no drag key is set.
int DragKey() { return g_DragKey & 0xFF; }

// The slot holds nothing but the virtual key. The buffer is emptied first, so a key without a name
// leaves an empty string, which FillKeyMappingList takes as the sign to leave the key out.
void KeyName(int key, wchar_t* out, int count) {
    ShortcutSlot slot = {};
    slot.vk = key;
    out[0] = 0;
    FormatShortcutName(&slot, out, static_cast<unsigned>(count));
}

// The main window gets keyboard raw input while a drag key is set or the map
// is on. The callers change it when the other of the two is off: the
// registration may be the main window's own from its start, so what the
// settings need decides, never who registered.
void SetKeyboardRawInput(bool on) {
    // Usage page 1 with usage 6 is the HID keyboard. RIDEV_REMOVE must come with a null target
    // window, so that form is the starting value and the other branch fills in both fields.
    RAWINPUTDEVICE device = {1, 6, RIDEV_REMOVE, nullptr};
    if (on && g_MainWindow) {
        // RIDEV_INPUTSINK delivers the keys even while another program is in the foreground, and
        // Windows accepts it only together with a target window.
        device.dwFlags = RIDEV_INPUTSINK;
        device.hwndTarget = g_MainWindow;
    }
    RegisterRawInputDevices(&device, 1, sizeof(device));
}

// Before Windows 8 the touch keyboard is offered only where TabTip.exe
// exists and Windows is not in safe mode.
bool TouchKeyboardOffered() {
    if (LookIsWindows8()) return true;
    wchar_t path[MAX_PATH];
    GetTabTipPath(path);
    return path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES && !g_SafeMode;
}

// Picks the second column's text by priority: the drag key's label first, then the description of
// the mapped output, then the "none" text in parentheses. The drag label hides a mapping the key
// may still have, and that mapping shows again once the key stops being the drag key.
void RowText(int key, wchar_t* out, int count) {
    out[0] = 0;
    // DragKey() is 0 when nothing is set, so without the first test a key of 0 would count as the
    // drag key.
    if (key && key == DragKey()) {
        LoadText(204, out, count);
        WithoutMnemonic(out, static_cast<size_t>(count));
        return;
    }
    KeyToPadMapping* entry = FindKeyToPadMapping(key);
    if (entry) DescribeVirtualPadOutput(&entry->output, out, count, true);
    // Reached with an empty buffer both when the key has no entry and when its entry yields no
    // description.
    if (!out[0]) {
        wchar_t none[64];
        LoadText(336, none, 64);
        swprintf(out, static_cast<size_t>(count), L"(%ls)", none);
    }
}

// Rows are found by the virtual key in their lParam, because a click on a column header reorders
// them and row numbers do not last. Returns -1 when the key has no row.
int RowOfKey(HWND list, int key) {
    LVFINDINFOW find = {};
    find.flags = LVFI_PARAM;
    find.lParam = key;
    return static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

int SelectedRow(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Returns 0 when the row cannot be read. BuildKeyMappingKeys starts at 1, so 0 never stands for a
// listed key.
int KeyOfRow(HWND list, int row) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return static_cast<int>(item.lParam);
}

// Clears the selection before setting it again, so that the list reports a change from unselected
// to selected. OnNotify answers that change with UpdateEditDelete, which is how a rewritten row
// gets its buttons re-evaluated. A negative row does nothing.
void Reselect(HWND list, int row) {
    if (row < 0) return;
    ListView_SetItemState(list, row, 0, LVIS_SELECTED);
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Rebuilds the list from scratch. The arrays listed and listedKeys mirror the rows in display
// order, because KeyEntryPosition needs the names and keys placed so far to find where the next
// one belongs.
void FillKeyMappingList(HWND page) {
    HWND list = Item(page, kList);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    LANGID language = GetThreadUILanguage();
    int keys[kKeyMappingCapacity];
    int count = BuildKeyMappingKeys(language, keys);
    // The rows as listed so far: Estonian puts some letters before earlier
    // ones, as the key combos do.
    static wchar_t names[kKeyMappingCapacity][128];   // UI thread only
    const wchar_t* listed[kKeyMappingCapacity];
    int listedKeys[kKeyMappingCapacity];
    int rows = 0;
    for (int i = 0; i < count; ++i) {
        // The next free slot is written before it is known whether the key will be listed. rows
        // grows only after a successful insertion, so a skipped key's slot is simply overwritten
        // by the next one.
        wchar_t* name = names[rows];
        KeyName(keys[i], name, 128);
        if (!name[0]) continue;
        LVFINDINFOW find = {};
        find.flags = LVFI_STRING;
        find.psz = name;
        // A key whose name is already in the list gets no second row, so of several keys with the
        // same name the one with the lowest code is shown.
        if (SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)) >= 0) continue;
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = KeyEntryPosition(language, listedKeys, listed, rows, keys[i], name, StrCmpLogicalW);
        item.pszText = name;
        item.lParam = keys[i];
        int row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0) continue;
        // Opens a gap in the mirror arrays where the list put the row. With rows = 3 and row = 1,
        // entry 2 moves to 3 and entry 1 to 2, then the new key takes 1. The loop runs downwards
        // so that nothing is overwritten before it has moved.
        for (int k = rows; k > row; --k) {
            listed[k] = listed[k - 1];
            listedKeys[k] = listedKeys[k - 1];
        }
        listed[row] = name;
        listedKeys[row] = keys[i];
        ++rows;
        wchar_t text[520];
        RowText(keys[i], text, 520);
        ListView_SetItemText(list, row, 1, text);
    }
    // Selects the first row so that Edit and Delete have a key to refer to as soon as the list is
    // filled.
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    RECT client;
    GetClientRect(list, &client);
    // One third goes to the key and the rest to the output. Subtracting instead of computing two
    // thirds keeps the sum exact: a width of 301 gives 100 and 201. The width is read after the
    // rows are in, since a vertical scroll bar narrows the client area.
    ListView_SetColumnWidth(list, 0, client.right / 3);
    ListView_SetColumnWidth(list, 1, client.right - client.right / 3);
}

// Edit needs an enabled list and a selected row that is not the drag key; Delete also needs an
// existing mapping. The list's own enabled state is an input here, so callers must enable or
// disable the list before calling this.
void UpdateEditDelete(HWND page) {
    HWND list = Item(page, kList);
    int row = SelectedRow(list);
    int key = row >= 0 ? KeyOfRow(list, row) : 0;
    bool enabled = IsWindowEnabled(list) != FALSE && row >= 0;
    if (key && key == DragKey()) enabled = false;
    EnableDlgControl(page, kEdit, enabled);
    EnableDlgControl(page, kDelete, enabled && FindKeyToPadMapping(key) != nullptr);
}

// The main window's keyboard button tells which keyboard it opens.
void SetKeyboardButtonTip(int id) {
    HWND button = g_MainWindow ? GetDlgItem(g_MainWindow, IDC_KEYBOARD_BUTTON) : nullptr;
    TTTOOLINFOW info = {};
    // The lookup fills info with the tool's identity, and the same structure then goes into the
    // update message, so that only the text of the existing tip changes.
    HWND tip = button ? FindToolTipWindow(button, &info) : nullptr;
    if (!tip) return;
    wchar_t text[260];
    info.lpszText = LoadText(id, text, 260);
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

// True as soon as one way of delivering controller output is found: a vJoy interface, the ViGEm
// bus, or the window of the Titan One module. InitPage uses it to decide whether the mapping
// controls are shown at all.
bool BackEndPresent() {
    return FindVJoyInterfacePath(nullptr) || IsViGEmBusInstalled() ||
           FindWindowW(L"Tavimo T1", L"Tavimo module for Titan One") != nullptr;
}

void SetColumnTitles(HWND list) {
    wchar_t text[64];
    WORD language = PRIMARYLANGID(GetThreadUILanguage());
    // German and Indonesian take a different text for the key column than the other languages.
    // OnDelete reads the title back from the header, so this choice is made in one place.
    if (language == LANG_GERMAN || language == LANG_INDONESIAN) LoadText(210, text, 64);
    else LoadText(332, text, 64);
    WithoutMnemonic(text, 64);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    // A provisional width, replaced by FillKeyMappingList once the list has its rows.
    column.cx = 80;
    column.pszText = text;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    LoadText(532, text, 64);
    WithoutMnemonic(text, 64);
    column.pszText = text;
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
}

// Reads the title from the header instead of loading it again, which keeps the delete question in
// step with what the list shows. The buffer is emptied first, so a failed query yields an empty
// string.
void ColumnTitle(HWND list, int column, wchar_t* out, int count) {
    LVCOLUMNW info = {};
    info.mask = LVCF_TEXT;
    info.pszText = out;
    info.cchTextMax = count;
    out[0] = 0;
    SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
}

BOOL CALLBACK SetDialogFont(HWND child, LPARAM) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
    return TRUE;
}

// Brings the controls in line with the current settings. Setting checks and combo selections by
// message raises no click or selection notification, so the change handlers do not run meanwhile.
// The settings themselves are left as they are.
void InitPage(HWND page) {
    // The controls show the dialog font, in which their texts are fitted.
    if (g_DialogFont) EnumChildWindows(page, SetDialogFont, 0);
    wchar_t text[520], colon[8];
    LoadText(314, colon, 8);
    SetDlgItemTextW(page, 1108, LoadText(360, text, 520));
    // Loading with a limit of 500 into a buffer of 520 leaves room for the colon text: at most 499
    // characters plus 7 and the terminator.
    LoadText(361, text, 500);
    wcscat_s(text, colon);
    SetDlgItemTextW(page, 1123, text);
    // The radios take their texts' width (a click beside the text does not
    // choose); two Latin Serbian and Bosnian texts need a second line.
    LANGID ui = GetThreadUILanguage();
    if (ui == 5146 || ui == 9242) {
        RECT r;
        GetWindowRect(Item(page, 1120), &r);
        SetWindowPos(Item(page, 1120), nullptr, 0, 0, r.right - r.left - 10, r.bottom - r.top + 10,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    static const ControlText kRadios[] = {{1120, 311, kTextFitted}, {1121, 312, kTextFitted}};
    SetControlTexts(page, kRadios);
    bool touch = TouchKeyboardOffered();
    // The type is 0 for the first radio, 1 for the second, 2 for the choice that exists only in
    // the combo box, and -1 when the main window shows no keyboard button.
    switch (g_KeyboardType) {
    case 1:
        CheckDlgButton(page, 1108, BST_CHECKED);
        CheckDlgButton(page, 1121, BST_CHECKED);
        break;
    // Neither radio stands for type 2, so both stay clear.
    case 2: CheckDlgButton(page, 1108, BST_CHECKED); break;
    // The first radio is ticked although it is greyed, so that switching the button back on finds
    // a choice: OnKeyboardButton then reads type 0.
    case -1:
        CheckDlgButton(page, 1120, BST_CHECKED);
        for (int id : {1123, 1120, 1121}) EnableDlgControl(page, id, false);
        break;
    default:
        CheckDlgButton(page, 1108, BST_CHECKED);
        CheckDlgButton(page, 1120, BST_CHECKED);
        break;
    }
    if (!touch) EnableDlgControl(page, 1120, false);
    HWND types = Item(page, 1134);
    PrepareCombo(types);
    const int kTypeIds[2] = {311, 312};
    // Without a touch keyboard the list starts at type 1, which then sits at index 0. The type is
    // therefore stored as item data and read back from there, never taken from the index.
    for (int type = touch ? 0 : 1; type < 3; ++type) {
        if (type < 2) {
            LoadText(kTypeIds[type], text, 520);
            WithoutMnemonic(text, 520);
        } else {
            wcscpy_s(text, L"Tobii Dynavox Windows Control");
        }
        LRESULT index = SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(types, CB_SETITEMDATA, static_cast<WPARAM>(index), type);
        // The first entry is selected as a fallback and the saved type overrides it when its turn
        // comes. With no touch keyboard and a saved type of 0, the selection stays on type 1.
        if (type == (touch ? 0 : 1) || type == g_KeyboardType)
            SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    wchar_t gaze[MAX_PATH];
    // When the gaze selection program is found, the combo box with its third choice takes the
    // radios' place. The hidden radios remain as holders of the state, and OnKeyboardButton looks
    // at their visibility to learn which of the two forms is in use.
    if (GetGazeSelectionPath(gaze)) {
        for (int id : {1120, 1121}) {
            ShowDlgControl(page, id, false);
            EnableDlgControl(page, id, false);
        }
        ShowDlgControl(page, 1134, true);
        EnableDlgControl(page, 1134, g_KeyboardType != -1);
    }

    SetDlgItemTextW(page, 1109, LoadText(536, text, 520));
    LoadText(332, text, 500);
    wcscat_s(text, colon);
    SetDlgItemTextW(page, 1132, text);
    HWND drag = Item(page, 1135);
    PrepareCombo(drag);
    // Numeric keypad 5 is preselected when no drag key is set, so ticking the box has a key to
    // take over at once.
    FillKeyCombo(page, 1135, DragKey() ? DragKey() : VK_NUMPAD5, false, false);
    // Keys that cannot drag: none, Enter, Caps Lock, Kana, Kanji, Escape,
    // Delete and the Windows and Applications keys.
    for (int key : {0, 13, 20, 21, 25, 27, 46, 91, 93}) {
        int count = static_cast<int>(SendMessageW(drag, CB_GETCOUNT, 0, 0));
        // Runs from the end because a deletion moves the later entries down by one; going upwards
        // would skip the entry after each deleted one.
        for (int i = count - 1; i >= 0; --i)
            if (SendMessageW(drag, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == key)
                SendMessageW(drag, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
    }
    CheckDlgButton(page, 1109, DragKey() ? BST_CHECKED : BST_UNCHECKED);
    EnableDlgControl(page, 1132, DragKey() != 0);
    EnableDlgControl(page, 1135, DragKey() != 0);

    SetDlgItemTextW(page, 1110, LoadText(619, text, 520));
    HWND list = Item(page, kList);
    ListView_SetExtendedListViewStyle(list, LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT);
    SetWindowTheme(list, L"Explorer", nullptr);
    if (g_DialogFont) SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
    if (HWND tips = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0)))
        SetWindowPos(tips, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Enter edits the selected key's mapping (as Edit).
    SetWindowSubclass(list, ListViewSubclassProc, kList, kListTakesEnter);
    // Both columns must exist before the list is filled, since each row's output is written as the
    // text of column 1.
    SetColumnTitles(list);
    // The columns sort by a click on their header and keep their widths.
    if (HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)))
        SetWindowLongW(header, GWL_STYLE, GetWindowLongW(header, GWL_STYLE) | HDS_BUTTONS | HDS_NOSIZING);
    // These report their focus, which scrolls them into view.
    for (int id : {1108, 1109, 1110, 1120, 1121, kEdit, kDelete})
        if (HWND button = Item(page, id))
            SetWindowLongW(button, GWL_STYLE, GetWindowLongW(button, GWL_STYLE) | BS_NOTIFY);
    // European Portuguese (0x0816) and Swedish use another text for the delete button than the
    // other languages.
    int deleteId = ui == 0x0816 || PRIMARYLANGID(ui) == LANG_SWEDISH ? 234 : 463;
    // The buttons' hidden labels carry the mnemonics; their tips name them.
    const int kButtons[2][2] = {{kEdit, 352}, {kDelete, deleteId}};
    for (const auto& button : kButtons) {
        HWND control = Item(page, button[0]);
        LoadText(button[1], text, 520);
        SetWindowTextW(control, text);
        SetLabelText(control, text);
        // Stripped only now, because the window text and the label set above need the mnemonic
        // while the tip must not show its ampersand.
        WithoutMnemonic(text, 520);
        AddToolTipWithMnemonic(control, text);
    }
    // The switch shows as on only if the map is enabled and has a keyboard entry. A map that is on
    // stays reachable even when no back end is found at the moment.
    bool on = g_VkJoy && HasKeyboardPadEntry();
    bool offered = on || BackEndPresent();
    CheckDlgButton(page, 1110, on ? BST_CHECKED : BST_UNCHECKED);
    for (int id : {1110, kList, kEdit, kDelete}) {
        ShowDlgControl(page, id, offered);
        // The switch itself can be used whenever the section is offered; the list and its buttons
        // also need the map to be on.
        EnableDlgControl(page, id, offered && (id == 1110 || on));
    }
    if (offered) {
        FillKeyMappingList(page);
        // Runs after the loop above has set the list's enabled state, which it reads.
        UpdateEditDelete(page);
        ExtendScrollRangeTo(page, Item(page, kDelete));
    }
}

// Applies the checkbox to the page and to g_KeyboardType, then leaves showing or hiding the main
// window's button to a timer. Both timers are stopped first, so quick toggling cannot let an
// earlier, opposite request fire later.
void OnKeyboardButton(HWND page) {
    if (g_MainWindow) {
        KillTimer(g_MainWindow, TIMER_SHOW_KEYBOARD_BUTTON);
        KillTimer(g_MainWindow, TIMER_HIDE_KEYBOARD_BUTTON);
    }
    bool radios = HasVisibleStyle(Item(page, 1120));
    if (Checked(page, 1108)) {
        EnableDlgControl(page, 1123, true);
        if (radios) {
            EnableDlgControl(page, 1120, TouchKeyboardOffered());
            EnableDlgControl(page, 1121, true);
            g_KeyboardType = Checked(page, 1121) ? 1 : 0;
        } else {
            EnableDlgControl(page, 1134, true);
            LRESULT data = SelectedComboData(page, 1134);
            // SelectedComboData gives -1 when nothing is selected; the type then keeps its value.
            if (data >= 0 && data <= 2) g_KeyboardType = static_cast<int32_t>(data);
        }
        if (g_MainWindow) SetTimer(g_MainWindow, TIMER_SHOW_KEYBOARD_BUTTON, 200, nullptr);
    } else {
        for (int id : {1123, 1120, 1121, 1134}) EnableDlgControl(page, id, false);
        g_KeyboardType = -1;
        if (g_MainWindow) SetTimer(g_MainWindow, TIMER_HIDE_KEYBOARD_BUTTON, 200, nullptr);
    }
}

// Switches dragging by key on or off. g_DragKey is changed before a row is refreshed, because
// RowText compares against the current value: the former key's row then falls back to its mapping
// or to "none".
void OnDragCheck(HWND page) {
    int old = DragKey();
    if (Checked(page, 1109)) {
        EnableDlgControl(page, 1132, true);
        EnableDlgControl(page, 1135, true);
        LRESULT key = SelectedComboData(page, 1135);
        if (key < 1 || key > 255) return;
        g_DragKey = static_cast<int32_t>(key);
        RefreshKeyMappingRow(page, kList, static_cast<int>(key));
        // With the map on, keyboard raw input is already registered, so the drag key alone decides
        // only while the map is off.
        if (!g_VkJoy) SetKeyboardRawInput(true);
    } else {
        EnableDlgControl(page, 1132, false);
        EnableDlgControl(page, 1135, false);
        g_DragKey = 0;
        RefreshKeyMappingRow(page, kList, old);
        if (!g_VkJoy) SetKeyboardRawInput(false);
    }
    SaveSettings(true, false);
}

void OnDragKey(HWND page) {
    LRESULT key = SelectedComboData(page, 1135);
    if (key < 1 || key > 255) return;
    int old = DragKey();
    // Choosing the same key again keeps the bits in 0xFF00, while another key drops them. From
    // 0x0165, choosing 0x65 leaves 0x0165 and choosing 0x66 gives 0x0066.
    g_DragKey = old == key ? (g_DragKey & 0xFF00) | static_cast<int32_t>(key) : static_cast<int32_t>(key);
    // Two rows change: the old key shows its mapping again and the new one the drag label. If one
    // of them is selected, the refresh also updates Edit and Delete.
    RefreshKeyMappingRow(page, kList, old);
    RefreshKeyMappingRow(page, kList, static_cast<int>(key));
    SaveSettings(true, false);
    // While the list is dropped down the focus must stay there; the CBN_CLOSEUP branch of
    // KeyboardPageProc moves it afterwards.
    if (!SendDlgItemMessageW(page, 1135, CB_GETDROPPEDSTATE, 0, 0)) SetFocus(Item(page, 1132));
}

// Turns the whole map on or off. The list is enabled or disabled first, since UpdateEditDelete
// derives the buttons from it, and raw input is touched only when no drag key needs it.
void OnMapSwitch(HWND page) {
    HWND list = Item(page, kList);
    if (Checked(page, 1110)) {
        EnableWindow(list, TRUE);
        g_VkJoy = 1;
        if (!DragKey()) SetKeyboardRawInput(true);
        // The virtual controller is connected only when there is a keyboard entry to use it and no
        // slot is held yet.
        if (HasKeyboardPadEntry() && g_VirtualX360Slot < 1) ConnectVirtualX360IfNeeded();
    } else {
        EnableWindow(list, FALSE);
        g_VkJoy = 0;
        if (!DragKey()) SetKeyboardRawInput(false);
        // With the map off the raw-input handling ignores the keys' releases,
        // drag key or not, so a held output would stay pressed. The mouse
        // buttons' entries belong to the Click page's switch.
        ReleaseHeldPadOutputs(false);
    }
    Reselect(list, SelectedRow(list));
    // Reselect already causes this through the list's notification, but not when no row is
    // selected.
    UpdateEditDelete(page);
}

void OnEdit(HWND page) {
    HWND list = Item(page, kList);
    int row = SelectedRow(list);
    if (row < 0 || !IsWindowEnabled(Item(page, kEdit))) return;
    int key = KeyOfRow(list, row);
    KeyToPadMapping* entry = FindKeyToPadMapping(key);
    // The output is copied by value and the entry is looked up again after the dialog, which may
    // add, change or remove it. A missing entry counts as an all-zero output, so adding or
    // removing one also shows up in the comparison.
    VirtualPadOutput before = entry ? entry->output : VirtualPadOutput{};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_VIRTUAL_PAD + (g_RtlLayout ? 1 : 0)),
                    GetAncestor(page, GA_ROOT), KeyVirtualPadDlgProc, key);
    entry = FindKeyToPadMapping(key);
    VirtualPadOutput after = entry ? entry->output : VirtualPadOutput{};
    if (memcmp(&before, &after, sizeof(after)) == 0) return;
    RefreshKeyMappingRow(page, kList, key);
    // Kinds from PAD_KIND_X360 up to but not including PAD_KIND_TITANONE need the virtual
    // controller, which is connected if no slot is held.
    if (after.kind >= PAD_KIND_X360 && after.kind < PAD_KIND_TITANONE && g_VirtualX360Slot < 1)
        ConnectVirtualX360IfNeeded();
}

void OnDelete(HWND page) {
    HWND list = Item(page, kList);
    int row = SelectedRow(list);
    if (row < 0 || !IsWindowEnabled(Item(page, kDelete))) return;
    int key = KeyOfRow(list, row);
    KeyToPadMapping* entry = FindKeyToPadMapping(key);
    if (!entry) return;
    wchar_t question[256], column[64], name[128], axis[64], output[520], caption[128];
    LoadText(625, question, 256);
    ColumnTitle(list, 0, column, 64);
    KeyName(key, name, 128);
    LoadText(532, axis, 64);
    WithoutMnemonic(axis, 64);
    output[0] = 0;
    DescribeVirtualPadOutput(&entry->output, output, 520, true);
    wchar_t text[1200];
    // In right-to-left layout the question starts with two right-to-left marks. The no-break space
    // after each colon keeps a value on the same line as its label.
    swprintf(text, 1200, L"%ls%ls\n\n%ls:\x00A0%ls\n%ls:\x00A0%ls", g_RtlLayout ? L"\x200F\x200F" : L"", question, column,
             name, axis, output);
    LoadText(201, caption, 128);
    HWND root = GetAncestor(page, GA_ROOT);
    // Windows hides the windows owned by a minimised one, so in that state the question is shown
    // without an owner.
    int answer = ShowThemedMessageBox(IsIconic(root) ? nullptr : page, text, caption, MB_ICONWARNING | MB_YESNO,
                                      GetThreadUILanguage());
    if (answer != IDYES) return;
    // Messages are handled while the question is open, so the pointer from before may no longer be
    // valid and the entry is fetched anew.
    entry = FindKeyToPadMapping(key);
    if (!entry) return;
    // A held key's output is let go before the entry disappears, because the entry is what ties
    // the key to the output to release.
    if (entry->held) SendVirtualPadOutput(&entry->output, false, true);
    DeleteKeyToPadEntry(entry);
    RefreshKeyMappingRow(page, kList, key);
}

// The arrow of a column: 1 up, -1 down, 0 none.
int ColumnArrow(HWND list, int column) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    HDITEMW item = {};
    item.mask = HDI_FORMAT;
    if (!header || !SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item)))
        return 0;
    return (item.fmt & HDF_SORTUP) ? 1 : (item.fmt & HDF_SORTDOWN) ? -1 : 0;
}

// LVM_SORTITEMSEX passes row indices, not the lParam values, so the texts and keys are fetched by
// index. Column and direction come from the header's arrows, which must therefore be set before
// the sort starts; without an arrow it sorts column 0 ascending.
int CALLBACK CompareKeyMappingRows(LPARAM first, LPARAM second, LPARAM data) {
    HWND list = reinterpret_cast<HWND>(data);
    int column = 0, direction = 1;
    for (int c = 0; c < 2; ++c)
        if (int arrow = ColumnArrow(list, c)) {
            column = c;
            direction = arrow;
        }
    wchar_t a[520] = {}, b[520] = {};
    ListView_GetItemText(list, static_cast<int>(first), column, a, 520);
    ListView_GetItemText(list, static_cast<int>(second), column, b, 520);
    return CompareKeyMappingTexts(a, KeyOfRow(list, static_cast<int>(first)), b,
                                  KeyOfRow(list, static_cast<int>(second)), direction);
}

void OnColumnClick(HWND page, int column) {
    HWND list = Item(page, kList);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    // Read before the loop below, which clears the arrows of both columns.
    int arrow = ColumnArrow(list, column);
    for (int c = 0; c < 2; ++c) {
        HDITEMW item = {};
        item.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        // A column pointing up turns down; one pointing down or without an arrow turns up. A newly
        // clicked column thus starts ascending.
        if (c == column) item.fmt |= arrow == 1 ? HDF_SORTDOWN : HDF_SORTUP;
        SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(list, LVM_SORTITEMSEX, reinterpret_cast<WPARAM>(list),
                 reinterpret_cast<LPARAM>(CompareKeyMappingRows));
    // The selected row has usually moved with the sort, so it is scrolled back into view.
    int row = SelectedRow(list);
    if (row >= 0) ListView_EnsureVisible(list, row, FALSE);
}

void DestroyPage() {
    // A map left switched on without a keyboard entry is turned off when the page closes, and raw
    // input goes with it unless a drag key still needs it.
    if (g_VkJoy && !HasKeyboardPadEntry()) {
        g_VkJoy = 0;
        if (!DragKey()) SetKeyboardRawInput(false);
    }
    GiveBackUnneededVirtualPads();
}

bool OnNotify(HWND page, const NMHDR* header) {
    if (!header || header->idFrom != kList) return false;
    switch (header->code) {
    case NM_RCLICK: {
        const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
        // A right click beside the rows carries a negative item and opens no menu.
        if (click->iItem < 0) return false;
        POINT at = click->ptAction;
        ClientToScreen(header->hwndFrom, &at);
        ShowEditDeleteRowMenu(page, kEdit, kDelete, at);
        // Handled: the list sends no WM_CONTEXTMENU after it.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
        return true;
    }
    case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        // Reacts only to a row becoming selected, so the loss of the old selection does not
        // trigger a second update. Reselect depends on this test.
        if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) UpdateEditDelete(page);
        return true;
    }
    case LVN_COLUMNCLICK:
        OnColumnClick(page, reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
        return true;
    case LVN_ITEMACTIVATE:
        if (IsWindowEnabled(Item(page, kEdit))) OnEdit(page);
        return true;
    case LVN_KEYDOWN: {
        WORD key = reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey;
        if (key == VK_DELETE) {
            if (IsWindowEnabled(Item(page, kDelete))) OnDelete(page);
            return true;
        }
        // Keys that type no letter for the list's own search, such as Backspace, Insert and the
        // function keys, jump to their row here. Alt (18) and F10 (121) are left out although they
        // have rows; Windows delivers them as system keys.
        static const int kJumpKeys[] = {8, 16, 17, 19, 28, 29, 32, 45, 112, 113, 114, 115, 116, 117, 118, 119, 120,
                                        122, 123, 144, 145};
        for (int jump : kJumpKeys) {
            if (jump != key) continue;
            HWND list = Item(page, kList);
            int row = RowOfKey(list, key);
            // A key may have no row, for example 28 or 29 outside Japanese; the selection then
            // stays.
            if (row >= 0) {
                ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
                ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                ListView_EnsureVisible(list, row, FALSE);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// Writes the mappable virtual keys in ascending order and returns their number, stopping at the
// capacity. The inclusive ranges hold 94 keys and Japanese adds 28 and 29, for 96. Enter (13),
// Caps Lock (20), Escape (27) and Delete (46) fall into the gaps.
int BuildKeyMappingKeys(LANGID ui, int out[kKeyMappingCapacity]) {
    static const int kRanges[][2] = {{8, 9},     {16, 19},   {32, 40},   {44, 45},   {48, 57},   {65, 90},
                                     {96, 107},  {109, 123}, {144, 145}, {165, 165}, {186, 192}, {219, 222}};
    bool japanese = PRIMARYLANGID(ui) == LANG_JAPANESE;
    int count = 0;
    for (int key = 1; key <= 255 && count < kKeyMappingCapacity; ++key) {
        bool listed = japanese && (key == 28 || key == 29);
        for (const auto& range : kRanges) listed = listed || (key >= range[0] && key <= range[1]);
        if (listed) out[count++] = key;
    }
    return count;
}

int CompareKeyMappingTexts(const wchar_t* a, int keyA, const wchar_t* b, int keyB, int direction) {
    // Digits compare as numbers, so F2 comes before F10.
    int result = StrCmpLogicalW(a, b);
    if (result == 0) {
        // Breaks ties between texts the first comparison calls equal. CompareStringW returns 1, 2
        // or 3, so subtracting CSTR_EQUAL (2) gives -1, 0 or 1; its failure value 0 is treated as
        // equal.
        int compared = CompareStringW(LOCALE_USER_DEFAULT, NORM_LINGUISTIC_CASING | SORT_DIGITSASNUMBERS, a, -1, b, -1);
        result = compared ? compared - CSTR_EQUAL : 0;
    }
    if (result != 0) return direction < 0 ? -result : result;
    // Equal texts keep the key order in both directions.
    return keyA < keyB ? -1 : keyA > keyB ? 1 : 0;
}

// Rewrites the output column of one key. A missing list, a key of 0 or a key without a row is
// ignored, so callers may pass a former drag key that was never set.
void RefreshKeyMappingRow(HWND dialog, int listId, int key) {
    HWND list = GetDlgItem(dialog, listId);
    if (!list || !key) return;
    int row = RowOfKey(list, key);
    if (row < 0) return;
    wchar_t text[520];
    RowText(key, text, 520);
    ListView_SetItemText(list, row, 1, text);
    // Only the selected row affects Edit and Delete, and selecting it again makes them follow the
    // new state.
    if (SelectedRow(list) == row) Reselect(list, row);
}

// With the Keyboard page open, the change goes through its checkbox so that the greyed controls
// follow.
void HideKeyboardButton() {
    HWND page = g_SettingsSheet && !g_SimpleMode ? GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_KEYBOARD)
                                                 : nullptr;
    if (page) {
        CheckDlgButton(page, 1108, BST_UNCHECKED);
        // CheckDlgButton sends no click, so the notification is sent by hand to run
        // OnKeyboardButton.
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(1108, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1108)));
        return;
    }
    g_KeyboardType = -1;
    if (g_MainWindow) SetTimer(g_MainWindow, TIMER_HIDE_KEYBOARD_BUTTON, 10, nullptr);
}

// Branches that finish a message return at once; everything that breaks out of the switch
// continues to DialogCommonProc.
INT_PTR CALLBACK KeyboardPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DrawThemedComboItem(page, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        InitPage(page);
        break;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL: {
        LRESULT result = 0;
        if (HandleScrollablePageMessage(page, message, wParam, lParam, &result)) return result;
        break;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Edit and Delete are drawn as glyph buttons by the shared list handling.
        if (header && header->code == NM_CUSTOMDRAW && (header->idFrom == kEdit || header->idFrom == kDelete)) {
            LRESULT result = 0;
            if (HandleGroupedListMessage(page, message, wParam, lParam, &result)) return static_cast<INT_PTR>(result);
            break;
        }
        if (OnNotify(page, header)) return TRUE;
        break;
    }
    case WM_CONTEXTMENU: {
        // From the keyboard (Shift+F10, the Applications key): the shared
        // handling sends the selected row's right click, which opens the menu.
        LRESULT result = 0;
        if (GetDlgCtrlID(reinterpret_cast<HWND>(wParam)) == kList && static_cast<short>(LOWORD(lParam)) == -1 &&
            static_cast<short>(HIWORD(lParam)) == -1 &&
            HandleGroupedListMessage(page, message, wParam, lParam, &result))
            return static_cast<INT_PTR>(result);
        break;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        HWND control = reinterpret_cast<HWND>(lParam);
        if ((code == BN_SETFOCUS || code == CBN_SETFOCUS) && control) ScrollControlIntoView(control);
        if (code == BN_CLICKED) {
            switch (id) {
            case 1108: OnKeyboardButton(page); break;
            case 1120:
                // Acts only on a real change, so a click on the radio that is already in force
                // does not set the tip again.
                if (Checked(page, 1120) && g_KeyboardType != 0) {
                    g_KeyboardType = 0;
                    SetKeyboardButtonTip(211);
                }
                break;
            case 1121:
                if (Checked(page, 1121) && g_KeyboardType != 1) {
                    g_KeyboardType = 1;
                    SetKeyboardButtonTip(313);
                }
                break;
            case 1109: OnDragCheck(page); break;
            case 1110: OnMapSwitch(page); break;
            case kEdit: OnEdit(page); break;
            case kDelete: OnDelete(page); break;
            default: break;
            }
        } else if (id == 1134 && code == CBN_SELCHANGE) {
            // Types 0 and 1 are passed on as a click on the matching radio, hidden or not, so the
            // radios stay in step and their branch above does the work. Type 2 has no radio and is
            // handled here.
            LRESULT data = SelectedComboData(page, 1134);
            if (data == 0 || data == 1) {
                int radio = data == 0 ? 1120 : 1121;
                CheckRadioButton(page, 1120, 1121, radio);
                SendMessageW(page, WM_COMMAND, MAKEWPARAM(radio, BN_CLICKED), reinterpret_cast<LPARAM>(Item(page, radio)));
            } else if (data == 2) {
                CheckDlgButton(page, 1120, BST_UNCHECKED);
                CheckDlgButton(page, 1121, BST_UNCHECKED);
                // Gaze selection is started only on the change to type 2, not when the same entry
                // is picked again.
                if (g_KeyboardType != 2) {
                    g_KeyboardType = 2;
                    StartGazeSelection();
                    SetKeyboardButtonTip(313);
                }
            }
        } else if (id == 1135 && code == CBN_SELCHANGE) {
            OnDragKey(page);
        } else if (id == 1135 && code == CBN_CLOSEUP) {
            SetFocus(Item(page, 1132));
        }
        break;
    }
    case WM_SYSCOLORCHANGE:
        // Before Windows 8 the list keeps the window colour it started with.
        if (!LookIsWindows8()) {
            HWND list = Item(page, kList);
            SendMessageW(list, LVM_SETBKCOLOR, 0, GetSysColor(COLOR_WINDOW));
            InvalidateRect(list, nullptr, TRUE);
        }
        break;
    case WM_DESTROY:
        DestroyPage();
        break;
    default:
        break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}
