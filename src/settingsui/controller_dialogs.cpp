// The dialogs that bind one controller input to a program command or to a
// virtual-controller output, and the output dialog of one keyboard key or
// mouse button. A binding that replaces the one of an input held down at that
// moment first releases the old one: nothing else would ever release it.
#include "settingsui/controller_pages.h"
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "voice/voice.h"
#include <commctrl.h>
#include <cstdlib>
#include <cwchar>

// Each dialog takes its input number or key from lParam at WM_INITDIALOG, keeps it in a file-level
// variable and fills its controls from the stored binding. Confirming reads the controls back,
// compares the result byte by byte with what is stored, releases a held output and only then
// overwrites it. A controller input is spread over three parallel arrays, where type -5 is a
// command, -4 a pad output, -3 a key combination and -2 nothing. Keys and mouse buttons use the
// gap-free pointer table g_KeyToPadMappings instead. Both output dialogs share InitPadControls and
// ReadRows.
int g_MappingDialogKey = 0;

// Reads the old binding from the arrays, so call it before overwriting any of them. The index is
// not checked here; callers do that. Types other than -4 and -3 get no release.
void ReleaseHeldControllerInput(int input) {
    if (!IsControllerInputHeld(input, g_ControllerButtons, g_ControllerStickX, g_ControllerStickY)) return;
    if (g_JoyInputTypes[input] == -4) {
        SendVirtualPadOutput(&g_JoyPadOutputs[input], false, true);
    } else if (g_JoyInputTypes[input] == -3) {
        // The call works on a copy, so nothing it does to its argument reaches the stored binding.
        KeyCombo old = g_JoyKeys[input];
        RunKeyCombination(&old, false, true);
    }
}

namespace {

// -1 until a dialog has been opened; the confirm functions reject it like any other index out of
// range.
int g_CommandDialogInput = -1;   // one dialog of each kind at a time
int g_PadDialogInput = -1;

// The position in this array is also the index into codes and positions. Row 0 is always read, the
// other three only while visible.
const int kRows[4] = {1166, 1167, 1168, 1181};
const int kBelow[2] = {IDOK, IDCANCEL};
// Item data of the type list. These are whole values, not flags: 0x30000 contains the bits of both
// others, so compare with == only.
constexpr LPARAM kTypeVJoy = 0x10000, kTypeX360 = 0x20000, kTypeTitanOne = 0x30000;

// The id is both the string shown in the list and the key from which StringIdToBuiltinCommand
// finds the combination.
struct CommandEntry {
    int id;
    bool simple;
};
// BuildButtonCommandList writes up to one id per entry without a bounds check, so
// kButtonCommandCapacity must not be smaller than this table.
constexpr CommandEntry kCommands[] = {{304, true},  {305, true},  {306, false}, {417, false}, {418, false},
                                      {483, false}, {307, false}, {308, true},  {562, true},  {327, true},
                                      {502, false}, {680, true},  {395, true},  {666, true},  {309, true}};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
bool Visible(HWND dialog, int id) { return HasVisibleStyle(Item(dialog, id)); }

// Inputs 0 to 31 are buttons and are shown counting from one, so input 4 reads as string 500
// followed by 5. Other numbers get a hat title.
void RowTitle(int input, wchar_t* out, int count) {
    if (input >= 0 && input < 32) {
        wchar_t button[64];
        LoadText(500, button, 64);
        swprintf(out, static_cast<size_t>(count), L"%ls %d", button, input + 1);
    } else {
        ControllerHatTitle(input, GetThreadUILanguage(), out, count);
    }
}

// ---- The program-command dialog.
void InitCommandDialog(HWND dialog, int input) {
    g_CommandDialogInput = input;
    SetDialogIconAndCaption(dialog, 468, true);
    // "Button:" (string 500 and the colon).
    SetDlgLabelText(dialog, 1144, 500, true, false);
    wchar_t text[kCaptionLength];
    RowTitle(input, text, kCaptionLength);
    SetDlgItemTextW(dialog, 1130, text);
    SetDlgLabelText(dialog, 1131, 614, true, false);
    if (PRIMARYLANGID(GetThreadUILanguage()) == LANG_ROMANIAN) {
        RECT r;
        GetWindowRect(Item(dialog, 1131), &r);
        // Only width and height are taken from the screen rectangle, so no conversion to client
        // coordinates is needed; SWP_NOMOVE ignores the zero position.
        SetWindowPos(Item(dialog, 1131), nullptr, 0, 0, r.right - r.left - 10, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HWND list = Item(dialog, 1134);
    PrepareCombo(list);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    int current = 0;
    bool valid = input >= 0 && input < kControllerInputCount;
    ShortcutSlot slot = {};
    // The input's type is not consulted, so a stored command is preselected even after the input
    // was switched to another type. Without a recognised command, current stays 0 and the first
    // item is selected.
    if (valid && g_JoyKeys[input].vk && BuiltinCommandToStringId(&g_JoyKeys[input], &slot)) current = slot.type;
    int ids[kButtonCommandCapacity];
    int count = BuildButtonCommandList(g_SimpleMode != 0, g_Vertical != 0, g_RtlLayout != 0, current, ids);
    int select = 0;
    for (int i = 0; i < count; ++i) {
        LoadText(ids[i], text, kCaptionLength);
        // The returned index, not i, is used for the data and the selection, since a sorting list
        // may insert elsewhere. A negative result means the string was not added.
        LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (index < 0) continue;
        SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), ids[i]);
        if (ids[i] == current) select = static_cast<int>(index);
    }
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
    EnableDlgControl(dialog, 1132, false);
    ShowDlgControl(dialog, 1132, false);
    CollapseDialogRow(dialog, 1135, true, false, 0);
    PrepareOkCancel(dialog);
}

// Turns the selected string id back into a combination. With no usable selection keys stays all
// zero, and the input ends up as -2, without a binding.
void ConfirmCommand(HWND dialog) {
    int input = g_CommandDialogInput;
    if (input < 0 || input >= kControllerInputCount) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    LRESULT id = SelectedComboData(dialog, 1134);
    ShortcutSlot slot = {};
    KeyCombo keys = {};
    if (id > 0 && StringIdToBuiltinCommand(static_cast<int>(id), &slot)) {
        keys.mods = static_cast<int32_t>(slot.flags);
        keys.vk = slot.vk;
        keys.key2 = slot.key2;
        keys.key3 = slot.key3;
        keys.key4 = slot.key4;
    }
    // The same command counts as unchanged only while the input still runs
    // it: the combination stays stored when another type is chosen on the page.
    if (memcmp(&keys, &g_JoyKeys[input], sizeof(keys)) == 0 && g_JoyInputTypes[input] == -5) {
        EndDialog(dialog, IDOK);
        return;
    }
    ReleaseHeldControllerInput(input);
    g_JoyKeys[input] = keys;
    g_JoyInputTypes[input] = keys.vk ? -5 : -2;
    // An input has one kind of output at a time, so storing a command clears the pad output;
    // ConfirmButtonPad clears the keys in the same way.
    g_JoyPadOutputs[input] = VirtualPadOutput{};
    SaveSettings(true, false);
    EndDialog(dialog, IDOK);
}

// ---- The output dialogs (template 156/157).
LPARAM SelectedType(HWND dialog) {
    HWND combo = Item(dialog, 1154);
    LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index < 0) {
        if (SendMessageW(combo, CB_GETCOUNT, 0, 0) <= 0) return 0;
        index = 0;
    }
    return SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

// Titan One counts as usable while a top-level window with this class and title exists, vJoy while
// the chosen device number is 1 to 16.
bool IsUsable(LPARAM type) {
    if (type == kTypeX360) return IsViGEmUsable() || IsVXboxAvailable();
    if (type == kTypeTitanOne) return FindWindowW(L"Tavimo T1", L"Tavimo module for Titan One") != nullptr;
    if (type == kTypeVJoy) return g_VJoyDevice >= 1 && g_VJoyDevice <= 16;
    return false;
}

// The type list, the element rows from the stored output, and what can be used.
void InitPadControls(HWND dialog, const VirtualPadOutput& stored) {
    SetDlgItemTextW(dialog, 1130, L"vJoy");
    FillVirtualPadTypeList(dialog, stored.kind, IsPadOutputEmpty(&stored));
    int count = static_cast<int>(SendDlgItemMessageW(dialog, 1154, CB_GETCOUNT, 0, 0));

    LPARAM type = count > 0 ? SelectedType(dialog) : 0;
    // Kind 0 stands for vJoy but also for an empty output. If the list has X360 or Titan One
    // selected for an empty output, the copy takes that kind, so the rows are set up for the type
    // the user sees.
    VirtualPadOutput copy = stored;
    if (copy.kind == 0 && type == kTypeX360) copy.kind = PAD_KIND_X360;
    if (copy.kind == 0 && type == kTypeTitanOne) copy.kind = PAD_KIND_TITANONE;
    // Must run before the checks below, which treat a row with a selection as a row in use.
    InitVirtualPadControls(dialog, kRows, 0, kBelow, 2, &copy, true, true);
    bool usable = count > 0 && IsUsable(type);
    EnableDlgControl(dialog, 1180, usable);
    EnableDlgControl(dialog, 1166, usable);
    for (int row : kRows) {
        EnableDlgControl(dialog, StrengthTrackbarOfRow(row), usable);
        EnableDlgControl(dialog, StrengthTextOfRow(row), usable);
    }
    int shownExtra = 0;
    for (int i = 1; i < 4; ++i) {
        bool shown = SendDlgItemMessageW(dialog, kRows[i], CB_GETCURSEL, 0, 0) >= 0;
        shownExtra += shown ? 1 : 0;
        ShowDlgControl(dialog, kRows[i], shown);
        EnableDlgControl(dialog, kRows[i], shown && usable);
        // The row's button is found as the next sibling in Z-order, so the order of controls in
        // the template matters here.
        if (HWND button = GetWindow(Item(dialog, kRows[i]), GW_HWNDNEXT)) {
            ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
            EnableWindow(button, shown && usable);
        }
    }
    bool first = SendDlgItemMessageW(dialog, kRows[0], CB_GETCURSEL, 0, 0) >= 0;
    // Adding a row needs a filled first row and a free one: with three extra rows shown, all four
    // are taken.
    EnableDlgControl(dialog, 1114, usable && first && shownExtra < 3);
    EnableDlgControl(dialog, IDOK, usable && first);
    PrepareOkCancel(dialog);
}

// The output the rows describe for the chosen type.
VirtualPadOutput ReadRows(HWND dialog) {
    LPARAM type = SelectedType(dialog);
    uint8_t kind = type == kTypeX360 ? PAD_KIND_X360 : type == kTypeTitanOne ? PAD_KIND_TITANONE : 0;
    int codes[4] = {}, positions[4] = {};
    for (int row = 0; row < 4; ++row) {
        if (row > 0 && !Visible(dialog, kRows[row])) continue;
        LRESULT data = SelectedComboData(dialog, kRows[row]);
        codes[row] = data < 0 ? 0 : static_cast<int>(data);
        HWND trackbar = Item(dialog, StrengthTrackbarOfRow(kRows[row]));
        positions[row] = trackbar ? static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0)) : 0;
    }
    VirtualPadOutput output;
    BuildPadOutputFromCodes(kind, codes, positions, &output);
    return output;
}

void InitButtonPadDialog(HWND dialog, int input) {
    g_PadDialogInput = input;
    SetDialogIconAndCaption(dialog, 468, true);
    SetDlgLabelText(dialog, 1144, 500, true, false);
    wchar_t title[kCaptionLength];
    RowTitle(input, title, kCaptionLength);
    SetDlgItemTextW(dialog, 1158, title);
    bool valid = input >= 0 && input < kControllerInputCount;
    InitPadControls(dialog, valid ? g_JoyPadOutputs[input] : VirtualPadOutput{});
}

void ConfirmButtonPad(HWND dialog) {
    int input = g_PadDialogInput;
    if (input < 0 || input >= kControllerInputCount) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    VirtualPadOutput output = ReadRows(dialog);
    // A chosen type alone leaves a nonzero kind. Resetting the whole output makes it equal to an
    // empty one, both for the comparison and for the -2 below.
    if (PadOutputHasNoElements(output)) output = VirtualPadOutput{};
    if (memcmp(&output, &g_JoyPadOutputs[input], sizeof(output)) != 0) {
        ReleaseHeldControllerInput(input);
        g_JoyPadOutputs[input] = output;
    }
    // Written even when the output is unchanged, because the input may have had another type until
    // now.
    g_JoyInputTypes[input] = IsPadOutputEmpty(&output) ? -2 : -4;
    g_JoyKeys[input] = KeyCombo{};
    SaveSettings(true, false);
    EndDialog(dialog, IDOK);
}

// The name of a key or mouse button (a key-only combination's text).
void KeyName(int key, wchar_t* out, int count) {
    ShortcutSlot slot = {};
    slot.vk = key;
    // Leaves an empty string if the formatter writes nothing.
    out[0] = 0;
    FormatShortcutName(&slot, out, static_cast<unsigned>(count));
}

void InitKeyPadDialog(HWND dialog, int key) {
    g_MappingDialogKey = key & 0xFFFF;
    SetDialogIconAndCaption(dialog, 210, true);
    WORD language = PRIMARYLANGID(GetThreadUILanguage());
    SetDlgLabelText(dialog, 1144, language == LANG_GERMAN || language == LANG_INDONESIAN ? 210 : 332, true, true);
    wchar_t name[128];
    KeyName(g_MappingDialogKey, name, 128);
    SetDlgItemTextW(dialog, 1158, name);
    // No entry is created yet, so cancelling leaves the table as it was.
    KeyToPadMapping* entry = FindKeyToPadMapping(g_MappingDialogKey);
    InitPadControls(dialog, entry ? entry->output : VirtualPadOutput{});
}

// Takes the entry before reading the rows, and drops it again if no element was chosen. For a new
// key with X360 but no rows, the kind alone makes the comparison differ, and the entry is deleted
// as having no elements. An existing mapping is removed the same way.
void ConfirmKeyPad(HWND dialog) {
    int key = g_MappingDialogKey;
    KeyToPadMapping* entry = FindKeyToPadMapping(key);
    bool fresh = !entry;
    if (fresh) entry = TakeKeyToPadEntry(key);
    // All 100 entries in use: nothing is stored, the dialog stays open.
    if (!entry) return;
    VirtualPadOutput output = ReadRows(dialog);
    if (memcmp(&output, &entry->output, sizeof(output)) != 0) {
        // The release needs the old output, so it comes before the entry is freed or overwritten.
        if (entry->held) {
            SendVirtualPadOutput(&entry->output, false, true);
            entry->held = 0;
        }
        if (PadOutputHasNoElements(output)) DeleteKeyToPadEntry(entry);
        else entry->output = output;
    } else if (fresh) {
        DeleteKeyToPadEntry(entry);
    }
    // KeyVirtualPadDlgProc does not handle WM_CLOSE itself, so this goes on to VirtualPadDlgProc
    // with IDOK in wParam.
    SendMessageW(dialog, WM_CLOSE, IDOK, 0);
}

}  // namespace

int BuildButtonCommandList(bool simple, bool vertical, bool rtl, int current, int out[kButtonCommandCapacity]) {
    int count = 0;
    for (const CommandEntry& entry : kCommands) {
        int id = entry.id;
        // Vertical mode replaces 417 and 418 by 419 and 420, or by 420 and 419 when right-to-left.
        if (vertical && id == 417) id = rtl ? 420 : 419;
        else if (vertical && id == 418) id = rtl ? 419 : 420;
        // Tested after the replacement, so current is compared with the id really shown. In simple
        // vertical mode with current 419, entry 417 has become 419 and stays listed although it is
        // not simple.
        if (simple && !entry.simple && id != current) continue;
        out[count++] = id;
    }
    return count;
}

void BuildPadOutputFromCodes(uint8_t kind, const int codes[4], const int positions[4], VirtualPadOutput* out) {
    *out = VirtualPadOutput{};
    out->kind = kind;
    for (int row = 0; row < 4; ++row) {
        int code = codes[row];
        if (code <= 0) continue;
        if (kind >= PAD_KIND_TITANONE && code >= 353 && code <= 383) {
            // The Titan One lists offer whole axis halves: the odd code is the
            // upper half, the even one the lower.
            int n = code - 352;
            // Two codes share an axis: 353 gives n = 1 and axis 0 at maximum, 354 gives n = 2 and
            // axis 0 at centre, 355 starts axis 1. An axis already set keeps its value, so the
            // earlier row wins. Codes above 368 are dropped.
            if (n <= 16 && out->axes[(n - 1) / 2] == 0) out->axes[(n - 1) / 2] = (n & 1) ? PAD_AXIS_MAX : PAD_AXIS_CENTRE;
            continue;
        }
        // Only codes up to 16 use the row's strength slider; the others pass 0.
        AddPadElement(out, code, code <= 16 ? AxisValueOfStrength(positions[row]) : 0);
    }
}

// Does not look for an existing entry with this key; the caller must do so first. The new entry
// belongs to the table and starts zeroed, thus not held and with an empty output. Returns null
// when the table is full or the allocation fails.
KeyToPadMapping* TakeKeyToPadEntry(int key) {
    for (KeyToPadMapping*& slot : g_KeyToPadMappings) {
        if (slot) continue;
        slot = static_cast<KeyToPadMapping*>(calloc(1, sizeof(KeyToPadMapping)));
        if (slot) slot->key = key;
        return slot;
    }
    return nullptr;
}

// Matches by address and frees the entry, so the caller's pointer is dead afterwards. A held
// output is not released here.
bool DeleteKeyToPadEntry(KeyToPadMapping* entry) {
    for (int i = 0; i < kKeyToPadCapacity && g_KeyToPadMappings[i]; ++i) {
        if (g_KeyToPadMappings[i] != entry) continue;
        free(entry);
        // Moves later entries down to keep the table without gaps. Other loops stop at the first
        // null, so a hole would hide everything behind it.
        for (int k = i; k + 1 < kKeyToPadCapacity; ++k) g_KeyToPadMappings[k] = g_KeyToPadMappings[k + 1];
        g_KeyToPadMappings[kKeyToPadCapacity - 1] = nullptr;
        return true;
    }
    return false;
}

// These are the Windows virtual-key codes of the left, right, middle and two extra buttons; 3 is
// left out because it is VK_CANCEL.
bool IsMouseButtonKey(int key) { return key == 1 || key == 2 || key == 4 || key == 5 || key == 6; }

bool HasKeyboardPadEntry() {
    for (KeyToPadMapping* entry : g_KeyToPadMappings) {
        if (!entry) break;
        if (!IsMouseButtonKey(entry->key)) return true;
    }
    return false;
}

// Releases either the mouse buttons or the keyboard keys, never both in one call. Clearing held
// keeps ConfirmKeyPad from sending the same release again.
void ReleaseHeldPadOutputs(bool mouseButtons) {
    for (KeyToPadMapping* entry : g_KeyToPadMappings) {
        if (!entry) break;
        if (IsMouseButtonKey(entry->key) != mouseButtons || !entry->held) continue;
        SendVirtualPadOutput(&entry->output, false, true);
        entry->held = 0;
    }
}

INT_PTR CALLBACK ButtonShortcutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ToolDialogFrameProc(dialog, message, wParam, lParam)) return TRUE;
    if (DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        // Leaves the switch with break so that DialogCommonProc sees the message too and decides
        // the result.
        InitCommandDialog(dialog, static_cast<int>(lParam));
        break;
    case WM_COMMAND:
        if (OnOkOrCancel(dialog, LOWORD(wParam), HIWORD(wParam), ConfirmCommand)) return TRUE;
        break;
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}

INT_PTR CALLBACK ButtonVirtualPadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        InitButtonPadDialog(dialog, static_cast<int>(lParam));
        DialogCommonProc(dialog, message, wParam, lParam);
        return TRUE;
    }
    // OK is caught before VirtualPadDlgProc because only this procedure knows that the result
    // belongs to a controller input. Everything else, such as changes in the rows, is left to the
    // shared procedure.
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        if (HIWORD(wParam) == BN_CLICKED) ConfirmButtonPad(dialog);
        else if (HIWORD(wParam) == BN_SETFOCUS) ScrollControlIntoView(Item(dialog, IDOK));
        return TRUE;
    }
    return VirtualPadDlgProc(dialog, message, wParam, lParam);
}

INT_PTR CALLBACK KeyVirtualPadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        InitKeyPadDialog(dialog, static_cast<int>(lParam));
        DialogCommonProc(dialog, message, wParam, lParam);
        return TRUE;
    }
    // Same split as in ButtonVirtualPadDlgProc, but the result goes to the key table.
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        if (HIWORD(wParam) == BN_CLICKED) ConfirmKeyPad(dialog);
        else if (HIWORD(wParam) == BN_SETFOCUS) ScrollControlIntoView(Item(dialog, IDOK));
        return TRUE;
    }
    return VirtualPadDlgProc(dialog, message, wParam, lParam);
}

INT_PTR CALLBACK MouseButtonMappingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = KeyVirtualPadDlgProc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG) {
        // Has to follow the call above, which sets this label to the keyboard wording during
        // initialisation.
        SetDlgLabelText(dialog, 1144, 668, true, true);
    }
    return result;
}

// The Click page's mapping of a mouse button (key 1, 2, 4, 5 or 6) to a
// controller output, on the key-output dialog.
INT_PTR OpenMouseButtonMappingDialog(HWND owner, int key) {
    // The right-to-left template has the next resource id. The key travels as lParam and ends up
    // in g_MappingDialogKey.
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_VIRTUAL_PAD + (g_RtlLayout ? 1 : 0)), owner,
                           MouseButtonMappingDlgProc, key);
}
