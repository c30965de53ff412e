// The key dialog of one controller input (button 1-32 or a stick direction):
// a key combination with up to three further keys, stored in the settings
// mirror on OK.
#include "settingsui/controller_pages.h"
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "actions/actions.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <cwchar>

namespace {

int g_EditedInput = -1;   // one such dialog is open at a time

const int kKeyRows[4] = {1135, 1163, 1164, 1165};
const int kBelowIds[7] = {1178, 1191, 1139, 1229, 1230, IDOK, IDCANCEL};

// The row is shown, or will be once the dialog shows (while the dialog is
// being set up it is hidden, and so is every child by IsWindowVisible).
bool RowVisible(HWND dialog, int comboId) { return HasVisibleStyle(GetDlgItem(dialog, comboId)); }

void UpdateAdd(HWND dialog) {
    bool key = SendDlgItemMessageW(dialog, 1135, CB_GETCURSEL, 0, 0) >= 0;
    bool room = !RowVisible(dialog, 1163) || !RowVisible(dialog, 1164) || !RowVisible(dialog, 1165);
    EnableWindow(GetDlgItem(dialog, IDOK), key);
    EnableWindow(GetDlgItem(dialog, 1114), key && room);
}

void InitDialog(HWND dialog, int input) {
    g_EditedInput = input;
    SetDialogIconAndCaption(dialog, 468, false);
    SetDlgLabelText(dialog, 1144, 500, true, false);
    wchar_t button[64], text[kCaptionLength];
    LoadText(500, button, 64);
    if (input >= 0 && input < 32) {
        swprintf(text, kCaptionLength, L"%ls %d", button, input + 1);
    } else if (input >= 32 && input < 36) {
        // The stick direction as the virtual controller's axis half, or the
        // hat direction that the same input also stands for.
        static const wchar_t kArrows[4] = {0x2190, 0x2192, 0x2191, 0x2193};
        VirtualPadOutput axis = {};
        axis.axes[input < 34 ? PAD_X : PAD_Y] = (input % 2 == 0) ? 1 : 0x8000;
        wchar_t named[128] = {}, hat[128], either[32];
        DescribeVirtualPadOutput(&axis, named, 128, false);
        LoadText(537, hat, 128);
        LoadText(605, either, 32);
        WORD language = PRIMARYLANGID(GetThreadUILanguage());
        const wchar_t* gap = language == LANG_CHINESE || language == LANG_JAPANESE ? L"" : L" ";
        swprintf(text, kCaptionLength, L"%ls %ls%ls%ls %lc", named, either, gap, hat,
                 static_cast<wint_t>(kArrows[input - 32]));
    } else {
        text[0] = 0;
    }
    SetDlgItemTextW(dialog, 1130, text);
    // Only an input that presses keys shows them: the entry of an input bound
    // to a program command holds the command's letter, which is no key the
    // user chose.
    bool valid = input >= 0 && input < kControllerInputCount;
    KeyCombo keys = valid && g_JoyInputTypes[input] == -3 ? g_JoyKeys[input] : KeyCombo{};
    FillModifierCombo(dialog, keys.mods, keys.vk ? keys.vk : -1, true, true);
    const int okCancel[2] = {IDOK, IDCANCEL};
    FillFurtherKeyRows(dialog, keys, okCancel, 2, true);
    // OK and Cancel report their focus, which scrolls them into view.
    PrepareOkCancel(dialog);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1135, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1135)));
}

void Confirm(HWND dialog) {
    int input = g_EditedInput;
    if (input < 0 || input >= kControllerInputCount) return;
    KeyCombo keys = ReadKeyComboRows(dialog);
    // An input that does something else opens without keys: no key chosen
    // leaves its binding as it is; a confirmed key becomes its binding even
    // when it equals the stored entry.
    const KeyCombo& old = g_JoyKeys[input];
    const bool keysBound = g_JoyInputTypes[input] == -3;
    if ((!keysBound && !keys.vk) ||
        (keysBound && old.mods == keys.mods && old.vk == keys.vk && old.key2 == keys.key2 && old.key3 == keys.key3 &&
         old.key4 == keys.key4)) {
        EndDialog(dialog, IDOK);
        return;
    }
    ReleaseHeldControllerInput(input);
    g_JoyKeys[input] = keys;
    g_JoyInputTypes[input] = keys.vk ? -3 : -2;
    g_JoyPadOutputs[input] = VirtualPadOutput{};
    SaveSettings(true, false);
    EndDialog(dialog, IDOK);
}

// The focus notifications whose control is scrolled into view.
bool IsFocusScrolledHere(int id, int code) {
    if (code == BN_SETFOCUS) return id == IDOK || id == IDCANCEL || id == 1114 || (id >= 1125 && id <= 1127);
    if (code == CBN_SETFOCUS) return id == 1134 || id == 1135 || (id >= 1163 && id <= 1165);
    return false;
}

}  // namespace

INT_PTR CALLBACK KeyComboDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ToolDialogFrameProc(dialog, message, wParam, lParam)) return TRUE;
    if (DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        InitDialog(dialog, static_cast<int>(lParam));
        break;
    case WM_NOTIFY:
    case WM_SYSCOLORCHANGE:
    case WM_VSCROLL:
    case WM_MOUSEWHEEL: {
        LRESULT result = 0;
        if (HandleScrollablePageMessage(dialog, message, wParam, lParam, &result)) return result;
        break;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        // OK and Cancel report their focus too (BS_NOTIFY): a focus that
        // moves onto them (Tab, a press dragged off the button) only
        // scrolls them into view; only their click stores or closes.
        if (IsFocusScrolledHere(id, code)) ScrollControlIntoView(GetDlgItem(dialog, id));
        if (id == 1135 && code == CBN_SELCHANGE) {
            UpdateAdd(dialog);
        } else if (id == 1114 && code == BN_CLICKED) {
            for (int i = 1; i < 4; ++i)
                if (!RowVisible(dialog, kKeyRows[i])) {
                    ShowKeyComboRow(dialog, kKeyRows[i], kBelowIds, 7, false, true);
                    break;
                }
        } else if (id >= 1125 && id <= 1127 && code == BN_CLICKED) {
            HideKeyComboRow(dialog, kKeyRows[id - 1125 + 1], kBelowIds, 7, true);
        } else if (id == IDOK && code == BN_CLICKED) {
            Confirm(dialog);
            return TRUE;
        } else if (id == IDCANCEL && code == BN_CLICKED) {
            SendMessageW(dialog, WM_CLOSE, IDCANCEL, 0);
            return TRUE;
        }
        break;
    }
    case WM_CLOSE:
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    case WM_UPDATEUISTATE:
        // A disabled button does not repaint its underline by itself.
        if (LOWORD(wParam) == UIS_CLEAR && (HIWORD(wParam) & UISF_HIDEACCEL)) {
            HWND add = GetDlgItem(dialog, 1114);
            if (add && IsWindowVisible(add) && !IsWindowEnabled(add)) {
                ShowWindow(add, SW_HIDE);
                ShowWindow(add, SW_SHOW);
            }
        }
        break;
    default:
        break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}

INT_PTR OpenControllerKeyDialog(HWND owner, int input) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CONTROLLER_KEYS + (g_RtlLayout ? 1 : 0)),
                           owner, KeyComboDlgProc, static_cast<LPARAM>(input));
}
