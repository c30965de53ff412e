// The Window page's "Advanced" dialog: the border colour of the selected
// click action and the colour of a shortcut button while its keys are held.
// A colour equal to the theme's own button text is stored as unset, so that
// it follows the theme again.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <commdlg.h>
#include <cwchar>

namespace {

constexpr int kApply = 12321;
// Its top byte is 0, so IsSet is false for it and WorkingOf ignores the white in its low bytes.
constexpr uint32_t kUnsetColor = 0x00FFFFFF;

// One such dialog is open at a time (it is modal over the settings sheet).
struct ColorsState {
    // Index 0 is the selected action's border, index 1 the shortcut button's held colour; every
    // row argument in this file uses the same order.
    uint32_t working[2];     // 0xFF top byte: chosen; else the theme's text colour
    uint32_t chosen[8];      // the colours chosen in this dialog, for the custom list
    // Stops at the size of chosen: a ninth pick still takes effect but is not offered again in the
    // custom list.
    int chosenCount;
    HBRUSH brushes[2];
};
ColorsState g_Colors = {};

bool IsSet(uint32_t color) { return (color & 0xFF000000u) != 0; }

// An unset colour becomes the theme's text colour with a zero top byte. With a text colour of
// 0x00102030 an unset row works with 0x00102030, while the same colour picked by hand is
// 0xFF102030.
uint32_t WorkingOf(uint32_t stored) { return IsSet(stored) ? stored : (g_ButtonTextColor & 0x00FFFFFF); }

void PaintSwatch(HWND dialog, int row) {
    // The brush is owned here and handed to the swatch on WM_CTLCOLORSTATIC, so it has to live
    // until it is replaced or the dialog is destroyed.
    if (g_Colors.brushes[row]) DeleteObject(g_Colors.brushes[row]);
    g_Colors.brushes[row] = CreateSolidBrush(g_Colors.working[row] & 0x00FFFFFF);
    InvalidateRect(GetDlgItem(dialog, row ? 1188 : 1187), nullptr, TRUE);
}

void FreeBrushes() {
    for (HBRUSH& brush : g_Colors.brushes) {
        if (brush) DeleteObject(brush);
        brush = nullptr;
    }
}

void InitColorsDialog(HWND dialog) {
    SetDialogIconAndCaption(dialog, 517, false);
    // This forgets the brush handles without deleting them. That works because FreeBrushes ran
    // when the previous dialog was destroyed, and it must precede PaintSwatch, which deletes
    // whatever handle it finds.
    g_Colors = {};
    g_Colors.working[0] = WorkingOf(g_ColorSelActionBorder);
    g_Colors.working[1] = WorkingOf(g_ColorShortcutHold);
    SetDlgLabelText(dialog, 1185, 543, true, false);
    SetDlgLabelText(dialog, 1186, 544, true, false);
    WORD language = PRIMARYLANGID(GetThreadUILanguage());
    if (language == LANG_ENGLISH || language == LANG_NORWEGIAN || language == LANG_ROMANIAN) {
        HWND label = GetDlgItem(dialog, 1186);
        RECT r;
        GetWindowRect(label, &r);
        SetWindowPos(label, nullptr, 0, 0, r.right - r.left - 10, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    wchar_t edit[kCaptionLength];
    // Reading 8 characters short of the buffer leaves room for the dots, which wcscat_s must be
    // able to append.
    LoadText(441, edit, kCaptionLength - 8);
    WithoutMnemonic(edit, kCaptionLength);
    wcscat_s(edit, language == LANG_SLOVENIAN ? L" ..." : L"...");
    SetDlgItemTextW(dialog, 1111, edit);
    SetDlgItemTextW(dialog, 1112, edit);
    wchar_t text[64];
    SetDlgItemTextW(dialog, IDOK, LoadText(333, text, 64));
    SetDlgItemTextW(dialog, IDCANCEL, LoadText(334, text, 64));
    SetDlgItemTextW(dialog, kApply, LoadText(443, text, 64));
    EnableWindow(GetDlgItem(dialog, kApply), FALSE);
    PaintSwatch(dialog, 0);
    PaintSwatch(dialog, 1);
}

void EditColor(HWND dialog, int row) {
    COLORREF custom[16];
    // ChooseColorW reads all 16 entries, so none may stay uninitialised.
    for (COLORREF& color : custom) color = 0xFFFFFF;
    for (uint32_t stored : {g_ColorSelActionBorder, g_ColorShortcutHold})
        if (IsSet(stored)) AddCustomColor(stored, custom, false);
    for (int i = 0; i < g_Colors.chosenCount; ++i) AddCustomColor(g_Colors.chosen[i], custom, false);
    AddCustomColor(g_Colors.working[row], custom, true);
    CHOOSECOLORW choose = {};
    choose.lStructSize = sizeof(choose);
    choose.hwndOwner = dialog;
    choose.rgbResult = g_Colors.working[row] & 0x00FFFFFF;
    choose.lpCustColors = custom;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR | CC_ENABLEHOOK;
    choose.lpfnHook = ColorDialogHookProc;
    if (!ChooseColorW(&choose)) return;
    uint32_t picked = 0xFF000000u | (choose.rgbResult & 0x00FFFFFF);
    // The top byte takes part in the comparison, so picking the theme's own colour on an unset row
    // counts as a change and enables Apply.
    if (picked == g_Colors.working[row]) return;
    g_Colors.working[row] = picked;
    if (g_Colors.chosenCount < static_cast<int>(sizeof(g_Colors.chosen) / sizeof(g_Colors.chosen[0])))
        g_Colors.chosen[g_Colors.chosenCount++] = picked;
    PaintSwatch(dialog, row);
    EnableWindow(GetDlgItem(dialog, kApply), TRUE);
}

uint32_t StoredOf(uint32_t working) {
    // With a text colour of 0x00102030, 0xFF102030 is stored as 0x00FFFFFF, and 0xFF112233 stays
    // as it is. An untouched unset row therefore comes back unset.
    return (working & 0x00FFFFFF) == (g_ButtonTextColor & 0x00FFFFFF) ? kUnsetColor : (0xFF000000u | working);
}

void StoreColors(HWND dialog) {
    g_ColorSelActionBorder = StoredOf(g_Colors.working[0]);
    g_ColorShortcutHold = StoredOf(g_Colors.working[1]);
    // Setting the same timer again restarts its 200 ms, so Apply followed quickly by OK does not
    // queue a second one.
    if (g_MainWindow) SetTimer(g_MainWindow, TIMER_APPLY_THEME, 200, nullptr);
    (void)dialog;
}

}  // namespace

INT_PTR CALLBACK ButtonColorsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ToolDialogFrameProc(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        InitColorsDialog(dialog);
        break;
    case WM_CTLCOLORSTATIC: {
        int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        // For the WM_CTLCOLOR messages a dialog procedure returns the brush itself, not through
        // DWLP_MSGRESULT.
        if (id == 1187 && g_Colors.brushes[0]) return reinterpret_cast<INT_PTR>(g_Colors.brushes[0]);
        if (id == 1188 && g_Colors.brushes[1]) return reinterpret_cast<INT_PTR>(g_Colors.brushes[1]);
        break;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1111:
        case 1112:
            if (HIWORD(wParam) == BN_CLICKED) EditColor(dialog, LOWORD(wParam) == 1112 ? 1 : 0);
            return TRUE;
        case kApply:
            StoreColors(dialog);
            // The focus moves to the first edit button before Apply is disabled; a disabled button
            // holding the focus would leave the keyboard without a target.
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 1111)), TRUE);
            EnableWindow(GetDlgItem(dialog, kApply), FALSE);
            return TRUE;
        case IDOK:
            StoreColors(dialog);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            // Colours stored by an earlier Apply stay; just the picks made since then are dropped.
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
        // The dialog closes without storing. The result 2 has the same value as IDCANCEL, so the
        // caller sees a cancel.
        if (g_HighContrast) EndDialog(dialog, 2);
        break;
    case WM_DESTROY:
        FreeBrushes();
        break;
    default:
        break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}

INT_PTR OpenButtonColorsDialog(HWND page) {
    // The right-to-left template has the resource number directly after the normal one.
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_BUTTON_COLORS + (g_RtlLayout ? 1 : 0)), page,
                           ButtonColorsDlgProc, 0);
}
