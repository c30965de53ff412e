// The dwell click's "Advanced" dialog: after a dwell click, change the click
// action to no click (in simple mode: pause the program). It reuses the
// "Shortcut key" template with its feature check box and drops the key rows.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <cwchar>

namespace {

int ControlTop(HWND dialog, int id) {
    RECT rect = {};
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect.top;
}

// Widens a one-line control to its text in its own font; the dialog grows
// (OK and Cancel move with its right edge) when the text needs more room.
void FitToText(HWND dialog, int id, int extra) {
    HWND control = GetDlgItem(dialog, id);
    wchar_t text[kCaptionLength] = {};
    GetWindowTextW(control, text, kCaptionLength);
    HDC dc = GetDC(control);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT size = {0, 0, 0, 0};
    DrawTextW(dc, text, -1, &size, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    RECT rect = {}, client = {}, margin = {0, 0, 7, 0};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    GetClientRect(dialog, &client);
    MapDialogRect(dialog, &margin);
    const int width = size.right + extra + 2;
    if (width > rect.right - rect.left)
        SetWindowPos(control, nullptr, 0, 0, width, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int grow = rect.left + width + margin.right - client.right;
    if (grow <= 0) return;
    RECT frame;
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + grow, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int button : {IDOK, IDCANCEL}) {
        HWND item = GetDlgItem(dialog, button);
        RECT r;
        GetWindowRect(item, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(item, nullptr, r.left + grow, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void InitDwellDialog(HWND dialog) {
    SetDialogIconAndCaption(dialog, 517, false);
    SetDlgLabelText(dialog, 1144, 338, true, true);
    SetDlgLabelText(dialog, 1130, 339, false, true);
    wchar_t text[kCaptionLength];
    for (int id : {1131, 1132}) {
        GetDlgItemTextW(dialog, id, text, kCaptionLength);
        WithoutMnemonic(text, kCaptionLength);
        SetDlgItemTextW(dialog, id, text);
    }
    const WORD primary = PRIMARYLANGID(GetThreadUILanguage());
    if (primary == LANG_CZECH || primary == LANG_ITALIAN) {
        HWND label = GetDlgItem(dialog, 1144);
        RECT rect = {};
        GetWindowRect(label, &rect);
        SetWindowPos(label, nullptr, 0, 0, rect.right - rect.left - 10, rect.bottom - rect.top + 10,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (int id : {1134, 1135}) {
        EnableWindow(GetDlgItem(dialog, id), FALSE);
        ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    }
    // Each key row goes with the height between its label and the next row.
    CollapseDialogRow(dialog, 1131, true, false, ControlTop(dialog, 1132) - ControlTop(dialog, 1131));
    CollapseDialogRow(dialog, 1132, true, false, ControlTop(dialog, 1108) - ControlTop(dialog, 1132));
    // The check box gets a row of its own: the buttons move down below it.
    ExpandDialogRow(dialog, 1108, true, false);
    HWND check = GetDlgItem(dialog, 1108);
    LoadText(g_SimpleMode ? 672 : 665, text, kCaptionLength);
    SetWindowTextW(check, text);
    CheckDlgButton(dialog, 1108, g_ChangeToNoClick ? BST_CHECKED : BST_UNCHECKED);
    FitToText(dialog, 1130, 0);
    FitToText(dialog, 1108, GetSystemMetrics(SM_CXMENUCHECK) + 8);
    SetDlgLabelText(dialog, IDOK, 333, false, true);
    SetDlgLabelText(dialog, IDCANCEL, 334, false, true);
}

}  // namespace

INT_PTR CALLBACK DwellClickAdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ToolDialogFrameProc(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG: InitDwellDialog(dialog); break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            g_ChangeToNoClick = IsDlgButtonChecked(dialog, 1108) == BST_CHECKED ? 1 : 0;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    default: break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}
