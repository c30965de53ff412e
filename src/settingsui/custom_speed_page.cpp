// The Speed page of a custom shortcut (template 133): the shortcut's own click
// interval or the general one. The eye-close settings reuse it for their own
// click interval.
#include "settingsui/settingsui_internal.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <commctrl.h>
#include <prsht.h>

namespace {

// Shows one speed setting as two radio buttons and a trackbar, and stores it in the edited
// shortcut's record on OK. InitSpeedPage prepares the controls and hands the stored or general
// speed to SetCustomSpeed, which selects the radio button and sends its click to the page
// procedure. That click enables or disables the trackbar and its two labels, so the same code
// serves the start and the user. ReadCustomSpeed turns the controls back into the stored number.
// Positions run from -5 to 5 and are stored with 256 added, which leaves 0 free to mean the
// general speed.
void Narrow(HWND page, int id, int by) {
    HWND control = GetDlgItem(page, id);
    if (!control) return;
    RECT r;
    GetWindowRect(control, &r);
    SetWindowPos(control, nullptr, 0, 0, r.right - r.left - by, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InitSpeedPage(HWND page) {
    wchar_t text[128];
    SetDlgLabelText(page, 1103, 219, true, true);
    SetDlgItemTextW(page, 1120, LoadText(439, text, 128));
    SetDlgItemTextW(page, 1121, LoadText(440, text, 128));
    SetDlgItemTextW(page, 1106, LoadText(222, text, 128));
    SetDlgItemTextW(page, 1107, LoadText(223, text, 128));
    // Static controls report clicks only with SS_NOTIFY; without it these labels could not move
    // the trackbar.
    for (int id : {1106, 1107})
        if (HWND label = GetDlgItem(page, id))
            SetWindowLongW(label, GWL_STYLE, GetWindowLongW(label, GWL_STYLE) | SS_NOTIFY);
    HWND trackbar = GetDlgItem(page, 1102);
    // The range must be set before SetCustomSpeed sets a position, since a trackbar keeps its
    // position within its range.
    SendMessageW(trackbar, TBM_SETRANGEMIN, FALSE, -5);
    SendMessageW(trackbar, TBM_SETRANGEMAX, TRUE, 5);
    SendMessageW(trackbar, TBM_SETTICFREQ, 1, 0);
    SendMessageW(trackbar, TBM_SETPAGESIZE, 0, 1);
    WORD language = PRIMARYLANGID(GetThreadUILanguage());
    if (language == 0x0C || language == 0x0E) Narrow(page, 1103, 10);
    if (language == 0x19) {
        // A negative amount widens the control by 10 pixels.
        Narrow(page, 1106, -10);
        RECT r;
        GetWindowRect(trackbar, &r);
        // SetWindowPos expects coordinates relative to the page, but GetWindowRect gives screen
        // coordinates.
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
        // The left edge moves 10 pixels in and the width shrinks by as much, so the right edge
        // stays in place beside the wider label.
        SetWindowPos(trackbar, nullptr, r.left + 10, r.top, r.right - r.left - 10, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const CustomShortcut* record = g_EditedShortcutSlot >= 0 ? GetCustomShortcut(g_EditedShortcutSlot, false) : nullptr;
    // Only 251 to 261 count as an own speed, position -5 to 5; any other value shows the general
    // speed. A stored 253 puts the trackbar at -3.
    bool custom = record && record->inputSpeed >= 251 && record->inputSpeed <= 261;
    SetCustomSpeed(page, custom, custom ? record->inputSpeed - 256 : g_InputSpeed);
}

}  // namespace

void SetCustomSpeed(HWND page, bool custom, int position) {
    int id = custom ? 1121 : 1120;
    CheckRadioButton(page, 1120, 1121, id);
    SendDlgItemMessageW(page, 1102, TBM_SETPOS, TRUE, position);
    // CheckRadioButton sends no click, so it is sent by hand. The radio button must be checked
    // before this, because the handler ignores a button that is not. The handler also marks the
    // page as changed.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

// Returns 0 for the general speed, the position plus 256 for an own one, and -1 for a position out
// of range. Position 0 gives 256, which keeps it distinct from the general speed.
int ReadCustomSpeed(HWND page) {
    if (IsDlgButtonChecked(page, 1121) != BST_CHECKED) return 0;
    int position = static_cast<int>(SendDlgItemMessageW(page, 1102, TBM_GETPOS, 0, 0));
    return position >= -5 && position <= 5 ? position + 256 : -1;
}

INT_PTR CALLBACK CustomShortcutSpeedPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitSpeedPage(page);
        break;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        HWND trackbar = GetDlgItem(page, 1102);
        int position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
        if ((id == 1120 || id == 1121) && code == BN_CLICKED && IsDlgButtonChecked(page, id) == BST_CHECKED) {
            bool custom = id == 1121;
            // The trackbar and its step labels work only while the own speed is chosen.
            for (int control : {1102, 1106, 1107}) EnableWindow(GetDlgItem(page, control), custom);
            MarkPageChanged(page);
        } else if (id == 1106 && code == STN_CLICKED && position >= -4) {
            // The test above requires at least -4, so a step down ends at -5 at the lowest.
            // TBM_SETPOS sends no scroll message, hence the explicit mark.
            SendMessageW(trackbar, TBM_SETPOS, TRUE, position - 1);
            MarkPageChanged(page);
        } else if (id == 1107 && code == STN_CLICKED && position < 5) {
            SendMessageW(trackbar, TBM_SETPOS, TRUE, position + 1);
            MarkPageChanged(page);
        } else if (id == IDOK && g_EditedShortcutSlot >= 0) {
            CustomShortcut* record = GetCustomShortcut(g_EditedShortcutSlot, true);
            int speed = ReadCustomSpeed(page);
            // A reading of -1 leaves the record as it was, while 0 is stored and returns the
            // shortcut to the general speed.
            if (record && speed >= 0) record->inputSpeed = speed;
        }
        break;
    }
    case WM_HSCROLL: {
        HWND trackbar = reinterpret_cast<HWND>(lParam);
        // Without a trackbar, 99 stands in as a position outside the range.
        int position = trackbar ? static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0)) : 99;
        // Only the end of a movement marks the page, not each step of a drag.
        if (trackbar && GetDlgCtrlID(trackbar) == 1102 && LOWORD(wParam) == TB_ENDTRACK && position >= -5 &&
            position <= 5)
            MarkPageChanged(page);
        break;
    }
    case WM_SYSCOLORCHANGE:
        if (!IsWindowsVersionAtLeast(6, 2)) SendDlgItemMessageW(page, 1102, WM_KILLFOCUS, 0, 0);
        break;
    default:
        break;
    }
    // The common procedure sees each message too, after the page has done its own part.
    return DialogCommonProc(page, message, wParam, lParam);
}
