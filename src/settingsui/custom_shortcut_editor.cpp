// The custom-shortcut editor: which dialog Edit and Add open, the modal
// sheet "Custom" and its General page (name, type and the type's fields).
// OK stores into the shortcut table and its record; the settings writer
// saves them at the next save.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "settingsui/grouped_list.h"
#include "actions/actions.h"
#include "actions/shortcut_images.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "voice/voice.h"
#include <commctrl.h>
#include <commdlg.h>
#include <prsht.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <cstdlib>
#include <cwchar>

// Lets the user create or change one custom shortcut in a modal property sheet. EditShortcutEntry
// picks the slot, leaves it and the pressed button in two globals, and opens the command, profile
// or custom editor for it. In the custom editor InitGeneralPage fills the controls from the slot
// and its record, ShowTypeGroup swaps the groups when the type changes, and the command handlers
// keep OK, Apply and twin controls in step. ApplyGeneralPage writes both back and refreshes the
// lists and buttons. The OK button's enabled state doubles as the page's validity flag, so it must
// be updated before the changed state is reported.
int g_EditedShortcutSlot = -1;
// Id of the button that opened the editor: 1125 adds, 1126 edits the selection of list 1115, 1128
// edits the selection of list 1116. These are controls of the opening page; the General page uses
// the same numbers for its own row buttons.
int g_ShortcutEditorOpener = 0;

// For edits that cannot alter whether OK is allowed. A disabled OK means the page is not valid
// yet, so nothing is sent and Apply does not light up for an incomplete shortcut.
bool MarkPageChanged(HWND page) {
    HWND sheet = GetParent(page);
    HWND ok = sheet ? GetDlgItem(sheet, IDOK) : nullptr;
    if (!ok || !IsWindowEnabled(ok)) return false;
    SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    return true;
}

// Unlike MarkPageChanged this also takes the changed mark back when OK has become disabled. It
// reads the button, so UpdateGeneralPageOkButton has to run first.
bool UpdatePageChangedState(HWND page) {
    HWND sheet = GetParent(page);
    HWND ok = sheet ? GetDlgItem(sheet, IDOK) : nullptr;
    bool enabled = ok && IsWindowEnabled(ok);
    if (sheet) SendMessageW(sheet, enabled ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
    return enabled;
}

namespace {

constexpr UINT_PTR TIMER_SPEAK_TEST = 29;
// The groups hold the control ids that ShowTypeGroup hides when another type is chosen. A new
// control of a type belongs in its group too, or it stays on screen after a type change.
const int kKeyGroup[] = {1131, 1134, 1132, 1135, 1114, 1163, 1125, 1164, 1126, 1165, 1127, 1144, 1191, 1139, 1110};
const int kTextGroup[] = {1147, 1143, 1178, 1108, 1109, 1152};
const int kProgramGroup[] = {1158, 1155, 1111, 1159, 1156, 1160, 1157, 1112};
const int kPadGroup[] = {1180, 1166, 1128, 1101, 1187, 1102, 1188, 1185, 1189, 1186, 1190,
                         1167, 1129, 1168, 1169, 1181, 1170, 1182, 1192, 1184, 1183};
// Row 0 is the main combo, shown along with its type; rows 1 to 3 are the optional extra ones. The
// "below" lists name the controls under the rows and are handed to the helpers that show or hide a
// row.
const int kKeyRows[4] = {1135, 1163, 1164, 1165};
const int kKeyBelow[4] = {1144, 1191, 1139, 1110};
const int kPadRows[4] = {1166, 1167, 1168, 1181};
const int kPadBelow[4] = {1182, 1192, 1184, 1183};
// String ids in the order press, repeat, hold. SelectedMode returns the combo index as the mode,
// so this order must not change.
const int kKeyModes[3] = {539, 623, 431};
const int kPadModes[3] = {540, 624, 534};

// The page's own state (one editor at a time): who opened it, and the last
// name and text that fit what the settings file keeps.
int s_Opener = 0;
// Room for 64 characters and the terminator, the same size as the buffers that read the name edit.
wchar_t s_AcceptedName[65];
wchar_t s_AcceptedText[260];

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
void ShowEnable(HWND page, int id, bool on) {
    EnableDlgControl(page, id, on);
    ShowDlgControl(page, id, on);
}
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
bool HasSelection(HWND page, int id) { return SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0) >= 0; }
// The item data of the type combo is compared directly with the EDITOR_TYPE_ constants. No
// selection gives a negative value and becomes EDITOR_TYPE_NONE.
int SelectedType(HWND page) {
    LRESULT data = SelectedComboData(page, 1154);
    return data < 0 ? EDITOR_TYPE_NONE : static_cast<int>(data);
}
// 0 press, 1 repeat, 2 hold; -1 without a selection.
int SelectedMode(HWND page, int comboId) {
    LRESULT index = SendDlgItemMessageW(page, comboId, CB_GETCURSEL, 0, 0);
    return index < 0 || index > 2 ? -1 : static_cast<int>(index);
}
// A combo item with its data; Latin pages add the later items sorted.
void AddItem(HWND combo, const wchar_t* text, LPARAM data, bool sorted) {
    // CB_ADDSTRING respects the combo's sort style, while CB_INSERTSTRING with -1 appends without
    // sorting. A sorted item can land anywhere, so the data is set at the returned index and not
    // at the end.
    LRESULT index = SendMessageW(combo, sorted ? CB_ADDSTRING : CB_INSERTSTRING, sorted ? 0 : static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(text));
    if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}
bool SelectData(HWND page, int comboId, LPARAM data) { return SelectComboData(Item(page, comboId), data); }
// A negative mode selects the first entry, press. The data is set at index i straight after
// adding, which relies on the combo not sorting its items.
void FillModes(HWND page, int comboId, const int ids[3], int mode) {
    HWND combo = Item(page, comboId);
    PrepareCombo(combo);
    SetWindowSubclass(combo, ThemedComboSubclassProc, static_cast<UINT_PTR>(comboId), 0);
    for (int i = 0; i < 3; ++i) {
        wchar_t text[128];
        LoadText(ids[i], text, 128);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), ids[i]);
        FitComboDropWidth(combo, text, false);
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(mode < 0 ? 0 : mode), 0);
}
// Counts the optional rows on show, 0 to 3; row 0 is left out. The callers turn Add off at 3.
int VisibleExtraRows(HWND page, const int rows[4]) {
    int count = 0;
    for (int i = 1; i < 4; ++i) count += HasVisibleStyle(Item(page, rows[i])) ? 1 : 0;
    return count;
}
// The controller group may reach below the page (its release box counts
// while hidden): the scroll range ends at its lowest control, also after a
// row or a strength row came or went.
void FollowPadScrollBottom(HWND page) {
    static const int kPadBottoms[] = {1180, 1166, 1182, 1192, 1184, 1183};
    FollowScrollBottom(page, kPadBottoms, 6);
}
// The device index for filling the element combos: 0 vJoy, 1 Xbox 360, 2 Titan One. It is not the
// kind stored in a record, which ApplyGeneralPage writes as 0, 17 or 21.
int PadKindOfType(int type) { return type == EDITOR_TYPE_X360 ? 1 : type == EDITOR_TYPE_TITAN_ONE ? 2 : 0; }
// Whether the device behind a type can be driven now. An Xbox 360 output needs just one of its two
// drivers; a type that is no controller gives false.
bool PadUsable(int type) {
    if (type == EDITOR_TYPE_VJOY) return IsVJoyAcquired();
    if (type == EDITOR_TYPE_X360) return IsViGEmUsable() || IsVXboxAvailable();
    return type == EDITOR_TYPE_TITAN_ONE && IsTitanOneHelperRunning();
}

// The test needs text to speak and the read-aloud box 1109 ticked. SpeakTest turns the button off
// itself, and the timer comes back here to decide it again.
void UpdateSpeakTestButton(HWND page) {
    wchar_t text[260];
    GetDlgItemTextW(page, 1143, text, 260);
    EnableDlgControl(page, 1152, !IsBlankText(text) && Checked(page, 1109));
}

// The release box of a group follows its gaze box and the action mode.
void UpdateReleaseBox(HWND page, int modeCombo, int gazeBox, int releaseBox, bool usable) {
    // Mode 0 (press) has nothing to release, so the box is hidden and disabled. With mode 2 (hold)
    // it is shown, and enabled when the gaze box is ticked and the device usable. Without a
    // selection the box stays as it is.
    int mode = SelectedMode(page, modeCombo);
    if (mode < 0) return;
    bool shown = mode != 0;
    ShowDlgControl(page, releaseBox, shown);
    EnableDlgControl(page, releaseBox, shown && usable && Checked(page, gazeBox));
}

// Runs in a fixed order: hide the groups of the other types, reset scrolling, show the chosen
// group, then update OK and the changed mark. It is also called once while the page is filled,
// because selecting a combo item by message sends no CBN_SELCHANGE.
void ShowTypeGroup(HWND page) {
    int type = SelectedType(page);
    if (type != EDITOR_TYPE_KEYS)
        for (int id : kKeyGroup) ShowEnable(page, id, false);
    if (type != EDITOR_TYPE_TEXT)
        for (int id : kTextGroup) ShowEnable(page, id, false);
    if (type != EDITOR_TYPE_PROGRAM)
        for (int id : kProgramGroup) ShowEnable(page, id, false);
    if (!IsControllerEditorType(type)) {
        // The strength rows give their room back while the controller rows
        // are away: a strength row is shown exactly while its room is made.
        FollowPadStrengthRows(page, kPadRows, false, false, false, false);
        for (int id : kPadGroup) ShowEnable(page, id, false);
    }
    if (type != EDITOR_TYPE_SWITCH) ShowSwitchGroup(page, false);
    // Every group starts at the top of the page: the old group's scroll
    // position would leave the new one's controls moved by it (the key and
    // controller groups then set the range their own rows need).
    SendMessageW(page, WM_VSCROLL, SB_TOP, 0);
    SCROLLINFO noRange{sizeof noRange, SIF_PAGE | SIF_RANGE, 0, 0, 0, 0, 0};
    SetScrollInfo(page, SB_VERT, &noRange, FALSE);
    ShowScrollBar(page, SB_VERT, FALSE);
    if (type == EDITOR_TYPE_KEYS) {
        for (int id : {1131, 1134, 1132, 1135, 1144, 1191, 1139}) ShowEnable(page, id, true);
        ShowDlgControl(page, 1114, true);
        for (int i = 1; i < 4; ++i) {
            // A row that holds a key is shown again after a detour through another type. An added
            // row still empty was hidden by that detour and stays away, since it has neither a
            // selection nor the visible style.
            bool shown = HasSelection(page, kKeyRows[i]) || HasVisibleStyle(Item(page, kKeyRows[i]));
            ShowEnable(page, kKeyRows[i], shown);
            // Delete buttons 1125 to 1127 belong to rows 1 to 3.
            ShowEnable(page, 1125 + i - 1, shown);
        }
        UpdateReleaseBox(page, 1191, 1139, 1110, true);
        // Add needs a main key first and a free extra row. UpdateOkAndChanged does not touch this
        // button, so the handlers that alter the rows repeat the test.
        EnableDlgControl(page, 1114, HasSelection(page, 1135) && VisibleExtraRows(page, kKeyRows) < 3);
        // The group may reach below the page (its release box counts while hidden).
        static const int kKeyBottoms[] = {1131, 1134, 1132, 1135, 1144, 1191, 1139, 1110};
        FollowScrollBottom(page, kKeyBottoms, 8);
    } else if (type == EDITOR_TYPE_TEXT) {
        for (int id : {1147, 1143, 1178, 1108, 1109}) ShowEnable(page, id, true);
        ShowDlgControl(page, 1152, true);
        UpdateSpeakTestButton(page);
    } else if (type == EDITOR_TYPE_PROGRAM) {
        for (int id : kProgramGroup) ShowEnable(page, id, true);
    } else if (IsControllerEditorType(type)) {
        // The combos must suit the new device before the rows below are judged, because the
        // selection of a combo decides whether its row and Add are available.
        RefillVirtualPadCombos(page, kPadRows, PadKindOfType(type));
        // A stored shortcut for a device that is not usable now keeps its controls visible but
        // disabled, so its content can still be seen.
        bool usable = PadUsable(type);
        for (int id : {1180, 1166, 1182, 1192, 1184}) {
            ShowDlgControl(page, id, true);
            EnableDlgControl(page, id, usable);
        }
        ShowDlgControl(page, 1128, true);
        // A row that holds an element is shown (a stored shortcut's later
        // elements too), with its strength when the element is an axis half.
        for (int i = 1; i < 4; ++i) {
            bool shown = HasSelection(page, kPadRows[i]);
            ShowDlgControl(page, kPadRows[i], shown);
            EnableDlgControl(page, kPadRows[i], shown && usable);
            // These delete buttons are not numbered in sequence: 1129 is for row 1, 1169 for row 2
            // and 1170 for row 3, as OnRowCommand maps them back.
            static const int kDelete[3] = {1129, 1169, 1170};
            ShowDlgControl(page, kDelete[i - 1], shown);
            EnableDlgControl(page, kDelete[i - 1], shown && usable);
        }
        FollowPadStrengthRows(page, kPadRows, true, type == EDITOR_TYPE_TITAN_ONE, usable, false);
        UpdateReleaseBox(page, 1192, 1184, 1183, usable);
        EnableDlgControl(page, 1128, usable && HasSelection(page, 1166) && VisibleExtraRows(page, kPadRows) < 3);
        FollowPadScrollBottom(page);
    } else if (type == EDITOR_TYPE_SWITCH) {
        ShowSwitchGroup(page, true);
    }
    // Comes last because the OK check reads whether combo 1166 is enabled, which the controller
    // branch has just set; the changed mark then reads OK.
    UpdateGeneralPageOkButton(page);
    UpdatePageChangedState(page);
}

// Refuses an edit's new text when its stored form would not fit: the text
// before the change comes back with the caret where it was.
bool KeepWithinStoredLimit(HWND page, int id, wchar_t* accepted, int acceptedCount, bool name) {
    wchar_t text[260];
    GetDlgItemTextW(page, id, text, 260);
    // The length of the stored form is measured, not the typed one: a name is written with its
    // ampersands escaped, so it can outgrow a limit that the edit's own character count still
    // meets.
    int length = name ? StoredNameLength(text) : StoredTextLength(text);
    if (length <= (name ? kStoredNameLimit : kStoredTextLimit)) {
        // The newest text that fits becomes the one to go back to.
        wcsncpy_s(accepted, acceptedCount, text, _TRUNCATE);
        return true;
    }
    HWND edit = Item(page, id);
    DWORD start = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    // How many characters the refused change added, taken before the old text goes back. With
    // "abcd" accepted and three characters pasted at position 2, the text has 7, the caret is at 5
    // and this is 3, so the caret returns to 2. A change that made the text shorter counts as 0.
    int grown = static_cast<int>(wcslen(text)) - static_cast<int>(wcslen(accepted));
    // A single-line edit answers this with another EN_CHANGE, which runs the handler again inside
    // this call. That pass finds the accepted text within the limit and ends there, provided the
    // accepted buffer always holds text that fits.
    SetWindowTextW(edit, accepted);
    DWORD caret = start > static_cast<DWORD>(grown > 0 ? grown : 0) ? start - (grown > 0 ? grown : 0) : 0;
    SendMessageW(edit, EM_SETSEL, caret, caret);
    MessageBeep(MB_OK);
    return false;
}

// A check box of the page with its text, fitted to it: a click beside the
// text does not toggle it.
void InitGeneralPage(HWND page, LPARAM parameter) {
    // With the system cursors hidden the wait cursor is not set, and the null kept here also skips
    // the restore at the end.
    HCURSOR previous = g_SystemCursorsHidden ? nullptr : SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    SetEditorPageFont(page);
    auto* sheetPage = reinterpret_cast<PROPSHEETPAGEW*>(parameter);
    // A property sheet page gets its PROPSHEETPAGE as the WM_INITDIALOG parameter, and
    // RunCustomShortcutEditor put the opener in its lParam. The global serves when the page is
    // created without one.
    s_Opener = sheetPage ? static_cast<int>(sheetPage->lParam) : g_ShortcutEditorOpener;
    // Only the two edit buttons load a slot. For Add the global already names the free slot, but
    // the page starts blank and works with null slot and record, so the reads of both below are
    // guarded.
    int slotIndex = s_Opener == 1126 || s_Opener == 1128 ? g_EditedShortcutSlot : -1;
    const ShortcutSlot* slot = slotIndex >= 0 && slotIndex < kShortcutSlotCount ? &g_ShortcutSlots[slotIndex] : nullptr;
    const CustomShortcut* record = slotIndex >= 0 ? GetCustomShortcut(slotIndex, false) : nullptr;
    HWND sheet = GetParent(page);
    // Just opener 1128 gets a sheet with an Apply button (see PSH_NOAPPLYNOW below). For the
    // others the button's text loses its mnemonic.
    if (s_Opener != 1128 && sheet) {
        wchar_t apply[64];
        GetDlgItemTextW(sheet, 12321, apply, 64);
        WithoutMnemonic(apply, 64);
        SetDlgItemTextW(sheet, 12321, apply);
    }
    // Name.
    SetDlgLabelText(page, 1130, 330, true, false);
    wchar_t text[260];
    // This limits the typed characters; KeepWithinStoredLimit then checks the stored form at each
    // change.
    SendDlgItemMessageW(page, 1133, EM_LIMITTEXT, kStoredNameLimit, 0);
    SendDlgItemMessageW(page, 1133, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(LoadText(349, text, 260)));
    // The accepted name is filled before the edit is, so that a change notice from setting the
    // text finds the matching value to compare with.
    s_AcceptedName[0] = 0;
    if (record) {
        RemoveAmpersands(record->name, s_AcceptedName, 65);
        SetDlgItemTextW(page, 1133, s_AcceptedName);
    }
    // Types.
    SetDlgLabelText(page, 1146, 429, true, false);
    HWND types = Item(page, 1154);
    PrepareCombo(types);
    SetWindowSubclass(types, ThemedComboSubclassProc, 1154, 0);
    SendMessageW(types, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(LoadText(430, text, 260)));
    // True when at least one of the three type names starts with an ASCII character. The switch
    // and controller types added later then go in sorted; otherwise they are placed by position.
    bool latin = false;
    for (int id : {310, 399, 457}) {
        LoadText(id, text, 260);
        WithoutMnemonic(text, 260);
        latin = latin || text[0] < 0x80;
        AddItem(types, text, id, true);
    }
    // A slot that already is a switch shortcut gets the type in its list even when it is not
    // offered otherwise, or its own type could not be selected.
    if ((slot && (slot->flags & SHORTCUT_SWITCH)) || IsSwitchTypeOffered()) {
        AddSwitchTypeItem(types, latin);
    }
    uint8_t kind = record ? record->pad.kind : 0;
    bool padSlot = slot && (slot->flags & SHORTCUT_PAD);
    bool vjoy = IsVJoyInstalled(), vigem = IsViGEmBusInstalled(), titan = IsTitanOneHelperRunning();
    if (padSlot || vjoy || vigem || titan) {
        static const VirtualPadOutput kEmpty{};
        // An empty output has kind 0, the same as vJoy. Only an output with some content therefore
        // counts as a stored vJoy one; otherwise a cleared record would bring vJoy into the list.
        bool padUsed = record && memcmp(&record->pad, &kEmpty, sizeof kEmpty) != 0;
        // A type is offered when its device is there or when the slot already uses it. A stored
        // output of kind 17 thus still finds its Xbox 360 entry on a machine without the bus.
        AddControllerTypeItems(types, latin, (padSlot && kind >= 21) || titan, (padUsed && kind < 17) || vjoy,
                               (padSlot && kind >= 17 && kind <= 20) || vigem || IsVXboxBusInstalled(), vigem);
        InitVirtualPadControls(page, kPadRows, 0, kPadBelow, 4, record ? &record->pad : nullptr, true, false);
    }
    SetDlgLabelText(page, 1182, 423, true, true);
    // The controller modes here and the key modes further down start from the same slot, and
    // OnActionCommand keeps the two combos equal from then on.
    FillModes(page, 1192, kPadModes, ActionModeOfSlot(slot));
    CheckDlgButton(page, 1184, record && record->pressWhenGaze ? BST_CHECKED : BST_UNCHECKED);
    // The release box starts ticked for a shortcut without a record. Boxes 1184 and 1183 show the
    // same two record fields as 1139 and 1110 of the key group.
    CheckDlgButton(page, 1183, !record || record->releaseWhenLookAway ? BST_CHECKED : BST_UNCHECKED);
    SetFittedText(page, 1184, 535);
    SetFittedText(page, 1183, 592);
    InitSwitchGroup(page, slotIndex);
    // Keys: a program command's entry gives its hot key, others their own keys.
    bool keySlot = slot && !(slot->flags & SHORTCUT_SWITCH);
    // The mask takes bit 17 and bits 19 to 23 out of the flags, and what remains is selected as
    // the modifier combination. Switch slots skip this, and their key fields are not shown as
    // keys.
    uint32_t mods = keySlot ? slot->flags & ~(0x20000u | 0xF80000u) : 0;
    FillModifierCombo(page, keySlot ? static_cast<int>(mods) : -1, keySlot ? slot->vk : -1, true, true);
    PrepareCombo(Item(page, 1134));
    LoadText(351, text, 260);
    WithoutMnemonic(text, 260);
    SetDlgItemTextW(page, 1114, text);
    AddToolTip(Item(page, 1114), text, false);
    LoadText(234, text, 260);
    // Zero means no further key. It is passed on as -1 for no selection, and the row of such a key
    // is not opened.
    const int further[3] = {keySlot ? slot->key2 : 0, keySlot ? slot->key3 : 0, keySlot ? slot->key4 : 0};
    for (int i = 0; i < 3; ++i) {
        SetDlgItemTextW(page, 1125 + i, text);
        AddToolTip(Item(page, 1125 + i), text, false);
        FillKeyCombo(page, kKeyRows[i + 1], further[i] > 0 ? further[i] : -1, false, true);
        if (further[i] > 0) ShowKeyComboRow(page, kKeyRows[i + 1], kKeyBelow, 4, true, false);
    }
    // Text.
    SetDlgLabelText(page, 1147, 399, true, false);
    SendDlgItemMessageW(page, 1143, EM_LIMITTEXT, 259, 0);
    s_AcceptedText[0] = 0;
    if (record) {
        wcsncpy_s(s_AcceptedText, record->text, _TRUNCATE);
        SetDlgItemTextW(page, 1143, s_AcceptedText);
    }
    SetDlgLabelText(page, 1144, 423, true, true);
    SetDlgLabelText(page, 1178, 423, true, true);
    FillModes(page, 1191, kKeyModes, ActionModeOfSlot(slot));
    SetFittedText(page, 1139, 482);
    SetFittedText(page, 1110, 591);
    CheckDlgButton(page, 1139, record && record->pressWhenGaze ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1110, !record || record->releaseWhenLookAway ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(page, 1108, LoadText(421, text, 260));
    SetDlgItemTextW(page, 1109, LoadText(422, text, 260));
    bool input = slot && (slot->flags & SHORTCUT_TYPE_TEXT), aloud = slot && (slot->flags & SHORTCUT_READ_ALOUD);
    // With neither flag stored, as for a new shortcut, box 1108 is ticked, so the page starts with
    // at least one way of using the text. Read aloud alone leaves it unticked.
    CheckDlgButton(page, 1108, input || !aloud ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1109, aloud ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(page, 1152, LoadText(432, text, 260));
    NONCLIENTMETRICSW metrics{sizeof metrics};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // The icon is a quarter larger than the message font: a height of -12 gives 12 * 5 / 4 =
        // 15 pixels.
        int size = abs(static_cast<int>(metrics.lfMessageFont.lfHeight)) * 5 / 4;
        // The play triangle points left in a right-to-left layout. The button does not own its
        // icon, so a replaced one is destroyed here and the last one in WM_DESTROY.
        if (HICON play = CreateGlyphIcon(size, size, g_RtlLayout ? 0x25C0 : 0x25B6, 0, L"Segoe UI Symbol", 0x008000, 0))
            if (HICON old = reinterpret_cast<HICON>(SendDlgItemMessageW(page, 1152, BM_SETIMAGE, IMAGE_ICON,
                                                                        reinterpret_cast<LPARAM>(play))))
                DestroyIcon(old);
    }
    // Program.
    SetDlgLabelText(page, 1158, 458, true, false);
    SetDlgLabelText(page, 1159, 459, true, false);
    SetDlgLabelText(page, 1160, 460, true, false);
    for (int id : {1111, 1112}) {
        // Loading at most 250 characters leaves room in the buffer for the three dots.
        LoadText(id == 1111 ? 343 : 461, text, 250);
        wcscat_s(text, L"...");
        SetDlgItemTextW(page, id, text);
    }
    for (int id : {1155, 1156, 1157}) SendDlgItemMessageW(page, id, EM_LIMITTEXT, 259, 0);
    if (record) {
        SetDlgItemTextW(page, 1155, record->appPath);
        SetDlgItemTextW(page, 1156, record->appArgs);
        SetDlgItemTextW(page, 1157, record->appDir);
    }
    SHAutoComplete(Item(page, 1155), 15);
    SHAutoComplete(Item(page, 1157), 0x28);
    // An existing slot shows its type; a new one has none, so OK stays off.
    if (slot && SelectData(page, 1154, EditorTypeOfSlot(slot, record))) ShowTypeGroup(page);
    else UpdateGeneralPageOkButton(page);
    if (previous) SetCursor(previous);
}

// Turns missing selections into 0 and gathers the shortcut's keys. The main key is read first
// because the modifiers are adjusted to it.
void ReadCombos(HWND page, uint32_t* mods, int* vk, int extra[3]) {
    LRESULT m = SelectedComboData(page, 1134), k = SelectedComboData(page, 1135);
    *vk = k < 0 ? 0 : static_cast<int>(k);
    *mods = ModifiersWithoutKey(m < 0 ? 0 : static_cast<uint32_t>(m), *vk);
    int selected[3];
    for (int i = 0; i < 3; ++i) {
        // Hidden rows count too: a keys shortcut made a text shortcut keeps
        // its keys (a removed row has no selection).
        LRESULT data = SelectedComboData(page, kKeyRows[i + 1]);
        selected[i] = data < 0 ? 0 : static_cast<int>(data);
    }
    PickExtraKeys(*vk, selected, extra);
}

void ApplyGeneralPage(HWND page) {
    HWND sheet = GetParent(page);
    // The other pages store their part first, through an IDOK command. A page the user never
    // opened has no window yet and is passed over, so its stored values stay as they are.
    int pages = sheet ? static_cast<int>(SendMessageW(PropSheet_GetTabControl(sheet), TCM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 1; i < pages; ++i)
        if (HWND other = PropSheet_IndexToHwnd(sheet, i)) SendMessageW(other, WM_COMMAND, IDOK, 0);
    int slotIndex = g_EditedShortcutSlot;
    // The editor writes custom slots and no others; -1, the command slots before them and the
    // profile slots after them end here.
    if (slotIndex < kFirstCustomSlot || slotIndex >= kFirstProfileSlot) return;
    ShortcutSlot* slot = &g_ShortcutSlots[slotIndex];
    // A hold or repeat shortcut may be running from its main bar button at this moment. It is
    // ended while the slot still has the old keys; once the slot is overwritten, the release would
    // work on the new ones.
    if (s_Opener == 1128 && (IsHoldShortcut(slot) || IsRepeatShortcut(slot)))
        for (int b = 11; b < kMainButtonSlotCount; ++b)
            if (g_MainButtonSlots[b].shortcut == slot && g_MainButtonSlots[b].button && g_MainButtonSlots[b].active) {
                ActivateShortcutButton(&g_MainButtonSlots[b], false);
                // Still marked held by the gaze, the next gaze would take the
                // release path instead of pressing it.
                SetGazeButtonHeldState(b, 0);
                break;
            }
    // Unlike the call in InitGeneralPage this passes true. The result is still checked, and
    // without a record the slot alone is updated.
    CustomShortcut* record = GetCustomShortcut(slotIndex, true);
    wchar_t text[260];
    if (record) {
        GetDlgItemTextW(page, 1133, text, 65);
        EscapeAmpersands(text, record->name, 65);
    }
    uint32_t mods;
    int vk, extra[3];
    // Read for every type, so a shortcut turned into text or a program keeps its keys in the slot.
    ReadCombos(page, &mods, &vk, extra);
    int type = SelectedType(page);
    if (record) {
        // The output is cleared first and read again for controller types alone. Changing to
        // another type therefore drops it, unlike the keys. The kind is stored as 17 for Xbox 360,
        // 21 for Titan One and 0 for vJoy.
        record->pad = VirtualPadOutput{};
        if (IsControllerEditorType(type))
            ReadVirtualPadRows(page, static_cast<uint8_t>(type == EDITOR_TYPE_X360 ? 17 : type == EDITOR_TYPE_TITAN_ONE ? 21 : 0),
                               &record->pad);
        record->pressWhenGaze = Checked(page, 1139);
        // Release on looking away is stored only together with press on gaze: box 1110 ticked with
        // 1139 unticked gives false.
        record->releaseWhenLookAway = Checked(page, 1139) && Checked(page, 1110);
        if (IsControllerEditorType(type)) {
            record->pressWhenGaze = Checked(page, 1184);
            record->releaseWhenLookAway = Checked(page, 1184) && Checked(page, 1183);
        }
        GetDlgItemTextW(page, 1143, record->text, 260);
        GetDlgItemTextW(page, 1155, text, 260);
        // Quotes around the target and the start folder are taken off. The arguments are stored as
        // typed, since quotes there can be part of them.
        TrimUnquote(text, record->appPath, 260);
        GetDlgItemTextW(page, 1156, record->appArgs, 260);
        GetDlgItemTextW(page, 1157, text, 260);
        TrimUnquote(text, record->appDir, 260);
    }
    int mode = SelectedMode(page, IsControllerEditorType(type) ? 1192 : 1191);
    // The copy keeps the old id and flags readable for the steps below. The new slot is built from
    // zero in a local and assigned as a whole, so a field not set here is lost.
    const ShortcutSlot old = *slot;
    ShortcutSlot updated{};
    updated.id = old.id;
    // Marks the slot as taken: EditShortcutEntry treats type 0 as a free slot when it looks for
    // room.
    updated.type = -1;
    updated.flags = EditorSlotFlags(type, mods, Checked(page, 1108), Checked(page, 1109), old.flags);
    updated.vk = vk;
    updated.key2 = extra[0];
    updated.key3 = extra[1];
    updated.key4 = extra[2];
    // A mode without a selection is stored as press.
    SlotTimesOfMode(mode < 0 ? 0 : mode, &updated.times, &updated.sec);
    if (type == EDITOR_TYPE_SWITCH) ApplySwitchGroup(page, &updated, &old);
    *slot = updated;
    // Done once the slot has its new content and before the list row is added or renamed.
    BuildShortcutImageList(true);
    // The sheet's owner is the settings sheet, not the page that opened it.
    HWND shortcuts = g_ShortcutsPage;
    HWND view = shortcuts ? GetDlgItem(shortcuts, s_Opener == 1128 ? 1116 : 1115) : nullptr;
    // Add puts in a new row. Its sheet has no Apply button, so this runs once, on OK, and cannot
    // add the shortcut twice.
    if (view && s_Opener == 1125) {
        InsertShortcutItem(view, slotIndex);
    } else if (view) {
        // The list still has the edited row selected, because the sheet is modal; an edit changes
        // that row in place.
        int index = static_cast<int>(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (index >= 0) {
            ShortcutItemText(slotIndex, text, 260, false);
            SetShortcutRowText(view, index, text);
            if (s_Opener == 1128) {
                if (GetItemGroup(view, index) == 1) ApplyMainBarShortcuts(view);
                else RefreshShortcutButtonsText(slotIndex);
            }
        }
    }
    // Comes after the record is stored, so the virtual controller is connected for the new output
    // without waiting for another step.
    if (type == EDITOR_TYPE_X360) ConnectVirtualX360IfNeeded();
}

void SpeakTest(HWND page) {
    wchar_t text[260];
    GetDlgItemTextW(page, 1143, text, 260);
    // The button stays off for about as long as the speech lasts, and the timer then lets
    // UpdateSpeakTestButton decide it again.
    EnableDlgControl(page, 1152, false);
    SpeakText(text);
    wchar_t plain[MAX_PATH];
    size_t length = wcslen(text);
    // Markup tags are not spoken, so the time is estimated from the plain text when it can be
    // extracted.
    if (FindMarkupStart(text) && SUCCEEDED(GetXmlText(text, plain))) length = wcslen(plain);
    // 100 ms per character, kept between 1 and 5 seconds: 25 characters give 2500 ms, 5 give 1000
    // and 80 give 5000.
    UINT ms = static_cast<UINT>(length * 100);
    SetTimer(page, TIMER_SPEAK_TEST, ms < 1000 ? 1000 : ms > 5000 ? 5000 : ms, nullptr);
}

void BrowseTarget(HWND page) {
    wchar_t typed[260], path[MAX_PATH] = L"", folder[MAX_PATH] = L"", filter[128];
    GetDlgItemTextW(page, 1155, typed, 260);
    ExpandEnvironmentStringsW(typed, path, MAX_PATH);
    TrimUnquote(path, path, MAX_PATH);
    wcscpy_s(folder, path);
    PathRemoveFileSpecW(folder);
    // The dialog starts in the target's own folder. When that does not exist the start folder
    // field is tried, and failing that no folder is suggested.
    if (!PathIsDirectoryW(folder)) {
        GetDlgItemTextW(page, 1157, typed, 260);
        ExpandEnvironmentStringsW(typed, folder, MAX_PATH);
        TrimUnquote(folder, folder, MAX_PATH);
        if (!PathIsDirectoryW(folder)) folder[0] = 0;
    }
    LoadText(448, filter, 100);
    // A file filter is a list of strings ended by an extra null. With a text of 3 characters the
    // pattern goes to index 4, its terminator to 5 and the closing null to 6. Loading at most 100
    // characters leaves room for them.
    size_t at = wcslen(filter) + 1;
    wcscpy_s(filter + at, 128 - at, L"*");
    filter[at + 2] = 0;
    wchar_t chosen[MAX_PATH];
    wcscpy_s(chosen, path);
    bool ok = ChooseExistingFile(page, filter, 0, folder[0] ? folder : nullptr, 0, chosen);
    // Choosing the same file again leaves the edit alone, so a path typed with environment
    // variables is not replaced by its expanded form.
    if (ok && wcscmp(chosen, path) != 0) SetDlgItemTextW(page, 1155, chosen);
}

void BrowseStartFolder(HWND page) {
    wchar_t typed[260], path[MAX_PATH] = L"";
    GetDlgItemTextW(page, 1157, typed, 260);
    ExpandEnvironmentStringsW(typed, path, MAX_PATH);
    TrimUnquote(path, path, MAX_PATH);
    // Without a start folder the dialog begins at the folder of the program, the usual choice for
    // it.
    if (!path[0]) {
        GetDlgItemTextW(page, 1155, typed, 260);
        ExpandEnvironmentStringsW(typed, path, MAX_PATH);
        TrimUnquote(path, path, MAX_PATH);
        PathRemoveFileSpecW(path);
        if (path[0]) PathAddBackslashW(path);
    }
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // The dialog's default options are kept and added to. FOS_FORCEFILESYSTEM limits the choice to
    // items with a file system path, which the SIGDN_FILESYSPATH request below needs.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    IShellItem* item = nullptr;
    if (path[0] && SUCCEEDED(SHCreateItemFromParsingName(path, nullptr, IID_PPV_ARGS(&item)))) {
        IShellItem* parent = nullptr;
        // The dialog opens in the parent with the folder's name filled in, so pressing OK picks
        // the folder itself instead of starting inside it.
        if (SUCCEEDED(item->GetParent(&parent))) {
            dialog->SetFolder(parent);
            parent->Release();
        }
        wchar_t* name = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &name))) {
            dialog->SetFileName(name);
            // Names from GetDisplayName belong to the caller and must be freed with CoTaskMemFree.
            CoTaskMemFree(name);
        }
        item->Release();
    }
    // Cancelling also comes back as a failure code, and the edit then keeps its text.
    if (SUCCEEDED(dialog->Show(page))) {
        IShellItem* result = nullptr;
        if (SUCCEEDED(dialog->GetResult(&result))) {
            wchar_t* chosen = nullptr;
            if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &chosen))) {
                SetDlgItemTextW(page, 1157, chosen);
                CoTaskMemFree(chosen);
            }
            result->Release();
        }
    }
    dialog->Release();
}

void UpdateOkAndChanged(HWND page) {
    UpdateGeneralPageOkButton(page);
    UpdatePageChangedState(page);
}

// The labels that focus their edits, and the edits of the name, the text and
// the program; false for other controls.
bool OnEditCommand(HWND page, int id, int code) {
    // The three handlers return true for the ids they own even when the notification is of no
    // interest, so OnCommand does not pass them further.
    bool click = code == BN_CLICKED;   // STN_CLICKED has the same value
    switch (id) {
    case 1130: case 1147: case 1158: case 1159: case 1160:
        if (click) {
            static const int kTargets[5][2] = {{1130, 1133}, {1147, 1143}, {1158, 1155}, {1159, 1156}, {1160, 1157}};
            for (const auto& pair : kTargets)
                if (pair[0] == id) SetFocus(Item(page, pair[1]));
        }
        return true;
    case 1133:
        if (code == EN_CHANGE) {
            // After a refusal the edit holds the accepted text again. The steps below can
            // therefore run either way, and the preview uses the accepted copy.
            KeepWithinStoredLimit(page, 1133, s_AcceptedName, 65, true);
            UpdateOkAndChanged(page);
            UpdateShortcutPreview(s_AcceptedName, false);
        }
        return true;
    case 1143:
        if (code == EN_CHANGE) {
            KeepWithinStoredLimit(page, 1143, s_AcceptedText, 260, false);
            UpdateSpeakTestButton(page);
            UpdateOkAndChanged(page);
        }
        return true;
    case 1155:
        if (code == EN_CHANGE) {
            UpdateOkAndChanged(page);
            wchar_t name[65];
            GetDlgItemTextW(page, 1133, name, 65);
            UpdateShortcutPreview(name, true);
        }
        return true;
    case 1156: case 1157:
        if (code == EN_CHANGE) UpdateOkAndChanged(page);
        return true;
    default:
        return false;
    }
}

// The key and controller-element rows: chosen, added and deleted.
bool OnRowCommand(HWND page, int id, int code) {
    bool click = code == BN_CLICKED;
    switch (id) {
    case 1135:
        if (code == CBN_SELCHANGE) {
            UpdateOkAndChanged(page);
            EnableDlgControl(page, 1114, HasSelection(page, 1135) && VisibleExtraRows(page, kKeyRows) < 3);
        }
        return true;
    case 1166:
        if (code == CBN_SELCHANGE) {
            UpdateOkAndChanged(page);
            // The strength row can come or go with the chosen element, which moves the lower
            // controls; the scroll range is set after that.
            UpdateAxisValueTrackbar(page, 1166, kStrengthNone, false, false);
            FollowPadScrollBottom(page);
            // A type change posts this too: Add stays off on a type that cannot be used.
            EnableDlgControl(page, 1128, PadUsable(SelectedType(page)) && HasSelection(page, 1166) &&
                                   VisibleExtraRows(page, kPadRows) < 3);
        }
        return true;
    // The modifiers and extra keys are not part of the OK check, so marking the page as changed is
    // enough. The extra element rows below are treated the same way.
    case 1134: case 1163: case 1164: case 1165:
        if (code == CBN_SELCHANGE) MarkPageChanged(page);
        return true;
    case 1167: case 1168: case 1181:
        if (code == CBN_SELCHANGE) {
            UpdateAxisValueTrackbar(page, id, kStrengthNone, false, false);
            FollowPadScrollBottom(page);
            MarkPageChanged(page);
        }
        return true;
    case 1114:
        // Opens the first hidden row. An empty row changes nothing that is stored, so the page is
        // not marked as changed here.
        if (click)
            for (int i = 1; i < 4; ++i)
                if (!HasVisibleStyle(Item(page, kKeyRows[i]))) {
                    ShowKeyComboRow(page, kKeyRows[i], kKeyBelow, 4, false, false);
                    break;
                }
        if (click) EnableDlgControl(page, 1114, VisibleExtraRows(page, kKeyRows) < 3);
        return true;
    case 1125: case 1126: case 1127:
        if (click) {
            // Ids 1125 to 1127 less 1124 give rows 1 to 3.
            HideKeyComboRow(page, kKeyRows[id - 1124], kKeyBelow, 4, false);
            // A row has just become free, so the count needs no test and the main key alone
            // decides.
            EnableDlgControl(page, 1114, HasSelection(page, 1135));
            MarkPageChanged(page);
        }
        return true;
    case 1128:
        if (click)
            for (int i = 1; i < 4; ++i)
                if (!HasVisibleStyle(Item(page, kPadRows[i]))) {
                    ShowKeyRow(page, kPadRows[i], kPadRows, kPadBelow, 4, false, false, true);
                    UpdateAxisValueTrackbar(page, kPadRows[i], kStrengthNone, false, false);
                    FollowPadScrollBottom(page);
                    break;
                }
        return true;
    case 1129: case 1169: case 1170:
        if (click) {
            int row = id == 1129 ? 1 : id == 1169 ? 2 : 3;
            DeleteVirtualPadRow(page, kPadRows, row, kPadBelow, 4, false);
            FollowPadScrollBottom(page);
            MarkPageChanged(page);
        }
        return true;
    default:
        return false;
    }
}

// The check boxes of the page and the action modes with their press and
// release boxes.
bool OnActionCommand(HWND page, int id, int code) {
    bool click = code == BN_CLICKED;
    switch (id) {
    case 1108: case 1109:
        if (click) {
            // The box has already toggled when the click arrives. Unticking the last of the two
            // would leave the text without a use, so the clicked one is ticked again with a beep.
            if (!Checked(page, 1108) && !Checked(page, 1109)) {
                MessageBeep(MB_OK);
                CheckDlgButton(page, id, BST_CHECKED);
                return true;
            }
            if (id == 1109) UpdateSpeakTestButton(page);
            MarkPageChanged(page);
        }
        return true;
    case 1139: case 1184:
        if (click) {
            bool on = Checked(page, id);
            // The key and controller groups have their own copy of this box. Keeping them equal
            // carries the choice over a type change, and CheckDlgButton sends no click, so the two
            // do not trigger each other.
            CheckDlgButton(page, id == 1139 ? 1184 : 1139, on ? BST_CHECKED : BST_UNCHECKED);
            int release = id == 1139 ? 1110 : 1183;
            // A hidden release box is left alone; UpdateReleaseBox sets its state when a mode
            // brings it into view.
            if (HasVisibleStyle(Item(page, release))) EnableDlgControl(page, release, on);
            MarkPageChanged(page);
        }
        return true;
    case 1110: case 1183:
        if (click) {
            CheckDlgButton(page, id == 1110 ? 1183 : 1110, Checked(page, id) ? BST_CHECKED : BST_UNCHECKED);
            MarkPageChanged(page);
        }
        return true;
    case 1191: case 1192:
        if (code == CBN_SELCHANGE) {
            int mode = SelectedMode(page, id);
            int other = id == 1191 ? 1192 : 1191;
            // CB_SETCURSEL sends no CBN_SELCHANGE, so the twin combo does not answer back.
            SendDlgItemMessageW(page, other, CB_SETCURSEL, static_cast<WPARAM>(mode), 0);
            // Just the release box of the combo's own group is updated, since doing the other
            // would show a control of a hidden group. ShowTypeGroup catches up on it when that
            // group appears.
            if (id == 1191) UpdateReleaseBox(page, 1191, 1139, 1110, true);
            else UpdateReleaseBox(page, 1192, 1184, 1183, PadUsable(SelectedType(page)));
            MarkPageChanged(page);
        }
        return true;
    default:
        return false;
    }
}

void OnCommand(HWND page, int id, int code) {
    // The handlers own separate ids and the first that knows the control ends the search. Ids
    // unknown here as well go to the switch group.
    if (OnEditCommand(page, id, code) || OnRowCommand(page, id, code) || OnActionCommand(page, id, code)) return;
    bool click = code == BN_CLICKED;
    switch (id) {
    case 1152:
        if (click) SpeakTest(page);
        return;
    case 1111:
        if (click) BrowseTarget(page);
        return;
    case 1112:
        if (click) BrowseStartFolder(page);
        return;
    case 1154:
        if (code == CBN_SELCHANGE) ShowTypeGroup(page);
        return;
    default:
        HandleSwitchGroupCommand(page, id, code);
        return;
    }
}

BOOL CALLBACK SetDialogFontProc(HWND child, LPARAM) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
    return TRUE;
}

}  // namespace

void SetEditorPageFont(HWND page) {
    // EnumChildWindows also reaches children of children, so the inner windows of the combos get
    // the font too.
    if (g_DialogFont) EnumChildWindows(page, SetDialogFontProc, 0);
}

// Without sorting, the types are appended in the order of the calls. The bus entry is the
// exception: it goes before vJoy, which gives "Titan One", "ViGEmBus", "vJoy".
void AddControllerTypeItems(HWND types, bool latin, bool titanOne, bool vjoy, bool x360, bool vigemBus) {
    if (titanOne) AddItem(types, L"Titan One", EDITOR_TYPE_TITAN_ONE, latin);
    if (vjoy) AddItem(types, L"vJoy", EDITOR_TYPE_VJOY, latin);
    if (!x360) return;
    const wchar_t* name = vigemBus ? L"ViGEmBus" : L"vXbox";
    // CB_ERR stands for three cases here: a sorted list, the vXbox name, or no vJoy entry to go in
    // front of. The item is then added the normal way.
    LRESULT before = latin || !vigemBus ? CB_ERR
                                        : SendMessageW(types, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                       reinterpret_cast<LPARAM>(L"vJoy"));
    if (before == CB_ERR) {
        AddItem(types, name, EDITOR_TYPE_X360, latin);
        return;
    }
    LRESULT index = SendMessageW(types, CB_INSERTSTRING, static_cast<WPARAM>(before), reinterpret_cast<LPARAM>(name));
    if (index >= 0) SendMessageW(types, CB_SETITEMDATA, static_cast<WPARAM>(index), EDITOR_TYPE_X360);
}

bool UpdateGeneralPageOkButton(HWND page) {
    wchar_t name[65], text[260], target[260];
    GetDlgItemTextW(page, 1133, name, 65);
    GetDlgItemTextW(page, 1143, text, 260);
    GetDlgItemTextW(page, 1155, target, 260);
    int type = SelectedType(page);
    // The first controller element counts only while its combo is enabled, which means while its
    // device is usable. Callers that change that state must do so before asking.
    EditorOkState state{name, type, HasSelection(page, 1135), text, target,
                        HasSelection(page, 1166) && IsWindowEnabled(Item(page, 1166)),
                        type == EDITOR_TYPE_SWITCH && IsSwitchGroupReady(page)};
    bool allowed = EditorOkAllowed(state);
    HWND sheet = GetParent(page);
    if (HWND ok = sheet ? GetDlgItem(sheet, IDOK) : nullptr) EnableWindow(ok, allowed);
    return allowed;
}

// Owner-drawn combo items come first, then scrolling, then the page's own messages; what is left
// falls to the common dialog handling. WM_INITDIALOG skips the scroll step, so the page is always
// filled.
INT_PTR CALLBACK CustomShortcutGeneralPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DrawThemedComboItem(page, message, wParam, lParam)) return TRUE;
    LRESULT result = 0;
    if (message != WM_INITDIALOG && HandleScrollablePageMessage(page, message, wParam, lParam, &result))
        return static_cast<INT_PTR>(result);
    switch (message) {
    case WM_INITDIALOG:
        InitGeneralPage(page, lParam);
        break;
    case WM_COMMAND:
        OnCommand(page, LOWORD(wParam), HIWORD(wParam));
        break;
    case WM_TIMER:
        // A window timer repeats until it is killed, and this makes it fire once.
        KillTimer(page, wParam);
        if (wParam == TIMER_SPEAK_TEST) UpdateSpeakTestButton(page);
        break;
    case WM_DESTROY:
        if (HICON play = reinterpret_cast<HICON>(SendDlgItemMessageW(page, 1152, BM_GETIMAGE, IMAGE_ICON, 0))) DestroyIcon(play);
        DestroySwitchTestIcon(page);
        // The poll of the switch group is stopped with the page, so it does not go on after the
        // controls it serves are gone.
        CancelActionTimer(TIMER_KIND_SWITCH_POLL, -1);
        break;
    case WM_THEMECHANGED:
        RefreshSwitchTestIcon(page);
        break;
    case WM_NOTIFY:
        if (ApplyPageOnNotify(page, lParam, ApplyGeneralPage)) return TRUE;
        break;
    default:
        break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}

LRESULT CALLBACK CustomShortcutSheetSubclassProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                                 DWORD_PTR) {
    LRESULT result = 0;
    if (ToolWindowFrameProc(sheet, message, wParam, lParam, &result)) return result;
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        // Enter in an edit with open suggestions closes the suggestions, not the sheet.
        HWND focus = GetFocus();
        wchar_t className[32] = L"";
        if (focus) GetClassNameW(focus, className, 32);
        // Returning here keeps IDOK from the property sheet, so the first Enter closes the list
        // and a second one can press OK.
        if (_wcsicmp(className, L"Edit") == 0 && CloseShownSuggestions(focus)) return 1;
    }
    if (message == WM_SYSCOLORCHANGE || message == WM_DWMCOMPOSITIONCHANGED || message == WM_DWMCOLORIZATIONCOLORCHANGED)
        FollowAccentColourInPreview();
    // The subclass must be removed before the window is gone; the message still travels on to the
    // default handling below.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(sheet, CustomShortcutSheetSubclassProc, id);
    if (INT_PTR common = DialogCommonProc(sheet, message, wParam, lParam)) return common;
    return DefSubclassProc(sheet, message, wParam, lParam);
}

int CALLBACK CustomShortcutSheetCallback(HWND sheet, UINT message, LPARAM lParam) {
    if (message == PSCB_PRECREATE && lParam) return ModalSheetPrecreate(sheet, lParam);
    if (message == PSCB_INITIALIZED && sheet) {
        wchar_t text[64];
        SetDlgItemTextW(sheet, IDOK, LoadText(333, text, 64));
        // OK starts disabled and is enabled by UpdateGeneralPageOkButton once the input is
        // complete.
        EnableWindow(GetDlgItem(sheet, IDOK), FALSE);
        SetDlgItemTextW(sheet, IDCANCEL, LoadText(334, text, 64));
        SetDlgItemTextW(sheet, 12321, LoadText(443, text, 64));
        SetWindowSubclass(sheet, CustomShortcutSheetSubclassProc, 0, 0);
        ApplyDarkTitleBar(sheet, true);
    }
    return SettingsSheetCallback(sheet, message, lParam);
}

namespace {

// The sheet; its result as PropertySheetW gave it.
INT_PTR RunCustomShortcutEditor(HWND page, int opener) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    wchar_t general[kCaptionLength], view[kCaptionLength], speed[kCaptionLength], caption[kCaptionLength];
    LoadText(385, general, kCaptionLength);
    LoadText(438, view, kCaptionLength);
    WithoutMnemonic(view, kCaptionLength);
    LoadText(227, speed, kCaptionLength);
    LoadText(328, caption, kCaptionLength);
    AppendProductToCaption(module, caption);
    PROPSHEETPAGEW pages[3] = {};
    const struct { int id; DLGPROC proc; const wchar_t* title; } kPages[3] = {
        {IDD_CUSTOM_GENERAL, CustomShortcutGeneralPageProc, general},
        {IDD_CUSTOM_VIEW, CustomShortcutViewPageProc, view},
        {IDD_EYE_CLOSE_SPEED, CustomShortcutSpeedPageProc, speed}};
    for (int i = 0; i < 3; ++i) {
        pages[i].dwSize = sizeof(PROPSHEETPAGEW);
        pages[i].dwFlags = PSP_USETITLE;
        pages[i].hInstance = module;
        pages[i].pszTemplate = MAKEINTRESOURCEW(kPages[i].id);
        pages[i].pfnDlgProc = kPages[i].proc;
        pages[i].pszTitle = kPages[i].title;
        // The three pages receive the opener; InitGeneralPage reads it from here.
        pages[i].lParam = opener;
    }
    PROPSHEETHEADERW header = {};
    header.dwSize = sizeof(header);
    // Opener 1128 alone gets an Apply button, so ApplyGeneralPage can run more than once in that
    // sheet.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOCONTEXTHELP | PSH_USECALLBACK | PSH_USEICONID |
                     (opener == 1128 ? 0 : PSH_NOAPPLYNOW);
    header.hwndParent = page;
    header.hInstance = module;
    header.pszIcon = MAKEINTRESOURCEW(IDI_SETTINGS_SHEET);
    header.pszCaption = caption;
    header.nPages = 3;
    header.ppsp = pages;
    header.pfnCallback = CustomShortcutSheetCallback;
    // The call returns when the sheet closes, so the page array and the titles can live on the
    // stack. The result is positive when changes were saved, 0 when not and -1 on failure.
    return PropertySheetW(&header);
}

// Returns the parameter stored with the selected row, which is a slot index, not the row's
// position; -1 without a list or a selection.
int SelectedParam(HWND page, int listId) {
    HWND list = GetDlgItem(page, listId);
    int index = list ? static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) : -1;
    return index < 0 ? -1 : static_cast<int>(GetGroupedItemParam(list, index));
}

}  // namespace

void SetShortcutRowText(HWND list, int index, const wchar_t* text) {
    if (!list || index < 0) return;
    // Rows begin with a blank while the list shows the images.
    bool images = SendMessageW(list, LVM_GETIMAGELIST, LVSIL_NORMAL, 0) != 0;
    // Room for the leading blank, 260 characters of text and some slack.
    wchar_t shown[262];
    swprintf(shown, 262, L"%ls%ls", images ? L" " : L"", text);
    LVITEMW item{};
    item.pszText = shown;
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
    // With label tips the column is held to the visible width, so a long text is cut and shown in
    // full by its tip. Otherwise the column is sized to its content and header.
    if (SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_LABELTIP) {
        RECT client;
        GetClientRect(list, &client);
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, client.right - client.left);
    } else {
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER);
    }
}

void RefreshHotkeyShortcutItem(HWND page, int listId, int param) {
    wchar_t text[260];
    ShortcutItemText(param, text, 260, false);
    HWND list = GetDlgItem(page, listId);
    SetShortcutRowText(list, list ? static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                                  LVNI_SELECTED))
                                  : -1,
                       text);
    // Stays null when nothing matches, and the button loop below then does not run.
    const ShortcutSlot* shown = nullptr;   // the entry the buttons show
    if (param >= kFirstProfileSlot) {
        // The profile's row on the Profile page names its key too.
        int profile = param - kFirstProfileSlot;
        HWND profiles = g_SettingsSheet ? GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_PROFILE) : nullptr;
        HWND rows = profiles ? GetDlgItem(profiles, 1115) : nullptr;
        LVFINDINFOW find{};
        find.flags = LVFI_PARAM;
        find.lParam = profile;
        // A profile without a row gives -1 here, which SetShortcutRowText ignores.
        if (rows)
            SetShortcutRowText(rows, static_cast<int>(SendMessageW(rows, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                                                   reinterpret_cast<LPARAM>(&find))),
                               text);
        // A profile's buttons point to the slot that names the profile in key2, and that slot need
        // not have the index param, so it is searched for.
        for (int i = kFirstProfileSlot; i < kShortcutSlotCount && !shown; ++i)
            if (g_ShortcutSlots[i].vk == kProfileSlotKey && g_ShortcutSlots[i].key2 == profile) shown = &g_ShortcutSlots[i];
    } else if (param >= 0) {
        shown = &g_ShortcutSlots[param];
    }
    // The buttons that show it name the new key in their tips.
    for (int b = 11; b < kMainButtonSlotCount && shown; ++b) {
        if (b > 30 && b < 34) continue;
        const MainButtonSlot& button = g_MainButtonSlots[b];
        if (!button.button || !button.tooltip || button.shortcut != shown) continue;
        // A tool is identified by its owner window and id together. Both must match what the tip
        // was registered with, or the text is not updated.
        TTTOOLINFOW info{};
        info.cbSize = sizeof(info);
        info.hwnd = GetParent(button.button);
        info.uId = reinterpret_cast<UINT_PTR>(button.button);
        info.lpszText = text;
        SendMessageW(button.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    }
}

bool EditShortcutEntry(HWND page, int button) {
    int slot = -1;
    if (button == 1125) {
        // Takes the first custom slot of type 0. With none free nothing is opened and the result
        // is false.
        for (int i = kFirstCustomSlot; i < kFirstProfileSlot && slot < 0; ++i)
            if (g_ShortcutSlots[i].type == 0) slot = i;
        if (slot < 0) return false;
    } else {
        slot = SelectedParam(page, button == 1126 ? 1115 : 1116);
    }
    // Set before a dialog opens, because the pages read both while they are being created and
    // again when they store.
    g_EditedShortcutSlot = slot;
    g_ShortcutEditorOpener = button;
    if (slot >= 0 && slot < kFirstCustomSlot && (g_ShortcutSlots[slot].flags & SHORTCUT_COMMAND)) {
        CommandHotkey* entry = GetShortcutHotkey(&g_ShortcutSlots[slot]);
        // The position in the hot key table is what the dialog works with; 0xFFFF stands for a
        // command without an entry.
        int hotkey = entry ? static_cast<int>(entry - g_Hotkeys) : 0xFFFF;
        int32_t mods = entry ? entry->modifiers : 0;
        int vk = entry ? entry->vk : 0;
        INT_PTR result = OpenCommandShortcutDialog(page, hotkey);
        // The old key is compared with the new one, so the row and the tips are rebuilt only after
        // a real change.
        bool changed = entry && (entry->modifiers != mods || entry->vk != vk);
        if (changed && button != 1125) RefreshHotkeyShortcutItem(page, button == 1126 ? 1115 : 1116, slot);
        // Here and for profiles the result tells that the dialog could be opened, even when it was
        // cancelled. The custom editor below returns true only when something was saved.
        return result != -1;
    }
    if (slot >= kFirstProfileSlot && slot < kShortcutSlotCount) {
        int profile = slot - kFirstProfileSlot;
        int beforeMods = 0, beforeVk = 0, afterMods = 0, afterVk = 0;
        ReadProfileHotkey(nullptr, profile, &beforeMods, &beforeVk);
        INT_PTR result = OpenProfileShortcutDialog(page, profile);
        if (ReadProfileHotkey(nullptr, profile, &afterMods, &afterVk) && (afterMods != beforeMods || afterVk != beforeVk) &&
            button != 1125)
            RefreshHotkeyShortcutItem(page, button == 1126 ? 1115 : 1116, slot);
        return result != -1;
    }
    INT_PTR result = RunCustomShortcutEditor(page, button);
    // The sheet and its pages are destroyed by now, so the view page's handle must not be used any
    // longer.
    g_CustomViewPage = nullptr;
    return result > 0;
}

// Carries a changed name and look over to the buttons from index 34 on that show this slot; slots
// outside the range or without a record are ignored.
void RefreshShortcutButtonsText(int slot) {
    if (slot < 0 || slot >= kFirstProfileSlot) return;
    const CustomShortcut* record = GetCustomShortcut(slot, false);
    if (!record) return;
    for (int b = 34; b < kMainButtonSlotCount; ++b) {
        MainButtonSlot& button = g_MainButtonSlots[b];
        if (!button.button || button.shortcut != &g_ShortcutSlots[slot]) continue;
        // The icon was made for the old content. It is destroyed and the pointer cleared, so the
        // stale handle is not used or destroyed again.
        if (button.icon) {
            DestroyIcon(button.icon);
            button.icon = nullptr;
        }
        SetWindowTextW(button.button, record->name);
        InvalidateRect(button.button, nullptr, FALSE);
        // The window fades as its shortcut now asks ("Always show as
        // transparent" may have changed with the name).
        HWND window = GetAncestor(button.button, GA_ROOT);
        if (!window || !IsWindowVisible(window)) continue;
        // A shortcut set to transparent, or global transparency with the cursors hidden, fades out
        // at once. Global transparency alone waits 3 seconds, and otherwise the window fades in.
        // The opposite timer is killed where the direction is immediate, or the two fades would
        // work against each other.
        if (record->transparent || (g_Transparent && g_SystemCursorsHidden)) {
            KillTimer(window, TIMER_FADE_IN);
            SetTimer(window, TIMER_FADE_OUT, 30, nullptr);
        } else if (g_Transparent) {
            SetTimer(window, TIMER_FADE_OUT, 3000, nullptr);
        } else {
            KillTimer(window, TIMER_FADE_OUT);
            SetTimer(window, TIMER_FADE_IN, 20, nullptr);
        }
    }
}
