// The "Advanced" sheet of eye-close input: what closing each eye does (Action
// page, template 134) and the eye-close click interval (Speed page, template
// 133), with the key dialog (144/145) and the controller-output dialog
// (146/147) of one eye. The sheet edits a copy and writes it back on Apply.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <prsht.h>
#include <cwchar>

// The buttons of the click-with-eyes-closed command follow the new records.
void RefreshEyeCloseButtons(bool usable) {
    // Skips slots without a button or shortcut and those of another command. The active mark needs
    // both a usable input and a suspension, so an unusable input clears it. The repaint is
    // requested for each matching button.
    for (MainButtonSlot& slot : g_MainButtonSlots) {
        if (!slot.button || !slot.shortcut || !(slot.shortcut->flags & 0x10000) || slot.shortcut->type != 680) continue;
        EnableWindow(slot.button, usable);
        slot.active = usable && g_EyeCloseActionsSuspended ? 1 : 0;
        InvalidateRect(slot.button, nullptr, FALSE);
    }
}

namespace {

// Item data of entries that are not click types. Types 0 to 9 are stored as they are, and the
// values here are a negative code plus 256: 254 is -2, 253 is -3, 252 is -4, 240 is -16 and 224 is
// -32. OnActionSelected subtracts 256 again to get the code back.
constexpr LPARAM kDataDefault = 254, kDataKeys = 253, kDataPad = 252, kDataPickKeys = 240, kDataPickPad = 224;
// Indexed by eye, for the action page. The key dialog also has a control 1135, but there it is the
// main key's combo, as in kKeyRows.
const int kCombos[2] = {1134, 1135};
const int kLabels[2] = {1131, 1132};
const int kKeyRows[4] = {1135, 1163, 1164, 1165};
const int kKeyBelow[7] = {1178, 1191, 1139, 1229, 1230, IDOK, IDCANCEL};

// Eye-close input must be switched on. With bit 0x200 set in g_TrackerKind, g_VmcPort must also be
// at least 1024: a port of 0 makes the input unusable, 1024 does not.
bool EyeCloseInputUsable() {
    bool headWithoutReceiver = (g_TrackerKind & 0x200) && g_VmcPort < 1024;
    return (g_InputMethod & INPUT_EYE_CLOSE) && !headWithoutReceiver;
}

// Any type without an item of its own, -2 included, maps to the default entry.
LPARAM DataOfType(int type) {
    if (type >= 0 && type <= 9) return type;
    if (type == -3) return kDataKeys;
    if (type == -4) return kDataPad;
    return kDataDefault;
}

// Falls back to the default entry when SelectComboData reports no match, for instance for type 4
// when FillActionCombo left that entry out. Only the list's selection changes here; the record
// keeps its type.
void SelectData(HWND combo, LPARAM data) {
    if (SelectComboData(combo, data)) return;
    int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == kDataDefault)
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

// The text of a key or controller item: the combination or the output, and
// the hold in parentheses.
void BindingText(const GestureAction& record, bool pad, wchar_t* out, int count) {
    out[0] = 0;
    if (pad) {
        DescribeVirtualPadOutput(&record.pad, out, count, true);
    } else {
        FormatKeyCombination(record.keys, out, static_cast<unsigned>(count));
    }
    // A binding without hold is complete at this point. The rest appends the hold text after a
    // blank, which Korean and simplified Chinese leave out.
    if (!record.hold) return;
    wchar_t hold[128];
    LoadText(pad ? 534 : 431, hold, 128);
    LANGID ui = GetThreadUILanguage();
    bool noBlank = PRIMARYLANGID(ui) == LANG_KOREAN ||
                   (PRIMARYLANGID(ui) == LANG_CHINESE && SUBLANGID(ui) == SUBLANG_CHINESE_SIMPLIFIED);
    wchar_t tail[200];
    // In a right-to-left layout the tail starts with U+061C, the Arabic letter mark, so that the
    // parenthesis is ordered as right-to-left text. The append below truncates, so a long
    // combination loses its end instead of overrunning out.
    swprintf(tail, 200, L"%ls%ls(%ls)", g_RtlLayout ? L"\x061C" : L"", noBlank ? L"" : L" ", hold);
    wcsncat_s(out, static_cast<size_t>(count), tail, _TRUNCATE);
}

// A negative position adds the item with CB_ADDSTRING, any other inserts it exactly there. The
// result is the item's index, or a negative value on failure, in which case no data is attached.
int AddItem(HWND combo, int at, const wchar_t* text, LPARAM data) {
    LRESULT index = at < 0 ? SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))
                           : SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return static_cast<int>(index);
}

void AddPickItem(HWND combo, int id, LPARAM data) {
    wchar_t text[160];
    // Asks for 150 of the buffer's 160 characters, which leaves room for the dots and the
    // Slovenian blank. wcscat_s does not truncate but treats an overflow as an error.
    LoadText(id, text, 150);
    bool slovenian = PRIMARYLANGID(GetThreadUILanguage()) == LANG_SLOVENIAN;
    wcscat_s(text, slovenian ? L" ..." : L"...");
    AddItem(combo, -1, text, data);
}

// Rebuilds one eye's list from its edit record: the default entry, the click types, the current
// binding if there is one, and the entries that open a dialog. The selection is made last, when
// the item it looks for is in place.
void FillActionCombo(HWND page, int eye) {
    HWND combo = GetDlgItem(page, kCombos[eye]);
    if (!combo) return;
    PrepareCombo(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    const GestureAction& record = g_EyeCloseActionsEdit[eye];
    wchar_t text[520];
    LoadText(439, text, 260);
    WithoutMnemonic(text, 260);
    AddItem(combo, -1, text, kDataDefault);
    // This is the order on screen. The number itself becomes the item data, so the entries can be
    // reordered without touching stored types.
    const int kTypes[] = {0, 1, 2, 3, 7, 6, 8, 9, 4, 5};
    for (int type : kTypes) {
        if (type == 4 && !IsTouchInjectionAvailable()) continue;
        wchar_t label[260], plain[260];
        LoadText(ClickTypeLabelId(type), label, 260);
        RemoveAmpersands(label, plain, 260);
        AddItem(combo, -1, plain, type);
    }
    // The binding item needs real content as well as the type. A record of type -3 without a main
    // key gets no item, and SelectData then lands on the default entry.
    if (record.type == -3 && record.keys.vk) {
        BindingText(record, false, text, 520);
        AddItem(combo, -1, text, kDataKeys);
    }
    VirtualPadOutput zero = {};
    if (record.type == -4 && memcmp(&zero, &record.pad, sizeof(zero)) != 0) {
        BindingText(record, true, text, 520);
        AddItem(combo, -1, text, kDataPad);
    }
    AddPickItem(combo, 350, kDataPickKeys);
    // The controller entry is offered when at least one of the three output routes is found. The
    // key entry above is unconditional, and ReplaceBindingItem uses it as its landmark.
    if (FindVJoyInterfacePath(nullptr) || IsViGEmBusInstalled() || IsTitanOneHelperRunning())
        AddPickItem(combo, 533, kDataPickPad);
    SelectData(combo, DataOfType(record.type));
    SetDropDownLength(combo);
}

// The combo stands for its whole row. A row whose combo is missing, hidden or disabled takes no
// part in the no-click box or in Apply, which is how InitActionPage switches rows off.
bool RowActive(HWND page, int eye) {
    HWND combo = GetDlgItem(page, kCombos[eye]);
    return combo && HasVisibleStyle(combo) && IsWindowEnabled(combo);
}

LPARAM SelectedData(HWND page, int eye) { return SelectedComboData(page, kCombos[eye]); }

// 1108 shows while every active row selects "Default".
void UpdateNoClickBox(HWND page) {
    // One active row with another choice hides the box, and so does having no active row.
    // Otherwise last ends as the highest active eye, whose record supplies the tick; with both
    // rows active that is eye 1.
    bool show = false;
    int last = -1;
    for (int eye = 0; eye < 2; ++eye) {
        if (!RowActive(page, eye)) continue;
        if (SelectedData(page, eye) != kDataDefault) {
            show = false;
            last = -2;
            break;
        }
        show = true;
        last = eye;
    }
    HWND box = GetDlgItem(page, 1108);
    ShowWindow(box, show ? SW_SHOW : SW_HIDE);
    EnableWindow(box, show);
    if (show && last >= 0)
        SendMessageW(box, BM_SETCHECK, g_EyeCloseActionsEdit[last].changeToNoClick ? BST_CHECKED : BST_UNCHECKED, 0);
}

void InitActionPage(HWND page) {
    // Editing works on this copy, so leaving the sheet without Apply keeps the stored records as
    // they were.
    memcpy(g_EyeCloseActionsEdit, g_EyeCloseActions, sizeof(g_EyeCloseActionsEdit));
    SetDialogIconAndCaption(page, 517, false);
    wchar_t text[520];
    HWND intro = GetDlgItem(page, 1144), edge = GetDlgItem(page, 1130);
    // Control 1130 is not shown on this page, but its far edge still tells how wide the intro text
    // may become.
    if (edge) ShowWindow(edge, SW_HIDE);
    if (intro) {
        SetWindowTextW(intro, LoadText(518, text, 520));
        if (edge) {
            RECT a, b;
            GetWindowRect(intro, &a);
            GetWindowRect(edge, &b);
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&a), 2);
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&b), 2);
            // Mapped rectangles of a mirrored page come back with their edges
            // swapped: the far edge is the larger x either way.
            int farEdge = b.right > b.left ? b.right : b.left;
            int nearEdge = a.right > a.left ? a.left : a.right;
            SetWindowPos(intro, nullptr, 0, 0, farEdge - nearEdge, a.bottom - a.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    for (int eye = 0; eye < 2; ++eye) {
        int id = g_EyeToUse == 3 ? (eye ? 455 : 454) : 423;
        SetDlgLabelText(page, kLabels[eye], id, true, false);
        // A static control reports STN_CLICKED only with SS_NOTIFY. The page procedure needs that
        // click to move the focus to the row's combo.
        if (HWND label = GetDlgItem(page, kLabels[eye]))
            SetWindowLongW(label, GWL_STYLE, GetWindowLongW(label, GWL_STYLE) | SS_NOTIFY);
        FillActionCombo(page, eye);
    }
    // With both combos disabled no row is active, so a later Apply leaves the stored eye records
    // untouched.
    if (!EyeCloseInputUsable()) {
        for (int eye = 0; eye < 2; ++eye) {
            EnableWindow(GetDlgItem(page, kLabels[eye]), FALSE);
            EnableWindow(GetDlgItem(page, kCombos[eye]), FALSE);
        }
    } else if (g_EyeToUse <= 2) {
        // The hidden row's label stays in place; its combo closes the gap,
        // taking every later control up by one row.
        int hidden = g_EyeToUse == 2 ? 0 : 1;
        // With g_EyeToUse at 2 the first row goes, with a lower value the second. A value of 3
        // keeps both rows and gives them separate labels.
        ShowWindow(GetDlgItem(page, kLabels[hidden]), SW_HIDE);
        EnableWindow(GetDlgItem(page, kLabels[hidden]), FALSE);
        RECT first, second;
        GetWindowRect(GetDlgItem(page, kCombos[0]), &first);
        GetWindowRect(GetDlgItem(page, kCombos[1]), &second);
        // The row height is the distance between the two combos' tops. Both are screen
        // coordinates, so their difference needs no mapping to the page.
        CollapseDialogRow(page, kCombos[hidden], false, false, second.top - first.top);
    }
    HWND box = GetDlgItem(page, 1108);
    if (box) {
        bool simple = g_SimpleMode != 0;
        LoadText(simple ? 672 : 665, text, 260);
        SetWindowTextW(box, text);
        FitControlToText(page, box, text);
        // The page is wider than the dialog the template also serves: the
        // box may take the row up to the page's margin.
        RECT client, r;
        GetClientRect(page, &client);
        GetWindowRect(box, &r);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
        int left = r.left < r.right ? r.left : r.right;
        // Leaves the same margin on both sides: a client width of 400 and a left edge at 12 give
        // 376.
        int wanted = client.right - 2 * left;
        if (wanted > r.right - r.left && wanted > 0)
            SetWindowPos(box, nullptr, 0, 0, wanted, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Has to follow the hiding and disabling of rows above, because it looks at active rows only.
    UpdateNoClickBox(page);
    // The template brings its own OK and Cancel, while on a page the sheet's buttons do that work.
    // They are disabled as well as hidden so that the keyboard cannot reach them.
    for (int id : {IDOK, IDCANCEL}) {
        ShowWindow(GetDlgItem(page, id), SW_HIDE);
        EnableWindow(GetDlgItem(page, id), FALSE);
    }
}

// Compares just what BindingText shows for keys. A change of releaseWhenOpen alone does not count,
// since the item's text would stay the same.
bool SameKeys(const GestureAction& a, const GestureAction& b) {
    return memcmp(&a.keys, &b.keys, sizeof(a.keys)) == 0 && a.hold == b.hold;
}

// Removes the combo's key and controller items; the place of the first, or
// -1 when there was none.
int DropBindingItems(HWND combo) {
    // Walks from the end so that a deletion does not shift the items still to be checked. The last
    // index stored is the lowest: with bindings at 11 and 12, 12 goes first, then 11, and 11 is
    // returned.
    int at = -1;
    for (int i = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)) - 1; i >= 0; --i) {
        LRESULT item = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
        if (item == kDataKeys || item == kDataPad) {
            SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
            at = i;
        }
    }
    return at;
}

// Replaces the combo's key and controller items by one item of the new
// binding, at their place or before the key-selection item.
void ReplaceBindingItem(HWND combo, const wchar_t* text, LPARAM data) {
    // Leaves at most one binding item in the list. If neither an old binding nor the key-selection
    // entry is found, at stays -1 and AddItem appends.
    int at = DropBindingItems(combo);
    if (at < 0) {
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count && at < 0; ++i)
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == kDataPickKeys) at = i;
    }
    int index = AddItem(combo, at, text, data);
    if (index >= 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    FitComboDropWidth(combo, text, false);
}

void OnActionSelected(HWND page, int eye) {
    HWND combo = GetDlgItem(page, kCombos[eye]);
    LPARAM data = SelectedData(page, eye);
    // Turns item data back into a type or command: 253 becomes -3, 240 becomes -16, and 0 to 9
    // stay as they are. Codes -16 and -32 open a dialog and are not stored as a type.
    int code = data > 9 ? static_cast<int>(data) - 256 : static_cast<int>(data);
    GestureAction& record = g_EyeCloseActionsEdit[eye];
    HWND sheet = GetParent(page);
    if (code == -16 || code == -32) {
        // The dialogs write straight into the edit record, so the earlier state must be kept to
        // tell whether the item's text has to be rebuilt.
        GestureAction before = record;
        bool pad = code == -32;
        INT_PTR result =
            pad ? OpenEyeCloseVirtualPadDialog(sheet ? sheet : page, eye)
                : DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_EYE_CLOSE_KEYS + (g_RtlLayout ? 1 : 0)),
                                  sheet ? sheet : page, EyeCloseKeyDlgProc, static_cast<LPARAM>(eye));
        bool changed = pad ? memcmp(&before.pad, &record.pad, sizeof(record.pad)) != 0 || before.hold != record.hold
                           : !SameKeys(before, record);
        // The item is replaced only after an OK that changed the binding and left a real one. In
        // the other cases the list still stands on the entry that opened the dialog, so the else
        // branch selects the item of the record's type again.
        if (result == IDOK && changed && record.type == (pad ? -4 : -3)) {
            wchar_t text[520];
            BindingText(record, pad, text, 520);
            ReplaceBindingItem(combo, text, pad ? kDataPad : kDataKeys);
        } else {
            // Confirmed with nothing chosen, the record has lost its keys and
            // its controller output alike: an item of either, chosen again,
            // would store an action that presses nothing.
            if (result == IDOK && record.type != (pad ? -4 : -3)) DropBindingItems(combo);
            SelectData(combo, DataOfType(record.type));
        }
    } else if (code >= -4 && code <= 9) {
        // Only the type changes. Keys or an output stay in the record until CleanRecord runs on
        // Apply, so a user can try a click type and then return to the binding item with its
        // content intact.
        record.type = code;
    }
    UpdateNoClickBox(page);
    // Tells the sheet that the page has unsaved changes, which enables its Apply button.
    if (sheet) SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

// The tick is the records' own at once: every change of a selection checks
// the box again from the records of the rows it stands for.
void OnNoClickClicked(HWND page) {
    const bool checked = IsDlgButtonChecked(page, 1108) == BST_CHECKED;
    // Each active row gets the tick, so whichever record UpdateNoClickBox reads next gives the
    // same answer. An inactive row's record is left alone.
    for (int eye = 0; eye < 2; ++eye)
        if (RowActive(page, eye)) g_EyeCloseActionsEdit[eye].changeToNoClick = checked ? 1 : 0;
    if (HWND sheet = GetParent(page)) SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

// Strips what the final type does not use: keys stay with -3, the output with -4, and hold and its
// release flag with either. A record of type 3 that still carries keys from an earlier choice
// loses them here. The no-click flag survives only with type -2.
void CleanRecord(GestureAction& record, bool noClickChecked) {
    if (record.type != -3) record.keys = KeyCombo{};
    if (record.type != -4) record.pad = VirtualPadOutput{};
    if (record.type != -3 && record.type != -4) {
        record.hold = 0;
        record.releaseWhenOpen = 0;
    }
    record.changeToNoClick = record.type == -2 && noClickChecked ? 1 : 0;
    record.held = 0;
}

}  // namespace

// A single active row serves both eyes: with only the right one active, both stored records become
// copies of edit record 1. With both active each eye gets its own, and with none nothing is
// released or stored.
void StoreEyeCloseEdits(bool leftActive, bool rightActive) {
    if (!leftActive && !rightActive) return;
    // Both records are replaced, so both let go of what they hold first: the
    // hidden row's record may still hold keys pressed under an earlier
    // "always both eyes", and a copy over it would leave them down.
    ReleaseEveryEyeCloseAction();
    g_EyeCloseActions[0] = g_EyeCloseActionsEdit[leftActive ? 0 : 1];
    g_EyeCloseActions[1] = g_EyeCloseActionsEdit[rightActive ? 1 : 0];
}

namespace {

// Collects the other pages' values, cleans and stores the eye records, and only then saves, so
// that SaveSettings sees the whole sheet's result.
void ApplyActionPage(HWND page) {
    HWND sheet = GetParent(page);
    // PSM_INDEXTOHWND returns null past the last page, which ends the loop. The speed page answers
    // IDOK by storing its speed; this page is left out because its own values are handled below.
    for (int i = 0;; ++i) {
        HWND other = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, static_cast<WPARAM>(i), 0));
        if (!other) break;
        if (other != page) SendMessageW(other, WM_COMMAND, IDOK, 0);
    }
    HWND box = GetDlgItem(page, 1108);
    // A hidden box can still carry an old tick, so it counts only while it is shown.
    bool noClick = box && HasVisibleStyle(box) && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    bool active[2] = {RowActive(page, 0), RowActive(page, 1)};
    for (int eye = 0; eye < 2; ++eye)
        if (active[eye]) CleanRecord(g_EyeCloseActionsEdit[eye], noClick);
    StoreEyeCloseEdits(active[0], active[1]);
    bool hasAction = false;
    // Reads the stored records, so it has to come after StoreEyeCloseEdits.
    for (const GestureAction& record : g_EyeCloseActions) hasAction = hasAction || record.type == -3 || record.type == -4;
    // Without a tracker, a usable input and a key or controller action there is nothing to
    // suspend, so the suspension ends. The buttons are then refreshed under the same condition.
    if (!(!g_TrackerLost && EyeCloseInputUsable() && hasAction)) g_EyeCloseActionsSuspended = 0;
    RefreshEyeCloseButtons(!g_TrackerLost && EyeCloseInputUsable() && hasAction);
    SaveSettings(true, false);
    if (g_VirtualX360Slot <= 0) ConnectVirtualX360IfNeeded();
}


// ---- Key dialog ---------------------------------------------------------------

void InitKeyDialog(HWND dialog, int eye) {
    g_EyeCloseEditEye = eye;
    // An eye outside 0 and 1 opens the dialog with an empty record instead of reading past the
    // array. ConfirmKeyDialog checks the same range and turns OK into a cancel.
    GestureAction record = eye == 0 || eye == 1 ? g_EyeCloseActionsEdit[eye] : GestureAction{};
    SetDialogIconAndCaption(dialog, 423, true);
    FillModifierCombo(dialog, record.keys.mods, record.keys.vk ? record.keys.vk : -1, true, false);
    // Filling the combo sends no notification, so this one is sent by hand. It reaches the 1135
    // branch of EyeCloseKeyDlgProc, which sets the state of button 1114.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1135, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1135)));
    wchar_t text[260];
    FillFurtherKeyRows(dialog, record.keys, kKeyBelow, 7, true);
    SetDlgLabelText(dialog, 1178, 423, true, false);
    HWND action = GetDlgItem(dialog, 1191);
    PrepareCombo(action);
    SendMessageW(action, CB_RESETCONTENT, 0, 0);
    // The string ids serve as item data here too: 539 is the plain press and 431 the hold, the
    // values that ConfirmKeyDialog and the selection handler compare with.
    AddItem(action, -1, LoadText(539, text, 260), 539);
    AddItem(action, -1, LoadText(431, text, 260), 431);
    SelectData(action, record.hold ? 431 : 539);
    HWND check = GetDlgItem(dialog, 1139);
    LoadText(560, text, 260);
    SetWindowTextW(check, text);
    FitControlToText(dialog, check, text);
    bool hold = record.hold != 0;
    SendMessageW(check, BM_SETCHECK, hold && record.releaseWhenOpen ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(check, hold);
    ShowWindow(check, hold ? SW_SHOW : SW_HIDE);
    SetDlgItemTextW(dialog, IDOK, LoadText(333, text, 64));
    SetDlgItemTextW(dialog, IDCANCEL, LoadText(334, text, 64));
}

// Writes the choice into the edit record, not the stored one, which waits for Apply on the sheet.
// Without a main key the type becomes -2, and hold and release flag fall to 0 whatever the
// controls show.
void ConfirmKeyDialog(HWND dialog) {
    int eye = g_EyeCloseEditEye;
    if (eye != 0 && eye != 1) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    KeyCombo keys = ReadKeyComboRows(dialog);
    // Further keys go with a main key only.
    if (!keys.vk) keys.key2 = keys.key3 = keys.key4 = 0;
    GestureAction& record = g_EyeCloseActionsEdit[eye];
    if (memcmp(&keys, &record.keys, sizeof(keys)) != 0) record.keys = keys;
    bool hasKey = keys.vk != 0;
    record.type = hasKey ? -3 : -2;
    record.hold = hasKey && SelectedComboData(dialog, 1191) == 431 ? 255 : 0;
    record.releaseWhenOpen =
        record.hold == 255 && SendDlgItemMessageW(dialog, 1139, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    record.pad = VirtualPadOutput{};
    EndDialog(dialog, IDOK);
}

}  // namespace

INT_PTR CALLBACK EyeCloseKeyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitKeyDialog(dialog, static_cast<int>(lParam));
        DialogCommonProc(dialog, message, wParam, lParam);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        // Handled fully here: the release box's text is the same for either choice, so switching
        // changes just its visibility and enabled state.
        if (id == 1191 && code == CBN_SELCHANGE) {
            bool hold = SelectedComboData(dialog, 1191) == 431;
            ShowWindow(GetDlgItem(dialog, 1139), hold ? SW_SHOW : SW_HIDE);
            EnableWindow(GetDlgItem(dialog, 1139), hold);
            return TRUE;
        }
        if ((code == BN_SETFOCUS || code == CBN_SETFOCUS) && lParam) {
            ScrollControlIntoView(reinterpret_cast<HWND>(lParam));
            return TRUE;
        }
        if (id == 1135 && code == CBN_SELCHANGE) {
            // No key means the default click action: OK stays available.
            bool key = SendDlgItemMessageW(dialog, 1135, CB_GETCURSEL, 0, 0) >= 0;
            bool room = false;
            // Starts at 1 because row 0 is the main key. Button 1114 needs a chosen key and at
            // least one further row still hidden; with the three further rows visible it is
            // disabled.
            for (int i = 1; i < 4; ++i) room = room || !HasVisibleStyle(GetDlgItem(dialog, kKeyRows[i]));
            EnableWindow(GetDlgItem(dialog, 1114), key && room);
            return TRUE;
        }
        // Comes after the notifications handled above and before the shared key dialog, so OK runs
        // this file's ConfirmKeyDialog.
        if (OnOkOrCancel(dialog, id, code, ConfirmKeyDialog)) return TRUE;
        break;
    }
    default:
        break;
    }
    return KeyComboDlgProc(dialog, message, wParam, lParam);
}

INT_PTR CALLBACK EyeCloseActionPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DrawThemedComboItem(page, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        InitActionPage(page);
        break;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        if ((id == 1131 || id == 1132) && code == STN_CLICKED) {
            SetFocus(GetDlgItem(page, id == 1131 ? 1134 : 1135));
        } else if ((id == 1134 || id == 1135) && code == CBN_SELCHANGE) {
            OnActionSelected(page, id == 1134 ? 0 : 1);
        } else if (id == 1108 && code == BN_CLICKED) {
            OnNoClickClicked(page);
        }
        break;
    }
    case WM_NOTIFY:
        // Passes ApplyActionPage along as the function that stores the sheet's edits for this
        // page.
        if (ApplyPageOnNotify(page, lParam, ApplyActionPage)) return TRUE;
        break;
    default:
        break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}

INT_PTR CALLBACK EyeCloseSpeedPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        int saved = g_EditedShortcutSlot;
        // The shared speed page runs its opening with slot -1, so that it does not work on the
        // shortcut being edited. The real slot is put back at once because it belongs to another
        // dialog.
        g_EditedShortcutSlot = -1;
        INT_PTR result = CustomShortcutSpeedPageProc(page, message, wParam, lParam);
        g_EditedShortcutSlot = saved;
        // A speed of its own is stored as 251 to 261 and shown minus 256, so 251 appears as -5,
        // 256 as 0 and 261 as 5. Any other value counts as no custom speed, and the general input
        // speed is shown instead.
        bool custom = g_EyeCloseInputSpeed >= 251 && g_EyeCloseInputSpeed <= 261;
        SetCustomSpeed(page, custom, custom ? g_EyeCloseInputSpeed - 256 : g_InputSpeed);
        return result;
    }
    // Reached when ApplyActionPage sends IDOK to the other pages. A negative result from
    // ReadCustomSpeed keeps the previous speed, and the shared speed page does not get this
    // message.
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        int speed = ReadCustomSpeed(page);
        if (speed >= 0) g_EyeCloseInputSpeed = speed;
        return DialogCommonProc(page, message, wParam, lParam);
    }
    return CustomShortcutSpeedPageProc(page, message, wParam, lParam);
}

LRESULT CALLBACK EyeCloseSheetSubclassProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                           DWORD_PTR) {
    // A subclass must be removed before its window is gone. The message still travels on through
    // the calls below.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(sheet, EyeCloseSheetSubclassProc, id);
    LRESULT result = 0;
    if (ToolWindowFrameProc(sheet, message, wParam, lParam, &result)) return result;
    if (INT_PTR common = DialogCommonProc(sheet, message, wParam, lParam)) return common;
    return DefSubclassProc(sheet, message, wParam, lParam);
}

int CALLBACK EyeCloseSheetCallback(HWND sheet, UINT message, LPARAM lParam) {
    if (message == PSCB_PRECREATE && lParam) return ModalSheetPrecreate(sheet, lParam);
    // The sheet's window and buttons exist from this message on, so the texts, the subclass and
    // the title bar have to wait for it. The buttons otherwise keep the labels the system's
    // property sheet gives them.
    if (message == PSCB_INITIALIZED && sheet) {
        wchar_t text[64];
        SetDlgItemTextW(sheet, IDOK, LoadText(333, text, 64));
        SetDlgItemTextW(sheet, IDCANCEL, LoadText(334, text, 64));
        SetDlgItemTextW(sheet, 12321, LoadText(443, text, 64));
        SetWindowSubclass(sheet, EyeCloseSheetSubclassProc, 0, 0);
        ApplyDarkTitleBar(sheet, true);
    }
    return SettingsSheetCallback(sheet, message, lParam);
}

bool ShowEyeCloseAdvancedSheet(HWND owner) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    wchar_t actionTitle[kCaptionLength], speedTitle[kCaptionLength], caption[kCaptionLength];
    LoadText(423, actionTitle, kCaptionLength);
    WithoutMnemonic(actionTitle, kCaptionLength);
    LoadText(227, speedTitle, kCaptionLength);
    LoadText(517, caption, kCaptionLength);
    AppendProductToCaption(module, caption);
    PROPSHEETPAGEW pages[2] = {};
    pages[0].dwSize = sizeof(PROPSHEETPAGEW);
    pages[0].dwFlags = PSP_USETITLE;
    pages[0].hInstance = module;
    pages[0].pszTemplate = MAKEINTRESOURCEW(IDD_SHORTCUT_KEY_TOGGLE);
    pages[0].pfnDlgProc = EyeCloseActionPageProc;
    pages[0].pszTitle = actionTitle;
    // Copied once the first page is complete, so only the template, the procedure and the title
    // need setting again. A field added to the first page below this line would not reach the
    // second.
    pages[1] = pages[0];
    pages[1].pszTemplate = MAKEINTRESOURCEW(IDD_EYE_CLOSE_SPEED);
    pages[1].pfnDlgProc = EyeCloseSpeedPageProc;
    pages[1].pszTitle = speedTitle;
    PROPSHEETHEADERW header = {};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOCONTEXTHELP | PSH_USECALLBACK | PSH_USEICONID;
    header.hwndParent = owner;
    header.hInstance = module;
    header.pszIcon = MAKEINTRESOURCEW(IDI_SETTINGS_SHEET);
    header.pszCaption = caption;
    header.nPages = 2;
    header.ppsp = pages;
    header.pfnCallback = EyeCloseSheetCallback;
    // The flags do not include PSH_MODELESS, so the call returns after the sheet has closed. The
    // local title buffers and the page array therefore live as long as the sheet needs them.
    return PropertySheetW(&header) != 0;
}
