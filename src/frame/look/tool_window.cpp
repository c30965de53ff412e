// The frame of the program's dialogs and separate shortcut windows for people
// who point with their eyes or head: a small menu of their own (Move,
// Settings, Close) in place of the system menu, a Move that drags the caption
// from wherever the pointer is, and the hiding and showing of one row of a
// dialog's controls within the monitor's work area.
#include "frame/look/look_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "actions/actions.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <cmath>
#include <cwchar>

namespace {

// Gives a window its own small frame menu in place of the system menu, and hides or shows one row
// of a dialog's controls. ToolWindowFrameProc turns caption clicks and Alt+Space into
// ShowToolWindowMenu, which cuts the program menu down to the allowed commands; the choice comes
// back to the same procedure as WM_COMMAND, where Close and Move are carried out. While the system
// moves or sizes a window, g_MovingWindow is set and no frame menu opens. Separately,
// CollapseDialogRow and ExpandDialogRow shift the controls that follow a given one in z-order,
// then settle the window height and the scroll bar, for which a zero page size means no bar.
constexpr UINT kCommandMove = 40003;
constexpr UINT kCommandSettings = 40001;
constexpr UINT kCommandClose = 40026;

struct SheetDialogSearch {
    DWORD process;
    bool found;
};

// EnumWindows callback: FALSE ends the enumeration early, so the answer travels in the search
// structure and not in EnumWindows' own result.
BOOL CALLBACK FindSheetDialogProc(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<SheetDialogSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->process || !IsWindowVisible(window)) return TRUE;
    // Sixteen characters are enough: a longer class name is cut and then can't equal the dialog
    // class.
    wchar_t className[16];
    if (!GetClassNameW(window, className, 16) || wcscmp(className, L"#32770") != 0) return TRUE;
    // For an owned top-level window GetParent gives the owner, so this finds dialogs the sheet has
    // opened. The second test keeps a null parent from matching a null sheet.
    if (GetParent(window) == g_SettingsSheet && g_SettingsSheet) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

bool SheetDialogOpen() {
    if (!g_SettingsSheet) return false;
    SheetDialogSearch search = {GetCurrentProcessId(), false};
    EnumWindows(FindSheetDialogProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Looks the slot up by the top-level window, so a child of a separate window finds the same slot;
// null means the window is not a separate one.
MainButtonSlot* SeparateWindowSlot(HWND window) {
    HWND root = GetAncestor(window, GA_ROOT);
    return FindShortcutWindowSlot(root ? root : window);
}

bool MenuBlocked() { return IsFullScreenAppInFront() || g_MovingWindow != nullptr; }

// The client area's top-left corner (top-right in right-to-left layout).
POINT ClientCorner(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    POINT corner = {g_RtlLayout ? client.right : 0, 0};
    // A mirrored window maps its client origin to the right edge itself.
    if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) corner.x = 0;
    ClientToScreen(window, &corner);
    return corner;
}

// The whole monitor, taskbar included, unlike RowWorkArea. With one monitor, or when the query
// fails, the primary screen's size stands, whose origin is (0, 0).
RECT MonitorArea(POINT point) {
    RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetSystemMetrics(SM_CMONITORS) > 1) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcMonitor;
    }
    return area;
}

void ReduceFrameMenu(HMENU menu, HWND window, const FrameMenuItems& items) {
    // Counts down because deleting by position renumbers the items after it; the positions still
    // to be visited stay valid. An item that opens a submenu reports an id of -1 and is deleted
    // too.
    for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
        UINT id = GetMenuItemID(menu, i);
        bool keep = (id == kCommandMove && items.move) || (id == kCommandSettings && items.settings) ||
                    (id == kCommandClose && items.close);
        if (!keep) DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
    }
    if (items.move && !items.moveEnabled) EnableMenuItem(menu, kCommandMove, MF_BYCOMMAND | MF_GRAYED);
    if (items.settings && !items.settingsEnabled) EnableMenuItem(menu, kCommandSettings, MF_BYCOMMAND | MF_GRAYED);
    if (!items.close) return;
    wchar_t text[MAX_PATH] = L"";
    // The label may take only 64 characters of the buffer, which leaves room for the tab and the
    // shortcut name; a name that is still too long is cut.
    LoadText(225, text, 64);
    if (items.closeWithAltF4) {
        ShortcutSlot slot = {};
        slot.flags = SHORTCUT_ALT;
        slot.vk = VK_F4;
        wchar_t name[MAX_PATH] = L"";
        if (FormatShortcutName(&slot, name, MAX_PATH) && name[0]) {
            wcscat_s(text, L"\t");
            wcsncat_s(text, MAX_PATH, name, _TRUNCATE);
        }
    }
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING | MIIM_BITMAP;
    info.dwTypeData = text;
    info.hbmpItem = HBMMENU_POPUP_CLOSE;
    SetMenuItemInfoW(menu, kCommandClose, FALSE, &info);
    SetMenuDefaultItem(menu, kCommandClose, FALSE);
    (void)window;
}

// Move: the caption goes under the pointer and the primary button is pressed
// there, so the next click drops the window.
void MoveUnderPointer(HWND window) {
    // This path returns before the lock is taken: the system's move loop runs inside SendMessageW,
    // which comes back only when the move has ended.
    if (g_PauseFlags) {
        SetForegroundWindow(window);
        SendMessageW(window, WM_SYSCOMMAND, SC_MOVE, 0);
        return;
    }
    // The lock keeps the press from interleaving with the pointer engine's
    // injections; nothing in here waits on a message.
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    RECT frame;
    POINT cursor;
    GetWindowRect(window, &frame);
    GetCursorPos(&cursor);
    TITLEBARINFO title = {};
    title.cbSize = sizeof(title);
    GetTitleBarInfo(window, &title);
    RECT caption = title.rcTitleBar;
    // Each axis is estimated from system metrics on its own when the reported title bar is empty
    // in that direction.
    if (caption.right - caption.left <= 0) {
        caption.left = frame.left + GetSystemMetrics(SM_CXFRAME);
        caption.right = frame.right - GetSystemMetrics(SM_CXFRAME);
    }
    if (caption.bottom - caption.top <= 0) {
        caption.top = frame.top + GetSystemMetrics(SM_CYFRAME);
        caption.bottom = frame.top + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYFRAME);
    }
    int x = frame.left;
    int y = frame.top;
    // An axis changes only when the pointer is outside the caption on it. One button width at the
    // right end counts as outside, so that the press does not land on the close button. A frame
    // from 100 to 500 with the pointer at 700 goes to x = 700 - 200 = 500, centred on the pointer.
    if (cursor.x < caption.left || cursor.x > caption.right - GetSystemMetrics(SM_CXSIZE))
        x = cursor.x - (frame.right - frame.left) / 2;
    // Puts the caption's middle at the pointer's height: with the frame top at 200, a caption from
    // 204 to 228 and the pointer at 400, y = 200 + 400 - 216 = 384, and the middle lands at 384 +
    // 16 = 400.
    if (cursor.y < caption.top || cursor.y > caption.bottom)
        y = frame.top + cursor.y - (caption.top + caption.bottom) / 2;
    if (x != frame.left || y != frame.top)
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Another window may cover the caption, or the move may not have taken effect; the press is
    // made only if the pointer really is over this window.
    HWND under = WindowFromPoint(cursor);
    if (under && GetAncestor(under, GA_ROOT) == window) {
        // The flag spans both the pause and the press, and the lock is held throughout. A return
        // added between here and the end would have to undo both.
        g_HoldDwell = true;
        Sleep(800);
        RECT area = MonitorArea(cursor);
        int width = area.right - area.left;
        int height = area.bottom - area.top;
        // Scales the position within the pointer's monitor to 0..65535. On a monitor from 1920 to
        // 3840, x = 2880 gives 960 * 65535 / 1920 = 32767.5, rounded to 32768.
        int ax = width > 0 ? static_cast<int>(std::lround((cursor.x - area.left) * 65535.0 / width)) : 0;
        int ay = height > 0 ? static_cast<int>(std::lround((cursor.y - area.top) * 65535.0 / height)) : 0;
        PressPrimaryUnlocked(ax, ay);
        g_HoldDwell = false;
    }
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
}

bool Consume(LRESULT* result) {
    if (result) *result = 1;
    return true;
}

// Work area for a row change of this window.
RECT RowWorkArea(HWND window) {
    // Three sources in turn: the stored work area, the window's own monitor when there are
    // several, and the system's work area if the result is still empty.
    RECT area = g_WorkArea;
    if (GetSystemMetrics(SM_CMONITORS) > 1) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
            // An always-on-top window with UI access may use the whole monitor, taskbar included.
            RECT chosen = g_AlwaysOnTop && HasUiAccess() ? info.rcMonitor : info.rcWork;
            if (!IsRectEmpty(&chosen)) area = chosen;
        }
    }
    if (IsRectEmpty(&area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// Both corners are mapped in one call, which lets the system keep left below right in a mirrored
// dialog. The result is relative to the visible client area, so it shifts with the scroll
// position.
RECT ChildRectInClient(HWND dialog, HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// A positive dy moves the content down. The child controls are moved along with the pixels, so
// their rectangles change too.
void ScrollContent(HWND dialog, int dy) {
    if (dy) ScrollWindowEx(dialog, 0, dy, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

// Shortens the scroll range by the vanished row. With a range end of 600, a page of 500, position
// 100 and a row of 40, the end becomes 560 and the last position 60, so the content moves down by
// 40. It does nothing when no bar is in use.
void AdjustScrollAfterCollapse(HWND dialog, int rowHeight) {
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(dialog, SB_VERT, &info) || info.nPage == 0) return;
    info.nMax -= rowHeight;
    if (static_cast<int>(info.nPage) < info.nMax) {
        int last = info.nMax - static_cast<int>(info.nPage);
        if (last < info.nMin) last = info.nMin;
        if (info.nPos > last) {
            ScrollContent(dialog, info.nPos - last);
            info.nPos = last;
        }
        info.fMask = SIF_ALL;
        SetScrollInfo(dialog, SB_VERT, &info, TRUE);
    } else {
        // The remaining content fits the page: scroll back to the start while the old position is
        // still known, then clear the page size so that later calls see no bar.
        ScrollContent(dialog, info.nPos - info.nMin);
        info.nPos = info.nMin;
        info.nPage = 0;
        info.fMask = SIF_ALL;
        SetScrollInfo(dialog, SB_VERT, &info, TRUE);
        ShowScrollBar(dialog, SB_VERT, FALSE);
    }
}

}  // namespace

// Depends on its arguments alone. For an ordinary dialog, simpleMode and locked have no effect: it
// gets Move and Close. A separate window in simple mode keeps only Move, greyed when locked.
FrameMenuItems ChooseFrameMenuItems(bool separateWindow, bool simpleMode, bool locked, bool sheetDialogOpen,
                                    bool noActivate) {
    FrameMenuItems items = {};
    items.move = true;
    items.moveEnabled = !(separateWindow && locked);
    items.settings = separateWindow && !simpleMode;
    items.settingsEnabled = !sheetDialogOpen;
    items.close = !(separateWindow && simpleMode);
    items.closeWithAltF4 = !noActivate;
    return items;
}

bool ShowToolWindowMenu(HWND window, bool fromKeyboard) {
    POINT point;
    if (fromKeyboard) point = ClientCorner(window);
    else GetCursorPos(&point);
    HMENU loaded = LoadProgramMenu();
    HMENU menu = loaded ? GetSubMenu(loaded, 0) : nullptr;
    if (!menu) {
        if (loaded) DestroyMenu(loaded);
        return false;
    }
    MainButtonSlot* slot = SeparateWindowSlot(window);
    // The slot's index in g_MainButtonSlots, or -1 for a window that is not a separate one.
    g_MenuSourceSlot = slot ? static_cast<int>(slot - g_MainButtonSlots) : -1;
    bool noActivate = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
    // The windows are searched for an open sheet dialog only when there is a slot, since Settings
    // is offered to separate windows alone.
    FrameMenuItems items =
        ChooseFrameMenuItems(slot != nullptr, g_SimpleMode != 0, g_LockSeparate != 0, slot && SheetDialogOpen(), noActivate);
    ReduceFrameMenu(menu, window, items);

    UINT flags = TPM_RIGHTBUTTON;
    if (fromKeyboard) {
        flags |= (g_RtlLayout ? TPM_RIGHTALIGN : TPM_LEFTALIGN) | TPM_TOPALIGN;
    } else {
        // The menu opens towards the middle of the monitor. On a 1920 by 1080 primary monitor, a
        // pointer at (1500, 900) gives the anchor (1501, 901) with the menu to its left and above.
        // Right-to-left layout swaps the two horizontal flags.
        RECT area = MonitorArea(point);
        bool rightHalf = point.x >= area.left + (area.right - area.left) / 2;
        bool lowerHalf = point.y >= area.top + (area.bottom - area.top) / 2;
        if (rightHalf) {
            point.x += 1;
            flags |= g_RtlLayout ? TPM_LEFTALIGN : TPM_RIGHTALIGN;
        } else {
            flags |= g_RtlLayout ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        }
        if (lowerHalf) {
            point.y += 1;
            flags |= TPM_BOTTOMALIGN;
        }
    }
    // Without the foreground, a popup menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    BOOL result = TrackPopupMenu(menu, flags, point.x, point.y, 0, window, nullptr);
    // Destroying the loaded menu also destroys its submenu, so menu must not be destroyed or used
    // separately after this.
    DestroyMenu(loaded);
    return result != FALSE;
}

// False means the caller goes on handling the message, even where something was done here, as for
// WM_COMMAND and the loop notifications. *result is set only along with true.
bool ToolWindowFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_CONTEXTMENU: {
        // Requests that come from a child control carry that control's handle and are left to the
        // dialog.
        if (reinterpret_cast<HWND>(wParam) != window) return false;
        POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // Only (-1, -1) is a keyboard request: a caption on a monitor above
        // or left of the primary one has negative coordinates too.
        if (point.x == -1 && point.y == -1) return false;
        POINT client = point;
        ScreenToClient(window, &client);
        RECT rect;
        GetClientRect(window, &rect);
        // Above the client area and within its width is taken as the caption. There the message is
        // consumed even while the menu is blocked, so the system menu does not appear instead.
        if (client.x < rect.left || client.x >= rect.right || client.y >= 0) return false;
        if (!MenuBlocked()) ShowToolWindowMenu(window, false);
        return Consume(result);
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
        // The press and the double-click on the caption icon are swallowed, which keeps the system
        // from opening its menu or closing the window; the release opens ours.
        if (wParam != HTSYSMENU) return false;
        if (message == WM_NCLBUTTONUP && !MenuBlocked()) ShowToolWindowMenu(window, false);
        return Consume(result);
    case WM_NCRBUTTONUP:
        if (wParam == HTCAPTION && !MenuBlocked()) ShowToolWindowMenu(window, false);
        return false;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off before the
        // comparison.
        if ((wParam & 0xFFF0) != SC_KEYMENU) return false;
        // Alt+Space arrives with a space in lParam. Other menu keys, and Alt+Space in a separate
        // window, are consumed without a menu.
        if (lParam == L' ' && !SeparateWindowSlot(window) && !MenuBlocked()) ShowToolWindowMenu(window, true);
        return Consume(result);
    case WM_COMMAND:
        // A high word of 0 marks a menu choice, as opposed to an accelerator's 1. Close is posted,
        // so the window is still there when this message returns; Settings is left to the window's
        // own procedure.
        if (LOWORD(wParam) == kCommandClose && HIWORD(wParam) == 0) PostMessageW(window, WM_CLOSE, 2, 0);
        else if (LOWORD(wParam) == kCommandMove && HIWORD(wParam) == 0) MoveUnderPointer(window);
        return false;
    case WM_ENTERMENULOOP:
        g_InMenuLoop = true;
        return false;
    case WM_EXITMENULOOP:
        g_InMenuLoop = false;
        return false;
    case WM_ENTERSIZEMOVE:
        // From here until WM_EXITSIZEMOVE, MenuBlocked answers true for every window that asks.
        g_MovingWindow = window;
        return false;
    case WM_EXITSIZEMOVE:
        g_MovingWindow = nullptr;
        return false;
    default:
        return false;
    }
}

// Hides the control and moves up those after it in z-order, so that order has to follow the layout
// from top to bottom. A rowHeight of 0 or less asks for the distance to be measured. With
// resizeWindow set, adjustScroll is not looked at.
void CollapseDialogRow(HWND dialog, int controlId, bool resizeWindow, bool adjustScroll, int rowHeight) {
    HWND control = GetDlgItem(dialog, controlId);
    if (!control) return;
    RECT hidden = ChildRectInClient(dialog, control);
    EnableWindow(control, FALSE);
    ShowWindow(control, SW_HIDE);
    int contentBottom = 0;
    for (HWND sibling = GetWindow(control, GW_HWNDNEXT); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        RECT r = ChildRectInClient(dialog, sibling);
        // A following control at 130 under a hidden one at 100 gives a row of 30. One on the same
        // line gives 0, stays where it is, and leaves the measuring to the next.
        if (rowHeight <= 0) rowHeight = r.top - hidden.top;
        SetWindowPos(sibling, nullptr, r.left, r.top - rowHeight, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (r.bottom - rowHeight > contentBottom) contentBottom = r.bottom - rowHeight;
    }
    // With no control below to measure from, the row is hidden but the window and its scroll bar
    // stay as they are.
    if (rowHeight <= 0) return;
    if (!resizeWindow) {
        if (adjustScroll) AdjustScrollAfterCollapse(dialog, rowHeight);
        return;
    }
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    bool haveInfo = GetScrollInfo(dialog, SB_VERT, &info) != FALSE;
    bool barInUse = haveInfo && info.nPage > 0;
    RECT frame;
    GetWindowRect(dialog, &frame);
    int wanted;
    if (barInUse) {
        // Adding the scroll position undoes the scrolling and gives the content's full height.
        // Position 40, a lowest edge at 460 and a metric of 17 give a client y of 517; mapping to
        // the screen then adds the caption and the frame.
        POINT bottom = {0, info.nPos + GetSystemMetrics(SM_CYHSCROLL) + contentBottom};
        ClientToScreen(dialog, &bottom);
        wanted = bottom.y - frame.top;
    } else {
        wanted = frame.bottom - frame.top - rowHeight;
    }
    RECT area = RowWorkArea(dialog);
    // The greatest height with the top edge left in place; the frame may reach g_FrameInset past
    // the area's bottom.
    int largest = area.bottom + g_FrameInset - frame.top;
    if (wanted <= largest) {
        if (barInUse) {
            ScrollContent(dialog, info.nPos - info.nMin);
            info.nPos = info.nMin;
            info.nPage = 0;
            info.fMask = SIF_ALL;
            SetScrollInfo(dialog, SB_VERT, &info, TRUE);
            ShowScrollBar(dialog, SB_VERT, FALSE);
        }
        SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, wanted, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, largest, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(dialog, &client);
    if (barInUse) {
        // Only the page follows the new client height; the range still includes the row, which
        // AdjustScrollAfterCollapse takes off and then redraws the bar.
        info.fMask = SIF_PAGE;
        info.nPage = static_cast<UINT>(client.bottom);
        SetScrollInfo(dialog, SB_VERT, &info, FALSE);
    } else if (client.bottom < contentBottom) {
        info.fMask = SIF_PAGE | SIF_RANGE;
        info.nMin = 0;
        info.nPage = static_cast<UINT>(client.bottom);
        // The row is added because AdjustScrollAfterCollapse subtracts it again: 700 + 17 + 30 =
        // 747 here ends as 717.
        info.nMax = contentBottom + GetSystemMetrics(SM_CYHSCROLL) + rowHeight;
        SetScrollInfo(dialog, SB_VERT, &info, FALSE);
    }
    AdjustScrollAfterCollapse(dialog, rowHeight);
}

// Moves the following controls down by the shown control's own height, so it exactly undoes a
// collapse that used that same distance. Returns 0 when the control is missing, otherwise the
// result of the last positioning or scroll call.
int ExpandDialogRow(HWND dialog, int controlId, bool resizeWindow, bool adjustScroll) {
    HWND control = GetDlgItem(dialog, controlId);
    if (!control) return 0;
    RECT shown = ChildRectInClient(dialog, control);
    EnableWindow(control, TRUE);
    ShowWindow(control, SW_SHOWNA);
    int rowHeight = shown.bottom - shown.top;
    int contentBottom = shown.bottom;
    int last = 0;
    for (HWND sibling = GetWindow(control, GW_HWNDNEXT); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        RECT r = ChildRectInClient(dialog, sibling);
        last = SetWindowPos(sibling, nullptr, r.left, r.top + rowHeight, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (r.bottom + rowHeight > contentBottom) contentBottom = r.bottom + rowHeight;
    }
    InvalidateRect(dialog, nullptr, TRUE);
    UpdateWindow(dialog);
    if (rowHeight <= 0) return last;
    bool scrollStep = adjustScroll;
    if (resizeWindow) {
        RECT frame;
        GetWindowRect(dialog, &frame);
        RECT area = RowWorkArea(dialog);
        int bottomLimit = area.bottom + g_FrameInset;
        int top = frame.top;
        int height = frame.bottom - frame.top + rowHeight;
        // When resizing, adjustScroll no longer counts: scrolling is needed only if the window
        // can't grow by the whole row.
        scrollStep = false;
        if (top + height > bottomLimit) {
            // Moves up first and shrinks only when that is not enough. In an area from 0 to 1000
            // with no inset, a height of 400 at top 700 moves to 600; a height of 1100 ends at top
            // 0 with height 1000 and a scroll bar.
            top = bottomLimit - height;
            if (top < area.top) top = area.top;
            if (top + height > bottomLimit) {
                height = bottomLimit - top;
                scrollStep = true;
            }
        }
        last = SetWindowPos(dialog, nullptr, frame.left, top, frame.right - frame.left, height,
                            SWP_NOZORDER | SWP_NOACTIVATE);
        if (!scrollStep) return last;
    }
    if (!scrollStep) return last;
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    // If this fails, the structure stays zeroed and counts as having no bar.
    GetScrollInfo(dialog, SB_VERT, &info);
    RECT client;
    GetClientRect(dialog, &client);
    if (info.nPage > 0) {
        info.nMax += rowHeight;
    } else if (client.bottom < contentBottom) {
        info.nMin = 0;
        info.nPage = static_cast<UINT>(client.bottom);
        // A new bar covers the visible height plus the added row: a client height of 500 and a row
        // of 40 give 540.
        info.nMax = client.bottom + rowHeight;
    }
    if (info.nPage > 0) {
        info.fMask = SIF_ALL;
        // SetScrollInfo returns the thumb's position, so a 0 from here can simply mean that the
        // content is at the top.
        last = SetScrollInfo(dialog, SB_VERT, &info, TRUE);
        ShowScrollBar(dialog, SB_VERT, TRUE);
    }
    return last;
}
