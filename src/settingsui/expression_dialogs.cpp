// The key and controller-output dialogs of a facial expression (the mouth or
// the eyebrows), opened from the head-tracking dialog. They edit the record
// in g_FacialActionsEditCopy; the mouth record's held byte carries the
// direction (1 open, 0 closed). Everything but the opening, the action list
// and OK is the shared key or controller-output dialog's work.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <commctrl.h>
#include <cwchar>

namespace {

// FillFurtherKeyRows gets this list with the literal count 7, so adding or removing an entry here
// needs the same change at that call.
const int kKeyBelow[7] = {1178, 1191, 1139, 1229, 1230, IDOK, IDCANCEL};
// The record each dialog was opened for, 0 or 1. The index arrives with WM_INITDIALOG, so the OK
// handlers, which run on a later message, take it from here.
int g_KeyRecord = 0;
int g_PadRecord = 0;

// The string id doubles as the item data, so a choice is recognised by comparing its data with the
// id tables below, whatever the language or the entry's place in the list. A negative index means
// the entry was not added, and then nothing is tagged or selected.
void AddAction(HWND combo, int stringId, bool select) {
    wchar_t text[kCaptionLength];
    LoadText(stringId, text, kCaptionLength);
    LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index < 0) return;
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), stringId);
    FitComboDropWidth(combo, text, false);
    if (select) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// The action entries of one dialog: press/hold for each direction (mouth) or
// for raising the eyebrows. ids: mouth open press, closed press, open hold,
// closed hold, eyebrows press, eyebrows hold.
void FillActions(HWND combo, int record, const int ids[6]) {
    PrepareCombo(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    const GestureAction& r = g_FacialActionsEditCopy[record];
    const bool hold = r.hold != 0;
    // Held and hold together pick one of the four entries. With the key ids, held 1 and hold 255
    // select 601, while held 0 and hold 0 select 594. The other record has no direction, so its
    // two entries depend on hold alone.
    if (record == 0) {
        const bool open = r.held != 0;
        AddAction(combo, ids[0], open && !hold);
        AddAction(combo, ids[1], !open && !hold);
        AddAction(combo, ids[2], open && hold);
        AddAction(combo, ids[3], !open && hold);
    } else {
        AddAction(combo, ids[4], !hold);
        AddAction(combo, ids[5], hold);
    }
}

// The release check box's text for the action chosen; false for a press.
bool ReleaseTextOf(LRESULT action, const int holds[3], const int texts[3], int* text) {
    // The two arrays run in parallel: with the key tables, action 602 is found at index 1 and
    // gives text 597. Without a match *text keeps the caller's value.
    for (int i = 0; i < 3; ++i)
        if (action == holds[i]) {
            *text = texts[i];
            return true;
        }
    return false;
}

// textId matters only when the box is shown, so a caller that hides it may pass 0. Hiding also
// disables the box, because a hidden control that stays enabled can still answer its mnemonic.
void SetReleaseBox(HWND dialog, int checkId, int textId, bool show, bool enable) {
    HWND check = GetDlgItem(dialog, checkId);
    if (show) {
        wchar_t text[kCaptionLength];
        LoadText(textId, text, kCaptionLength);
        SetWindowTextW(check, text);
        FitControlToText(dialog, check, text);
        InvalidateRect(check, nullptr, TRUE);
    }
    ShowWindow(check, show ? SW_SHOW : SW_HIDE);
    EnableWindow(check, show && enable);
}

// Direction and hold from the chosen action (mouth: open/closed, held or not).
void ApplyAction(GestureAction* r, LRESULT action, const int ids[6]) {
    // No branch clears hold, so the caller has to set it to 0 first. That is also why ids[4], the
    // plain eyebrow press, needs no branch. For key action 602 the result is hold 255 and held 0.
    if (action == ids[0]) r->held = 1;
    else if (action == ids[1]) r->held = 0;
    else if (action == ids[2]) r->hold = 255, r->held = 1;
    else if (action == ids[3]) r->hold = 255, r->held = 0;
    else if (action == ids[5]) r->hold = 255;
}

// The order is the one FillActions and ApplyAction index by. The hold tables repeat entries 2, 3
// and 5 of their action table, and each release text sits at the same index as its hold action.
const int kKeyActions[6] = {593, 594, 601, 602, 630, 634};
const int kKeyHolds[3] = {601, 602, 634};
const int kKeyReleaseTexts[3] = {598, 597, 632};
const int kPadActions[6] = {595, 596, 603, 604, 631, 635};
const int kPadHolds[3] = {603, 604, 635};
const int kPadReleaseTexts[3] = {600, 599, 633};

// Gives the opening text from the stored record, where ReleaseTextOf works from the list choice.
// Both have to agree: a held mouth record gives 598 here, and its hold entry 601 gives 598 through
// the tables.
int ReleaseTextOfRecord(int record, bool pad) {
    const GestureAction& r = g_FacialActionsEditCopy[record];
    if (record == 1) return pad ? 633 : 632;
    return r.held ? (pad ? 600 : 598) : (pad ? 599 : 597);
}

void InitKeyDialog(HWND dialog, int record) {
    g_KeyRecord = record == 1 ? 1 : 0;
    const GestureAction& r = g_FacialActionsEditCopy[g_KeyRecord];
    SetDialogIconAndCaption(dialog, 547, true);
    FillModifierCombo(dialog, r.keys.mods, r.keys.vk ? r.keys.vk : -1, true, false);
    // Setting a combo's selection from code sends no CBN_SELCHANGE, so the notification is sent by
    // hand. It passes through ExpressionKeyDlgProc to the shared key dialog, which then sees the
    // key just filled in.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1135, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1135)));
    wchar_t text[kCaptionLength];
    FillFurtherKeyRows(dialog, r.keys, kKeyBelow, 7, true);
    SetDlgLabelText(dialog, 1178, 423, true, false);
    FillActions(GetDlgItem(dialog, 1191), g_KeyRecord, kKeyActions);
    const bool hold = r.hold != 0;
    SetReleaseBox(dialog, 1139, ReleaseTextOfRecord(g_KeyRecord, false), true, true);
    // The tick needs hold as well, so a press record opens with an empty box even if
    // releaseWhenOpen is set.
    CheckDlgButton(dialog, 1139, hold && r.releaseWhenOpen ? BST_CHECKED : BST_UNCHECKED);
    if (!hold) SetReleaseBox(dialog, 1139, 0, false, false);
    SetDlgItemTextW(dialog, IDOK, LoadText(333, text, 64));
    SetDlgItemTextW(dialog, IDCANCEL, LoadText(334, text, 64));
}

// Rebuilds the edited record from the controls. A main key makes it type -3, none makes it -2, and
// the controller output is cleared either way, so no old output stays beside the new keys.
void ConfirmKeyDialog(HWND dialog) {
    GestureAction& r = g_FacialActionsEditCopy[g_KeyRecord];
    KeyCombo keys = ReadKeyComboRows(dialog);
    // Further keys go with a main key only.
    if (!keys.vk) keys.key2 = keys.key3 = keys.key4 = 0;
    if (memcmp(&keys, &r.keys, sizeof keys) != 0) r.keys = keys;
    const bool hasKey = keys.vk != 0;
    r.type = hasKey ? -3 : -2;
    // Has to come before ApplyAction: if the record held 255 and the user now picks the press
    // entry 593, only this line turns the hold off.
    r.hold = 0;
    if (hasKey) ApplyAction(&r, SelectedComboData(dialog, 1191), kKeyActions);
    r.releaseWhenOpen = r.hold == 255 && IsDlgButtonChecked(dialog, 1139) == BST_CHECKED ? 1 : 0;
    r.pad = VirtualPadOutput{};
    EndDialog(dialog, IDOK);
}

LPARAM SelectedPadType(HWND dialog) { return SelectedComboData(dialog, 1154); }

// Runs the shared controller dialog's own opening first and then puts this dialog's caption,
// action list and release box over it. The borrowed record is also one the eye-close sheet edits,
// so it goes back right after the call, together with the eye index.
void InitPadDialog(HWND dialog, WPARAM wParam, int record) {
    g_PadRecord = record == 1 ? 1 : 0;
    GestureAction& r = g_FacialActionsEditCopy[g_PadRecord];
    // The shared dialog fills its rows from the eye-close edit record: lend it
    // this record for the opening only.
    GestureAction saved = g_EyeCloseActionsEdit[0];
    int32_t savedEye = g_EyeCloseEditEye;
    g_EyeCloseActionsEdit[0] = r;
    VirtualPadDlgProc(dialog, WM_INITDIALOG, wParam, 0);
    g_EyeCloseActionsEdit[0] = saved;
    g_EyeCloseEditEye = savedEye;
    SetDialogIconAndCaption(dialog, 547, true);
    FillActions(GetDlgItem(dialog, 1192), g_PadRecord, kPadActions);
    // The shared opening decides whether the action list is enabled, and the release box takes
    // over that state.
    const bool usable = IsWindowEnabled(GetDlgItem(dialog, 1192)) != FALSE;
    const bool hold = r.hold != 0;
    SetReleaseBox(dialog, 1184, ReleaseTextOfRecord(g_PadRecord, true), true, usable);
    CheckDlgButton(dialog, 1184, hold && r.releaseWhenOpen ? BST_CHECKED : BST_UNCHECKED);
    if (!hold) SetReleaseBox(dialog, 1184, 0, false, false);
}

// Counterpart of ConfirmKeyDialog: an output with elements makes type -4, an empty one -2, and the
// keys are cleared. With an empty output ApplyAction is skipped, so hold stays 0 and the release
// flag becomes 0 whatever the box says.
void ConfirmPadDialog(HWND dialog) {
    GestureAction& r = g_FacialActionsEditCopy[g_PadRecord];
    LPARAM type = SelectedPadType(dialog);
    uint8_t kind = type == 0x20000 ? PAD_KIND_X360 : type == 0x30000 ? PAD_KIND_TITANONE : 0;
    VirtualPadOutput output;
    ReadVirtualPadRows(dialog, kind, &output);
    if (memcmp(&output, &r.pad, sizeof output) != 0) r.pad = output;
    const bool empty = PadOutputHasNoElements(output);
    r.type = empty ? -2 : -4;
    r.hold = 0;
    if (!empty) ApplyAction(&r, SelectedComboData(dialog, 1192), kPadActions);
    r.releaseWhenOpen = r.hold == 255 && IsDlgButtonChecked(dialog, 1184) == BST_CHECKED ? 1 : 0;
    r.keys = KeyCombo{};
    EndDialog(dialog, IDOK);
}

}  // namespace

INT_PTR CALLBACK ExpressionKeyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitKeyDialog(dialog, static_cast<int>(lParam));
        DialogCommonProc(dialog, message, wParam, lParam);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == 1191 && code == CBN_DROPDOWN && DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
        if (id == 1191 && code == CBN_SELCHANGE) {
            int text = 0;
            bool hold = ReleaseTextOf(SelectedComboData(dialog, 1191), kKeyHolds, kKeyReleaseTexts, &text);
            SetReleaseBox(dialog, 1139, text, hold, hold);
            return DialogCommonProc(dialog, message, wParam, lParam);
        }
        // Returning here keeps OK from the shared key dialog, so the record is written once, by
        // ConfirmKeyDialog. Cancel is not caught and goes on to the shared procedure.
        if (id == IDOK && code == BN_CLICKED) {
            ConfirmKeyDialog(dialog);
            return TRUE;
        }
        break;
    }
    default: break;
    }
    return KeyComboDlgProc(dialog, message, wParam, lParam);
}

// Unlike the key dialog, the shared procedure already runs inside InitPadDialog, so WM_INITDIALOG
// must not fall through to it a second time.
INT_PTR CALLBACK ExpressionVirtualPadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitPadDialog(dialog, wParam, static_cast<int>(lParam));
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == 1192 && code == CBN_DROPDOWN && DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
        if (id == 1192 && code == CBN_SELCHANGE) {
            int text = 0;
            bool hold = ReleaseTextOf(SelectedComboData(dialog, 1192), kPadHolds, kPadReleaseTexts, &text);
            SetReleaseBox(dialog, 1184, text, hold, hold);
            return DialogCommonProc(dialog, message, wParam, lParam);
        }
        if (id == IDOK && code == BN_CLICKED) {
            ConfirmPadDialog(dialog);
            return TRUE;
        }
        if (id == 1154 && code == CBN_SELCHANGE) {
            // The shared dialog shows its release box for its own hold entry
            // only: the box follows this dialog's action list again, usable
            // as the new type is.
            INT_PTR result = VirtualPadDlgProc(dialog, message, wParam, lParam);
            int text = 0;
            bool hold = ReleaseTextOf(SelectedComboData(dialog, 1192), kPadHolds, kPadReleaseTexts, &text);
            HWND release = GetDlgItem(dialog, 1184);
            ShowWindow(release, hold ? SW_SHOW : SW_HIDE);
            EnableWindow(release, hold && IsWindowEnabled(GetDlgItem(dialog, 1192)));
            return result;
        }
        break;
    }
    default: break;
    }
    return VirtualPadDlgProc(dialog, message, wParam, lParam);
}
