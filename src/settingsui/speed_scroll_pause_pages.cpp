// The Speed, Scroll and Pause pages: each control shows a process-wide value
// when the page is made and writes it back at once; values of the machine-wide
// mirror are saved to it right away, so the running engine and other
// instances see them without waiting for the settings file.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <commctrl.h>
#include <cwchar>
#include <initializer_list>

// Runs three settings pages whose dialog procedures pass a few messages to page handlers and then
// hand them on to a common procedure. Setup fills the controls from globals or system values, and
// command and scroll handlers write changes back. Speed values and the scrolling switch are saved
// as soon as they change, while a chosen wheel line count only waits in this atomic, where 0 means
// nothing is pending, until ApplyPendingWheelLines takes it. The language functions return tables
// of offsets that ApplyPageAdjustments turns into control moves.
std::atomic<int32_t> g_PendingWheelLines{0};

// Clamps to the trackbar's 1 to 5: 0 gives 1, 3 stays 3, 12 gives 5. The comparison is made while
// the value is still unsigned, because the "one screen" setting is the largest UINT and would turn
// into -1 if cast first.
int WheelLinesTrackbarPosition(UINT systemLines) {
    if (systemLines == 0) return 1;
    if (systemLines > 5) return 5;   // includes one screen per notch
    return static_cast<int>(systemLines);
}

// Tells the caller what to do with the raw input registration: 1 to add it, -1 to remove it, 0 to
// leave it. The two low bits share one registration, so only the step between "neither" and "at
// least one" counts: 0 to 2 gives 1, 1 to 3 gives 0, 2 to 0 gives -1. With clickJoy set the answer
// is 0 whatever the bits say.
int PauseRawInputChange(uint32_t before, uint32_t after, bool clickJoy) {
    if (clickJoy) return 0;
    bool wanted = (before & 3u) != 0, needed = (after & 3u) != 0;
    if (!wanted && needed) return 1;
    if (wanted && !needed) return -1;
    return 0;
}

// Adds or removes two HID device classes in one call: mice (page 1, usage 2) and the whole
// digitizer page (13).
bool RegisterPauseRawInput(HWND target, bool on) {
    RAWINPUTDEVICE devices[2] = {};
    devices[0].usUsagePage = 1;
    devices[0].usUsage = 2;
    devices[1].usUsagePage = 13;
    devices[1].usUsage = 0;
    for (RAWINPUTDEVICE& device : devices) {
        // RIDEV_INPUTSINK delivers input even while the target is in the background and therefore
        // needs a window; RIDEV_REMOVE fails unless the target is null. Flag and target must
        // change together.
        device.dwFlags = on ? RIDEV_INPUTSINK : RIDEV_REMOVE;
        device.hwndTarget = on ? target : nullptr;
    }
    // Selects every usage on the page, which Windows accepts only with usUsage 0. It is added with
    // |= so that the sink or remove flag set in the loop survives.
    devices[1].dwFlags |= RIDEV_PAGEONLY;
    return RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE)) != FALSE;
}

// Fills out from the start and returns how many entries are valid; 0 means the language needs no
// change and out is untouched. The caller must provide kMaxPageAdjustments entries.
int GetPageLanguageAdjustments(int page, LANGID language, PageAdjustment out[kMaxPageAdjustments]) {
    int primary = PRIMARYLANGID(language);
    int count = 0;
    auto add = [&](int id, int dx, int dwidth) { out[count++] = {id, dx, dwidth}; };
    if (page == SETTINGS_PAGE_SPEED) {
        if (primary == 0x13) add(1100, 0, -10), add(1104, -10, 10);
        else if (primary == 0x19) add(1103, 0, -10), add(1106, -10, 10);
    } else if (page == SETTINGS_PAGE_SCROLL) {
        // The label gives up what its neighbour gains: with 20, 1140 ends 20 earlier while 1141
        // starts 20 further left and is 20 wider, so its right edge stays put.
        int by = primary == 0x02 || primary == 0x0B ? 20 : primary == 0x0E ? 10 : 0;
        if (by) add(1140, 0, -by), add(1141, -by, by);
    } else if (page == SETTINGS_PAGE_PAUSE) {
        // Here the room goes the other way: 1132 grows, and 1133 starts later and shrinks by the
        // same amount.
        int by = primary == 0x07 ? 20 : primary == 0x0A ? 10 : 0;
        // The full language id is compared for 0x241A, so other languages with the same primary id
        // get no adjustment.
        if (by) add(1132, 0, by), add(1133, by, -by);
        else if (language == 0x241A || primary == 0x21) add(1132, 0, -10);
    }
    return count;
}

// Returns the number of entries written, each changing only a width. The Japanese set is left out
// when windows8 is true, and the count is then 0.
int GetProfilePageNarrowing(LANGID language, bool windows8, PageAdjustment out[kMaxPageAdjustments]) {
    int primary = PRIMARYLANGID(language);
    int count = 0;
    auto narrow = [&](int id, int by) { out[count++] = {id, 0, -by}; };
    if (primary == LANG_JAPANESE && !windows8) narrow(1115, 10), narrow(1125, 10), narrow(1126, 10);
    else if (primary == 0x45) narrow(1111, 30), narrow(1112, 30), narrow(1113, 30);
    return count;
}

// Writes at most one entry; for other languages out is left as it was.
int GetStartupPageNarrowing(LANGID language, PageAdjustment out[kMaxPageAdjustments]) {
    int primary = PRIMARYLANGID(language);
    if (primary != LANG_POLISH && primary != LANG_LITHUANIAN && primary != LANG_VIETNAMESE) return 0;
    out[0] = {1124, 0, -10};
    return 1;
}

// Offsets are relative to where each control stands now, so applying the same table twice moves
// the controls twice. Ids without a control on the page are skipped.
void ApplyPageAdjustments(HWND page, const PageAdjustment* adjustments, int count, bool dialogUnits) {
    for (int i = 0; i < count; ++i) {
        HWND control = GetDlgItem(page, adjustments[i].id);
        if (!control) continue;
        // Both offsets sit in the horizontal fields of the RECT, so MapDialogRect scales them by
        // the horizontal dialog unit.
        RECT change = {adjustments[i].dx, 0, adjustments[i].dwidth, 0};
        if (dialogUnits) MapDialogRect(page, &change);
        RECT rect;
        GetWindowRect(control, &rect);
        // GetWindowRect gives screen coordinates, but SetWindowPos places a child relative to its
        // parent's client area.
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
        // A mirrored page gives its right edge first.
        LONG left = rect.left < rect.right ? rect.left : rect.right;
        LONG width = rect.left < rect.right ? rect.right - rect.left : rect.left - rect.right;
        // A control from 50 to 150 with dx -10 and dwidth 10 ends up at 40 with width 110, its
        // right edge still at 150.
        SetWindowPos(control, nullptr, left + change.left, rect.top, width + change.right, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void ApplyPendingWheelLines() {
    // Reading and clearing in one step means each choice is applied once; a further call finds 0
    // and returns.
    int lines = g_PendingWheelLines.exchange(0);
    if (lines < 1 || lines > 5) return;
    UINT current = 0;
    // Writes only if the current value differs or can't be read, which spares the user profile
    // write and the broadcast to all top-level windows when nothing changed.
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &current, 0) || current != static_cast<UINT>(lines))
        SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, static_cast<UINT>(lines), nullptr,
                              SPIF_SENDCHANGE | SPIF_UPDATEINIFILE);
    // Horizontal scrolling gets the same count but is checked separately, since it may differ even
    // when the vertical value already matches.
    current = 0;
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &current, 0) || current != static_cast<UINT>(lines))
        SystemParametersInfoW(SPI_SETWHEELSCROLLCHARS, static_cast<UINT>(lines), nullptr,
                              SPIF_SENDCHANGE | SPIF_UPDATEINIFILE);
}

namespace {

void ApplyPageFont(HWND page) {
    if (g_DialogFont) SetFontOfChildren(page, g_DialogFont);
}

// Translations longer or shorter than English get more or less room.
void ApplyLanguageAdjustments(HWND page, int pageIndex) {
    PageAdjustment adjustments[kMaxPageAdjustments];
    // The final false makes the table's numbers count as pixels, not dialog units.
    int count = GetPageLanguageAdjustments(pageIndex, GetThreadUILanguage(), adjustments);
    ApplyPageAdjustments(page, adjustments, count, false);
}

// The range must come before the position, because a trackbar clamps the position to its current
// range. Only the last message asks for a redraw.
void SetupTrackbar(HWND page, int id, int low, int high, int position) {
    HWND trackbar = GetDlgItem(page, id);
    SendMessageW(trackbar, TBM_SETRANGE, FALSE, MAKELPARAM(low, high));
    SendMessageW(trackbar, TBM_SETTICFREQ, 1, 0);
    SendMessageW(trackbar, TBM_SETPAGESIZE, 0, 1);
    SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
}

// Does nothing from Windows 8 (6.2) on. The message is sent straight to the control, so the real
// keyboard focus doesn't move.
void RefreshTrackbarsAfterColourChange(HWND page, std::initializer_list<int> ids) {
    if (IsWindowsVersionAtLeast(6, 2)) return;
    // Older systems keep a trackbar's focus look in the old colours.
    for (int id : ids)
        if (HWND trackbar = GetDlgItem(page, id)) SendMessageW(trackbar, WM_KILLFOCUS, 0, 0);
}

// ---- Speed page.

void InitSpeedPage(HWND page) {
    ApplyPageFont(page);
    SetDlgLabelText(page, 1100, 218, true, false);
    SetDlgLabelText(page, 1103, 219, true, false);
    SetDlgLabelText(page, 1104, 220, false, false);
    SetDlgLabelText(page, 1105, 221, false, false);
    SetDlgLabelText(page, 1106, 222, false, false);
    SetDlgLabelText(page, 1107, 223, false, false);
    // These labels act as step buttons; without SS_NOTIFY a static control sends no STN_CLICKED to
    // the page.
    for (int id : {1104, 1105, 1106, 1107}) {
        HWND label = GetDlgItem(page, id);
        SetWindowLongW(label, GWL_STYLE, GetWindowLongW(label, GWL_STYLE) | SS_NOTIFY);
    }
    SetupTrackbar(page, 1101, -5, 5, g_MoveSpeed);
    SetupTrackbar(page, 1102, -5, 5, g_InputSpeed);
    ApplyLanguageAdjustments(page, SETTINGS_PAGE_SPEED);
}

void StepSpeed(HWND page, int trackbarId, int32_t* value, int step) {
    int next = *value + step;
    // A step past either end is dropped whole: at 5, a step of 1 gives 6, and nothing is moved,
    // stored or saved.
    if (next < -5 || next > 5) return;
    *value = next;
    // Setting the position from code sends no WM_HSCROLL, so OnSpeedScroll won't run and the save
    // has to happen here.
    SendMessageW(GetDlgItem(page, trackbarId), TBM_SETPOS, TRUE, next);
    SaveSettings(true, false);
}

void OnSpeedCommand(HWND page, int id, int code) {
    if (code != STN_CLICKED) return;
    switch (id) {
    case 1104: StepSpeed(page, 1101, &g_MoveSpeed, -1); break;
    case 1105: StepSpeed(page, 1101, &g_MoveSpeed, 1); break;
    case 1106: StepSpeed(page, 1102, &g_InputSpeed, -1); break;
    case 1107: StepSpeed(page, 1102, &g_InputSpeed, 1); break;
    default: break;
    }
}

void OnSpeedScroll(HWND trackbar, int code) {
    // Waits for the end of a drag or key press, so one drag causes one save. The handle is null
    // when the message comes from a standard scroll bar and not a control.
    if (code != SB_ENDSCROLL || !trackbar) return;
    int id = GetDlgCtrlID(trackbar);
    if (id != 1101 && id != 1102) return;
    int position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    if (position < -5 || position > 5) return;
    (id == 1101 ? g_MoveSpeed : g_InputSpeed) = position;
    SaveSettings(true, false);
}

// ---- Scroll page.

void EnableScrollControls(HWND page, bool on) {
    // The checkbox 1108 is left out so that scrolling can be switched on again.
    for (int id : {1140, 1101, 1141, 1142}) EnableWindow(GetDlgItem(page, id), on);
}

void InitScrollPage(HWND page) {
    ApplyPageFont(page);
    SetFittedText(page, 1108, 391);
    SetDlgLabelText(page, 1140, 392, true, false);
    SetDlgLabelText(page, 1141, 393, false, false);
    SetDlgLabelText(page, 1142, 394, false, false);
    for (int id : {1141, 1142}) {
        HWND label = GetDlgItem(page, id);
        SetWindowLongW(label, GWL_STYLE, GetWindowLongW(label, GWL_STYLE) | SS_NOTIFY);
    }
    UINT lines = 3;
    // Falls back to 3 lines if the query fails. The trackbar reflects the system setting, not a
    // value of this program.
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
    SetupTrackbar(page, 1101, 1, 5, WheelLinesTrackbarPosition(lines));
    CheckDlgButton(page, 1108, g_Scroll ? BST_CHECKED : BST_UNCHECKED);
    EnableScrollControls(page, g_Scroll != 0);
    ApplyLanguageAdjustments(page, SETTINGS_PAGE_SCROLL);
}

// Every shown scroll-command button shows whether scrolling is on.
void UpdateScrollButtons() {
    for (int i = SLOT_FIRST_SHORTCUT; i < kMainButtonSlotCount; ++i) {
        // Skips the slots from SLOT_EXPAND up to, but not including, SLOT_FIRST_SEPARATE.
        if (i >= SLOT_EXPAND && i < SLOT_FIRST_SEPARATE) continue;
        MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.button || !slot.shortcut) continue;
        if (!(slot.shortcut->flags & SHORTCUT_COMMAND) || slot.shortcut->type != 395) continue;
        slot.active = g_Scroll;
        RedrawWindow(slot.button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
}

void StepWheelLines(HWND page, int step) {
    HWND trackbar = GetDlgItem(page, 1101);
    // Steps from the trackbar, not the system setting, which doesn't yet know of pending choices:
    // two clicks from 3 give 4 and then 5.
    int next = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0)) + step;
    if (next < 1 || next > 5) return;
    SendMessageW(trackbar, TBM_SETPOS, TRUE, next);
    g_PendingWheelLines = next;
}

void OnScrollCommand(HWND page, int id, int code) {
    if (id == 1108 && code == BN_CLICKED) {
        // g_Scroll must be set first, since UpdateScrollButtons copies it into the button slots.
        g_Scroll = IsDlgButtonChecked(page, 1108) == BST_CHECKED ? 1 : 0;
        EnableScrollControls(page, g_Scroll != 0);
        UpdateScrollButtons();
        SaveSettings(true, false);
    } else if (code == STN_CLICKED && (id == 1141 || id == 1142)) {
        StepWheelLines(page, id == 1141 ? -1 : 1);
    }
}

void OnWheelLinesScroll(HWND trackbar, int code) {
    if (code != SB_ENDSCROLL || !trackbar || GetDlgCtrlID(trackbar) != 1101) return;
    int position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    // A later choice replaces an earlier one that hasn't been applied yet.
    if (position >= 1 && position <= 5) g_PendingWheelLines = position;
}

// ---- Pause page.

void ShowPauseHotkey(HWND page) {
    wchar_t text[MAX_PATH] = {};
    const CommandHotkey& hotkey = g_Hotkeys[HOTKEY_PAUSE];
    // The hotkey is copied into a temporary shortcut slot because FormatShortcutName works on that
    // type.
    ShortcutSlot keys = {};
    keys.flags = static_cast<uint32_t>(hotkey.modifiers);
    keys.vk = hotkey.vk;
    // With no key set, or no usable name for it, the field shows string 336 in parentheses
    // instead.
    if (!hotkey.vk || !FormatShortcutName(&keys, text, MAX_PATH) || !text[0]) {
        wchar_t none[64];
        swprintf(text, MAX_PATH, L"(%ls)", LoadText(336, none, 64));
    }
    SetDlgItemTextW(page, 1133, text);
}

void InitPausePage(HWND page) {
    ApplyPageFont(page);
    SetFittedText(page, 1108, 465);
    SetFittedText(page, 1109, 466);
    SetFittedText(page, 1110, 467);
    SetDlgLabelText(page, 1132, 310, true, true);
    SetDlgLabelText(page, 1144, 423, true, true);
    wchar_t change[kCaptionLength];
    // Holds back 8 characters for the ellipsis, which takes at most 4 plus the terminator;
    // wcscat_s treats an overflow as a fatal error.
    LoadText(475, change, kCaptionLength - 8);
    // Slovenian sets the ellipsis apart.
    wcscat_s(change, PRIMARYLANGID(GetThreadUILanguage()) == 0x24 ? L" ..." : L"...");
    SetDlgItemTextW(page, 1111, change);
    CheckDlgButton(page, 1108, (g_PauseWhen & 0x1) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1109, (g_PauseWhen & 0x2) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1110, (g_PauseWhen & 0x4) ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(page, 1109), !g_ClickJoy);
    ShowPauseHotkey(page);
    HWND list = GetDlgItem(page, 1134);
    SetWindowSubclass(list, ThemedComboSubclassProc, 1134, 0);
    for (int stringId : {575, 576}) {
        wchar_t text[kCaptionLength];
        LoadText(stringId, text, kCaptionLength);
        LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // Each entry carries its string id, so OnPauseActionChange can identify the choice without
        // relying on its position.
        if (index >= 0) SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), stringId);
    }
    SendMessageW(list, CB_SETCURSEL, (g_PauseWhen & 0x8000) ? 1 : 0, 0);
    ApplyLanguageAdjustments(page, SETTINGS_PAGE_PAUSE);
}

// The physical-mouse boxes: raw input follows whether any of them needs it.
void OnPauseCheck(HWND page, int id, uint32_t bit) {
    uint32_t before = g_PauseWhen;
    uint32_t after = IsDlgButtonChecked(page, id) == BST_CHECKED ? before | bit : before & ~bit;
    int change = bit == 0x4 ? 0 : PauseRawInputChange(before, after, g_ClickJoy != 0);
    // Input is registered before the new bits are stored and removed only after they are cleared,
    // so no bit that needs raw input is set before registration has been requested. Unchecking the
    // last box takes 0x1 to 0, which gives -1 and the removal below.
    if (change > 0) RegisterPauseRawInput(g_MainWindow, true);
    g_PauseWhen = after;
    if (change < 0) RegisterPauseRawInput(nullptr, false);
}

void OnChangePauseHotkey(HWND page) {
    // A copy is needed because the dialog can change the global entry; the reference taken
    // afterwards reads the new value. If both fields match, nothing is redrawn or saved.
    CommandHotkey before = g_Hotkeys[HOTKEY_PAUSE];
    OpenCommandShortcutDialog(GetAncestor(page, GA_ROOT), HOTKEY_PAUSE);
    const CommandHotkey& after = g_Hotkeys[HOTKEY_PAUSE];
    if (after.modifiers == before.modifiers && after.vk == before.vk) return;
    ShowPauseHotkey(page);
    SaveSettings(true, false);
}

void OnPauseActionChange(HWND page) {
    HWND list = GetDlgItem(page, 1134);
    LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index < 0) return;
    LRESULT data = SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    bool mouseOnly = data == 576;
    if (data != 575 && data != 576) return;
    // Picking the entry that is already in force stops here, so the button type is updated only on
    // a real change.
    if (((g_PauseWhen & 0x8000) != 0) == mouseOnly) return;
    g_PauseWhen = mouseOnly ? (g_PauseWhen | 0x8000) : (g_PauseWhen & ~0x8000u);
    UpdatePauseButtonType();
}

void OnPauseCommand(HWND page, int id, int code) {
    switch (id) {
    case 1108: if (code == BN_CLICKED) OnPauseCheck(page, id, 0x1); break;
    case 1109: if (code == BN_CLICKED) OnPauseCheck(page, id, 0x2); break;
    case 1110: if (code == BN_CLICKED) OnPauseCheck(page, id, 0x4); break;
    case 1111: if (code == BN_CLICKED) OnChangePauseHotkey(page); break;
    case 1134: if (code == CBN_SELCHANGE) OnPauseActionChange(page); break;
    default: break;
    }
}

}  // namespace

// Handled messages also reach DialogCommonProc, whose result is the one returned.
INT_PTR CALLBACK SpeedPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: InitSpeedPage(page); break;
    case WM_COMMAND: OnSpeedCommand(page, LOWORD(wParam), HIWORD(wParam)); break;
    case WM_HSCROLL: OnSpeedScroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam)); break;
    case WM_SYSCOLORCHANGE: RefreshTrackbarsAfterColourChange(page, {1101, 1102}); break;
    default: break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}

INT_PTR CALLBACK ScrollPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: InitScrollPage(page); break;
    case WM_COMMAND: OnScrollCommand(page, LOWORD(wParam), HIWORD(wParam)); break;
    case WM_HSCROLL: OnWheelLinesScroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam)); break;
    case WM_SYSCOLORCHANGE: RefreshTrackbarsAfterColourChange(page, {1101}); break;
    default: break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}

// Combo drawing gets the first look at each message; if it takes one, neither the handlers below
// nor DialogCommonProc see it.
INT_PTR CALLBACK PausePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DrawThemedComboItem(page, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG: InitPausePage(page); break;
    case WM_COMMAND: OnPauseCommand(page, LOWORD(wParam), HIWORD(wParam)); break;
    default: break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}
