// The key dialog of one controller input (button 1-32 or a stick direction):
// a key combination with up to three further keys, stored in the settings
// mirror on OK.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include <commctrl.h>
#include <cwchar>

namespace {

int g_EditedInput = -1;   // one such dialog is open at a time

const int kKeyRows[4] = {1135, 1163, 1164, 1165};
const int kBelowIds[7] = {1178, 1191, 1139, 1229, 1230, IDOK, IDCANCEL};

HWND ButtonAfter(HWND dialog, int comboId) {
    HWND combo = GetDlgItem(dialog, comboId);
    return combo ? GetWindow(combo, GW_HWNDNEXT) : nullptr;
}

int RowIndex(int comboId) {
    for (int i = 0; i < 4; ++i)
        if (kKeyRows[i] == comboId) return i;
    return -1;
}

// The distance of two rows: from the button after 1135 to the one after 1163.
int RowPitch(HWND dialog) {
    HWND first = ButtonAfter(dialog, 1135), second = ButtonAfter(dialog, 1163);
    if (!first || !second) return 0;
    RECT a, b;
    GetWindowRect(first, &a);
    GetWindowRect(second, &b);
    return b.top - a.top;
}

void MoveBelow(HWND dialog, int distance) {
    for (int id : kBelowIds) {
        HWND control = GetDlgItem(dialog, id);
        if (!control) continue;
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(control, nullptr, r.left, r.top + distance, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    }
}

void GrowDialog(HWND dialog, int distance) {
    RECT r;
    GetWindowRect(dialog, &r);
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + distance,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool RowVisible(HWND dialog, int comboId) { return IsWindowVisible(GetDlgItem(dialog, comboId)) != FALSE; }

void UpdateAdd(HWND dialog) {
    bool key = SendDlgItemMessageW(dialog, 1135, CB_GETCURSEL, 0, 0) >= 0;
    bool room = !RowVisible(dialog, 1163) || !RowVisible(dialog, 1164) || !RowVisible(dialog, 1165);
    EnableWindow(GetDlgItem(dialog, IDOK), key);
    EnableWindow(GetDlgItem(dialog, 1114), key && room);
}

void AddKeyRow(HWND dialog, int comboId, bool alreadyFilled) {
    int pitch = RowPitch(dialog);
    if (pitch <= 0) return;
    MoveBelow(dialog, pitch);
    HWND combo = GetDlgItem(dialog, comboId);
    HWND button = ButtonAfter(dialog, comboId);
    EnableWindow(combo, TRUE);
    ShowWindow(combo, SW_SHOW);
    if (!alreadyFilled) SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EnableWindow(button, TRUE);
    ShowWindow(button, SW_SHOW);
    if (comboId == 1165) {
        EnableWindow(GetDlgItem(dialog, 1114), FALSE);
        SetFocus(GetDlgItem(dialog, 1135));
    }
    GrowDialog(dialog, pitch);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Removes the row: the keys after it move up and the last visible row goes.
void RemoveKeyRow(HWND dialog, int comboId) {
    int row = RowIndex(comboId);
    if (row <= 0) return;
    int pitch = RowPitch(dialog);
    int last = row;
    for (int i = row + 1; i < 4 && RowVisible(dialog, kKeyRows[i]); ++i) {
        LRESULT next = SendDlgItemMessageW(dialog, kKeyRows[i], CB_GETCURSEL, 0, 0);
        SendDlgItemMessageW(dialog, kKeyRows[i - 1], CB_SETCURSEL, static_cast<WPARAM>(next), 0);
        last = i;
    }
    HWND combo = GetDlgItem(dialog, kKeyRows[last]);
    HWND button = ButtonAfter(dialog, kKeyRows[last]);
    EnableWindow(button, FALSE);
    ShowWindow(button, SW_HIDE);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EnableWindow(combo, FALSE);
    ShowWindow(combo, SW_HIDE);
    EnableWindow(GetDlgItem(dialog, 1114), TRUE);
    if (pitch > 0) {
        MoveBelow(dialog, -pitch);
        GrowDialog(dialog, -pitch);
    }
    for (int i = row; i >= 0; --i) {
        HWND candidate = ButtonAfter(dialog, kKeyRows[i]);
        if (candidate && IsWindowEnabled(candidate) && IsWindowVisible(candidate)) {
            SetFocus(candidate);
            break;
        }
    }
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

int SelectedKey(HWND dialog, int comboId) {
    HWND combo = GetDlgItem(dialog, comboId);
    LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index < 0) return 0;
    LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return data == CB_ERR ? 0 : static_cast<int>(data);
}

void InitDialog(HWND dialog, int input) {
    g_EditedInput = input;
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_SETTINGS_SHEET),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (icon) SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    wchar_t caption[kCaptionLength];
    LoadText(468, caption, kCaptionLength, L"Controller");
    AppendProductToCaption(GetModuleHandleW(nullptr), caption);
    SetWindowTextW(dialog, caption);
    wchar_t button[64], colon[8], text[kCaptionLength];
    LoadText(500, button, 64, L"Button");
    LoadText(314, colon, 8, L":");
    swprintf(text, kCaptionLength, L"%ls%ls", button, colon);
    SetDlgItemTextW(dialog, 1144, text);
    if (input >= 0 && input < 32) {
        swprintf(text, kCaptionLength, L"%ls %d", button, input + 1);
    } else if (input >= 32 && input < 36) {
        static const wchar_t kArrows[4] = {0x2190, 0x2192, 0x2191, 0x2193};
        wchar_t hat[128];
        LoadText(537, hat, 128, L"Point of View Hat");
        swprintf(text, kCaptionLength, L"%ls %lc", hat, static_cast<wint_t>(kArrows[input - 32]));
    } else {
        text[0] = 0;
    }
    SetDlgItemTextW(dialog, 1130, text);
    bool valid = input >= 0 && input < kControllerInputCount;
    KeyCombo keys = valid ? g_JoyKeys[input] : KeyCombo{};
    FillModifierCombo(dialog, keys.mods, keys.vk ? keys.vk : -1, true, true);
    wchar_t add[64], del[64];
    LoadText(351, add, 64, L"Add(&+)");
    WithoutMnemonic(add, 64);
    SetDlgItemTextW(dialog, 1114, add);
    AddToolTip(GetDlgItem(dialog, 1114), add, false);
    LoadText(234, del, 64, L"Delete");
    const int further[3] = {keys.key2, keys.key3, keys.key4};
    for (int i = 0; i < 3; ++i) {
        int comboId = kKeyRows[i + 1];
        FillKeyCombo(dialog, comboId, further[i] ? further[i] : -1, false, false);
        HWND deleteButton = ButtonAfter(dialog, comboId);
        SetWindowTextW(deleteButton, del);
        AddToolTip(deleteButton, del, false);
        if (further[i]) AddKeyRow(dialog, comboId, true);
    }
    // OK and Cancel report their focus, which scrolls them into view.
    for (int id : {IDOK, IDCANCEL})
        if (HWND notify = GetDlgItem(dialog, id))
            SetWindowLongW(notify, GWL_STYLE, GetWindowLongW(notify, GWL_STYLE) | BS_NOTIFY);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1135, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1135)));
}

void Confirm(HWND dialog) {
    int input = g_EditedInput;
    if (input < 0 || input >= kControllerInputCount) return;
    uint64_t value = ReadHotkeyFromCombos(dialog);
    KeyCombo keys = {};
    keys.mods = static_cast<int32_t>(static_cast<uint32_t>(value));
    keys.vk = static_cast<int32_t>(value >> 32);
    int32_t* further[3] = {&keys.key2, &keys.key3, &keys.key4};
    int taken = 0;
    for (int i = 1; i < 4; ++i) {
        if (!RowVisible(dialog, kKeyRows[i])) continue;
        int key = SelectedKey(dialog, kKeyRows[i]);
        if (!key || key == keys.vk) continue;
        bool repeated = false;
        for (int k = 0; k < taken; ++k) repeated = repeated || *further[k] == key;
        if (repeated) continue;
        *further[taken++] = key;
    }
    const KeyCombo& old = g_JoyKeys[input];
    if (old.mods == keys.mods && old.vk == keys.vk && old.key2 == keys.key2 && old.key3 == keys.key3 &&
        old.key4 == keys.key4) {
        EndDialog(dialog, IDOK);
        return;
    }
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
    LRESULT frame = 0;
    if (ToolWindowFrameProc(dialog, message, wParam, lParam, &frame)) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, frame);
        return TRUE;
    }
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
        int id = LOWORD(wParam);
        if (IsFocusScrolledHere(id, HIWORD(wParam))) ScrollControlIntoView(GetDlgItem(dialog, id));
        if (id == 1135 && HIWORD(wParam) == CBN_SELCHANGE) {
            UpdateAdd(dialog);
        } else if (id == 1114 && HIWORD(wParam) == BN_CLICKED) {
            for (int i = 1; i < 4; ++i)
                if (!RowVisible(dialog, kKeyRows[i])) {
                    AddKeyRow(dialog, kKeyRows[i], false);
                    break;
                }
        } else if (id >= 1125 && id <= 1127 && HIWORD(wParam) == BN_CLICKED) {
            RemoveKeyRow(dialog, kKeyRows[id - 1125 + 1]);
        } else if (id == IDOK) {
            Confirm(dialog);
            return TRUE;
        } else if (id == IDCANCEL) {
            SendMessageW(dialog, WM_CLOSE, IDCANCEL, 0);
            return TRUE;
        }
        break;
    }
    case WM_CLOSE:
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    default:
        break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}

INT_PTR OpenControllerKeyDialog(HWND owner, int input) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CONTROLLER_KEYS + (g_RtlLayout ? 1 : 0)),
                           owner, KeyComboDlgProc, static_cast<LPARAM>(input));
}
