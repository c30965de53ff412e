// The Controller page: what each controller button and hat direction does,
// the controller click trigger, the vJoy device and the Titan One console.
// Types are stored at once (the mirror is saved); combinations and outputs
// are stored by the per-input dialogs.
#include "settingsui/controller_pages.h"
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <commctrl.h>
#include <shlobj.h>
#include <cwchar>

// Shows the 36 controller inputs (32 buttons, then four hat directions) as combo lists and writes
// each choice into the g_Joy* arrays under the same input index. ControllerPageProc is the entry:
// on creation InitPage fills the lists from BuildControllerItems, selection changes go to
// OnSelectionChange, and a timer lights the labels of held inputs. List entries are recognised by
// the code kept as their item data, not by position. A plain choice changes just the type of an
// input, so old combinations and outputs linger until DestroyPage clears those that no longer
// match. The value below replaces the detected button count when it is 0 or more.
int g_ControllerPageButtonsOverride = -1;

namespace {

// Indexed by input: 0 to 31 are buttons 1 to 32, and 32 to 35 are hat left, right, up and down.
// The ids are not contiguous, so going back from an id to an input needs the search in
// ControllerInputOfList.
constexpr int kListIds[kControllerListCount] = {1134, 1135, 1154, 1162, 1163, 1164, 1165, 1166, 1167, 1168, 1181, 1191,
                                               1192, 1204, 1205, 1206, 1207, 1208, 1209, 1210, 1211, 1212, 1213, 1214,
                                               1215, 1216, 1217, 1218, 1219, 1220, 1221, 1222, 1225, 1226, 1227, 1228};
constexpr int kFirstRowMarker = 1240;   // rows 11/12 .. 31/32, then the two hat rows
// Comes right after the 13 row markers: eleven button rows take 1240 to 1250 and the two hat rows
// 1251 and 1252.
constexpr int kSeparator = 1253;
constexpr UINT_PTR kLiveTimer = 1;
// The order in which the click types are listed. The values themselves are what g_JoyInputTypes
// stores, so entries may be moved here but not renumbered.
constexpr int kButtonClickTypes[] = {0, 1, 2, 3, 7, 6, 8, 9, 4, 5};

HBRUSH g_LabelBrushes[kControllerListCount] = {};
// The pressed state each label was last invalidated for. It means something only while
// g_ShownValid is true; clearing that flag makes the next timer tick repaint every label.
bool g_ShownPressed[kControllerListCount] = {};
bool g_ShownValid = false;
// Cached by InitPage and RefreshControllerPage. RevealRows and EnableRows read it, so it must be
// updated before they run.
int g_ButtonCount = 0;

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
// Finds the label as the window just before the list in z-order, which for dialog controls follows
// the template order. Each list therefore needs its label directly ahead of it in the template, or
// the wrong control is lit, shown and disabled.
HWND LabelOf(HWND page, int input) {
    HWND list = Item(page, kListIds[input]);
    return list ? GetWindow(list, GW_HWNDPREV) : nullptr;
}
bool TriggerOn() { return (g_InputMethod & INPUT_CONTROLLER) != 0; }
// One flag covers the whole hat: all four directions move the pointer, or none does. That is why a
// change to one hat list has to update the other three.
bool HatMoves() { return (g_MoveMethod & 0x4) != 0; }

// An override of 0 counts too and skips the lock; otherwise the joystick query runs with
// g_ControllerLock held shared.
int ButtonCount() {
    if (g_ControllerPageButtonsOverride >= 0) return g_ControllerPageButtonsOverride;
    AcquireSRWLockShared(&g_ControllerLock);
    int count = GetMaxJoystickButtons();
    ReleaseSRWLockShared(&g_ControllerLock);
    return count;
}

HWND TitanOneWindow() { return FindWindowW(L"Tavimo T1", L"Tavimo module for Titan One"); }

bool PadAvailable() {
    return FindVJoyInterfacePath(nullptr) || IsViGEmBusInstalled() || TitanOneWindow() != nullptr;
}

// Commands and key combinations share g_JoyKeys, and the type alone tells them apart: -5 is a
// command, -3 is keys, and -4 points to g_JoyPadOutputs instead. At most one of the three tests
// below can be true for an input.
bool HasCommand(int input) { return g_JoyInputTypes[input] == -5 && g_JoyKeys[input].vk != 0; }
bool HasKeys(int input) { return g_JoyInputTypes[input] == -3 && g_JoyKeys[input].vk != 0; }
bool HasOutput(int input) { return g_JoyInputTypes[input] == -4 && !IsPadOutputEmpty(&g_JoyPadOutputs[input]); }

void ComboText(const KeyCombo& keys, wchar_t* out, int count) {
    out[0] = 0;
    FormatKeyCombination(keys, out, static_cast<unsigned>(count));
}

// Leaves the text empty when the combination is not a built-in command or its slot has no positive
// string id.
void CommandText(const KeyCombo& keys, wchar_t* out, int count) {
    out[0] = 0;
    ShortcutSlot slot = {};
    if (BuiltinCommandToStringId(&keys, &slot) && slot.type > 0) LoadText(slot.type, out, count);
}

// "Select ..." + "...", with a blank before it in Slovenian.
void PickText(int id, wchar_t* out, int count) {
    wchar_t text[160];
    LoadText(id, text, 150);
    bool blank = PRIMARYLANGID(GetThreadUILanguage()) == LANG_SLOVENIAN;
    swprintf(out, static_cast<size_t>(count), L"%ls%ls...", text, blank ? L" " : L"");
}

// Turns an entry code into its text. Codes 0 to 9 are click types; a code that matches nothing
// gives an empty text. The input matters for the "none" entry, which is worded differently for
// buttons and hat directions, and for the stored command, keys or output.
void ItemText(int input, int data, wchar_t* out, int count) {
    out[0] = 0;
    switch (data) {
    case CONTROLLER_ITEM_DEFAULT:
        LoadText(439, out, count);
        WithoutMnemonic(out, static_cast<size_t>(count));
        break;
    case CONTROLLER_ITEM_NONE:
        if (input >= 32) {
            wchar_t none[64];
            LoadText(336, none, 64);
            swprintf(out, static_cast<size_t>(count), L"(%ls)", none);
        } else {
            LoadText(ClickTypeLabelId(-1), out, count);
            WithoutMnemonic(out, static_cast<size_t>(count));
        }
        break;
    case CONTROLLER_ITEM_ONLY_OWN: LoadText(683, out, count); break;
    case CONTROLLER_ITEM_KEYS: ComboText(g_JoyKeys[input], out, count); break;
    case CONTROLLER_ITEM_OUTPUT: DescribeVirtualPadOutput(&g_JoyPadOutputs[input], out, count, true); break;
    case CONTROLLER_ITEM_COMMAND: CommandText(g_JoyKeys[input], out, count); break;
    case CONTROLLER_ITEM_MOVE_POINTER: LoadText(502, out, count); break;
    case CONTROLLER_ITEM_PICK_COMMAND: PickText(620, out, count); break;
    case CONTROLLER_ITEM_PICK_KEYS: PickText(350, out, count); break;
    case CONTROLLER_ITEM_PICK_OUTPUT: PickText(533, out, count); break;
    default:
        if (data >= 0 && data <= 9) {
            LoadText(ClickTypeLabelId(data), out, count);
            WithoutMnemonic(out, static_cast<size_t>(count));
        }
        break;
    }
}

// Gathers the globals into one value so that BuildControllerItems depends on its arguments alone.
// The caller passes padAvailable in, so a pass over all lists probes for the drivers and the
// module window just once.
ControllerListState StateOf(int input, bool padAvailable) {
    ControllerListState state = {};
    state.type = g_JoyInputTypes[input];
    state.hasCommand = HasCommand(input);
    state.hasKeys = HasKeys(input);
    state.hasOutput = HasOutput(input);
    state.hatMoves = HatMoves();
    state.touch = IsTouchInjectionAvailable();
    state.padAvailable = padAvailable;
    return state;
}

void FillList(HWND page, int input, bool padAvailable) {
    HWND combo = Item(page, kListIds[input]);
    if (!combo) return;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    int items[kControllerItemCapacity], selected = 0;
    int count = BuildControllerItems(input, StateOf(input, padAvailable), items, &selected);
    for (int i = 0; i < count; ++i) {
        wchar_t text[520];
        ItemText(input, items[i], text, 520);
        LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (index < 0) continue;
        // The code goes into the item data because later lookups search by it; positions differ
        // between lists and shift when entries are left out or inserted.
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), items[i]);
        if (items[i] == CONTROLLER_ITEM_ONLY_OWN || (items[i] >= CONTROLLER_ITEM_COMMAND && items[i] <= CONTROLLER_ITEM_KEYS))
            FitComboDropWidth(combo, text, false);
    }
    // The selected value is a position in items. It is also the position in the combo only because
    // entries are added in the same order, so these lists must not be sorted.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The stored type's entry selected again (a hat that moves the pointer: "Move pointer").
void SelectStored(HWND page, int input) {
    HWND combo = Item(page, kListIds[input]);
    int items[kControllerItemCapacity], selected = 0;
    int count = BuildControllerItems(input, StateOf(input, PadAvailable()), items, &selected);
    // The entries are built anew, and pad availability may have changed since the list was filled,
    // so the position cannot be reused. The code is looked up in the real list, with "none" (hat)
    // or the default (button) as the fallback.
    int index = selected < count ? ComboIndexOfData(combo, items[selected]) : -1;
    if (index < 0) index = ComboIndexOfData(combo, input >= 32 ? CONTROLLER_ITEM_NONE : CONTROLLER_ITEM_DEFAULT);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// The stored-data entry (251-253) replaced by the new one, or the new one
// placed before the pick entry; then selected.
void PlaceDataEntry(HWND page, int input, int data, int pickData) {
    HWND combo = Item(page, kListIds[input]);
    int at = -1;
    // A list holds at most one stored-data entry, so the search stops at the first of the three
    // codes it finds.
    for (int d = CONTROLLER_ITEM_COMMAND; d <= CONTROLLER_ITEM_KEYS && at < 0; ++d) at = ComboIndexOfData(combo, d);
    if (at >= 0) {
        SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
    } else {
        // Before the first of the pick entries, so that the picks stay last.
        at = ComboIndexOfData(combo, input < 32 ? CONTROLLER_ITEM_PICK_COMMAND : CONTROLLER_ITEM_PICK_KEYS);
        if (at < 0) at = ComboIndexOfData(combo, pickData);
    }
    wchar_t text[520];
    ItemText(input, data, text, 520);
    // CB_INSERTSTRING puts the entry at the given place even in a sorted list, and a position of
    // -1 appends it at the end.
    LRESULT index = SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    if (index < 0) return;
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    FitComboDropWidth(combo, text, true);
}

void EnableRows(HWND page) {
    bool on = TriggerOn();
    EnableDlgControl(page, 1161, on);
    for (int input = 0; input < kControllerListCount; ++input) {
        // The hat lists depend on the trigger alone. Buttons must also lie within the count, and
        // the number passed is one above the index: input 10 is button 11.
        bool enabled = on && (input >= 32 || ControllerButtonShown(input + 1, g_ButtonCount));
        EnableDlgControl(page, kListIds[input], enabled);
        if (HWND label = LabelOf(page, input)) EnableWindow(label, enabled);
    }
}

// Reveals the rows of buttons 11 to 32 that the button count now reaches.
void RevealRows(HWND page) {
    for (int row = 0; row < 11; ++row) {
        // Row 0 holds buttons 11 and 12 (inputs 10 and 11), and row 10 holds 31 and 32 (inputs 30
        // and 31). The list index is thus one below the button number.
        int first = 11 + 2 * row;
        HWND marker = Item(page, kFirstRowMarker + row);
        if (!marker || !ControllerButtonShown(first, g_ButtonCount)) continue;
        // A row opens once: afterwards its lists are shown. (Its marker is
        // disabled and hidden before and after, so it cannot tell.)
        if (!HasVisibleStyle(Item(page, kListIds[first - 1]))) {
            ExpandDialogRow(page, kFirstRowMarker + row, false, true);
            EnableWindow(marker, FALSE);
            ShowWindow(marker, SW_HIDE);
        }
        // The row's second button may lie past the count (an odd count).
        for (int input = first - 1; input <= first; ++input) {
            if (!ControllerButtonShown(input + 1, g_ButtonCount)) continue;
            ShowDlgControl(page, kListIds[input], true);
            if (HWND label = LabelOf(page, input)) ShowWindow(label, SW_SHOW);
        }
    }
}

// Opens both hat rows whatever the button count is. Unlike RevealRows it does not test whether a
// row is already open, so it must run only once for each page window, as InitPage does.
void RevealHatRows(HWND page) {
    // In the order of inputs 32 to 35: left, right, up, down.
    static const wchar_t kArrows[4][2] = {{0x2190, 0}, {0x2192, 0}, {0x2191, 0}, {0x2193, 0}};
    for (int row = 0; row < 2; ++row) {
        int id = kFirstRowMarker + 11 + row;
        HWND marker = Item(page, id);
        if (!marker) continue;
        ExpandDialogRow(page, id, false, true);
        EnableWindow(marker, FALSE);
        ShowWindow(marker, SW_HIDE);
    }
    for (int input = 32; input < 36; ++input) {
        ShowDlgControl(page, kListIds[input], true);
        if (HWND label = LabelOf(page, input)) {
            SetWindowTextW(label, kArrows[input - 32]);
            ShowWindow(label, SW_SHOW);
        }
    }
}

void SaveMirror() { SaveSettings(true, false); }

HWND CurrentPageOf(HWND page) {
    HWND sheet = GetParent(page);
    return sheet ? reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
}

void OnTrigger(HWND page, bool atInit) {
    // A working copy from which the click methods that cannot work now are removed, so that they
    // do not count as another way to click. For example, with bit 0x8 and the controller set but
    // no head pose, only the controller remains here and unchecking is refused. g_InputMethod
    // itself keeps those bits.
    uint32_t method = g_InputMethod;
    if (!IsHeadPoseAvailable()) method &= ~0x1F8u;
    if ((g_TrackerKind & 0x200) && g_VmcPort < 1024) method &= ~0x1u;
    bool checked = IsDlgButtonChecked(page, 1108) == BST_CHECKED;
    if (checked) {
        g_InputMethod |= INPUT_CONTROLLER;
        // Setting a timer with an id the window already uses replaces it, so running this again
        // while the box stays checked does not add a second timer.
        SetTimer(page, kLiveTimer, 100, nullptr);
    } else if ((g_InputMethod & INPUT_CONTROLLER) && (method & ~static_cast<uint32_t>(INPUT_CONTROLLER)) == 0) {
        // The controller is the only way left to click: it stays on. (A
        // trigger that is off stays off: with no other working trigger, the
        // box shows the setting, and a click can turn it on.)
        MessageBeep(MB_OK);
        CheckDlgButton(page, 1108, BST_CHECKED);
        checked = true;
    } else {
        g_InputMethod &= ~static_cast<uint32_t>(INPUT_CONTROLLER);
        KillTimer(page, kLiveTimer);
        // Labels that are lit now must return to their normal colours. With the trigger off,
        // OnLabelColour declines every label, so a repaint is enough; the cleared flag makes the
        // first tick after switching on start afresh.
        g_ShownValid = false;
        for (int input = 0; input < kControllerListCount; ++input)
            if (HWND label = LabelOf(page, input)) InvalidateRect(label, nullptr, TRUE);
    }
    EnableRows(page);
    // At creation nothing has been changed yet, and a click sent here while another page is in
    // front is not passed on. In both cases the work ends with the lists enabled or disabled.
    if (atInit || CurrentPageOf(page) != page) return;
    HWND inputPage = g_SettingsSheet ? GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_INPUT) : nullptr;
    if (inputPage && GetDlgItem(inputPage, 1139)) {
        CheckDlgButton(inputPage, 1139, checked ? BST_CHECKED : BST_UNCHECKED);
        // CheckDlgButton sends no notification, so the click message is sent by hand for the input
        // page to react. Saving and connecting the virtual pad are then not done here; the code
        // below runs only when that page or its box does not exist.
        SendMessageW(inputPage, WM_COMMAND, MAKEWPARAM(1139, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(inputPage, 1139)));
        return;
    }
    SaveMirror();
    if (checked && g_VirtualX360Slot < 1) ConnectVirtualX360IfNeeded();
}

// ---- vJoy device row.
typedef BOOL(WINAPI* VJoyExistsFn)(UINT);
typedef int(WINAPI* VJoyStatusFn)(UINT);

// Prefers the direct query and falls back to the device status when the DLL does not export it.
// With no module, or with neither export, the device counts as missing.
bool VJoyDeviceExists(UINT device) {
    if (!g_VJoyModule) return false;
    if (auto exists = reinterpret_cast<VJoyExistsFn>(reinterpret_cast<void (*)()>(GetProcAddress(g_VJoyModule, "isVJDExists"))))
        return exists(device) == 1;
    auto status = reinterpret_cast<VJoyStatusFn>(reinterpret_cast<void (*)()>(GetProcAddress(g_VJoyModule, "GetVJDStatus")));
    int state = status ? status(device) : -1;
    return state == 0 || state == 1 || state == 2;   // own, free, busy
}

// Returns whether the vJoy row is shown. InitPage hands that on to FillTitanOneOutputList, which
// moves its own row into this place when it is hidden.
bool FillVJoyRow(HWND page) {
    bool installed = FindVJoyInterfacePath(nullptr);
    ShowDlgControl(page, 1193, installed);
    ShowDlgControl(page, 1223, installed);
    if (!installed) return false;
    LANGID language = PRIMARYLANGID(GetThreadUILanguage());
    // In these languages the label gives up 10 pixels on its right and the list grows by 10 to the
    // left, so its right edge stays put. The rectangles are converted first because SetWindowPos
    // expects coordinates relative to the page.
    if (language == LANG_BULGARIAN || language == LANG_FINNISH || language == LANG_POLISH) {
        RECT label, list;
        GetWindowRect(Item(page, 1193), &label);
        GetWindowRect(Item(page, 1223), &list);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&label), 2);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&list), 2);
        SetWindowPos(Item(page, 1193), nullptr, 0, 0, label.right - label.left - 10, label.bottom - label.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(Item(page, 1223), nullptr, list.left - 10, list.top, list.right - list.left + 10,
                     list.bottom - list.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HWND combo = Item(page, 1223);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    wchar_t text[64];
    LoadText(283, text, 64);
    WithoutMnemonic(text, 64);
    LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), 0);
    int configured = ReadVJoyDeviceSetting();
    int select = 0;
    for (int device = 1; device <= 16; ++device) {
        // The configured device is listed even when it does not exist now, so the stored choice
        // stays visible. With devices 1 and 2 present and 5 configured, the entries are 0, 1, 2, 5
        // and position 3 is selected.
        if (device != configured && !VJoyDeviceExists(static_cast<UINT>(device))) continue;
        swprintf(text, 64, L"%d", device);
        index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), device);
        if (device == configured) select = static_cast<int>(index);
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
    return true;
}

bool RowShown(HWND page, int id) { return HasVisibleStyle(Item(page, id)); }

// Writes a SETTINGS value into the current settings file: its folder made and
// a new file begun with the UTF-16 mark, so the profile routines write UTF-16.
void WriteSettingNow(const wchar_t* key, int value) {
    // Only the normal instance writes here, and only once a settings path is known; otherwise the
    // call does nothing.
    if (g_InstanceMode != INSTANCE_NORMAL || !g_SettingsPath[0]) return;
    wchar_t folder[MAX_PATH];
    wcscpy_s(folder, g_SettingsPath);
    if (wchar_t* slash = wcsrchr(folder, L'\\')) {
        *slash = 0;
        // Creates missing parent folders as well, which it can do only for a full path.
        SHCreateDirectoryExW(nullptr, folder, nullptr);
    }
    PrepareIniFile(g_SettingsPath, false, nullptr);
    wchar_t text[16];
    swprintf(text, 16, L"%d", value);
    WriteIniValueIfChanged(L"SETTINGS", key, text, g_SettingsPath);
    WriteIniValueIfChanged(nullptr, nullptr, nullptr, g_SettingsPath);
}

void OnVJoyDevice(HWND page) {
    LRESULT chosen = SelectedComboData(page, 1223);
    if (chosen < 0 || chosen > 16) return;
    if (chosen == ReadVJoyDeviceSetting()) return;
    if (chosen == 0) AcquireVJoyDevice(1);
    // A device that cannot be taken brings up a message, yet the choice is stored all the same.
    if (!AcquireVJoyDevice(static_cast<unsigned>(chosen))) ShowErrorMessage(page, nullptr, ERROR_DEVICE_NOT_AVAILABLE);
    WriteSettingNow(L"VJOY_DEVICE", static_cast<int>(chosen));
}

void OnTitanOneOutput(HWND page) {
    HWND module = TitanOneWindow();
    DWORD_PTR answer = 0;
    // The message has a time limit of two seconds, so a module that hangs cannot freeze the page
    // for good. No window, no reply or a reply other than 1 stops the helper, but the selection is
    // still handled below.
    if (!module || !SendMessageTimeoutW(module, WM_TITANONE_CHECK, 1, 0, SMTO_ABORTIFHUNG, 2000, &answer) ||
        answer != 1)
        StopTitanOneHelper(false);
    LRESULT chosen = SelectedComboData(page, 1224);
    if (chosen < 0 || chosen > 5 || chosen == g_T1Output) return;
    g_T1Output = static_cast<int>(chosen);
    if (!g_SimpleMode && g_SettingsSheet)
        if (HWND shortcuts = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SHORTCUTS))
            FillShortcutLists(shortcuts, true, true);
    WriteSettingNow(L"T1_OUTPUT", g_T1Output);
}

// ---- Live display.
bool InputPressed(int input) {
    return IsControllerInputHeld(input, g_ControllerButtons, g_ControllerStickX, g_ControllerStickY);
}

// Runs every 100 ms while the trigger is on. It only invalidates labels; the colours are chosen
// later, when the repaint reaches OnLabelColour, which reads the controller state again.
void OnLiveTimer(HWND page) {
    uint32_t buttons = g_ControllerButtons;
    for (int input = 0; input < 32; ++input) {
        bool pressed = (buttons >> input) & 1u;
        // A label is skipped only when its state is unchanged and some button is down. With no
        // button down, all 32 labels are invalidated on each tick.
        if (g_ShownValid && pressed == g_ShownPressed[input] && buttons) continue;
        g_ShownPressed[input] = pressed;
        if (HWND label = LabelOf(page, input)) InvalidateRect(label, nullptr, TRUE);
    }
    // These outlive the page window. DestroyPage clears g_ShownValid, so values left from an
    // earlier page are not compared on the first tick of a new one.
    static uint16_t lastX = 0x7FFF, lastY = 0x7FFF;
    uint16_t x = g_ControllerStickX, y = g_ControllerStickY;
    for (int input = 32; input < 36; ++input) {
        bool horizontal = input < 34;
        uint16_t value = horizontal ? x : y, last = horizontal ? lastX : lastY;
        // Two directions share an axis, so any movement of it repaints both labels. 0x7FFF is the
        // centre, and a centred axis is repainted on each tick.
        if (g_ShownValid && value == last && value != 0x7FFF) continue;
        g_ShownPressed[input] = InputPressed(input);
        if (HWND label = LabelOf(page, input)) InvalidateRect(label, nullptr, TRUE);
    }
    lastX = x;
    lastY = y;
    g_ShownValid = true;
}

// Returning false leaves the label to the default colours. A held input gets white on red, or the
// system highlight colours in high contrast mode.
bool OnLabelColour(HWND page, HDC dc, HWND control, INT_PTR* result) {
    if (!TriggerOn()) return false;
    for (int input = 0; input < kControllerListCount; ++input) {
        if (LabelOf(page, input) != control) continue;
        if (!InputPressed(input)) return false;
        HIGHCONTRAST contrast = {sizeof(contrast)};
        bool high = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
                    (contrast.dwFlags & HCF_HIGHCONTRASTON);
        SetTextColor(dc, high ? GetSysColor(COLOR_HIGHLIGHTTEXT) : RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        // A new brush for each paint; the one it replaces goes at once.
        if (g_LabelBrushes[input]) DeleteObject(g_LabelBrushes[input]);
        // Windows does not free a brush returned for WM_CTLCOLORSTATIC and still needs it after
        // this returns. The array therefore owns it until the next paint of the label or
        // DestroyPage.
        g_LabelBrushes[input] = CreateSolidBrush(high ? GetSysColor(COLOR_HIGHLIGHT) : RGB(255, 0, 0));
        *result = reinterpret_cast<INT_PTR>(g_LabelBrushes[input]);
        return true;
    }
    return false;
}

void OnSelectionChange(HWND page, int input) {
    LRESULT data = SelectedComboData(page, kListIds[input]);
    if (data < 0) return;
    HWND owner = GetAncestor(page, GA_ROOT);
    if (data == CONTROLLER_ITEM_PICK_COMMAND || data == CONTROLLER_ITEM_PICK_OUTPUT ||
        data == CONTROLLER_ITEM_PICK_KEYS) {
        // The dialogs write straight into the globals, so the old binding is copied first.
        // Comparing it afterwards is what tells a cancelled dialog from a changed binding.
        KeyCombo keys = g_JoyKeys[input];
        VirtualPadOutput output = g_JoyPadOutputs[input];
        int32_t type = g_JoyInputTypes[input];
        HINSTANCE module = GetModuleHandleW(nullptr);
        int newData = CONTROLLER_ITEM_COMMAND;
        if (data == CONTROLLER_ITEM_PICK_COMMAND) {
            // The right-to-left template has the id just after the normal one, so the two resource
            // ids must stay adjacent.
            DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_SHORTCUT_KEY + (g_RtlLayout ? 1 : 0)), owner,
                            ButtonShortcutDlgProc, input);
        } else if (data == CONTROLLER_ITEM_PICK_OUTPUT) {
            DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_VIRTUAL_PAD + (g_RtlLayout ? 1 : 0)), owner,
                            ButtonVirtualPadDlgProc, input);
            newData = CONTROLLER_ITEM_OUTPUT;
        } else {
            OpenControllerKeyDialog(owner, input);
            newData = CONTROLLER_ITEM_KEYS;
        }
        bool changed = memcmp(&keys, &g_JoyKeys[input], sizeof(keys)) != 0 ||
                       memcmp(&output, &g_JoyPadOutputs[input], sizeof(output)) != 0 || type != g_JoyInputTypes[input];
        bool stored = newData == CONTROLLER_ITEM_COMMAND ? HasCommand(input)
                      : newData == CONTROLLER_ITEM_OUTPUT ? HasOutput(input)
                                                          : HasKeys(input);
        if (changed && stored) {
            PlaceDataEntry(page, input, newData, static_cast<int>(data));
        } else if (changed) {
            // The dialog cleared the binding: the list starts over from the stored type.
            FillList(page, input, PadAvailable());
        } else {
            // Nothing was changed, but the list still shows the "..." entry that was picked, so
            // the selection goes back to what is stored.
            SelectStored(page, input);
        }
        // A new type for one direction ends pointer movement for the whole hat. If input 33 gets
        // keys while the hat moves the pointer, bit 0x4 is cleared and lists 32, 34 and 35 switch
        // from "Move pointer" to their own stored types. The bit must change first, since
        // SelectStored reads it.
        if (input >= 32 && g_JoyInputTypes[input] != type && HatMoves()) {
            g_MoveMethod &= ~0x4u;
            for (int other = 32; other < 36; ++other)
                if (other != input) SelectStored(page, other);
        }
        return;
    }
    int type = ControllerTypeOfItem(static_cast<int>(data));
    // 0x100 marks entries without a plain type: "Move pointer" and the stored command, output or
    // keys.
    if (type != 0x100) {
        // The combination or output stays in memory and in the list, so it can be chosen again
        // while the page is open. DestroyPage drops it if the type still does not use it by then.
        g_JoyInputTypes[input] = type;
        if (input >= 32 && HatMoves()) {
            g_MoveMethod &= ~0x4u;
            for (int other = 32; other < 36; ++other)
                if (other != input) SelectStored(page, other);
        }
        SaveMirror();
        return;
    }
    if (data == CONTROLLER_ITEM_MOVE_POINTER && input >= 32 && !HatMoves()) {
        // The stored types of the four directions stay as they are for now and return if the flag
        // is cleared again; DestroyPage sets them to -1 if it is still set.
        g_MoveMethod |= 0x4u;
        for (int other = 32; other < 36; ++other)
            if (other != input) SelectStored(page, other);
    } else if (data >= CONTROLLER_ITEM_COMMAND && data <= CONTROLLER_ITEM_KEYS) {
        // Choosing the stored entry again only brings its type back, because the data behind it
        // was never removed.
        g_JoyInputTypes[input] = data == CONTROLLER_ITEM_COMMAND ? -5 : data == CONTROLLER_ITEM_OUTPUT ? -4 : -3;
        if (input >= 32 && HatMoves()) {
            g_MoveMethod &= ~0x4u;
            for (int other = 32; other < 36; ++other)
                if (other != input) SelectStored(page, other);
        }
        SaveMirror();
    }
}

void InitPage(HWND page) {
    HCURSOR previous = g_SystemCursorsHidden ? nullptr : SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    HWND check = Item(page, 1108);
    wchar_t text[520];
    SetWindowTextW(check, LoadText(390, text, 520));
    // Without BS_NOTIFY the box sends no BN_SETFOCUS, and ControllerPageProc could not scroll it
    // into view when it gets the focus.
    SetWindowLongW(check, GWL_STYLE, GetWindowLongW(check, GWL_STYLE) | BS_NOTIFY);
    CheckDlgButton(page, 1108, TriggerOn() ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(page, 1161, LoadText(469, text, 520));
    if (FindVJoyInterfacePath(nullptr)) {
        if (!g_VJoyModule) LoadVJoy();
        else if (!g_VJoyDevice) AcquireVJoyDevice(static_cast<unsigned>(ReadVJoyDeviceSetting()));
    }
    // Has to come before RevealRows and OnTrigger, since both rely on the count, the latter
    // through EnableRows.
    g_ButtonCount = ButtonCount();
    bool padAvailable = PadAvailable();
    for (int input = 0; input < kControllerListCount; ++input) {
        HWND combo = Item(page, kListIds[input]);
        PrepareCombo(combo);
        SetDropDownLength(combo);
        FillList(page, input, padAvailable);
    }
    RevealRows(page);
    RevealHatRows(page);
    // With atInit set this starts the timer if the box is checked and enables the lists, without
    // forwarding or saving anything.
    OnTrigger(page, true);
    SetDlgLabelText(page, 1193, 538, true, false);
    SetDlgLabelText(page, 1158, 584, true, false);
    PrepareCombo(Item(page, 1223));
    PrepareCombo(Item(page, 1224));
    // The vJoy row comes first because its visibility and position decide where the Titan One row
    // goes.
    bool vjoyRow = FillVJoyRow(page);
    FillTitanOneOutputList(page, vjoyRow);
    if (previous) SetCursor(previous);
}

void DestroyPage(HWND page) {
    KillTimer(page, kLiveTimer);
    KeyCombo keys[kControllerListCount];
    VirtualPadOutput outputs[kControllerListCount];
    for (int i = 0; i < kControllerListCount; ++i) {
        keys[i] = g_JoyKeys[i];
        outputs[i] = g_JoyPadOutputs[i];
    }
    // Works on copies of the combinations and outputs, which are written back below, but changes
    // g_JoyInputTypes in place.
    ApplyControllerDestructionRules(HatMoves(), g_JoyInputTypes, keys, outputs);
    for (int i = 0; i < kControllerListCount; ++i) {
        g_JoyKeys[i] = keys[i];
        g_JoyPadOutputs[i] = outputs[i];
    }
    for (HBRUSH& brush : g_LabelBrushes) {
        if (brush) DeleteObject(brush);
        brush = nullptr;
    }
    g_ShownValid = false;
    // Runs last, after the unused outputs have been cleared from the globals.
    GiveBackUnneededVirtualPads();
}

}  // namespace

// Gives 0 for an input out of range; the reverse lookup below gives -1 for an id that is not one
// of the lists.
int ControllerListId(int input) { return input >= 0 && input < kControllerListCount ? kListIds[input] : 0; }

int ControllerInputOfList(int id) {
    for (int i = 0; i < kControllerListCount; ++i)
        if (kListIds[i] == id) return i;
    return -1;
}

int ControllerTypeOfItem(int data) {
    if (data >= 0 && data <= 9) return data;
    switch (data) {
    case CONTROLLER_ITEM_DEFAULT: return -2;
    case CONTROLLER_ITEM_NONE: return -1;
    case CONTROLLER_ITEM_ONLY_OWN: return -6;
    default: return 0x100;
    }
}

// Builds the entry codes of one list in display order and notes which to select; each select =
// count is taken just before the append, so it is the position of the entry that follows. For a
// button of type 7 without touch, stored data or pad, the list starts default, 0, 1, 2, 3, 7, so
// position 5 is selected.
int BuildControllerItems(int input, const ControllerListState& state, int out[kControllerItemCapacity],
                         int* selected) {
    int count = 0;
    int select = 0;
    bool hat = input >= 32;
    if (!hat) {
        out[count++] = CONTROLLER_ITEM_DEFAULT;
        for (int type : kButtonClickTypes) {
            // A stored type 4 without touch injection finds no entry, so the selection stays at 0,
            // the default. Type -2 ends there too, as nothing below matches it.
            if (type == 4 && !state.touch) continue;
            if (type == state.type) select = count;
            out[count++] = type;
        }
        if (state.type == -6) select = count;
        out[count++] = CONTROLLER_ITEM_ONLY_OWN;
        if (state.type == -1) select = count;
        out[count++] = CONTROLLER_ITEM_NONE;
    } else {
        out[count++] = CONTROLLER_ITEM_NONE;
        if (state.hatMoves) select = count;
        out[count++] = CONTROLLER_ITEM_MOVE_POINTER;
    }
    if (state.hasCommand) {
        select = count;
        out[count++] = CONTROLLER_ITEM_COMMAND;
    } else if (state.hasKeys || state.hasOutput) {
        // A hat that moves the pointer keeps "Move pointer" selected, though its stored keys or
        // output are still listed and can be chosen.
        if (!(hat && state.hatMoves)) select = count;
        out[count++] = state.hasKeys ? CONTROLLER_ITEM_KEYS : CONTROLLER_ITEM_OUTPUT;
    }
    if (!hat) out[count++] = CONTROLLER_ITEM_PICK_COMMAND;
    out[count++] = CONTROLLER_ITEM_PICK_KEYS;
    if (state.padAvailable) out[count++] = CONTROLLER_ITEM_PICK_OUTPUT;
    if (selected) *selected = select;
    return count;
}

void ApplyControllerDestructionRules(bool hatMoves, int32_t types[kControllerListCount],
                                     KeyCombo keys[kControllerListCount], VirtualPadOutput outputs[kControllerListCount]) {
    for (int i = 0; i < kControllerListCount; ++i) {
        // Must come before the two tests below, so that the data of a hat direction goes too: with
        // hatMoves set, type -3 at index 33 becomes -1 and its keys are then cleared.
        if (hatMoves && i >= 32) types[i] = -1;
        if (types[i] != -3 && types[i] != -5) keys[i] = KeyCombo{};
        if (types[i] != -4) outputs[i] = VirtualPadOutput{};
    }
}

// The axes rest at 0x7FFF, which holds neither direction: 0 to 0x7FFE is left or up, and 0x8000
// and above is right or down. With stickX at 0, input 32 is held and 33 is not. Inputs outside 0
// to 35 are never held.
bool IsControllerInputHeld(int input, uint32_t buttons, uint16_t stickX, uint16_t stickY) {
    if (input >= 0 && input < 32) return (buttons >> input) & 1u;
    switch (input) {
    case 32: return stickX < 0x7FFF;
    case 33: return stickX >= 0x8000;
    case 34: return stickY < 0x7FFF;
    case 35: return stickY >= 0x8000;
    default: return false;
    }
}

void ControllerHatTitle(int input, LANGID ui, wchar_t* out, int count) {
    static const wchar_t kArrows[4] = {0x2190, 0x2192, 0x2191, 0x2193};
    out[0] = 0;
    if (input < 32 || input > 35) return;
    VirtualPadOutput axis = {};
    // An output with a single axis pushed one way is made up so that DescribeVirtualPadOutput
    // supplies the direction's name. Even inputs use 1 and odd ones 32768: input 33 gives PAD_X =
    // 32768 and the right arrow, input 34 gives PAD_Y = 1 and the up arrow.
    axis.axes[input < 34 ? PAD_X : PAD_Y] = (input % 2 == 0) ? 1 : 32768;
    wchar_t named[128] = {}, hat[128], either[32];
    DescribeVirtualPadOutput(&axis, named, 128, false);
    LoadText(537, hat, 128);
    LoadText(605, either, 32);
    WORD language = PRIMARYLANGID(ui);
    // Chinese and Japanese are written without blanks between words, so these two parts are joined
    // directly.
    const wchar_t* gap = language == LANG_CHINESE || language == LANG_JAPANESE ? L"" : L" ";
    if (named[0])
        swprintf(out, static_cast<size_t>(count), L"%ls %ls%ls%ls %lc", named, either, gap, hat,
                 static_cast<wint_t>(kArrows[input - 32]));
    else
        swprintf(out, static_cast<size_t>(count), L"%ls %lc", hat, static_cast<wint_t>(kArrows[input - 32]));
}

// Returns 1 when the row is shown and 0 when the module window is missing and the row is hidden.
// It may be called repeatedly.
int FillTitanOneOutputList(HWND page, bool vjoyShown) {
    HWND module = TitanOneWindow();
    HWND label = Item(page, 1158), combo = Item(page, 1224);
    ShowDlgControl(page, kSeparator, vjoyShown || module);
    if (!module) {
        for (HWND control : {label, combo}) {
            EnableWindow(control, FALSE);
            ShowWindow(control, SW_HIDE);
        }
        return 0;
    }
    // Filled only while empty, so a later call from RefreshControllerPage does not add the entries
    // twice.
    if (SendMessageW(combo, CB_GETCOUNT, 0, 0) <= 0) {
        // The list order differs from the console numbers, which are kept as item data. A
        // g_T1Output of 5 is therefore found at position 1, and an unknown value falls back to
        // position 0.
        const struct { const wchar_t* name; int console; } kConsoles[] = {
            {nullptr, 0}, {L"Nintendo Switch", 5}, {L"PlayStation 3", 1}, {L"PlayStation 4", 3}, {L"Xbox 360", 2},
            {L"Xbox One", 4}};
        for (const auto& entry : kConsoles) {
            wchar_t text[64];
            if (!entry.name) {
                LoadText(283, text, 64);
                WithoutMnemonic(text, 64);
            }
            LRESULT index =
                SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.name ? entry.name : text));
            SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), entry.console);
        }
    }
    int index = ComboIndexOfData(combo, g_T1Output);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index < 0 ? 0 : index), 0);
    if (!vjoyShown) {
        // The Titan One row takes the places of the hidden vJoy label and list.
        for (int pair = 0; pair < 2; ++pair) {
            RECT from;
            GetWindowRect(Item(page, pair ? 1223 : 1193), &from);
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&from), 2);
            HWND moved = pair ? combo : label;
            RECT own;
            GetWindowRect(moved, &own);
            // The label takes over the width of the vJoy label, while the list keeps its own; both
            // keep their height. Hidden windows still have a rectangle, so the places can be read.
            SetWindowPos(moved, nullptr, from.left, from.top, pair ? own.right - own.left : from.right - from.left,
                         own.bottom - own.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    for (HWND control : {label, combo}) {
        EnableWindow(control, TRUE);
        ShowWindow(control, SW_SHOW);
    }
    return 1;
}

HWND FindControllerPage() {
    return g_SettingsSheet ? GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_CONTROLLER) : nullptr;
}

// Updates an open page after a change of devices, and does nothing when the page does not exist. A
// titanOne of 1 waits for the module window and shows its row, 0 greys the row out, and any other
// value leaves it alone.
void RefreshControllerPage(int titanOne) {
    HWND page = FindControllerPage();
    if (!page) return;
    g_ButtonCount = ButtonCount();
    RevealRows(page);
    EnableRows(page);
    if (titanOne == 1) {
        // Waits at most 10 times 100 ms, about a second, and stops as soon as the window appears.
        for (int step = 0; step < 10 && !TitanOneWindow(); ++step) PumpingWait(100);
        // The wait pumped messages: the sheet may have closed meanwhile.
        page = FindControllerPage();
        if (page) FillTitanOneOutputList(page, RowShown(page, 1223));
    } else if (titanOne == 0) {
        EnableDlgControl(page, 1158, false);
        EnableDlgControl(page, 1224, false);
    }
}

int ReadTitanOneOutput() {
    wchar_t mirror[MAX_PATH];
    const wchar_t* file = g_SettingsPath;
    if (g_InstanceMode != INSTANCE_NORMAL) {
        // Other instances read from the mirror file; if its path cannot be had, the result is 0.
        if (!GetSettingsFilePath(true, -1, false, mirror)) return 0;
        file = mirror;
    }
    // The cast lets a stored negative number show up as negative, so both -1 and 9 fail the range
    // check and give 0.
    int value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"T1_OUTPUT", 0, file));
    return value >= 0 && value <= 5 ? value : 0;
}

INT_PTR CALLBACK ControllerPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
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
    case WM_TIMER:
        if (wParam == kLiveTimer) {
            OnLiveTimer(page);
            return TRUE;
        }
        break;
    case WM_CTLCOLORSTATIC: {
        INT_PTR brush = 0;
        // WM_CTLCOLORSTATIC is one of the messages whose result a dialog procedure returns
        // directly, so the brush itself is the return value.
        if (OnLabelColour(page, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), &brush)) return brush;
        break;
    }
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        // Makes the next tick repaint every label when the page comes to the front.
        if (header && header->code == PSN_SETACTIVE && TriggerOn()) g_ShownValid = false;
        break;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        HWND control = reinterpret_cast<HWND>(lParam);
        if ((code == BN_SETFOCUS || code == CBN_SETFOCUS) && control) ScrollControlIntoView(control);
        if (id == 1108 && code == BN_CLICKED) {
            OnTrigger(page, false);
        } else if (id == 1223 && code == CBN_SELCHANGE) {
            OnVJoyDevice(page);
        } else if (id == 1224 && code == CBN_SELCHANGE) {
            OnTitanOneOutput(page);
        } else if (code == CBN_SELCHANGE) {
            // Any other combo ends up here; ids that are not input lists give -1 and are ignored.
            int input = ControllerInputOfList(id);
            if (input >= 0) OnSelectionChange(page, input);
        }
        break;
    }
    case WM_DESTROY:
        DestroyPage(page);
        break;
    default:
        break;
    }
    // Messages handled above still pass through the common dialog code, apart from those that
    // returned early.
    return DialogCommonProc(page, message, wParam, lParam);
}
