// The "Voice command" editor (templates 141/143): one record of the working
// copy, its phrase and action with the key rows, the program command or the
// controller's element rows. Also the list row text, the OK rule and the
// duplicate test the list dialog shares.
#include "voice/voice_dialogs_internal.h"
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <cwchar>

namespace {

// Item data of the action list; above 9 it is 256 + the action.
constexpr LPARAM kDataDefault = 254, kDataProgram = 251, kDataKeys = 253;
// Of these only vJoy's 252 is 256 plus an action (-4). 208 and 224 are labels of their own: all
// three controller entries are saved as action -4, and the kind inside padOutput tells them apart.
constexpr LPARAM kDataTitanOne = 208, kDataVJoy = 252, kDataX360 = 224;
// Two phrases that differ only in case, character width, kana type, accents or symbols count as
// the same, so "Café" and "cafe" can't be two commands.
constexpr DWORD kPhraseFlags = NORM_LINGUISTIC_CASING | NORM_IGNOREWIDTH | NORM_IGNOREKANATYPE |
                               LINGUISTIC_IGNOREDIACRITIC | LINGUISTIC_IGNORECASE | NORM_IGNORESYMBOLS;

// The first combo is the row that stays shown; entries 1 to 3 are the further rows that Add and
// Delete show and hide, so loops over further rows start at 1. The same holds for kKeyRows.
const int kElementRows[4] = {1166, 1167, 1168, 1181};
const int kKeyRows[4] = {1135, 1163, 1164, 1165};

// Set by InitEditor and read by ConfirmEditor and by the duplicate test of the OK rule, which must
// leave out the record being edited.
int g_EditedCommand = -1;   // one editor is open at a time (modal)

enum RowKind { ROWS_NONE, ROWS_PROGRAM, ROWS_KEYS, ROWS_PAD };

// The editor's rows top to bottom: what shows together, its height in dialog
// units and the control whose visibility decides the row.
struct EditorRow {
    // Tested by the control's own visible style: the first layout runs inside WM_INITDIALOG, when
    // the dialog is not on screen yet and IsWindowVisible would answer false for its children.
    int lead;
    // A 0 fills an unused place and is skipped by the layout.
    int ids[3];
    // The distance to the next row, not the height of a control: 16 between rows of one group, 18
    // after a row that ends a group.
    int height;
};
// The rows of all action kinds stand here together; ApplyActionChange leaves those of one kind
// visible, and the layout closes the gaps. The order of the entries is the order on screen.
const EditorRow kEditorRows[] = {
    {1133, {1179, 1133, 0}, 18},    {1154, {1144, 1154, 0}, 18},    {1162, {1194, 1162, 0}, 18},
    {1134, {1131, 1134, 0}, 18},    {1135, {1132, 1135, 1114}, 16}, {1163, {1163, 1125, 0}, 16},
    {1164, {1164, 1126, 0}, 16},    {1165, {1165, 1127, 0}, 18},    {1191, {1178, 1191, 0}, 18},
    {1230, {1229, 1230, 0}, 18},    {1166, {1180, 1166, 1128}, 16}, {1101, {1187, 1101, 0}, 16},
    {1167, {1167, 1129, 0}, 16},    {1102, {1188, 1102, 0}, 16},    {1168, {1168, 1169, 0}, 16},
    {1185, {1189, 1185, 0}, 16},    {1181, {1181, 1170, 0}, 16},    {1186, {1190, 1186, 0}, 18},
    {1192, {1182, 1192, 0}, 18},    {1232, {1231, 1232, 0}, 18},
};
// ApplyActionChange hides everything in these three lists before it shows the new kind. A control
// added to kEditorRows for one kind must be listed here too, or it stays visible under the other
// actions.
const int kProgramIds[] = {1194, 1162};
const int kKeyIds[] = {1131, 1134, 1132, 1135, 1114, 1163, 1125, 1164, 1126, 1165, 1127, 1178, 1191, 1229, 1230};
const int kPadIds[] = {1180, 1166, 1128, 1187, 1101, 1167, 1129, 1188, 1102, 1168, 1169,
                       1189, 1185, 1181, 1170, 1190, 1186, 1182, 1192, 1231, 1232};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
// A hidden control is also disabled, so that the keyboard can't reach it. The enabled state
// carries meaning as well: the OK rule reads it from combo 1166 to learn whether the controller
// device can be used.
void ShowEnabled(HWND dialog, int id, bool shown, bool enabled) {
    ShowDlgControl(dialog, id, shown);
    EnableDlgControl(dialog, id, shown && enabled);
}
bool Visible(HWND dialog, int id) { return HasVisibleStyle(Item(dialog, id)); }
bool HasSelection(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0) >= 0; }

// Control characters and the space, the no-break space and the ideographic space.
bool IsSpeechBlank(wchar_t c) { return c <= 32 || c == 0x00A0 || c == 0x3000; }

LPARAM SelectedAction(HWND dialog) { return SelectedComboData(dialog, 1154); }

// Whatever is not named here, such as the click types 0 to 9 and the default action 254, has no
// rows of its own and needs no more than a phrase.
RowKind KindOfData(LPARAM data) {
    if (data == kDataProgram) return ROWS_PROGRAM;
    if (data == kDataKeys) return ROWS_KEYS;
    if (data == kDataTitanOne || data == kDataVJoy || data == kDataX360) return ROWS_PAD;
    return ROWS_NONE;
}

// vJoy gets kind 0 here, though a stored record may hold another: FillActionList takes any kind
// below PAD_KIND_X360 for vJoy.
uint8_t PadKindOfData(LPARAM data) {
    return data == kDataTitanOne ? PAD_KIND_TITANONE : data == kDataX360 ? PAD_KIND_X360 : 0;
}

// Usable is stricter than offered. FillActionList may list a device because the record uses it or
// its driver is installed; if it can't be used now, its rows are shown disabled and OK stays off.
bool IsPadDeviceUsable(LPARAM data) {
    if (data == kDataTitanOne) return IsTitanOneHelperRunning();
    if (data == kDataX360) return IsViGEmUsable() || IsVXboxAvailable();
    return g_VJoyDevice >= 1 && g_VJoyDevice <= 16;
}

bool IsAxisCode(LRESULT code) { return code >= 1 && code <= 16; }

// Only axis elements, codes 1 to 16, have a strength. With a Titan One set to a Switch console,
// codes 5 and 11 have none either. An empty combo gives no axis code and so no strength.
bool RowHasStrength(HWND dialog, int comboId, LPARAM data) {
    LRESULT code = SelectedComboData(dialog, comboId);
    if (!IsAxisCode(code)) return false;
    return !(data == kDataTitanOne && (code == 5 || code == 11) && GetTitanOneConsoleType() == T1_SWITCH);
}

// Finds a row's Delete button by z-order, which for dialog controls is the template's order. The
// button must therefore directly follow its combo in both templates, and moving controls must keep
// SWP_NOZORDER.
HWND ButtonAfter(HWND dialog, int comboId) {
    HWND combo = Item(dialog, comboId);
    return combo ? GetWindow(combo, GW_HWNDNEXT) : nullptr;
}

bool SameKeys(const KeyCombo& a, const KeyCombo& b) {
    return a.mods == b.mods && a.vk == b.vk && a.key2 == b.key2 && a.key3 == b.key3 && a.key4 == b.key4;
}

int DialogUnitsToPixels(HWND dialog, int units) {
    // MapDialogRect scales by the dialog's font, so the heights in kEditorRows hold for any font
    // size. Only the bottom edge is used.
    RECT r = {0, 0, 4, units};
    MapDialogRect(dialog, &r);
    return r.bottom;
}

RECT ChildRect(HWND dialog, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    // Both corners are mapped in one call: with a count of 2 MapWindowPoints treats them as a
    // rectangle and keeps left below right even in a mirrored window.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The offset of a control inside its row: labels and strength texts sit 2
// units lower than the combo they name.
int OffsetInRow(HWND dialog, int id) {
    // Told by window class, so no list of label ids is needed. A class name longer than the buffer
    // is cut, which can't turn it into "Static".
    HWND control = Item(dialog, id);
    wchar_t cls[16] = {};
    GetClassNameW(control, cls, 16);
    return _wcsicmp(cls, L"Static") == 0 ? DialogUnitsToPixels(dialog, 2) : 0;
}

// Window property holding the pixels that the last layout added to the dialog's width for the
// scroll bar; the next layout takes them off again.
const wchar_t kScrollBarRoom[] = L"TqScrollBarRoom";

// Places the shown rows from the top, OK and Cancel below them, and sizes the
// dialog to hold them: moved up when it would leave the work area, with a
// vertical scroll bar when it still does not fit. Hidden rows wait where
// they would appear, so that the shared row code measures a pitch.
void LayOutEditor(HWND dialog) {
    // The rows are placed from the top as if nothing were scrolled, so the scroll position has to
    // go back to 0 first, or the bar would disagree with them.
    SCROLLINFO none = {sizeof(none), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    SetScrollInfo(dialog, SB_VERT, &none, FALSE);
    ShowScrollBar(dialog, SB_VERT, FALSE);
    int y = DialogUnitsToPixels(dialog, 7);
    // Hidden rows since the last shown one; each waits 16 units below the one before it.
    int hiddenRun = 0;
    for (const EditorRow& row : kEditorRows) {
        int height = DialogUnitsToPixels(dialog, row.height);
        // A two-line release label makes its row taller.
        for (int id : row.ids)
            if (id == 1229 || id == 1231) {
                // A release label of one line is 10 units high. If FitReleaseLabel made it 18, the
                // extra 8 turn the row's 18 into 26 and push what follows down.
                RECT label = ChildRect(dialog, Item(dialog, id));
                int extra = (label.bottom - label.top) - DialogUnitsToPixels(dialog, 10);
                if (extra > 0) height += extra;
            }
        bool shown = Visible(dialog, row.lead);
        // The input row keeps apart from the key or element rows above it.
        if (shown && (row.lead == 1191 || row.lead == 1192)) y += DialogUnitsToPixels(dialog, 2);
        // With only the first key row shown, the hidden rows 1163, 1164 and 1165 wait at y, y + 16
        // and y + 32 units. Hidden rows don't advance y, so the next shown row takes the same
        // place.
        int top = shown ? y : y + hiddenRun * DialogUnitsToPixels(dialog, 16);
        for (int id : row.ids) {
            if (!id) continue;
            HWND control = Item(dialog, id);
            if (!control) continue;
            RECT r = ChildRect(dialog, control);
            int offset = OffsetInRow(dialog, id);
            // The release combo, whose label has the id one lower, moves down by the label's extra
            // height and so stands beside its last line.
            if ((id == 1230 || id == 1232) && Visible(dialog, id)) {
                RECT label = ChildRect(dialog, Item(dialog, id - 1));
                int extra = (label.bottom - label.top) - DialogUnitsToPixels(dialog, 10);
                if (extra > 0) offset += extra;
            }
            // Only the vertical place changes; the left edge and the size stay as the template
            // gave them.
            SetWindowPos(control, nullptr, r.left, top + offset, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (shown) {
            y += height;
            hiddenRun = 0;
        } else {
            ++hiddenRun;
        }
    }
    y += DialogUnitsToPixels(dialog, 4);
    int buttonHeight = 0;
    for (int id : {IDOK, IDCANCEL}) {
        HWND button = Item(dialog, id);
        if (!button) continue;
        RECT r = ChildRect(dialog, button);
        buttonHeight = r.bottom - r.top;
        SetWindowPos(button, nullptr, r.left, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The client height that shows everything: the rows, the buttons and a bottom margin equal to
    // the one at the top.
    int content = y + buttonHeight + DialogUnitsToPixels(dialog, 7);
    RECT window, client;
    GetWindowRect(dialog, &window);
    // Width the dialog was given for a scroll bar at the last layout.
    const int lastRoom = static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(dialog, kScrollBarRoom)));
    GetClientRect(dialog, &client);
    // Caption and borders: what the window height has beyond the client area, whose top is 0.
    int frame = (window.bottom - window.top) - client.bottom;
    int height = content + frame;
    RECT limit = KeyRowLimit(dialog);
    int top = window.top;
    bool scroll = false;
    // An empty limit means none: the dialog keeps its place and takes its full height.
    if (!IsRectEmpty(&limit)) {
        int bottomLimit = limit.bottom + g_FrameInset;
        // Moving comes before cutting. With a limit from 0 to 1000, no inset and the top at 300, a
        // height of 800 moves the top to 200. A height of 1200 would need -200, so the top stops
        // at 0, the height is cut to 1000 and the bar appears.
        if (top + height > bottomLimit) top = bottomLimit - height;
        if (top < limit.top) top = limit.top;
        if (top + height > bottomLimit) {
            height = bottomLimit - top;
            scroll = true;
        }
    }
    // The vertical scroll bar gets room of its own beside the rows, so that
    // it covers none of the buttons at their right.
    const int room = scroll ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    if (room) SetPropW(dialog, kScrollBarRoom, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(room)));
    else RemovePropW(dialog, kScrollBarRoom);
    // The last room comes off before the new one is added. A 400 wide dialog grows to 417 for a 17
    // pixel bar and returns to 400 once the rows fit; without this it would widen at every layout.
    SetWindowPos(dialog, nullptr, window.left, top, window.right - window.left - lastRoom + room, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (scroll) {
        // Read again after the resize, since the page of the scroll bar must be the client height
        // the dialog has now.
        GetClientRect(dialog, &client);
        SCROLLINFO info = {sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, content, static_cast<UINT>(client.bottom), 0, 0};
        SetScrollInfo(dialog, SB_VERT, &info, TRUE);
        ShowScrollBar(dialog, SB_VERT, TRUE);
    }
    // The controls were moved one by one, so the whole dialog is redrawn to clear what they left
    // at their old places.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void UpdateKeyAdd(HWND dialog) {
    // There is room while at least one of the three further key rows is hidden.
    bool room = !Visible(dialog, 1163) || !Visible(dialog, 1164) || !Visible(dialog, 1165);
    EnableDlgControl(dialog, 1114, HasSelection(dialog, 1135) && room);
}

void UpdateElementAdd(HWND dialog, bool usable) {
    int extra = 0;
    // Counts the further rows by visibility, so the rows must be shown or hidden before this runs;
    // ShowPadRows calls it last.
    for (int i = 1; i < 4; ++i) extra += Visible(dialog, kElementRows[i]) ? 1 : 0;
    EnableDlgControl(dialog, 1128, usable && HasSelection(dialog, 1166) && extra < 3);
}

void ShowKeyRows(HWND dialog) {
    for (int id : {1131, 1134, 1132, 1135, 1114, 1178, 1191}) ShowEnabled(dialog, id, true, true);
    for (int i = 1; i < 4; ++i) {
        // A further key row is in use only when its selected entry has data above 0; an entry with
        // 0 counts as no key.
        bool holds = HasSelection(dialog, kKeyRows[i]) && SelectedComboData(dialog, kKeyRows[i]) > 0;
        ShowEnabled(dialog, kKeyRows[i], holds, true);
        if (HWND button = ButtonAfter(dialog, kKeyRows[i])) {
            ShowWindow(button, holds ? SW_SHOW : SW_HIDE);
            EnableWindow(button, holds);
        }
    }
    // The entries of the input combo carry their own string ids as data, so 431 here is the "hold"
    // choice. Only a held key has a release time.
    bool hold = SelectedComboData(dialog, 1191) == 431;
    ShowEnabled(dialog, 1229, hold, true);
    ShowEnabled(dialog, 1230, hold, true);
    UpdateKeyAdd(dialog);
}

void ShowPadRows(HWND dialog, LPARAM data, bool refill) {
    // The element list depends on the device, so it is refilled when the action changes. Callers
    // that only add, delete or change an element pass false: the device, and with it the list, is
    // the same.
    if (refill) RefillVirtualPadCombos(dialog, kElementRows, data == kDataTitanOne ? 2 : data == kDataX360 ? 1 : 0);
    bool usable = IsPadDeviceUsable(data);
    for (int id : {1180, 1166, 1128, 1182, 1192}) ShowEnabled(dialog, id, true, usable);
    for (int i = 0; i < 4; ++i) {
        // The selection is the record of which rows are in use: a further row without one is
        // hidden, and hiding a row for another action does not by itself empty it.
        bool shown = i == 0 || HasSelection(dialog, kElementRows[i]);
        if (i > 0) {
            ShowEnabled(dialog, kElementRows[i], shown, usable);
            if (HWND button = ButtonAfter(dialog, kElementRows[i])) {
                ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
                EnableWindow(button, shown && usable);
            }
        }
        bool strength = shown && RowHasStrength(dialog, kElementRows[i], data);
        ShowEnabled(dialog, StrengthTrackbarOfRow(kElementRows[i]), strength, usable);
        ShowEnabled(dialog, StrengthTextOfRow(kElementRows[i]), strength, usable);
    }
    bool hold = SelectedComboData(dialog, 1192) == 534;
    ShowEnabled(dialog, 1231, hold, usable);
    ShowEnabled(dialog, 1232, hold, usable);
    UpdateElementAdd(dialog, usable);
}

// The selection change of the action list: the old kind's rows go, the new
// kind's rows come, and the dialog fits them.
void ApplyActionChange(HWND dialog) {
    // Everything is hidden first, because the new kind's code only touches its own controls and
    // would leave the old ones standing.
    for (int id : kProgramIds) ShowEnabled(dialog, id, false, false);
    for (int id : kKeyIds) ShowEnabled(dialog, id, false, false);
    for (int id : kPadIds) ShowEnabled(dialog, id, false, false);
    LPARAM data = SelectedAction(dialog);
    switch (KindOfData(data)) {
    case ROWS_PROGRAM:
        for (int id : kProgramIds) ShowEnabled(dialog, id, true, true);
        break;
    case ROWS_KEYS: ShowKeyRows(dialog); break;
    case ROWS_PAD: ShowPadRows(dialog, data, true); break;
    default: break;
    }
    // The layout goes by visibility and the OK rule by the enabled state, so both come after the
    // rows are set.
    LayOutEditor(dialog);
    UpdateVoiceCommandOkButton(dialog);
}

void FillReleaseTimes(HWND combo, int releaseAfter) {
    PrepareCombo(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    wchar_t format[64], text[96];
    LoadText(617, format, 64);
    // Ten entries from 0.5 to 5.0, with the tenths as item data: 25 is shown as 2.5. The last
    // entry, never, has data 0.
    for (int tenths = 5; tenths <= 50; tenths += 5) {
        swprintf(text, 96, format, tenths / 10.0);
        AddComboItem(combo, text, tenths);
    }
    wchar_t never[64];
    LoadText(618, never, 60);
    swprintf(text, 96, L"(%ls)", never);
    AddComboItem(combo, text, 0);
    // Cleared first, so that a stored time matching no entry, such as 7, shows up as no selection
    // below and falls back to never. 255, held without a time, becomes 0 here and also shows as
    // never.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SelectComboData(combo, releaseAfter >= 1 && releaseAfter <= 254 ? releaseAfter : 0);
    if (SendMessageW(combo, CB_GETCURSEL, 0, 0) < 0) SelectComboData(combo, 0);
}

void FillInputCombo(HWND dialog, int id, int press, int hold, bool held) {
    HWND combo = Item(dialog, id);
    PrepareCombo(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    wchar_t text[128];
    // Each entry's data is its string id, which is what the later tests for 431 and 534 compare.
    // Press is entry 0 and hold entry 1.
    AddComboItem(combo, LoadText(press, text, 128), press);
    AddComboItem(combo, LoadText(hold, text, 128), hold);
    SendMessageW(combo, CB_SETCURSEL, held ? 1 : 0, 0);
}

// A release label whose text is wider than the label wraps, as a static
// text does, and takes the height of the lines it wraps to: a second line is
// not always enough, and the row below moves down by what it adds.
void FitReleaseLabel(HWND dialog, int id) {
    HWND label = Item(dialog, id);
    if (!label) return;
    wchar_t text[260];
    GetWindowTextW(label, text, 260);
    RECT r = ChildRect(dialog, label);
    // The width is fixed and the bottom left open: DT_CALCRECT with DT_WORDBREAK then extends the
    // height to the wrapped lines.
    RECT needed = {0, 0, r.right - r.left, 0};
    HDC dc = GetDC(label);
    // A fresh device context has the system font, so the label's own must be selected or the
    // measure would be wrong. The old font goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    DrawTextW(dc, text, -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    // The label only ever grows here. It must have its height before the first layout, which reads
    // it to size the row.
    if (needed.bottom > r.bottom - r.top)
        SetWindowPos(label, nullptr, 0, 0, r.right - r.left, needed.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FillActionList(HWND dialog, const VoiceCommand* record) {
    HWND combo = Item(dialog, 1154);
    PrepareCombo(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    wchar_t text[260];
    LoadText(439, text, 260);
    WithoutMnemonic(text, 260);
    AddComboItem(combo, text, kDataDefault);
    static const int kClicks[] = {0, 1, 2, 3, 7, 6, 8, 9, 4, 5};
    for (int type : kClicks) {
        // Click types carry their own number as data. Type 4 is offered only where touch injection
        // is available.
        if (type == 4 && !IsTouchInjectionAvailable()) continue;
        LoadText(ClickTypeLabelId(type), text, 260);
        RemoveAmpersands(text, text, 260);
        AddComboItem(combo, text, type);
    }
    AddComboItem(combo, LoadText(613, text, 260), kDataProgram);
    LoadText(310, text, 260);
    WithoutMnemonic(text, 260);
    AddComboItem(combo, text, kDataKeys);

    bool padRecord = record && record->action == -4;
    uint8_t kind = padRecord ? record->padOutput.kind : 0;
    bool titan = IsTitanOneHelperRunning();
    wchar_t vjoyPath[MAX_PATH];
    bool vjoy = FindVJoyInterfacePath(vjoyPath);
    bool vigem = IsViGEmBusInstalled();
    if (padRecord || titan || vjoy || vigem) {
        // An entry is listed when its device is present or when the record already uses it, so
        // that a command made for an absent device still shows its action.
        if ((padRecord && kind >= PAD_KIND_TITANONE) || titan) AddComboItem(combo, L"Titan One", kDataTitanOne);
        if (vigem) AddComboItem(combo, L"ViGEmBus", kDataX360);
        if ((padRecord && kind <= 16 && !PadOutputHasNoElements(record->padOutput)) || vjoy) AddComboItem(combo, L"vJoy", kDataVJoy);
        // vXbox and ViGEmBus share one item data, so at most one of them may be in the list;
        // ViGEmBus wins when it is installed.
        if (!vigem && ((padRecord && kind >= PAD_KIND_X360 && kind < PAD_KIND_TITANONE) || IsVXboxBusInstalled()))
            AddComboItem(combo, L"vXbox", kDataX360);
    }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    if (!record) return;
    if (padRecord) {
        // The kinds are ordered: vJoy lowest, then those from PAD_KIND_X360, then those from
        // PAD_KIND_TITANONE. The tests must therefore run from the top down.
        SelectComboData(combo, kind >= PAD_KIND_TITANONE ? kDataTitanOne : kind >= PAD_KIND_X360 ? kDataX360 : kDataVJoy);
    } else {
        // Click types select themselves; the negative actions wrap, so -2 selects 254, -3 selects
        // 253 and -5 selects 251.
        SelectComboData(combo, record->action >= 0 ? record->action : 256 + record->action);
    }
}

void FillProgramCommands(HWND dialog, const VoiceCommand* record) {
    HWND combo = Item(dialog, 1162);
    PrepareCombo(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    int current = 0;
    ShortcutSlot slot;
    // The record stores a program command as a key combination, which is translated back to the
    // string id used as item data; 0 means the record holds none.
    if (record && record->action == -5 && BuiltinCommandToStringId(&record->keys, &slot)) current = slot.type;
    int up = !g_Vertical ? 417 : g_RtlLayout ? 420 : 419;
    int down = !g_Vertical ? 418 : g_RtlLayout ? 419 : 420;
    const int kCommands[] = {304, 305, 306, up, down, 483, 307, 308, 562, 327, 502, 680, 395, 666, 309};
    for (int id : kCommands) {
        bool advanced = id == 306 || id == up || id == down || id == 483 || id == 307 || id == 502;
        // Simple mode leaves out the advanced commands, except the one this record already has:
        // without it the list would show the first entry and OK would replace the command.
        if (g_SimpleMode && advanced && id != current) continue;
        wchar_t text[260];
        LoadText(id, text, 260);
        RemoveAmpersands(text, text, 260);
        AddComboItem(combo, text, id);
    }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    if (current) SelectComboData(combo, current);
}

void InitEditor(HWND dialog, int index) {
    // Must come before any text is set: filling the phrase box sends EN_CHANGE, whose OK test
    // compares against all records but this one.
    g_EditedCommand = index;
    const VoiceCommand* record =
        index >= 0 && index < kVoiceCommandCount ? g_VoiceCommandsEditCopy[index] : nullptr;
    SetDialogIconAndCaption(dialog, 523, false);

    SetDlgLabelText(dialog, 1179, 522, true, false);
    HWND edit = Item(dialog, 1133);
    SendMessageW(edit, EM_LIMITTEXT, 64, 0);
    wchar_t cue[128];
    SendMessageW(edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(LoadText(525, cue, 128)));
    if (record && record->phrase[0]) {
        wchar_t phrase[65];
        // EM_LIMITTEXT limits typing but not text set by code, so the phrase is cut here too.
        // wcsncpy writes no terminator when it fills all 64 characters.
        wcsncpy(phrase, record->phrase, 64);
        phrase[64] = 0;
        SetWindowTextW(edit, phrase);
    }
    SetDlgLabelText(dialog, 1144, 423, true, false);
    FillActionList(dialog, record);

    bool keyRecord = record && record->action == -3;
    // Program commands also keep a combination in keys; only action -3 may show it in the key
    // rows.
    KeyCombo keys = keyRecord ? record->keys : KeyCombo{};
    FillModifierCombo(dialog, keys.mods, keys.vk ? keys.vk : -1, true, true);
    FillFurtherKeyRows(dialog, keys, nullptr, 0, false);
    // releaseAfter holds both choices: 0 is a press, 1 to 254 a hold with a release time, 255 a
    // hold without one.
    bool held = record && record->releaseAfter != 0;
    SetDlgLabelText(dialog, 1178, 382, true, false);
    FillInputCombo(dialog, 1191, 539, 431, held);
    SetDlgLabelText(dialog, 1229, 615, true, false);
    FillReleaseTimes(Item(dialog, 1230), record ? record->releaseAfter : 0);
    FitReleaseLabel(dialog, 1229);

    // Element rows only when a controller entry is offered.
    HWND actions = Item(dialog, 1154);
    bool padOffered = false;
    int count = static_cast<int>(SendMessageW(actions, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        padOffered = padOffered ||
                     KindOfData(SendMessageW(actions, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == ROWS_PAD;
    if (padOffered) {
        // A record of another kind starts with empty elements instead of whatever its padOutput
        // holds.
        VirtualPadOutput output = record && record->action == -4 ? record->padOutput : VirtualPadOutput{};
        LPARAM data = SelectedAction(dialog);
        if (!(record && record->action == -4)) output.kind = PadKindOfData(data);
        const int noneBelow[1] = {IDOK};
        InitVirtualPadControls(dialog, kElementRows, 0, noneBelow, 0, &output, true, false);
        SetDlgLabelText(dialog, 1182, 382, true, false);
        FillInputCombo(dialog, 1192, 540, 534, held);
        SetDlgLabelText(dialog, 1231, 616, true, false);
        FillReleaseTimes(Item(dialog, 1232), record ? record->releaseAfter : 0);
        FitReleaseLabel(dialog, 1231);
        wchar_t add[64], del[64];
        LoadText(351, add, 64);
        WithoutMnemonic(add, 64);
        LoadText(234, del, 64);
        SetDlgItemTextW(dialog, 1128, add);
        AddToolTip(Item(dialog, 1128), add, false);
        for (int id : {1129, 1169, 1170}) {
            SetDlgItemTextW(dialog, id, del);
            AddToolTip(Item(dialog, id), del, false);
        }
    }
    SetDlgLabelText(dialog, 1194, 614, true, false);
    FillProgramCommands(dialog, record);
    PrepareOkCancel(dialog);
    // Selecting by code sends no CBN_SELCHANGE, so it is sent here. It shows the rows of the
    // selected action, lays out the dialog and sets OK, and so must come after all lists are
    // filled.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1154, CBN_SELCHANGE), reinterpret_cast<LPARAM>(actions));
}

void ConfirmEditor(HWND dialog) {
    int index = g_EditedCommand;
    // Edit without a selected row opens the editor on no record: OK writes
    // nothing and closes, as for any index outside the table.
    if (index < 0 || index >= kVoiceCommandCount) {
        EndDialog(dialog, IDOK);
        return;
    }
    VoiceCommand* record = EnsureVoiceCommand(g_VoiceCommandsEditCopy, index);
    // Without a record to write to, the dialog stays open and the input is kept.
    if (!record) return;
    wchar_t phrase[261] = {};
    GetDlgItemTextW(dialog, 1133, phrase, 261);
    // Trimmed before it is cut to 64, so that leading blanks don't use up room of the phrase.
    TrimSpeechBlanks(phrase);
    phrase[64] = 0;
    SetVoiceCommandPhrase(record, phrase);
    LPARAM data = SelectedAction(dialog);
    switch (KindOfData(data)) {
    case ROWS_NONE:
        // Reverses the item data: 254 becomes -2, while a click type such as 7 stays 7. What
        // belongs to other kinds is emptied, as in the cases below, so no stale keys or elements
        // remain.
        record->action = data > 9 ? static_cast<int32_t>(data - 256) : static_cast<int32_t>(data);
        record->keys = KeyCombo{};
        record->padOutput = VirtualPadOutput{};
        record->releaseAfter = 0;
        break;
    case ROWS_KEYS: {
        KeyCombo keys = ReadKeyComboRows(dialog);
        if (!SameKeys(keys, record->keys)) {
            record->keys = keys;
            // Without a first key the record falls back to the default action -2.
            record->action = keys.vk ? -3 : -2;
        }
        record->releaseAfter = 0;
        if (SelectedComboData(dialog, 1191) == 431) {
            // 255 stands unless a time was chosen: the never entry has data 0 and leaves it, the
            // 2.5 entry writes 25.
            record->releaseAfter = 255;
            LRESULT time = SelectedComboData(dialog, 1230);
            if (time >= 1 && time <= 254) record->releaseAfter = static_cast<uint8_t>(time);
        }
        record->padOutput = VirtualPadOutput{};
        break;
    }
    case ROWS_PROGRAM: {
        ShortcutSlot slot = {};
        LRESULT id = SelectedComboData(dialog, 1162);
        // The chosen string id becomes the key combination that BuiltinCommandToStringId later
        // recognises, both for the list row and when the editor opens again.
        StringIdToBuiltinCommand(static_cast<int>(id), &slot);
        KeyCombo keys = {};
        if (slot.vk) {
            keys.mods = static_cast<int32_t>(slot.flags);
            keys.vk = slot.vk;
            keys.key2 = slot.key2;
        }
        if (!SameKeys(keys, record->keys)) {
            record->keys = keys;
            record->action = keys.vk ? -5 : -2;
        }
        record->releaseAfter = 0;
        record->padOutput = VirtualPadOutput{};
        break;
    }
    case ROWS_PAD: {
        VirtualPadOutput output;
        ReadVirtualPadRows(dialog, PadKindOfData(data), &output);
        if (memcmp(&output, &record->padOutput, sizeof(output)) != 0) {
            record->padOutput = output;
            // As with the keys, an output without elements becomes the default action -2.
            record->action = PadOutputHasNoElements(output) ? -2 : -4;
        }
        record->releaseAfter = 0;
        if (SelectedComboData(dialog, 1192) == 534) {
            record->releaseAfter = 255;
            LRESULT time = SelectedComboData(dialog, 1232);
            if (time >= 1 && time <= 254) record->releaseAfter = static_cast<uint8_t>(time);
        }
        record->keys = KeyCombo{};
        break;
    }
    }
    HWND owner = GetWindow(dialog, GW_OWNER);
    HWND list = owner ? GetDlgItem(owner, 1115) : nullptr;
    if (list) {
        // The row is searched by its item data, the record index, since the list can be sorted and
        // its row numbers then differ from the indexes. A record not yet listed gives -1 and is
        // inserted at the end.
        LVFINDINFOW find = {};
        find.flags = LVFI_PARAM;
        find.lParam = index;
        int row = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
        SetVoiceCommandListRow(list, row, index, row < 0, true, true);
    }
    EndDialog(dialog, IDOK);
}

// The element-row buttons are the controller dialog's Add and Delete there.
int PadButtonAsShared(int id) {
    // The ids 1114 and 1125 to 1127 are the key rows' buttons in this dialog, so the element rows
    // have others, translated before the shared code sees them. 0 means the id is none of these
    // buttons.
    switch (id) {
    case 1128: return 1114;
    case 1129: return 1125;
    case 1169: return 1126;
    case 1170: return 1127;
    default: return 0;
    }
}

}  // namespace

bool IsDuplicatePhrase(const wchar_t* phrase, int ownIndex) {
    if (!phrase) return false;
    bool blank = true;
    for (const wchar_t* c = phrase; *c; ++c) blank = blank && IsSpeechBlank(*c);
    // A blank phrase is no duplicate, so several records may be without one.
    if (blank) return false;
    // The table is filled from the start, and its first null pointer ends it.
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommandsEditCopy[i]; ++i) {
        if (i == ownIndex) continue;
        const VoiceCommand* other = g_VoiceCommandsEditCopy[i];
        if (!other->phrase[0]) continue;
        wchar_t text[65];
        wcsncpy(text, other->phrase, 64);
        text[64] = 0;
        // A failed comparison returns 0, which is not CSTR_EQUAL, and so counts as no duplicate.
        if (CompareStringW(LOCALE_USER_DEFAULT, kPhraseFlags, phrase, -1, text, -1) == CSTR_EQUAL) return true;
    }
    return false;
}

bool VoiceCommandRowText(const VoiceCommand* record, wchar_t* out, size_t count) {
    if (!record || !out || count == 0) return false;
    out[0] = 0;
    wchar_t held[128] = {};
    int heldString = 0;
    switch (record->action) {
    case -5: {
        ShortcutSlot slot;
        // A combination that is no known program command leaves the text empty and still returns
        // true; false is kept for missing arguments.
        if (BuiltinCommandToStringId(&record->keys, &slot)) {
            LoadText(slot.type, out, static_cast<int>(count));
            RemoveAmpersands(out, out, count);
        }
        return true;
    }
    case -4:
        DescribeVirtualPadOutput(&record->padOutput, out, static_cast<int>(count), true);
        heldString = 534;
        break;
    case -3: {
        FormatKeyCombination(record->keys, out, static_cast<unsigned>(count));
        heldString = 431;
        break;
    }
    case -2:
        LoadText(439, out, static_cast<int>(count));
        WithoutMnemonic(out, count);
        return true;
    default:
        LoadText(ClickTypeLabelId(record->action), out, static_cast<int>(count));
        RemoveAmpersands(out, out, count);
        return true;
    }
    // Only keys and controller output get this far; a press needs no addition, a hold gets the
    // "hold" text of its kind in brackets.
    if (record->releaseAfter == 0) return true;
    LoadText(heldString, held, 128);
    if (!held[0]) return true;
    wchar_t prefix[3] = {};
    size_t n = 0;
    // The Arabic letter mark gives the bracket after it right-to-left direction, so that it stays
    // in its place behind the text.
    if (g_RtlLayout) prefix[n++] = 0x061C;
    LANGID ui = GetThreadUILanguage();
    // A language id holds the sublanguage from bit 10 up, so this range is sublanguage 2: 2052,
    // Chinese (PRC), matches, while 1028, Chinese (Taiwan), does not and gets the space. Korean
    // gets none either.
    bool prc = PRIMARYLANGID(ui) == LANG_CHINESE && ui >= 2048 && ui <= 3071;
    if (!prc && PRIMARYLANGID(ui) != LANG_KOREAN) prefix[n++] = L' ';
    // wcscat_s does not shorten what doesn't fit but treats it as an error, so the caller's buffer
    // needs room for the action text and the hold text together.
    wcscat_s(out, count, prefix);
    wcscat_s(out, count, L"(");
    wcscat_s(out, count, held);
    wcscat_s(out, count, L")");
    return true;
}

bool SetVoiceCommandListRow(HWND list, int row, int index, bool insert, bool select, bool resize) {
    if (!list || index < 0 || index >= kVoiceCommandCount || !g_VoiceCommandsEditCopy[index]) return false;
    const VoiceCommand* record = g_VoiceCommandsEditCopy[index];
    wchar_t phrase[65];
    wcsncpy(phrase, record->phrase, 64);
    phrase[64] = 0;
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = phrase;
    if (insert) {
        item.mask |= LVIF_PARAM;
        // The record index travels with the row, which is how ConfirmEditor finds it again after
        // sorting.
        item.lParam = index;
        if (row < 0) item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        // The list tells where the row really went, and the calls below must use that number.
        row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0) return false;
    } else {
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    wchar_t action[300];
    VoiceCommandRowText(record, action, 300);
    // The second column needs a message of its own, as inserting an item sets the first column
    // only.
    LVITEMW sub = {};
    sub.iSubItem = 1;
    sub.pszText = action;
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
    if (select) {
        LVITEMW state = {};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
        SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        SetFocus(list);
    }
    if (resize) {
        DWORD extended = static_cast<DWORD>(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        if (extended & LVS_EX_LABELTIP) {
            RECT client;
            GetClientRect(list, &client);
            SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, client.right / 2);
            // The second column takes the rest instead of another half, so an odd width loses no
            // pixel: 401 gives 200 and 201.
            SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, client.right - client.right / 2);
        } else {
            // The order matters: for the last column LVSCW_AUTOSIZE_USEHEADER fills the remaining
            // width, which depends on the first.
            SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER);
            SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
        }
    }
    return true;
}

bool UpdateVoiceCommandOkButton(HWND dialog) {
    // Any window inside the editor may be passed. GA_ROOT follows parents but not owners, so it
    // ends at the editor and not at the list dialog.
    HWND top = GetAncestor(dialog, GA_ROOT);
    if (!top) top = dialog;
    wchar_t phrase[261] = {};
    GetDlgItemTextW(top, 1133, phrase, 261);
    bool ok = false;
    for (const wchar_t* c = phrase; *c && !ok; ++c) ok = !IsSpeechBlank(*c);
    LPARAM data = SelectedComboData(top, 1154);
    if (data < 0) ok = false;
    RowKind kind = KindOfData(data);
    // The enabled state of the first element combo stands for a usable device, as ShowPadRows left
    // it; the rows must be up to date before this is called.
    if (ok && kind == ROWS_PAD) {
        HWND first = Item(top, 1166);
        ok = HasSelection(top, 1166) && first && IsWindowEnabled(first);
    }
    if (ok && kind == ROWS_KEYS) ok = HasSelection(top, 1135);
    if (ok) {
        // Comes last, as it changes the local copy and walks the table. The phrase is trimmed as
        // in ConfirmEditor, so that the comparison sees what would be saved.
        TrimSpeechBlanks(phrase);
        ok = !IsDuplicatePhrase(phrase, g_EditedCommand);
    }
    EnableDlgControl(top, IDOK, ok);
    return ok;
}

INT_PTR CALLBACK VoiceCommandDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitEditor(dialog, static_cast<int>(lParam));
        DialogCommonProc(dialog, message, wParam, lParam);
        return TRUE;
    case WM_HSCROLL:
        if (HandleStrengthTrackbarScroll(dialog, wParam, lParam)) return TRUE;
        break;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        if (code == CBN_DROPDOWN && DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
        // When the dialog scrolls, the Tab key can reach a control outside the visible part; it is
        // brought into view as it gets the focus.
        if (code == BN_SETFOCUS || code == CBN_SETFOCUS || code == EN_SETFOCUS) {
            if (HWND control = reinterpret_cast<HWND>(lParam)) ScrollControlIntoView(control);
            return TRUE;
        }
        if (id == 1154 && code == CBN_SELCHANGE) {
            ApplyActionChange(dialog);
            return TRUE;
        }
        if (id == 1133 && code == EN_CHANGE) {
            UpdateVoiceCommandOkButton(dialog);
            return TRUE;
        }
        if (int shared = PadButtonAsShared(id)) {
            if (code == BN_CLICKED) {
                // The shared code works on its own button ids and changes the rows; the editor
                // then sets visibility, places and OK again from the result.
                VirtualPadDlgProc(dialog, WM_COMMAND, MAKEWPARAM(shared, BN_CLICKED), lParam);
                LPARAM data = SelectedAction(dialog);
                ShowPadRows(dialog, data, false);
                LayOutEditor(dialog);
                UpdateVoiceCommandOkButton(dialog);
            }
            return TRUE;
        }
        if ((id == 1166 || id == 1167 || id == 1168 || id == 1181) && code == CBN_SELCHANGE) {
            // The strength control is brought in line with the new element first; ShowPadRows then
            // decides whether it is shown.
            UpdateAxisValueTrackbar(dialog, id, kStrengthNone, false, false);
            ShowPadRows(dialog, SelectedAction(dialog), false);
            LayOutEditor(dialog);
            UpdateVoiceCommandOkButton(dialog);
            return TRUE;
        }
        if ((id == 1191 || id == 1192) && code == CBN_SELCHANGE) {
            bool hold = id == 1191 ? SelectedComboData(dialog, 1191) == 431 : SelectedComboData(dialog, 1192) == 534;
            // The controller's release row stays disabled with the rest of
            // its rows while the device cannot be used.
            bool enabled = id == 1191 || IsPadDeviceUsable(SelectedAction(dialog));
            // OK is not tested again, because press, hold and release time play no part in its
            // rule.
            ShowEnabled(dialog, id == 1191 ? 1229 : 1231, hold, enabled);
            ShowEnabled(dialog, id == 1191 ? 1230 : 1232, hold, enabled);
            LayOutEditor(dialog);
            return TRUE;
        }
        if (id == 1162 && code == CBN_SELCHANGE) return TRUE;
        if (OnOkOrCancel(dialog, id, code, ConfirmEditor)) return TRUE;
        if (id == 1114 || (id >= 1125 && id <= 1127) || id == 1134 || id == 1135 || (id >= 1163 && id <= 1165)) {
            // The shared key code acts first and shows or hides rows; the editor's Add state,
            // layout and OK are then worked out from what it left.
            INT_PTR result = KeyComboDlgProc(dialog, message, wParam, lParam);
            if (code == BN_CLICKED || code == CBN_SELCHANGE) {
                if (code == BN_CLICKED && id == 1114) {
                    // The shared Add shows the row with its first key; the
                    // editor places it.
                } else if (code == BN_CLICKED) {
                    // A click on Delete can hide the very button that has the focus, so the focus
                    // goes to the first key combo, which stays.
                    SetFocus(Item(dialog, 1135));
                }
                UpdateKeyAdd(dialog);
                LayOutEditor(dialog);
                UpdateVoiceCommandOkButton(dialog);
            }
            return result;
        }
        return DialogCommonProc(dialog, message, wParam, lParam);
    }
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_DESTROY:
        // A window's properties have to be removed before it is gone; Windows leaves that to the
        // program.
        RemovePropW(dialog, kScrollBarRoom);
        break;
    default:
        break;
    }
    // Whatever was not answered above ends here, including WM_DESTROY, WM_VSCROLL and the scroll
    // messages that came from no strength slider.
    return KeyComboDlgProc(dialog, message, wParam, lParam);
}

INT_PTR OpenVoiceCommandEditor(HWND owner, int index) {
    // Modal: it returns after the editor has closed, with IDOK from ConfirmEditor or IDCANCEL from
    // WM_CLOSE. The index reaches InitEditor as the lParam of WM_INITDIALOG; both templates must
    // hold the same control ids.
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(g_RtlLayout ? 143 : 141), owner,
                           VoiceCommandDlgProc, static_cast<LPARAM>(index));
}
