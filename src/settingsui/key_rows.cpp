// Rows of combos that come and go in the key and controller-output dialogs:
// each combo is followed in z-order by its button, the rows lie one pitch
// apart, and the controls below move with them.
#include "settingsui/settingsui_internal.h"
#include "frame/ui.h"

namespace {

HWND ButtonAfter(HWND dialog, int comboId) {
    HWND combo = GetDlgItem(dialog, comboId);
    return combo ? GetWindow(combo, GW_HWNDNEXT) : nullptr;
}

int TopOf(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return r.top;
}

int IndexIn(const int* rowIds, int comboId) {
    if (!rowIds) return -1;
    for (int i = 0; i < 4; ++i)
        if (rowIds[i] == comboId) return i;
    return -1;
}

// The distance of two rows on the template: between the buttons after two
// neighbouring combos, or between those after 1135 and 1163.
int Pitch(HWND dialog, const int* rowIds, int index) {
    HWND a = nullptr, b = nullptr;
    if (rowIds && (index == 1 || index == 2)) {
        a = ButtonAfter(dialog, rowIds[index]);
        b = ButtonAfter(dialog, rowIds[index + 1]);
    } else {
        a = ButtonAfter(dialog, 1135);
        b = ButtonAfter(dialog, 1163);
    }
    if (!a || !b) return 0;
    return TopOf(b) - TopOf(a);
}

void MoveBelow(HWND dialog, const int* belowIds, int belowCount, int distance) {
    for (int i = 0; i < belowCount; ++i) {
        HWND control = GetDlgItem(dialog, belowIds[i]);
        if (!control) continue;
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(control, nullptr, r.left, r.top + distance, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Resize(HWND dialog, int distance) {
    RECT r;
    GetWindowRect(dialog, &r);
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + distance,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void ShowKeyRow(HWND dialog, int comboId, const int* rowIds, const int* belowIds, int belowCount, bool alreadyPlaced,
                bool grow, bool) {
    int index = IndexIn(rowIds, comboId);
    if (rowIds && index == 0) return;
    int pitch = Pitch(dialog, rowIds, index);
    if (pitch <= 0) return;
    MoveBelow(dialog, belowIds, belowCount, pitch);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (!alreadyPlaced) {
        HWND combo = GetDlgItem(dialog, comboId);
        EnableWindow(combo, TRUE);
        ShowWindow(combo, SW_SHOW);
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        HWND button = ButtonAfter(dialog, comboId);
        EnableWindow(button, TRUE);
        ShowWindow(button, SW_SHOW);
        if (rowIds && index == 3) {
            EnableWindow(ButtonAfter(dialog, rowIds[0]), FALSE);
            SetFocus(GetDlgItem(dialog, rowIds[0]));
        }
    }
    if (grow) Resize(dialog, pitch);
}

void HideKeyRow(HWND dialog, int comboId, const int* rowIds, const int* belowIds, int belowCount, bool shrink, bool) {
    int index = IndexIn(rowIds, comboId);
    if (!rowIds || index <= 0) return;
    int pitch = Pitch(dialog, rowIds, index);
    int last = index;
    for (int i = index + 1; i < 4 && HasVisibleStyle(GetDlgItem(dialog, rowIds[i])); ++i) {
        LRESULT next = SendDlgItemMessageW(dialog, rowIds[i], CB_GETCURSEL, 0, 0);
        SendDlgItemMessageW(dialog, rowIds[i - 1], CB_SETCURSEL, static_cast<WPARAM>(next), 0);
        last = i;
    }
    HWND combo = GetDlgItem(dialog, rowIds[last]);
    HWND button = ButtonAfter(dialog, rowIds[last]);
    EnableWindow(button, FALSE);
    ShowWindow(button, SW_HIDE);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EnableWindow(combo, FALSE);
    ShowWindow(combo, SW_HIDE);
    EnableWindow(ButtonAfter(dialog, rowIds[0]), TRUE);
    if (pitch > 0) MoveBelow(dialog, belowIds, belowCount, -pitch);
    for (int i = index; i >= 0; --i) {
        HWND candidate = ButtonAfter(dialog, rowIds[i]);
        if (candidate && IsWindowEnabled(candidate) && HasVisibleStyle(candidate)) {
            SetFocus(candidate);
            break;
        }
    }
    if (shrink && pitch > 0) Resize(dialog, -pitch);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}
