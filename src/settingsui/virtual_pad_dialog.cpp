// The controller-output dialog of an eye-close action (templates 146/147): a
// device type, up to four axes or buttons with their strengths, and whether
// the output is held. Other controller-output dialogs fill and read their own
// record and pass every other message here: those messages only touch the
// dialog's controls.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <cwchar>

// Edits one of two in-memory action records through a modal dialog. Opening it fills the type list
// first, because the choices in the rows and the enabled state of the controls follow the selected
// type. After that the controls hold the edited state: combo items carry their meaning as item
// data, and an extra row counts only while it is visible. ConfirmEyeCloseDialog turns that state
// back into the record. FillVirtualPadTypeList and ReadVirtualPadRows take the dialog and the
// output as arguments and touch neither the records nor the index, so dialogs with records of
// their own can use them.
GestureAction g_EyeCloseActionsEdit[2] = {};
// Set when the dialog opens. ConfirmEyeCloseDialog writes only for 0 and 1, so -1 means that there
// is no record to write to.
int32_t g_EyeCloseEditEye = -1;

namespace {

// Row order matters: row 0 is always read, while rows 1 to 3 can be hidden and come with a button
// of their own.
const int kRows[4] = {1166, 1167, 1168, 1181};
// The calls that add and delete a row pass the length 7 by hand, so a change of this list must be
// repeated there.
const int kBelow[7] = {1182, 1192, 1184, 1231, 1232, IDOK, IDCANCEL};
// What moves below the rows this dialog fills itself.
const int kInitBelow[5] = {1182, 1192, 1184, IDOK, IDCANCEL};
// Item data of the type combo, not the kind stored in a record. None of them is 0, which lets
// FillVirtualPadTypeList use 0 for "no type wanted".
constexpr LPARAM kTypeVJoy = 0x10000, kTypeX360 = 0x20000, kTypeTitanOne = 0x30000;

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
bool Visible(HWND dialog, int id) { return HasVisibleStyle(Item(dialog, id)); }
// CB_GETCURSEL answers CB_ERR, which is -1, when nothing is selected, so index 0 is a real
// selection.
bool HasSelection(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0) >= 0; }
// The button is found as the next sibling in z-order, which follows the order of controls in the
// template. Putting another control between a combo and its button would break this.
HWND ButtonAfter(HWND dialog, int comboId) {
    HWND combo = Item(dialog, comboId);
    return combo ? GetWindow(combo, GW_HWNDNEXT) : nullptr;
}

// An empty list counts as vJoy, and a list without a selection counts as its first item, so
// callers get a type in both cases.
LPARAM SelectedType(HWND dialog) {
    HWND combo = Item(dialog, 1154);
    LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index < 0) {
        // One type offered: the combo stays hidden but still holds it.
        if (SendMessageW(combo, CB_GETCOUNT, 0, 0) <= 0) return kTypeVJoy;
        index = 0;
    }
    return SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

// Numbering for RefillVirtualPadCombos only. ConfirmEyeCloseDialog maps the same types to the
// PAD_KIND values that a record stores.
int KindOfType(LPARAM type) { return type == kTypeX360 ? 1 : type == kTypeTitanOne ? 2 : 0; }

// A type can be listed without being usable, because a stored output keeps its type in the list.
// Either Xbox back-end is enough, and vJoy needs a device number from 1 to 16.
bool IsUsable(LPARAM type) {
    if (type == kTypeX360) return IsViGEmUsable() || IsVXboxAvailable();
    if (type == kTypeTitanOne) return IsTitanOneHelperRunning();
    return g_VJoyDevice >= 1 && g_VJoyDevice <= 16;
}

// Only these codes take their value from a strength trackbar. Code 0 lies outside the range and
// means no element.
bool IsAxisCode(LRESULT code) { return code >= 1 && code <= 16; }

int VisibleExtraRows(HWND dialog) {
    int count = 0;
    for (int i = 1; i < 4; ++i) count += Visible(dialog, kRows[i]) ? 1 : 0;
    return count;
}

// OK needs a usable type and a choice in the first row. Add also needs a hidden row to reveal, so
// with all three extra rows visible it goes off. Settle the visibility of the rows before calling
// this.
void UpdateButtons(HWND dialog, bool usable) {
    bool first = HasSelection(dialog, kRows[0]);
    EnableDlgControl(dialog, 1114, usable && first && VisibleExtraRows(dialog) < 3);
    EnableDlgControl(dialog, IDOK, usable && first);
}

void ApplyTypeChange(HWND dialog) {
    LPARAM type = SelectedType(dialog);
    // The refill comes first because the selections it leaves decide below which extra rows stay
    // visible.
    RefillVirtualPadCombos(dialog, kRows, KindOfType(type));
    bool usable = IsUsable(type);
    for (int id : {1180, 1166, 1182, 1192}) {
        EnableDlgControl(dialog, id, usable);
        ShowDlgControl(dialog, id, true);
    }
    ShowDlgControl(dialog, 1114, true);
    for (int i = 1; i < 4; ++i) {
        bool shown = HasSelection(dialog, kRows[i]);
        ShowDlgControl(dialog, kRows[i], shown);
        EnableDlgControl(dialog, kRows[i], shown && usable);
        HWND button = ButtonAfter(dialog, kRows[i]);
        if (button) {
            ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
            EnableWindow(button, shown && usable);
        }
    }
    FollowPadStrengthRows(dialog, kRows, true, type == kTypeTitanOne, usable, true);
    // 534 is both the text id and the item data of the hold choice. The release check box has a
    // meaning only with it.
    bool hold = SelectedComboData(dialog, 1192) == 534;
    ShowDlgControl(dialog, 1184, hold);
    EnableDlgControl(dialog, 1184, hold && usable);
    UpdateButtons(dialog, usable);
}

void InitEyeCloseDialog(HWND dialog, int eye) {
    g_EyeCloseEditEye = eye;
    // Works on a copy. An index other than 0 or 1 shows a blank record instead of reading outside
    // the array.
    GestureAction record = eye == 0 || eye == 1 ? g_EyeCloseActionsEdit[eye] : GestureAction{};
    SetDialogIconAndCaption(dialog, 423, true);
    if (g_DialogFont) SendDlgItemMessageW(dialog, 1130, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
    // FillVirtualPadTypeList replaces this text when fewer than two types are listed and hides the
    // label otherwise.
    SetDlgItemTextW(dialog, 1130, L"vJoy");

    FillVirtualPadTypeList(dialog, record.pad.kind, PadOutputHasNoElements(record.pad));

    LPARAM type = SelectedType(dialog);
    VirtualPadOutput copy = record.pad;
    // Kind 0 means vJoy, but for an empty record the list may have selected another type. With
    // only the Xbox back-end present, kind 0 becomes PAD_KIND_X360 here, so the rows are set up
    // for the type on show. The record itself keeps its kind.
    if (copy.kind == 0 && type == kTypeX360) copy.kind = PAD_KIND_X360;
    if (copy.kind == 0 && type == kTypeTitanOne) copy.kind = PAD_KIND_TITANONE;
    InitVirtualPadControls(dialog, kRows, 0, kInitBelow, 5, &copy, true, true);

    bool usable = IsUsable(type);
    EnableDlgControl(dialog, 1180, usable);
    EnableDlgControl(dialog, 1166, usable);
    for (int i = 0; i < 4; ++i) {
        EnableDlgControl(dialog, StrengthTrackbarOfRow(kRows[i]), usable);
        EnableDlgControl(dialog, StrengthTextOfRow(kRows[i]), usable);
    }
    for (int i = 1; i < 4; ++i) {
        bool shown = HasSelection(dialog, kRows[i]);
        ShowDlgControl(dialog, kRows[i], shown);
        EnableDlgControl(dialog, kRows[i], shown && usable);
        if (HWND button = ButtonAfter(dialog, kRows[i])) {
            ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
            EnableWindow(button, shown && usable);
        }
    }
    UpdateButtons(dialog, usable);

    SetDlgLabelText(dialog, 1182, 423, true, false);
    HWND action = Item(dialog, 1192);
    PrepareCombo(action);
    SendMessageW(action, CB_RESETCONTENT, 0, 0);
    // The text id doubles as item data, which is what later comparisons with 534 rely on.
    for (int id : {540, 534}) {
        wchar_t text[128];
        LRESULT index = SendMessageW(action, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(id, text, 128)));
        if (index < 0) continue;
        SendMessageW(action, CB_SETITEMDATA, static_cast<WPARAM>(index), id);
        // Selects the item that agrees with the record: hold 255 picks 534, hold 0 picks 540.
        if ((id == 534) == (record.hold != 0)) SendMessageW(action, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    EnableDlgControl(dialog, 1182, usable);
    EnableDlgControl(dialog, 1192, usable);
    HWND check = Item(dialog, 1184);
    if (check) {
        // Without BS_NOTIFY the check box would not send BN_SETFOCUS, and the dialog procedure
        // could not scroll it into view.
        SetWindowLongW(check, GWL_STYLE, GetWindowLongW(check, GWL_STYLE) | BS_NOTIFY);
        wchar_t text[260];
        LoadText(561, text, 260);
        SetWindowTextW(check, text);
        FitControlToText(dialog, check, text);
        bool hold = record.hold != 0;
        SendMessageW(check, BM_SETCHECK, hold && record.releaseWhenOpen ? BST_CHECKED : BST_UNCHECKED, 0);
        EnableWindow(check, hold && usable);
        ShowWindow(check, hold ? SW_SHOW : SW_HIDE);
    }
    PrepareOkCancel(dialog);
}

}  // namespace

// The device-type list of an output dialog: the back-ends that are present
// (or that the stored output names), the stored one selected, and a single
// back-end shown as a plain label instead of a list.
void FillVirtualPadTypeList(HWND dialog, uint8_t kind, bool empty) {
    HWND combo = Item(dialog, 1154);
    PrepareCombo(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    bool vigemBus = IsViGEmBusInstalled();
    // Both Xbox back-ends share one entry. Its name follows the installed bus, with ViGEmBus
    // taking precedence.
    const wchar_t* x360Name = vigemBus ? L"ViGEmBus" : L"vXbox";
    if (kind >= PAD_KIND_TITANONE || IsTitanOneHelperRunning()) AddComboItem(combo, L"Titan One", kTypeTitanOne);
    // An empty record also has kind 0, so it must not count as a stored vJoy output. It gets this
    // entry only when the vJoy interface is found.
    if ((kind <= 16 && !empty) || FindVJoyInterfacePath(nullptr)) AddComboItem(combo, L"vJoy", kTypeVJoy);
    if ((kind >= PAD_KIND_X360 && kind < PAD_KIND_TITANONE) || vigemBus || IsVXboxBusInstalled())
        AddComboItem(combo, x360Name, kTypeX360);
    // For an empty record of kind 0 the wanted value is 0, which matches no item, so the first
    // entry stays selected.
    LPARAM wanted = kind >= PAD_KIND_TITANONE ? kTypeTitanOne
                    : kind >= PAD_KIND_X360   ? kTypeX360
                    : !empty                  ? kTypeVJoy
                                              : 0;
    int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    int select = 0;
    for (int i = 0; i < count; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == wanted) select = i;
    if (count > 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);

    wchar_t label[128], colon[8];
    // The limit of 120 leaves room in the 128 characters for text 314, which is appended at the
    // end.
    LoadText(429, label, 120);
    if (count < 2) {
        WithoutMnemonic(label, 120);
        // With no type at all the label still reads vJoy, in line with what SelectedType returns
        // for an empty list.
        wchar_t single[64] = L"vJoy";
        if (count == 1) SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(single));
        SetDlgItemTextW(dialog, 1130, single);
        ShowDlgControl(dialog, 1130, true);
        ShowDlgControl(dialog, 1154, false);
        EnableDlgControl(dialog, 1154, false);
    } else {
        ShowDlgControl(dialog, 1130, false);
        EnableDlgControl(dialog, 1130, false);
        ShowDlgControl(dialog, 1154, true);
        EnableDlgControl(dialog, 1154, true);
    }
    wcscat_s(label, LoadText(314, colon, 8));
    SetDlgItemTextW(dialog, 1146, label);
}

// The output the rows describe, for a device kind (0 vJoy, 17 Xbox 360, 21
// Titan One).
void ReadVirtualPadRows(HWND dialog, uint8_t kind, VirtualPadOutput* output) {
    *output = VirtualPadOutput{};
    output->kind = kind;
    for (int row = 0; row < 4; ++row) {
        // A hidden extra row is left out whatever its combo still holds. The first row is read
        // even when it is hidden.
        if (!Visible(dialog, kRows[row]) && row > 0) continue;
        LRESULT data = SelectedComboData(dialog, kRows[row]);
        if (data < 0) continue;
        int code = static_cast<int>(data);
        if (kind >= PAD_KIND_TITANONE && code >= 353 && code <= 383) {
            // Titan One codes come in pairs per axis: 353 gives n = 1 and sets axes[0] to the
            // maximum, 354 gives n = 2 and sets axes[0] to PAD_AXIS_CENTRE, 368 gives n = 16 and
            // reaches axes[7]. An axis that already has a value keeps it, so the earlier row wins.
            int n = code - 352;
            if (n <= 16 && output->axes[(n - 1) / 2] == 0)
                output->axes[(n - 1) / 2] = (n & 1) ? PAD_AXIS_MAX : PAD_AXIS_CENTRE;
            continue;
        }
        int value = 0;
        if (IsAxisCode(code)) {
            // The strength comes from the trackbar of the same row. A dialog without that trackbar
            // counts as position 0.
            HWND trackbar = Item(dialog, StrengthTrackbarOfRow(kRows[row]));
            value = AxisValueOfStrength(trackbar ? static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0)) : 0);
        }
        if (code) AddPadElement(output, code, value);
    }
}

namespace {

void ConfirmEyeCloseDialog(HWND dialog) {
    int eye = g_EyeCloseEditEye;
    if (eye != 0 && eye != 1) return;
    LPARAM type = SelectedType(dialog);
    uint8_t kind = type == kTypeX360 ? PAD_KIND_X360 : type == kTypeTitanOne ? PAD_KIND_TITANONE : 0;
    VirtualPadOutput output;
    ReadVirtualPadRows(dialog, kind, &output);
    GestureAction& record = g_EyeCloseActionsEdit[eye];
    if (memcmp(&output, &record.pad, sizeof(output)) != 0) record.pad = output;
    bool empty = PadOutputHasNoElements(output);
    // The type follows from the rows: -2 when they give no element, -4 when they do.
    record.type = empty ? -2 : -4;
    // The whole condition is tested before the choice between 255 and 0, so an output without
    // elements is never held.
    record.hold = !empty && SelectedComboData(dialog, 1192) == 534 ? 255 : 0;
    // The check box can stay ticked while it is hidden, so its state counts only when the output
    // is held.
    record.releaseWhenOpen =
        record.hold == 255 && SendDlgItemMessageW(dialog, 1184, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    // The record now describes a controller output, so a key combination left from an earlier
    // choice is cleared.
    record.keys = KeyCombo{};
    EndDialog(dialog, IDOK);
}

}  // namespace

INT_PTR CALLBACK VirtualPadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitEyeCloseDialog(dialog, static_cast<int>(lParam));
        DialogCommonProc(dialog, message, wParam, lParam);
        return TRUE;
    case WM_HSCROLL:
        if (HandleStrengthTrackbarScroll(dialog, wParam, lParam)) return TRUE;
        return DialogCommonProc(dialog, message, wParam, lParam);
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        HWND control = reinterpret_cast<HWND>(lParam);
        if (code == CBN_DROPDOWN && DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
        if (OnOkOrCancel(dialog, id, code, ConfirmEyeCloseDialog)) return TRUE;
        // Notification codes are numbered per control class, so buttons and combos need separate
        // tests here, and the branches below check the id together with the code.
        if (code == BN_SETFOCUS || code == CBN_SETFOCUS) {
            if (control) ScrollControlIntoView(control);
        } else if (id == 1154 && code == CBN_SELCHANGE) {
            ApplyTypeChange(dialog);
        } else if (id == kRows[0] && code == CBN_SELCHANGE) {
            UpdateAxisValueTrackbar(dialog, id, kStrengthNone, false, true);
            // A type change posts this too: OK and Add stay off on a type that cannot be used.
            UpdateButtons(dialog, IsUsable(SelectedType(dialog)));
        } else if ((id == kRows[1] || id == kRows[2] || id == kRows[3]) && code == CBN_SELCHANGE) {
            UpdateAxisValueTrackbar(dialog, id, kStrengthNone, false, true);
        } else if (id == 1114 && code == BN_CLICKED) {
            // Reveals the first hidden row and stops, so one click adds one row.
            for (int i = 1; i < 4; ++i)
                if (!Visible(dialog, kRows[i])) {
                    ShowKeyRow(dialog, kRows[i], kRows, kBelow, 7, false, true, false);
                    UpdateAxisValueTrackbar(dialog, kRows[i], kStrengthNone, false, true);
                    break;
                }
        } else if (id >= 1125 && id <= 1127 && code == BN_CLICKED) {
            // Ids 1125 to 1127 map to rows 1 to 3. The first row cannot be deleted.
            DeleteVirtualPadRow(dialog, kRows, id - 1124, kBelow, 7, true);
        } else if (id == 1192 && code == CBN_SELCHANGE) {
            bool hold = SelectedComboData(dialog, 1192) == 534;
            ShowDlgControl(dialog, 1184, hold);
            // No test of the type is needed, because combo 1192 is itself disabled on a type that
            // cannot be used.
            EnableDlgControl(dialog, 1184, hold);
        }
        return DialogCommonProc(dialog, message, wParam, lParam);
    }
    default:
        return KeyComboDlgProc(dialog, message, wParam, lParam);
    }
}

// The caller must fill g_EyeCloseActionsEdit[eye] first, since the dialog reads it while opening.
// The call returns after the dialog closes, with IDOK once the record has been written. The
// right-to-left template has the next id.
INT_PTR OpenEyeCloseVirtualPadDialog(HWND owner, int eye) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_EYE_CLOSE_PAD + (g_RtlLayout ? 1 : 0)),
                           owner, VirtualPadDlgProc, static_cast<LPARAM>(eye));
}
