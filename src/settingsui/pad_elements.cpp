// The element rows of a controller output shared by every controller-output
// dialog: which axes, buttons and hats a device offers and in what order, the
// strength trackbar of an axis row, and the rows that come and go.
#include "settingsui/settingsui_internal.h"
#include "frame/look/ui.h"
#include <commctrl.h>
#include <cwchar>

namespace {

// Three parallel tables: the same index gives a row's element combo, its strength trackbar and the
// text beside it. The order must match in all three, since RowOf finds the index by combo and the
// other ids follow from it.
const int kRowCombos[4] = {1166, 1167, 1168, 1181};
const int kRowTrackbars[4] = {1101, 1102, 1185, 1186};
const int kRowTexts[4] = {1187, 1188, 1189, 1190};

int RowOf(int comboId) {
    for (int i = 0; i < 4; ++i)
        if (kRowCombos[i] == comboId) return i;
    return -1;
}

// Returns the highest button counting from 1, or 0 for none or a null output. Words and bits are
// searched from the top: bit 2 of word 1 is 1 * 32 + 2 + 1 = button 35.
int HighestButton(const VirtualPadOutput* output) {
    if (!output) return 0;
    for (int word = 3; word >= 0; --word) {
        uint32_t bits = PadButtonWord(output, word);
        for (int bit = 31; bit >= 0; --bit)
            if (bits & (1u << bit)) return word * 32 + bit + 1;
    }
    return 0;
}

int HighestHat(const VirtualPadOutput* output) {
    if (!output) return 0;
    for (int hat = 4; hat >= 1; --hat)
        if (output->hats[hat - 1]) return hat;
    return 0;
}

// Any non-zero axis value counts, including a centred one. InitVirtualPadControls therefore drops
// centred axes itself before it asks this for the later rows.
bool HasElements(const VirtualPadOutput& output) {
    for (int axis = 0; axis < 8; ++axis)
        if (output.axes[axis]) return true;
    return HighestButton(&output) || HighestHat(&output);
}

// These codes are the plain ones shifted by 352, so 357 stands for axis code 5.
bool IsTitanAxisCode(int code) { return code >= 353 && code <= 383; }

// The output's first element is an axis at its centre, which names no
// element of the lists.
bool FirstIsCentredAxis(const VirtualPadOutput& output) {
    for (int axis = 0; axis < 8; ++axis)
        if (output.axes[axis]) return output.axes[axis] == PAD_AXIS_CENTRE;
    return false;
}

// The console-5 Titan One lists name their Z and RZ upper halves 357 and 363:
// the module presses those as the Switch's triggers.
int ConsoleCode(int code, uint8_t kind, int titanConsole) {
    if (kind >= PAD_KIND_TITANONE && titanConsole == T1_SWITCH && (code == 5 || code == 11)) return 352 + code;
    return code;
}

// Inserts in place and moves the rest up. A position past the end appends, so the caller may name
// a final place before the list is that long. The caller must leave room for one more code.
void Insert(int* list, int& count, int position, int code) {
    if (position > count) position = count;
    for (int i = count; i > position; --i) list[i] = list[i - 1];
    list[position] = code;
    ++count;
}

int CurrentTitanConsole() { return GetTitanOneConsoleType(); }

PadDeviceCaps AcquiredVJoyCaps(bool* present) {
    PadDeviceCaps caps = {};
    *present = GetVJoyDeviceElements(caps.axes, &caps.buttons, &caps.hats, &caps.discretePov);
    return caps;
}

// The strength's text shows with its trackbar and is greyed exactly when the
// trackbar is.
void SetTrackbarRow(HWND dialog, int row, bool show) {
    HWND text = GetDlgItem(dialog, kRowTexts[row]);
    if (!text) return;
    if (show) EnableWindow(text, IsWindowEnabled(GetDlgItem(dialog, kRowTrackbars[row])));
    ShowWindow(text, show ? SW_SHOWNA : SW_HIDE);
}

// A shown strength row is one whose room below its element row is made: it
// goes with its room.
void FoldStrengthRow(HWND dialog, int row, bool grow) {
    HWND trackbar = GetDlgItem(dialog, kRowTrackbars[row]);
    // A trackbar that is already hidden has no room to give back, so repeated calls do nothing.
    if (!trackbar || !HasVisibleStyle(trackbar)) return;
    SetTrackbarRow(dialog, row, false);
    RECT r;
    GetWindowRect(trackbar, &r);
    CollapseDialogRow(dialog, kRowTrackbars[row], grow, false, r.bottom - r.top);
}

// The strength a folded trackbar held for an element of the same half, so
// that it comes back as it was; otherwise none (the default).
int KeptStrength(HWND trackbar, int code) {
    // A hidden trackbar keeps its range and thumb. The range tells which half it last served: 1 to
    // 10 for the upper, -10 to -1 for the lower. If it matches the new code, thumb 7 comes back as
    // 70 percent.
    int low = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0));
    int high = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0));
    bool upper = (code & 1) != 0;
    if (upper ? low != 1 || high != 10 : low != -10 || high != -1) return kStrengthNone;
    return static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0)) * 10;
}

}  // namespace

// Lists the element codes in display order and returns their number. Code 0 is "none"; an axis has
// 2 * axis + 1 for its upper and 2 * axis + 2 for its lower half; buttons start at 256; a hat
// direction is the hat number in the high word with the angle plus 1 below it.
int BuildPadElementCodes(const VirtualPadOutput* current, bool withNone, const PadDeviceCaps* vjoy, int titanConsole,
                         int out[kPadElementCapacity]) {
    uint8_t kind = current ? current->kind : 0;
    int count = 0;
    // Every fixed position below is counted from behind the optional "none" entry.
    int base = withNone ? 1 : 0;
    if (withNone) out[count++] = 0;
    if (kind >= PAD_KIND_X360) {
        // The pad's own order: sticks by halves, face and shoulder buttons,
        // the triggers, then the remaining buttons.
        for (int code = 1; code <= 16; ++code) {
            // On pads the third and sixth axes are offered in one direction only, so their lower
            // halves 6 and 12 are left out, as are the codes from 13 on, which belong to the last
            // two axes.
            if (code == 6 || code == 12 || code >= 13) continue;
            int entry = ConsoleCode(code, kind, titanConsole);
            // The insertions leave the halves as 2, 1, 3, 4, 8, 7, 9, 10, 11, 5. The last two are
            // moved further back when the buttons are inserted in front of them.
            switch (code) {
            case 2: Insert(out, count, base + 0, entry); break;
            case 7: case 8: Insert(out, count, base + 4, entry); break;
            case 9: Insert(out, count, base + 6, entry); break;
            case 10: Insert(out, count, base + 7, entry); break;
            case 11: Insert(out, count, base + 8, entry); break;
            default: out[count++] = entry; break;
            }
        }
        // Buttons 1 to 6 go in before the triggers and 9 and 10 right after them. Without "none"
        // the result is the eight stick halves, 256 to 261, 11, 5, 264, 265, 262, 263, 266.
        for (int button = 1; button <= 11; ++button) {
            int code = 255 + button;
            if (button <= 6) Insert(out, count, base + 7 + button, code);
            else if (button == 9 || button == 10) Insert(out, count, base + 7 + button, code);
            else out[count++] = code;
        }
        // Eight directions in steps of 45 degrees, in hundredths of a degree. The added 1 keeps
        // north apart from 0, which means the hat is unused: j = 2 gives 9001.
        for (int j = 0; j < 8; ++j) out[count++] = (1 << 16) | (j * 4500 + 1);
        return count;
    }
    PadDeviceCaps none = {};
    // Without device data the list is limited to what the current output already uses.
    const PadDeviceCaps& caps = vjoy ? *vjoy : none;
    for (int axis = 0; axis < 8; ++axis) {
        // An axis the device lacks is still listed when the current output uses it; otherwise the
        // combo could not show the saved choice.
        if (!caps.axes[axis] && !(current && current->axes[axis])) continue;
        out[count++] = axis * 2 + 1;
        out[count++] = axis * 2 + 2;
    }
    // The larger of the device's button count and the highest button in use, for the same reason,
    // capped at 128.
    int buttons = caps.buttons > HighestButton(current) ? caps.buttons : HighestButton(current);
    if (buttons > 128) buttons = 128;
    for (int button = 1; button <= buttons; ++button) out[count++] = 255 + button;
    int hats = caps.hats > HighestHat(current) ? caps.hats : HighestHat(current);
    if (hats > 4) hats = 4;
    for (int hat = 1; hat <= hats; ++hat) {
        uint32_t own = current ? current->hats[hat - 1] : 0;
        // A stored direction of 4501 gives 4500 / 4500 = 1, which is odd and so a diagonal. A hat
        // with four directions then lists its diagonals too, since the stored one would be missing
        // otherwise.
        bool diagonal = own && ((own - 1) / 4500) % 2 == 1;
        for (int j = 0; j < 8; ++j) {
            if (caps.discretePov && !diagonal && (j % 2)) continue;
            out[count++] = (hat << 16) | (j * 4500 + 1);
        }
    }
    return count;
}

// Names the first element in the order axes, buttons, hats, using the codes of
// BuildPadElementCodes so that the combo entry can be found. Returns -1 for a null or empty output
// and when the first axis in use is centred.
int FirstPadElementCode(const VirtualPadOutput* output, int titanConsole) {
    if (!output) return -1;
    for (int axis = 0; axis < 8; ++axis) {
        int32_t v = output->axes[axis];
        if (!v) continue;
        // Values are stored with 1 added, so the centre is 16385. 0x8000 lies above it and gives
        // the upper half; 1 lies below it and gives the lower. ConsoleCode matters for the upper
        // half only, because the codes it renames are odd.
        if (v - 1 > 16384) return ConsoleCode(axis * 2 + 1, output->kind, titanConsole);
        if (v - 1 < 16384) return axis * 2 + 2;
        return -1;
    }
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = PadButtonWord(output, word);
        for (int bit = 0; bit < 32; ++bit)
            if (bits & (1u << bit)) return 256 + word * 32 + bit;
    }
    for (int hat = 1; hat <= 4; ++hat) {
        uint32_t v = output->hats[hat - 1];
        // Rounds an angle down to the nearest listed direction: 10001 gives 10000 / 4500 = 2, thus
        // 9001.
        if (v) return (hat << 16) | static_cast<int>(((v - 1) / 4500) * 4500 + 1);
    }
    return -1;
}

// Removes exactly the element FirstPadElementCode looks at first, so the two must keep the same
// order. Calling them in turn spreads one output over several rows. Returns false when nothing was
// left.
bool TakeFirstPadElement(VirtualPadOutput* output) {
    for (int axis = 0; axis < 8; ++axis)
        if (output->axes[axis]) {
            output->axes[axis] = 0;
            return true;
        }
    for (int word = 0; word < 4; ++word) {
        uint32_t* bits = PadButtonWord(output, word);
        // Clears the lowest set bit: binary 1100 minus 1 is 1011, and the AND of both leaves 1000.
        if (*bits) {
            *bits &= *bits - 1;
            return true;
        }
    }
    for (int hat = 0; hat < 4; ++hat)
        if (output->hats[hat]) {
            output->hats[hat] = 0;
            return true;
        }
    return false;
}

// Converts an axis value to percent, positive for the upper half and negative for the lower.
// Adding 8192, half of the divisor, rounds to the nearest: 0x8000 gives 100, 24576 gives 50, 1
// gives -100, and the centre gives 0.
int StrengthOfAxisValue(int32_t value) {
    if (value - 1 > 16384) return ((value - 16384) * 100 + 8192) / 16384;
    if (value - 1 < 16384) return -(((16385 - value) * 100 + 8192) / 16384);
    return 0;
}

// Moves a thumb to the other half's range without moving it on the bar. Position 3 is the third
// step of 1 to 10, and -8 the third step of -10 to -1; applying it twice returns the start.
int MirrorStrengthPosition(int position) { return position > 0 ? position - 11 : position + 11; }

int StrengthTrackbarOfRow(int comboId) {
    int row = RowOf(comboId);
    return row < 0 ? 0 : kRowTrackbars[row];
}
int StrengthTextOfRow(int comboId) {
    int row = RowOf(comboId);
    return row < 0 ? 0 : kRowTexts[row];
}

// Builds an output holding just this element and has it described, so the combos use the same
// wording as the mapping texts. Returns false when there is no description, and the caller then
// leaves the element out.
bool PadElementText(uint8_t kind, int code, wchar_t* out, int count) {
    if (code == 0) {
        wchar_t none[48];
        swprintf(out, static_cast<size_t>(count), L"(%ls)", LoadText(336, none, 48));
        return true;
    }
    VirtualPadOutput one = {};
    one.kind = kind;
    // A shifted Titan axis code is turned back first: 357 becomes 5. An axis is then set to its
    // full extent, 0x8000 for an odd code and 1 for an even one.
    int element = kind >= PAD_KIND_TITANONE && IsTitanAxisCode(code) ? code - 352 : code;
    int value = element >= 1 && element <= 16 ? ((element & 1) ? 0x8000 : 1) : 0;
    AddPadElement(&one, element, value);
    return DescribeVirtualPadOutput(&one, out, count, false) && out[0];
}

// Compares against a zeroed output of the same kind, so the kind alone does not count as an
// element.
bool PadOutputHasNoElements(const VirtualPadOutput& output) {
    VirtualPadOutput zero = {};
    zero.kind = output.kind;
    return memcmp(&zero, &output, sizeof(zero)) == 0;
}

int AddComboItem(HWND combo, const wchar_t* text, LPARAM data) {
    LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return static_cast<int>(index);
}

int ComboIndexOfData(HWND combo, LPARAM data) {
    int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) return i;
    return -1;
}

// Returns false and leaves the selection alone when no entry carries the data.
bool SelectComboData(HWND combo, LPARAM data) {
    int index = ComboIndexOfData(combo, data);
    if (index < 0) return false;
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return true;
}

// Returns -1 both for a missing combo and for no selection. Code 0 is the real "none" entry, so
// callers must not treat the two alike.
LRESULT SelectedComboData(HWND dialog, int comboId) {
    HWND combo = GetDlgItem(dialog, comboId);
    LRESULT index = combo ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (index < 0) return -1;
    return SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

// Refills a row's combo for the kind of the current output and selects its first element. With a
// cue banner there is no "none" entry; the unselected combo shows the cue instead.
void FillVirtualPadTargetCombo(HWND dialog, int comboId, const VirtualPadOutput* current, bool cueBanner) {
    HWND combo = GetDlgItem(dialog, comboId);
    if (!combo) return;
    PrepareCombo(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (cueBanner) {
        wchar_t cue[128];
        SendMessageW(combo, CB_SETCUEBANNER, 0,
                     reinterpret_cast<LPARAM>(LoadText(533, cue, 128)));
    }
    uint8_t kind = current ? current->kind : 0;
    bool present = false;
    PadDeviceCaps caps = {};
    // Only kinds below PAD_KIND_X360 depend on the vJoy device; the others have a fixed list.
    if (kind < PAD_KIND_X360) caps = AcquiredVJoyCaps(&present);
    int console = kind >= PAD_KIND_TITANONE ? CurrentTitanConsole() : 0;
    static int codes[kPadElementCapacity];   // UI thread only
    int count = BuildPadElementCodes(current, !cueBanner, present ? &caps : nullptr, console, codes);
    int selected = FirstPadElementCode(current, console);
    static wchar_t texts[kPadElementCapacity][260];   // UI thread only
    const wchar_t* added[kPadElementCapacity];
    const wchar_t* measured[kPadElementCapacity];
    int addedCount = 0, measuredCount = 0;
    SetComboListRedraw(combo, false);
    for (int i = 0; i < count; ++i) {
        wchar_t* text = texts[addedCount];
        text[0] = 0;
        // An element without a text, or with a text already added, is skipped and its slot in
        // texts is used again. Two entries with the same wording could not be told apart in the
        // list.
        if (!PadElementText(kind, codes[i], text, 260) || TextAmong(added, addedCount, text)) continue;
        LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (index < 0) continue;
        added[addedCount++] = text;
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), codes[i]);
        if (codes[i] == selected) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // The drop width is fitted to axes and buttons. "None" and the hat directions, whose codes
        // lie above 65535, are not measured.
        if (codes[i] != 0 && codes[i] < 384) measured[measuredCount++] = text;
    }
    SetComboListRedraw(combo, true);
    FitComboDropWidthToTexts(combo, measured, measuredCount);
    SetDropDownLength(combo);
}

void InitVirtualPadControls(HWND dialog, const int comboIds[4], int, const int* belowIds, int belowCount,
                            const VirtualPadOutput* current, bool cueBanner, bool grow) {
    // Must come before the combos are filled, since their vJoy entries are read from the acquired
    // device. A device number outside 1 to 16 means that none is held yet.
    if (!g_VJoyModule) LoadVJoy();
    if (g_VJoyModule && (g_VJoyDevice < 1 || g_VJoyDevice > 16)) AcquireVJoyDevice(static_cast<unsigned>(ReadVJoyDeviceSetting()));
    SetDlgLabelText(dialog, 1180, 532, true, false);
    // A working copy, since each row takes its element out of it and the caller's output must stay
    // whole.
    VirtualPadOutput copy = current ? *current : VirtualPadOutput{};
    for (int row = 0; row < 4; ++row) {
        // A centred axis (only a hand-edited file holds one) would leave its
        // row placed but empty, a gap among the shown rows: it takes no row.
        // The first row is always shown and keeps it as "nothing selected".
        while (row > 0 && FirstIsCentredAxis(copy)) TakeFirstPadElement(&copy);
        bool banner = row == 0 && cueBanner;
        VirtualPadOutput empty = {};
        // A row without an element still needs the kind, or its combo would list the elements of
        // another sort of device.
        empty.kind = copy.kind >= PAD_KIND_X360 ? copy.kind : 0;
        if (!HasElements(copy)) {
            FillVirtualPadTargetCombo(dialog, comboIds[row], &empty, banner);
        } else {
            FillVirtualPadTargetCombo(dialog, comboIds[row], &copy, banner);
            if (row > 0) ShowKeyRow(dialog, comboIds[row], comboIds, belowIds, belowCount, true, grow, false);
        }
        // Without a cue banner the first row must not stay blank, so it falls back to index 0, the
        // "none" entry.
        if (row == 0 && !cueBanner && SendDlgItemMessageW(dialog, comboIds[0], CB_GETCURSEL, 0, 0) < 0)
            SendDlgItemMessageW(dialog, comboIds[0], CB_SETCURSEL, 0, 0);
        int strength = 0;
        // The first non-zero axis is the element this row shows, because axes come before buttons
        // and hats. It has to be read before TakeFirstPadElement removes it.
        for (int axis = 0; axis < 8; ++axis)
            if (copy.axes[axis]) {
                strength = StrengthOfAxisValue(copy.axes[axis]);
                break;
            }
        UpdateAxisValueTrackbar(dialog, comboIds[row], strength, true, grow);
        TakeFirstPadElement(&copy);
        wchar_t text[64];
        if (row == 0) LoadText(351, text, 64);
        else LoadText(234, text, 64);
        WithoutMnemonic(text, 64);
        HWND combo = GetDlgItem(dialog, comboIds[row]);
        // The row's button is taken to be the control right after the combo, so the dialog
        // template must keep that order.
        HWND button = combo ? GetWindow(combo, GW_HWNDNEXT) : nullptr;
        if (button) {
            SetWindowTextW(button, text);
            AddToolTip(button, text, false);
        }
    }
}

// Moves the rows to another sort of output, with kind 0 for vJoy, 1 for the X360 pad and 2 for
// Titan One, and keeps each chosen element where the new list has it.
void RefillVirtualPadCombos(HWND dialog, const int comboIds[4], int kind) {
    HWND first = GetDlgItem(dialog, comboIds[0]);
    if (!first) return;
    wchar_t probe[260];
    int family = 0;
    // The combos do not record what they were filled for, so the wording of button 11 (code 266)
    // in each kind is looked up in the first one. Neither text found means family 0.
    if (PadElementText(PAD_KIND_X360, 266, probe, 260) &&
        SendMessageW(first, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(probe)) != CB_ERR)
        family = 1;
    else if (PadElementText(PAD_KIND_TITANONE, 266, probe, 260) &&
             SendMessageW(first, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(probe)) !=
                 CB_ERR)
        family = 2;
    // The same family needs no refill, except for kind 1 while g_T1Output is 0 or 2.
    if (family == kind && (kind != 1 || (g_T1Output != 0 && g_T1Output != 2))) return;
    int console = kind == 2 ? CurrentTitanConsole() : 0;
    bool marked[4] = {};
    for (int row = 0; row < 4; ++row) {
        HWND combo = GetDlgItem(dialog, comboIds[row]);
        if (!combo) continue;
        LRESULT data = SelectedComboData(dialog, comboIds[row]);
        int code = data < 0 ? -1 : static_cast<int>(data);
        // Titan axis codes are brought back to the plain numbering, 363 to 11, so that they can be
        // carried into the new list. The row is marked because its strength row may have to change
        // as well.
        if (family == 2 && IsTitanAxisCode(code)) {
            code -= 352;
            marked[row] = true;
        }
        if (kind == 2 && console == T1_SWITCH && (code == 5 || code == 11)) marked[row] = true;
        VirtualPadOutput one = {};
        one.kind = kind == 1 ? PAD_KIND_X360 : kind == 2 ? PAD_KIND_TITANONE : 0;
        if (code > 0) AddPadElement(&one, code, code <= 16 ? ((code & 1) ? 0x8000 : 1) : 0);
        wchar_t cue[128] = {};
        // Whether the first row had a cue is read from the combo itself, so the refill keeps the
        // same form.
        bool banner = row == 0 && SendMessageW(combo, CB_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 128) == 1 &&
                      cue[0];
        FillVirtualPadTargetCombo(dialog, comboIds[row], &one, banner);
        if (code < 0 || SendMessageW(combo, CB_GETCURSEL, 0, 0) >= 0) continue;
        int fallback;
        // If the new list lacks the element, a related one is chosen: the first axis in the same
        // half, the same direction of hat 1, or button 1. Anything else becomes "none". For
        // example, hat 2 at 9001 becomes hat 1 at 9001.
        if (code >= 1 && code <= 16) fallback = (code & 1) ? 1 : 2;
        else if (code >= 384) fallback = (1 << 16) | (code & 0xFFFF);
        else if (code < 256 || code > 383) fallback = 0;
        else fallback = 256;
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == fallback) {
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                break;
            }
    }
    // The change notices are posted, not sent, so the dialog handles them after all four combos
    // have their new lists.
    for (int row = 0; row < 4; ++row)
        if (marked[row])
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(comboIds[row], CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, comboIds[row])));
}

// Shows, sets or folds the strength row according to the row's selected element. A percent outside
// the element's half means "no value given": a visible trackbar then keeps its thumb, a hidden one
// starts at the default of 50.
void UpdateAxisValueTrackbar(HWND dialog, int comboId, int percent, bool init, bool grow) {
    int row = RowOf(comboId);
    if (row < 0) return;
    HWND trackbar = GetDlgItem(dialog, kRowTrackbars[row]);
    HWND text = GetDlgItem(dialog, kRowTexts[row]);
    if (!trackbar) return;
    // Done once per trackbar: one tick and one page step per 10 percent, plus the subclass and the
    // empty tool tip that display the value at the thumb.
    if (init) {
        SendMessageW(trackbar, TBM_SETTICFREQ, 1, 0);
        SendMessageW(trackbar, TBM_SETPAGESIZE, 0, 1);
        SetWindowSubclass(trackbar, TrackbarTipSubclassProc, static_cast<UINT_PTR>(kRowTrackbars[row]), 0);
        AddToolTip(trackbar, L"", false);
        if (text && g_DialogFont) SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
    }
    LRESULT data = SelectedComboData(dialog, comboId);
    int code = data < 0 ? -1 : static_cast<int>(data);
    bool visible = HasVisibleStyle(trackbar);
    if (code >= 1 && code <= 16) {
        bool upper = (code & 1) != 0;
        bool inRange = upper ? percent >= 0 && percent <= 100 : percent >= -100 && percent <= 0;
        if (!inRange) {
            if (!init && visible) {
                int position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
                // After a change of half the thumb stays in place on the bar, so its number
                // changes: 7 becomes -4, shown as -40 percent.
                if ((upper && position < 0) || (!upper && position > 0)) position = MirrorStrengthPosition(position);
                percent = position * 10;
            } else {
                percent = upper ? 50 : -50;
            }
        }
        // Room is made only for a row that has none yet; doing it for a visible one would push the
        // controls below down twice.
        if (init || !visible) ExpandDialogRow(dialog, kRowTrackbars[row], grow, false);
        // Zero is in neither range, because an axis at its centre is no element. The first message
        // does not redraw, so the bar is painted once with both limits set.
        SendMessageW(trackbar, TBM_SETRANGEMIN, FALSE, upper ? 1 : -10);
        SendMessageW(trackbar, TBM_SETRANGEMAX, TRUE, upper ? 10 : -1);
        SendMessageW(trackbar, TBM_SETPOS, TRUE, percent / 10);
        wchar_t shown[MAX_PATH];
        FormatLocalePercent(percent, shown, true);
        if (text) {
            SetWindowTextW(text, shown);
            SetTrackbarRow(dialog, row, true);
        }
    } else if (visible) {
        FoldStrengthRow(dialog, row, grow);
    }
}

// Brings the four strength rows in line with the dialog's state. A row folds when the section or
// its combo is hidden or its element takes no strength; otherwise it is shown and enabled as
// usable says.
void FollowPadStrengthRows(HWND dialog, const int comboIds[4], bool shown, bool titanOne, bool usable, bool grow) {
    for (int row = 0; row < 4; ++row) {
        HWND combo = GetDlgItem(dialog, comboIds[row]);
        HWND trackbar = GetDlgItem(dialog, kRowTrackbars[row]);
        if (!combo || !trackbar) continue;
        if (!shown || !HasVisibleStyle(combo) || !PadRowHasStrength(dialog, comboIds[row], titanOne)) {
            FoldStrengthRow(dialog, row, grow);
            continue;
        }
        // A visible row passes "no strength", which makes UpdateAxisValueTrackbar keep the thumb.
        // A folded one asks KeptStrength for the value it had before.
        int percent = HasVisibleStyle(trackbar) ? kStrengthNone
                                                 : KeptStrength(trackbar, static_cast<int>(SelectedComboData(dialog, comboIds[row])));
        UpdateAxisValueTrackbar(dialog, comboIds[row], percent, false, grow);
        EnableWindow(trackbar, usable);
        // The text copied the trackbar's state while the row was being shown, before the line
        // above changed it, so it is set again here.
        if (HWND text = GetDlgItem(dialog, kRowTexts[row])) EnableWindow(text, usable);
    }
}

// Only plain axis halves have a strength. The two triggers are excluded on a Titan One set to the
// Switch, also while a combo still holds their plain codes 5 and 11.
bool PadRowHasStrength(HWND dialog, int comboId, bool titanOne) {
    LRESULT code = SelectedComboData(dialog, comboId);
    if (code < 1 || code > 16) return false;
    return !(titanOne && (code == 5 || code == 11) && CurrentTitanConsole() == T1_SWITCH);
}

// Removes one of the rows 1 to 3; the first row always stays. The strengths are saved, the
// strength rows folded, the element row removed, and then the strength rows are built again from
// the saved values.
void DeleteVirtualPadRow(HWND dialog, const int comboIds[4], int row, const int* belowIds, int belowCount, bool grow) {
    if (row < 1 || row > 3) return;
    // What each row's thumb says now, before the rows move.
    int percent[4];
    for (int i = 0; i < 4; ++i) {
        percent[i] = kStrengthNone;
        LRESULT code = SelectedComboData(dialog, comboIds[i]);
        HWND trackbar = GetDlgItem(dialog, kRowTrackbars[i]);
        if (HasVisibleStyle(GetDlgItem(dialog, comboIds[i])) && code >= 1 && code <= 16 && trackbar &&
            HasVisibleStyle(trackbar))
            percent[i] = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0)) * 10;
    }
    // The strength rows fold first: the row pitch is then the template's own,
    // and no trackbar is left behind under a row that goes.
    for (int i = 3; i >= row; --i) FoldStrengthRow(dialog, i, grow);
    HideKeyRow(dialog, comboIds[row], comboIds, belowIds, belowCount, grow, !grow);
    // Each later element moved up one row and keeps its strength; the last row
    // (now empty) has none to hand on.
    for (int i = row; i < 3; ++i) percent[i] = percent[i + 1];
    percent[3] = kStrengthNone;
    for (int i = 3; i >= row; --i) {
        LRESULT code = SelectedComboData(dialog, comboIds[i]);
        if (HasVisibleStyle(GetDlgItem(dialog, comboIds[i])) && code >= 1 && code <= 16)
            UpdateAxisValueTrackbar(dialog, comboIds[i], percent[i], false, grow);
    }
}

// Shows the text above the thumb, or hides the tip when the text is null. Returns false if the
// trackbar has no tool tip.
bool ShowTrackbarValueTip(HWND trackbar, const wchar_t* text) {
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    HWND tip = FindToolTipWindow(trackbar, &tool);
    if (!tip) return false;
    if (!text) {
        SendMessageW(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
        return true;
    }
    // Tracking with absolute placement lets this function set the position itself; otherwise the
    // tip control would choose where to appear.
    tool.uFlags |= TTF_TRACK | TTF_ABSOLUTE;
    tool.lpszText = const_cast<wchar_t*>(text);
    SendMessageW(tip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    RECT tipRect;
    GetWindowRect(tip, &tipRect);
    // A tip that has not been shown yet may have no size, which the centring below needs. It is
    // activated once far off the screen, where 32768 reads as -32768 in a signed 16-bit
    // coordinate, and measured again.
    if (tipRect.right - tipRect.left <= 0) {
        SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(32768, 32768));
        SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
        GetWindowRect(tip, &tipRect);
    }
    RECT thumb = {};
    SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    MapWindowPoints(trackbar, nullptr, reinterpret_cast<POINT*>(&thumb), 2);
    RECT bar;
    GetWindowRect(trackbar, &bar);
    int width = tipRect.right - tipRect.left, height = tipRect.bottom - tipRect.top;
    // Centres the tip on the thumb: a thumb from 100 to 110 and a tip 40 wide give 105 - 20 = 85.
    int x = (thumb.left + thumb.right) / 2 - width / 2;
    int y = bar.top - height;
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    return true;
}

LRESULT CALLBACK TrackbarTipSubclassProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR) {
    constexpr UINT_PTR kHideTimer = 2;
    switch (message) {
    case WM_SETFOCUS:
        ScrollControlIntoView(trackbar);
        break;
    case WM_MOUSEMOVE: {
        RECT thumb = {};
        SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        // Read as signed values, since the coordinates turn negative when a captured mouse moves
        // left of or above the trackbar.
        POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (PtInRect(&thumb, at)) {
            KillTimer(trackbar, kHideTimer);
            TTTOOLINFOW tool = {};
            tool.cbSize = sizeof(tool);
            HWND tip = FindToolTipWindow(trackbar, &tool);
            int position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
            // A tip that is already visible is left alone, so moving about on the thumb does not
            // make it flicker.
            if (tip && !HasVisibleStyle(tip) && position >= -10 && position <= 10) {
                wchar_t text[MAX_PATH];
                FormatLocalePercent(position * 10, text, true);
                ShowTrackbarValueTip(trackbar, text);
            }
        } else if (GetCapture() != trackbar) {
            // Each move off the thumb restarts the timer, as the id is the same. The tip thus goes
            // after twice the double-click time without a move; during a drag the capture prevents
            // this.
            SetTimer(trackbar, kHideTimer, GetDoubleClickTime() * 2, nullptr);
        }
        break;
    }
    case WM_TIMER:
        if (wParam == kHideTimer) {
            KillTimer(trackbar, kHideTimer);
            ShowTrackbarValueTip(trackbar, nullptr);
            // This timer belongs to the subclass and is not passed on to the trackbar.
            return 0;
        }
        break;
    case WM_NCDESTROY:
        KillTimer(trackbar, kHideTimer);
        RemoveWindowSubclass(trackbar, TrackbarTipSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(trackbar, message, wParam, lParam);
}

// Returns true only for a scroll of one of the four strength trackbars, so the dialog can handle
// other scroll messages itself. It updates the text beside the bar and the tip at the thumb.
bool HandleStrengthTrackbarScroll(HWND dialog, WPARAM wParam, LPARAM lParam) {
    HWND trackbar = reinterpret_cast<HWND>(lParam);
    if (!trackbar) return false;
    int id = GetDlgCtrlID(trackbar);
    int row = -1;
    for (int i = 0; i < 4; ++i)
        if (kRowTrackbars[i] == id) row = i;
    int code = LOWORD(wParam);
    // Key presses and clicks on the channel also end with TB_ENDTRACK, so these three codes cover
    // every way of moving the thumb.
    if (row < 0 || (code != TB_THUMBPOSITION && code != TB_THUMBTRACK && code != TB_ENDTRACK)) return false;
    HWND text = GetDlgItem(dialog, kRowTexts[row]);
    if (!text) return false;
    // Asked from the control, because the message carries a position only for the two thumb codes.
    int position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    if (position < -10 || position > 10) return false;
    wchar_t shown[MAX_PATH];
    FormatLocalePercent(position * 10, shown, true);
    SetWindowTextW(text, shown);
    // Hiding the tip first makes it appear anew at the thumb's current place with the new text.
    ShowTrackbarValueTip(trackbar, nullptr);
    ShowTrackbarValueTip(trackbar, shown);
    if (code == TB_ENDTRACK) {
        POINT at;
        GetCursorPos(&at);
        ScreenToClient(trackbar, &at);
        // A mouse move is simulated at the end so that TrackbarTipSubclassProc decides about the
        // tip: it stays while the cursor is on the thumb and gets its hide timer otherwise.
        SendMessageW(trackbar, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    }
    return true;
}
