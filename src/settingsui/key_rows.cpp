// Rows of key (or controller element) combos that dialogs add and remove one
// at a time: the controls below move by one row pitch, the dialog grows or
// shrinks within the screen's work area, and what does not fit scrolls.
#include "settingsui/settingsui_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <climits>

namespace {

// Row order from top to bottom. The position in this array is the row number that RowOf returns,
// and the first entry is the main key, whose row is never added or removed.
const int kKeyComboRows[4] = {1135, 1163, 1164, 1165};

// Relies on the dialog template listing each row's button directly after its combo, since sibling
// order follows creation order. A control put between them would be taken for the button.
HWND ButtonAfter(HWND dialog, int comboId) {
    HWND combo = GetDlgItem(dialog, comboId);
    return combo ? GetWindow(combo, GW_HWNDNEXT) : nullptr;
}

// Returns -1 both without a row list and for a combo that is not in it.
int RowOf(const int* rowIds, int comboId) {
    if (!rowIds) return -1;
    for (int i = 0; i < 4; ++i)
        if (rowIds[i] == comboId) return i;
    return -1;
}

// The distance between two rows, taken on the template's own layout: the
// buttons after consecutive row combos; 1135 and 1163 where this row has no
// next row (or the dialog no row list).
int MeasurePitch(HWND dialog, const int* rowIds, int row) {
    int upper = 1135, lower = 1163;
    if (row == 1 || row == 2) {
        upper = rowIds[row];
        lower = rowIds[row + 1];
    }
    HWND a = ButtonAfter(dialog, upper), b = ButtonAfter(dialog, lower);
    // 0 means that the pitch is unknown; ShowKeyRow then does nothing, and HideKeyRow removes the
    // row without moving or resizing anything.
    if (!a || !b) return 0;
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    // Both edges are screen coordinates, so the scroll position cancels out. Hidden buttons have a
    // rectangle too, which is why a row can be measured before it is shown.
    return rb.top - ra.top;
}

// Converting both corners in one call lets Windows exchange left and right in a mirrored dialog,
// so the rectangle stays well formed in a right-to-left layout.
RECT ClientRectOf(HWND dialog, HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Moves the existing controls of ids by distance; the lowest new bottom edge
// in client coordinates (INT_MIN without any).
int MoveControls(HWND dialog, const int* ids, int count, int distance) {
    int lowest = INT_MIN;
    for (int i = 0; ids && i < count; ++i) {
        HWND control = GetDlgItem(dialog, ids[i]);
        if (!control) continue;
        RECT r = ClientRectOf(dialog, control);
        SetWindowPos(control, nullptr, r.left, r.top + distance, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
        // Computed from the old rectangle, not read back after the move. With a distance of 24,
        // old bottom edges of 180 and 210 give 234.
        if (r.bottom + distance > lowest) lowest = r.bottom + distance;
    }
    return lowest;
}

// A page size above 0 is the mark that the dialog scrolls. ShowKeyRow sets it, DropScrolling
// clears it, and info receives the range and position for the caller to adjust.
bool HasScrollPage(HWND dialog, SCROLLINFO* info) {
    *info = {sizeof(SCROLLINFO), SIF_ALL};
    return GetScrollInfo(dialog, SB_VERT, info) && info->nPage > 0;
}

// Moves the content and the child windows, but not the scroll bar, which the caller sets. Going
// from position 0 to 30 shifts everything up by 30 pixels.
void ScrollContent(HWND dialog, int from, int to) {
    if (from == to) return;
    ScrollWindowEx(dialog, 0, from - to, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

// Back at the top without a scroll page or bar.
void DropScrolling(HWND dialog, const SCROLLINFO& info) {
    // The content has to move back before the position is cleared, as info.nPos is the record of
    // how far it had been shifted.
    ScrollContent(dialog, info.nPos, 0);
    SCROLLINFO none = {sizeof(none), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    SetScrollInfo(dialog, SB_VERT, &none, TRUE);
    ShowScrollBar(dialog, SB_VERT, FALSE);
}

int Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

// Uses g_WorkArea with one monitor, or if the monitor query fails; otherwise the monitor nearest
// to the dialog counts. Callers treat an empty rectangle as no limit.
RECT KeyRowLimit(HWND dialog) {
    RECT limit = g_WorkArea;
    if (GetSystemMetrics(SM_CMONITORS) > 1) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &info))
            limit = g_AlwaysOnTop && HasUiAccess() ? info.rcMonitor : info.rcWork;
    }
    return limit;
}

// Makes room first, then shows the row, then grows the dialog, and scrolls what still does not
// fit. With alreadyPlaced the caller shows the row itself and its selection is left alone.
void ShowKeyRow(HWND dialog, int comboId, const int* rowIds, const int* belowIds, int belowCount, bool alreadyPlaced,
                bool grow, bool adjustScroll) {
    int row = RowOf(rowIds, comboId);
    if (rowIds && row == 0) return;   // the first row always exists
    int pitch = MeasurePitch(dialog, rowIds, row);
    if (pitch <= 0) return;
    int lowest = MoveControls(dialog, belowIds, belowCount, pitch);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (!alreadyPlaced) {
        HWND combo = GetDlgItem(dialog, comboId), button = ButtonAfter(dialog, comboId);
        EnableWindow(combo, TRUE);
        ShowWindow(combo, SW_SHOW);
        // In the further key combos index 0 is the "none" entry, which ReadKeyComboRows ignores
        // until the user picks a key.
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        EnableWindow(button, TRUE);
        ShowWindow(button, SW_SHOW);
        // Row 3 is the last one, so the button of the first row is disabled. The focus moves to
        // the first combo, because a disabled button holding it would leave the keyboard without a
        // target.
        if (row == 3) {
            EnableWindow(ButtonAfter(dialog, rowIds[0]), FALSE);
            SetFocus(GetDlgItem(dialog, rowIds[0]));
        }
    }
    if (grow) {
        RECT window;
        GetWindowRect(dialog, &window);
        window.bottom += pitch;
        RECT limit = KeyRowLimit(dialog);
        bool fits = true;
        // The window may reach past the limit by g_FrameInset. With a limit of 0 to 1040, an inset
        // of 7 and a window now spanning 600 to 1070, up is 23 and the window moves to 577 to
        // 1047, which fits.
        if (!IsRectEmpty(&limit) && window.bottom - g_FrameInset > limit.bottom) {
            int up = window.bottom - g_FrameInset - limit.bottom;
            // The top edge does not go above the limit. A window that already starts higher gives
            // a negative up and is not moved.
            if (window.top - up < limit.top) up = window.top - limit.top;
            if (up > 0) OffsetRect(&window, 0, -up);
            // Still too tall after moving up: the height is cut at the limit and the remainder is
            // left to the scroll range below.
            if (window.bottom - g_FrameInset > limit.bottom) {
                window.bottom = limit.bottom + g_FrameInset;
                fits = false;
            }
        }
        SetWindowPos(dialog, nullptr, window.left, window.top, window.right - window.left, Height(window),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (fits) return;
    } else if (!adjustScroll) {
        return;
    }
    SCROLLINFO info;
    bool paged = HasScrollPage(dialog, &info);
    RECT client;
    GetClientRect(dialog, &client);
    // A dialog that already scrolls has its range extended by the new row. Otherwise scrolling
    // starts here, if a moved control ends below the client area: a client height of 400 and a
    // pitch of 30 give a page of 400 and a range of 0 to 430.
    if (paged) {
        info.nMax += pitch;
    } else if (client.bottom < lowest) {
        info.nMin = 0;
        info.nPos = 0;
        info.nPage = static_cast<UINT>(client.bottom);
        info.nMax = client.bottom + pitch;
    } else {
        return;
    }
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    SetScrollInfo(dialog, SB_VERT, &info, TRUE);
    if (!alreadyPlaced) ShowScrollBar(dialog, SB_VERT, TRUE);
}

// Removes a row by moving selections, not controls: the keys below it move up one row and the last
// visible row is hidden. The visible rows therefore stay contiguous from the top, which the search
// for a free row relies on.
void HideKeyRow(HWND dialog, int comboId, const int* rowIds, const int* belowIds, int belowCount, bool shrink,
                bool adjustScroll) {
    int row = RowOf(rowIds, comboId);
    if (rowIds && row <= 0) return;   // the first row stays; an unknown combo is no row
    int pitch = MeasurePitch(dialog, rowIds, row);
    // The keys after the removed row move up one row; the last visible row goes.
    int last = comboId;
    // Copies list indexes, which works because the further key combos are filled with the same
    // list. Removing the first of B, C and D leaves C and D in the first two rows and hides the
    // third.
    for (int i = row + 1; rowIds && i < 4 && IsWindowVisible(GetDlgItem(dialog, rowIds[i])); ++i) {
        LRESULT next = SendDlgItemMessageW(dialog, rowIds[i], CB_GETCURSEL, 0, 0);
        SendDlgItemMessageW(dialog, rowIds[i - 1], CB_SETCURSEL, static_cast<WPARAM>(next), 0);
        last = rowIds[i];
    }
    HWND combo = GetDlgItem(dialog, last), button = ButtonAfter(dialog, last);
    EnableWindow(button, FALSE);
    ShowWindow(button, SW_HIDE);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EnableWindow(combo, FALSE);
    ShowWindow(combo, SW_HIDE);
    // One row is free again, so the button that ShowKeyRow disabled for the last row comes back.
    if (rowIds) EnableWindow(ButtonAfter(dialog, rowIds[0]), TRUE);
    if (pitch > 0) MoveControls(dialog, belowIds, belowCount, -pitch);
    // The button that was pressed may just have been hidden or disabled, so the focus goes to the
    // nearest usable button, from the removed row upwards.
    for (int i = row; rowIds && i >= 0; --i) {
        HWND candidate = ButtonAfter(dialog, rowIds[i]);
        if (candidate && IsWindowEnabled(candidate) && IsWindowVisible(candidate)) {
            SetFocus(candidate);
            break;
        }
    }
    // Without a pitch no control was moved, so the window size and scroll range remain right as
    // they are.
    if (pitch <= 0) return;
    SCROLLINFO info;
    bool paged = HasScrollPage(dialog, &info);
    if (shrink) {
        RECT window, client;
        GetWindowRect(dialog, &window);
        GetClientRect(dialog, &client);
        // Without scrolling the window simply loses the height of one row; its top edge stays.
        if (!paged) {
            SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, Height(window) - pitch,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            // The whole content, at its unscrolled place.
            int content = 0;
            for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                if (!IsWindowVisible(child)) continue;
                RECT r = ClientRectOf(dialog, child);
                // Adding the scroll position undoes the shift: a child ending at 360 in a dialog
                // scrolled by 40 ends at 400 in the unscrolled content.
                if (r.bottom + info.nPos > content) content = r.bottom + info.nPos;
            }
            content += GetSystemMetrics(SM_CYHSCROLL);
            // Adds the frame and caption, which are the difference between window and client
            // height: content 417 in a window of 480 with a client height of 440 needs 457.
            int height = content + Height(window) - client.bottom;
            RECT limit = KeyRowLimit(dialog);
            // Once all content fits, scrolling ends, and clearing paged keeps the range adjustment
            // below from running on the outdated info.
            if (IsRectEmpty(&limit) || height <= Height(limit) + g_FrameInset) {
                DropScrolling(dialog, info);
                paged = false;
            } else {
                height = Height(limit) + g_FrameInset;
            }
            SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if ((shrink || adjustScroll) && paged) {
        info.nMax -= pitch;
        // The remaining range fits into one page, so there is nothing left to scroll.
        if (static_cast<int>(info.nPage) >= info.nMax - info.nMin) {
            DropScrolling(dialog, info);
        } else {
            int position = info.nPos;
            // Keeps the last page full after the range has shrunk. With a page of 400, position 90
            // and a range cut from 460 to 430, the position becomes 30 and the content moves down
            // by 60.
            if (position + static_cast<int>(info.nPage) > info.nMax) position = info.nMax - static_cast<int>(info.nPage);
            if (position < info.nMin) position = info.nMin;
            ScrollContent(dialog, info.nPos, position);
            info.nPos = position;
            info.fMask = SIF_RANGE | SIF_POS;
            SetScrollInfo(dialog, SB_VERT, &info, TRUE);
        }
    }
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void ShowKeyComboRow(HWND dialog, int comboId, const int* belowIds, int belowCount, bool alreadyPlaced, bool grow) {
    ShowKeyRow(dialog, comboId, kKeyComboRows, belowIds, belowCount, alreadyPlaced, grow, true);
}

void HideKeyComboRow(HWND dialog, int comboId, const int* belowIds, int belowCount, bool shrink) {
    HideKeyRow(dialog, comboId, kKeyComboRows, belowIds, belowCount, shrink, true);
}

// Fills the three further combos and, with showKeyed, opens a row for each stored key. Without
// showKeyed no row is shown; a stored key is still selected in its combo.
void FillFurtherKeyRows(HWND dialog, const KeyCombo& keys, const int* belowIds, int belowCount, bool showKeyed) {
    wchar_t add[64], del[64];
    LoadText(351, add, 64);
    WithoutMnemonic(add, 64);
    SetDlgItemTextW(dialog, 1114, add);
    AddToolTip(GetDlgItem(dialog, 1114), add, false);
    LoadText(234, del, 64);
    const int further[3] = {keys.key2, keys.key3, keys.key4};
    for (int i = 0; i < 3; ++i) {
        int comboId = kKeyComboRows[i + 1];
        // A missing key is passed as -1, since 0 would select the "none" entry.
        FillKeyCombo(dialog, comboId, further[i] ? further[i] : -1, false, false);
        HWND deleteButton = ButtonAfter(dialog, comboId);
        SetWindowTextW(deleteButton, del);
        AddToolTip(deleteButton, del, false);
        if (!further[i]) {
            if (!showKeyed) SendDlgItemMessageW(dialog, comboId, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            continue;
        }
        if (!showKeyed) continue;
        // Passing true for alreadyPlaced keeps ShowKeyRow from resetting the selection just made
        // to index 0. It moves the controls below and grows the dialog, and the lines that follow
        // show the row.
        ShowKeyComboRow(dialog, comboId, belowIds, belowCount, true, true);
        EnableWindow(GetDlgItem(dialog, comboId), TRUE);
        ShowWindow(GetDlgItem(dialog, comboId), SW_SHOW);
        EnableWindow(deleteButton, TRUE);
        ShowWindow(deleteButton, SW_SHOW);
        // ShowKeyRow skips this step for a row already placed, so the full dialog has to disable
        // the button here.
        if (comboId == 1165) EnableWindow(GetDlgItem(dialog, 1114), FALSE);
    }
}

// Gathers the further keys without gaps or repetitions, whichever rows they stand in. Main key 65
// with rows 66, 65 and 67 gives key2 = 66, key3 = 67 and key4 = 0.
KeyCombo ReadKeyComboRows(HWND dialog) {
    uint64_t value = ReadHotkeyFromCombos(dialog);
    KeyCombo keys = {};
    keys.mods = static_cast<int32_t>(static_cast<uint32_t>(value));
    keys.vk = static_cast<int32_t>(value >> 32);
    int32_t* further[3] = {&keys.key2, &keys.key3, &keys.key4};
    int taken = 0;
    for (int i = 1; i < 4; ++i) {
        // Tests the control's own style, so a row counts even while the dialog itself is hidden.
        if (!HasVisibleStyle(GetDlgItem(dialog, kKeyComboRows[i]))) continue;
        LRESULT key = SelectedComboData(dialog, kKeyComboRows[i]);
        // Drops an empty selection, the "none" entry and a repetition of the main key.
        if (key <= 0 || key == keys.vk) continue;
        bool repeated = false;
        for (int k = 0; k < taken; ++k) repeated = repeated || *further[k] == key;
        if (!repeated) *further[taken++] = static_cast<int32_t>(key);
    }
    return keys;
}
