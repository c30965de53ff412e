// The click-type popup: four small buttons (Click, Double click, Drag, Right
// click) around the point where the user dwelt with the "choose" action. The
// user dwells on one of them and the main window performs that click where
// the pointer rests. The four are tool windows of the main window that live in
// the button slots 7 to 10, so that the main window's hover and drawing code
// serves them like its own buttons.
//
// Showing and choosing run on the pointer engine's thread, which holds the
// injection lock: they only place, show, hide and repaint the windows
// asynchronously and post or send to the UI thread; every send gives the lock
// up for its time (SendToUiFromEngine), since the UI thread takes that lock.
#include "pointer/click_type_popup_internal.h"
#include "pointer/pointer.h"
#include "pointer/watcher_internal.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <commctrl.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <cstdlib>

namespace {

// Puts a two by two block of buttons near a point and turns the one chosen into a mouse click.
// ShowClickTypePopups serves both halves: the first call places and shows the block, and while
// g_ClickTypePopupShown is set the next call takes the button under its point or cancels. The
// outcome goes to the main window as a command, which PerformClickTypePopupCommand carries out.
// The popups are reached only through the buttons in g_MainButtonSlots, so an empty slot means a
// popup that has to be created. PlaceClickTypePopupBlock and ClickTypePopupCell compute the
// geometry from their arguments alone.
const int kFirstSlot = SLOT_FIRST_POPUP;   // 7
const int kLastSlot = SLOT_FIRST_POPUP + 3;  // 10
const int kPopupTemplate = 114;
// The button ids follow the slots, slot 7 having 1005 and slot 10 having 1008; the next number,
// 1009, reports that nothing was chosen.
const int kFirstCommand = 1005;
const int kNoChoiceCommand = 1009;
const UINT_PTR kThumbnailTimer = 1;
// Asked of a popup by the engine's thread: timers belong to the window's own
// thread.
const UINT kStartThumbnailWatch = WM_APP + 1;
// wParam carries the slot, from which the id of the blink timer is built.
const UINT kStopAnimation = WM_APP + 2;

// The block of the four while they show, for the hand-over's clamp (read from
// the trackers' threads).
SRWLOCK g_BlockLock = SRWLOCK_INIT;
// Keeps the last rectangle after the popups are hidden; g_ClickTypePopupShown tells whether it
// still counts.
RECT g_Block = {0, 0, 0, 0};

// The popup is owned by the main window and not its child, so the walk up from the button ends at
// the popup. Null once the slot has been emptied.
HWND PopupOf(int slot) {
    HWND button = g_MainButtonSlots[slot].button;
    return button ? GetAncestor(button, GA_ROOT) : nullptr;
}

int SlotOfButton(HWND window) {
    if (!window) return -1;
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot)
        if (g_MainButtonSlots[slot].button == window) return slot;
    return -1;
}

// A choice only ever comes from the engine's thread; the UI thread only
// cancels and holds no injection lock.
bool OnUiThread() {
    return g_MainWindow && GetWindowThreadProcessId(g_MainWindow, nullptr) == GetCurrentThreadId();
}

void HideAll() {
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
        HWND popup = PopupOf(slot);
        if (popup) ShowWindowAsync(popup, SW_HIDE);
    }
}

int LabelId(int slot) {
    switch (slot) {
    case 7: return 202;
    case 8: return 203;
    case 9: return 204;
    // The only label that depends on g_SwapButtons, which is why UpdateSecondaryClickPopupText
    // reloads the last slot alone.
    default: return g_SwapButtons ? 209 : 205;
    }
}

void LoadLabel(int slot, wchar_t* out, int count) {
    if (LoadUiString(static_cast<UINT>(LabelId(slot)), out, count) <= 0) out[0] = 0;
}

void Repaint(HWND button) {
    if (button) InvalidateRect(button, nullptr, FALSE);
}

// The taskbar on the point's monitor and its edge; null when there is none.
HWND FindTaskbar(POINT point, int monitors, RECT* rect, UINT* edge) {
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!taskbar) return nullptr;
    // With several monitors the main taskbar counts only when it is on the point's monitor.
    // Otherwise the secondary bars are walked, each search starting after the last one found,
    // until one matches or none is left.
    if (monitors > 1) {
        HMONITOR wanted = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
        if (MonitorFromWindow(taskbar, MONITOR_DEFAULTTONEAREST) != wanted) {
            HWND secondary = nullptr;
            do {
                secondary = FindWindowExW(nullptr, secondary, L"Shell_SecondaryTrayWnd", nullptr);
            } while (secondary && MonitorFromWindow(secondary, MONITOR_DEFAULTTONEAREST) != wanted);
            if (!secondary) return nullptr;
            taskbar = secondary;
        }
    }
    // The query supplies only the edge, taken as the bottom when it fails; the rectangle comes
    // from the window itself.
    APPBARDATA data = {};
    data.cbSize = sizeof(data);
    data.hWnd = taskbar;
    *edge = SHAppBarMessage(ABM_GETTASKBARPOS, &data) ? data.uEdge : ABE_BOTTOM;
    return GetWindowRect(taskbar, rect) ? taskbar : nullptr;
}

HWND WINAPI SystemWindowFromPoint(POINT point) { return WindowFromPoint(point); }

LRESULT CALLBACK ClickTypePopupButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR) {
    // Reporting the background as erased leaves the old pixels until the button is drawn over
    // them, which avoids a flicker.
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_NCDESTROY) RemoveWindowSubclass(button, ClickTypePopupButtonProc, id);
    return DefSubclassProc(button, message, wParam, lParam);
}

// As long as no thumbnail window lies above, the 100 ms timer is armed again for another look. The
// first time one does, all four popups are raised and the polling ends.
void RaiseAboveThumbnails(HWND popup) {
    HWND thumbnails = FindWindowW(L"TaskListThumbnailWnd", nullptr);
    if (!thumbnails || !IsAboveOwnWindows(thumbnails)) {
        SetTimer(popup, kThumbnailTimer, 100, nullptr);
        return;
    }
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
        HWND each = PopupOf(slot);
        if (each) SetWindowPos(each, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    }
}

}  // namespace

ClickTypePopupCalls g_ClickTypePopupCalls = {SystemWindowFromPoint, GetCursorPos};
// Set once the block is placed and cleared only after the send to the main window has returned, so
// it is still true during that send.
volatile bool g_ClickTypePopupShown = false;

// The steps run in order of rising priority: centred on the point, held inside the area, pushed
// off the taskbar, pushed off the keyboard, and last moved clear of the point. A later step may
// undo an earlier one, so their order is part of the result.
ClickTypePopupPlacement PlaceClickTypePopupBlock(const ClickTypePopupPlacementInput& in) {
    const int w = in.width, h = in.height;
    // Two buttons and a gap of half a button: with a side of 80 the block is 200 wide, the gap
    // running from 80 to 120.
    const int blockW = w * 5 / 2, blockH = h * 5 / 2;
    POINT b = {in.point.x - blockW / 2, in.point.y - blockH / 2};
    if (b.x < in.area.left) b.x = in.area.left;
    // Keeps one pixel free at the far edge: with the area's right at 1920 and a block of 200, the
    // left side goes no further than 1719.
    if (b.x + blockW > in.area.right - 1) b.x = in.area.right - 1 - blockW;
    if (b.y < in.area.top) b.y = in.area.top;
    if (b.y + blockH > in.area.bottom - 1) b.y = in.area.bottom - 1 - blockH;

    ClickTypePopupPlacement out = {b, false};
    if (in.taskbarFound) {
        // A taskbar below the program's own windows cannot cover the popups, so only one above
        // them pushes the block away.
        if (in.taskbarAbove) {
            switch (in.taskbarEdge) {
            case ABE_LEFT:
                if (b.x < in.taskbar.right) b.x = in.taskbar.right;
                break;
            case ABE_TOP:
                if (b.y < in.taskbar.bottom) b.y = in.taskbar.bottom;
                break;
            case ABE_RIGHT:
                if (b.x + blockW > in.taskbar.left) b.x -= b.x + blockW - in.taskbar.left;
                break;
            default:
                if (b.y + blockH > in.taskbar.top) b.y -= b.y + blockH - in.taskbar.top;
                break;
            }
        }
        // Tested whether or not the taskbar lies above: ShowClickTypePopups uses it to decide on
        // the watch for thumbnails.
        out.pointInTaskbar = PtInRect(&in.taskbar, in.point) != FALSE;
    }
    // Only a keyboard that spans the screen's width and reaches its bottom moves the block; one
    // that floats or is narrower is ignored.
    if (in.keyboardFound && in.keyboard.left < 1 && in.keyboard.right >= in.screenWidth - 1 &&
        in.keyboard.bottom >= in.screenHeight - 1 && b.y + blockH > in.keyboard.top && in.keyboardAbove)
        b.y -= b.y + blockH - in.keyboard.top;

    // The point itself stays free, so that the user's gaze resting there
    // chooses nothing: the popups enlarged by an eighth of their side.
    const double rx = in.point.x - b.x, ry = in.point.y - b.y;
    // With a side of 80 the cells cover 0 to 90 and 110 to 200, leaving a strip from 90 to 110. A
    // block centred on the point has it at 100, in the free strip; only a block that was pushed
    // aside can fail here. One free coordinate is enough.
    auto inCell = [w](double r) { return (r >= 0 && r <= 1.125 * w) || (r >= 1.375 * w && r <= 2.5 * w); };
    if (inCell(rx) && inCell(ry)) {
        const int areaW = in.area.right - in.area.left, areaH = in.area.bottom - in.area.top;
        if (areaW > areaH) {
            // Moves along the longer side of the area, towards the half with more room, a quarter
            // of a button away from the point. With a side of 80, a point at 100 puts the block at
            // 120, and one at 1900 puts it at 1680, ending at 1880.
            b.x = in.point.x < in.area.left + areaW / 2 ? in.point.x + w / 4 : in.point.x - blockW - w / 4;
        } else {
            b.y = in.point.y < in.area.top + areaH / 2 ? in.point.y + w / 4 : in.point.y - blockH - w / 4;
        }
    }
    out.block = b;
    return out;
}

POINT ClickTypePopupCell(POINT block, int width, int height, int slot, bool swapped) {
    // Normal: Click top left, Double click bottom left, Drag bottom right,
    // Right click top right; swapped buttons mirror the columns.
    int column = slot == 9 || slot == 10 ? 1 : 0;
    const int row = slot == 8 || slot == 9 ? 1 : 0;
    if (swapped) column = 1 - column;
    // The second column and row start one and a half sides in, at 120 for a side of 80, which
    // matches the block of two and a half sides used for the placement.
    return POINT{block.x + column * width * 3 / 2, block.y + row * height * 3 / 2};
}

bool GetClickTypePopupBounds(RECT* box) {
    if (!box) return false;
    AcquireSRWLockShared(&g_BlockLock);
    *box = g_Block;
    ReleaseSRWLockShared(&g_BlockLock);
    // The flag decides whether the copy is valid; a caller that gets false also gets an empty
    // rectangle and not the one of an earlier showing.
    if (!g_ClickTypePopupShown) {
        SetRectEmpty(box);
        return false;
    }
    return true;
}

void InitClickTypePopup(HWND popup, int slot) {
    if (slot < kFirstSlot || slot > kLastSlot || !popup) return;
    LONG_PTR exStyle = GetWindowLongPtrW(popup, GWL_EXSTYLE) | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
    if (g_RtlLayout) exStyle |= WS_EX_LAYOUTRTL;
    SetWindowLongPtrW(popup, GWL_EXSTYLE, exStyle);
    SetWindowLongPtrW(popup, GWL_STYLE, GetWindowLongPtrW(popup, GWL_STYLE) | WS_POPUP);

    // A square as wide as the main window's click-type button.
    RECT rect = {};
    int side = 0;
    // The main window's click button has to exist by now, as the popup takes its size from it;
    // without it the side stays 0.
    if (g_MainButtonSlots[SLOT_CLICK].button && GetWindowRect(g_MainButtonSlots[SLOT_CLICK].button, &rect))
        side = rect.right - rect.left;
    wchar_t label[64];
    LoadLabel(slot, label, 64);
    // Fills the slot's button, the sign by which CreateClickTypePopups knows that the popup is
    // usable.
    CreateMainButton(popup, &g_MainButtonSlots[slot], label, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW, 0,
                     0, side, side, kFirstCommand + slot - kFirstSlot, g_ButtonFont, ClickTypePopupButtonProc, nullptr);

    BOOL composition = FALSE;
    if (SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition) {
        // The caption style gives the window a frame from the desktop compositor; WM_NCCALCSIZE
        // below takes the caption's room away again, so only the button shows.
        SetWindowLongPtrW(popup, GWL_STYLE, GetWindowLongPtrW(popup, GWL_STYLE) | WS_CAPTION);
        MARGINS margins = {1, 1, 1, 1};
        DwmExtendFrameIntoClientArea(popup, &margins);
        ApplyDarkTitleBar(popup, false);
    } else {
        BOOL shadow = FALSE;
        if (SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadow, 0) && shadow)
            SetClassLongPtrW(popup, GCL_STYLE, GetClassLongPtrW(popup, GCL_STYLE) | CS_DROPSHADOW);
    }
    // Has to follow the style changes: SWP_FRAMECHANGED makes Windows apply them and ask for the
    // client area again.
    SetWindowPos(popup, HWND_TOPMOST, 0, 0, side, side, SWP_NOMOVE | SWP_FRAMECHANGED | SWP_NOACTIVATE);
}

INT_PTR CALLBACK ClickTypePopupProc(HWND popup, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitClickTypePopup(popup, static_cast<int>(lParam));
        // FALSE keeps the dialog manager from giving the focus to a control.
        return FALSE;
    case WM_NCCALCSIZE:
        if (!wParam) return FALSE;
        // A result of 0 leaves the proposed rectangle as it is, so the client area fills the whole
        // window. Dialog procedures hand such results back through DWLP_MSGRESULT.
        SetWindowLongPtrW(popup, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HWND button = GetWindow(popup, GW_CHILD);
        RECT rect;
        // The fill and border follow the button's place, or the whole client area when there is no
        // button. Mapping both corners in one call lets Windows keep left and right in order for a
        // mirrored window.
        if (!button || !GetWindowRect(button, &rect)) GetClientRect(popup, &rect);
        else MapWindowPoints(nullptr, popup, reinterpret_cast<POINT*>(&rect), 2);
        HBRUSH fill = CreateSolidBrush(g_ButtonColor);
        if (fill) {
            FillRect(dc, &rect, fill);
            DeleteObject(fill);
        }
        HPEN pen = CreatePen(PS_INSIDEFRAME, g_HighContrast ? 2 : 1, g_ButtonTextColor);
        if (pen) {
            HGDIOBJ oldPen = SelectObject(dc, pen);
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
            // The old objects go back first, because a pen must not be deleted while it is
            // selected into a device context.
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
        SetWindowLongPtrW(popup, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    case WM_DRAWITEM:
        if (reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->CtlType != ODT_BUTTON) return FALSE;
        return DrawMainButton(popup, static_cast<int>(wParam), reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_WININICHANGE: return DialogCommonProc(popup, message, wParam, lParam);
    case kStartThumbnailWatch: SetTimer(popup, kThumbnailTimer, 100, nullptr); return TRUE;
    case kStopAnimation: KillTimer(popup, TIMER_BUTTON_BLINK_BASE + wParam); return TRUE;
    case WM_TIMER: {
        // Makes each timer fire once; whatever needs another round sets it again.
        KillTimer(popup, wParam);
        if (wParam == kThumbnailTimer) {
            RaiseAboveThumbnails(popup);
        } else if (wParam >= TIMER_BUTTON_BLINK_BASE + kFirstSlot && wParam <= TIMER_BUTTON_BLINK_BASE + kLastSlot) {
            MainButtonSlot& slot = g_MainButtonSlots[wParam - TIMER_BUTTON_BLINK_BASE];
            // The phase runs through 1, 2 and 3 and back to 0, where HighlightClickTypePopup may
            // start the next blink.
            slot.phase = slot.phase >= 3 ? 0 : static_cast<uint8_t>(slot.phase + 1);
            Repaint(slot.button);
        }
        return TRUE;
    }
    case WM_DESTROY:
        for (int index = kFirstSlot; index <= kLastSlot; ++index) {
            MainButtonSlot& slot = g_MainButtonSlots[index];
            if (!slot.button || GetAncestor(slot.button, GA_ROOT) != popup) continue;
            if (slot.tooltip) DestroyWindow(slot.tooltip);
            if (slot.icon) DestroyIcon(slot.icon);
            HWND button = slot.button;
            // Emptied before the button is destroyed, so that nothing finds the dying window
            // through the slot, and so that CreateClickTypePopups sees the slot as missing.
            slot = MainButtonSlot{};
            DestroyWindow(button);
        }
        return FALSE;
    default: return FALSE;
    }
}

// Creates only the popups whose slots are empty. True means that all four were missing and all
// were made, so a call that merely fills a gap returns false even when it succeeds.
bool CreateClickTypePopups(HWND owner) {
    bool allMissing = true, allCreated = true;
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
        if (g_MainButtonSlots[slot].button) {
            allMissing = false;
            continue;
        }
        HWND popup = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kPopupTemplate), owner,
                                        ClickTypePopupProc, slot);
        // A popup without its button could not be found through the slot later, so it is destroyed
        // and counted as failed.
        if (popup && !g_MainButtonSlots[slot].button) {
            DestroyWindow(popup);
            popup = nullptr;
        }
        if (!popup) {
            allCreated = false;
            continue;
        }
        UpdateWindow(popup);
    }
    return allMissing && allCreated;
}

// Must run on the thread that created the popups, as DestroyWindow works only there. It returns
// after WM_DESTROY has emptied the slot, so the creation that follows finds it free.
bool RecreateClickTypePopups(HWND owner) {
    bool ok = true;
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
        HWND popup = PopupOf(slot);
        if (popup && !DestroyWindow(popup)) ok = false;
    }
    return CreateClickTypePopups(owner) && ok;
}

void UpdateSecondaryClickPopupText() {
    HWND button = g_MainButtonSlots[kLastSlot].button;
    if (!button) return;
    wchar_t label[64];
    LoadLabel(kLastSlot, label, 64);
    SetWindowTextW(button, label);
    Repaint(button);
}

// lockHeld says whether the caller holds the injection lock and is passed on to the send. Returns
// false when there was nothing to cancel.
bool CancelClickTypePopups(bool lockHeld) {
    if (!g_ClickTypePopupShown) return false;
    HideAll();
    SendToUiFromEngine(g_MainWindow, WM_COMMAND, kNoChoiceCommand, 0, lockHeld);
    g_ClickTypePopupShown = false;
    return true;
}

// Outside the UI thread the caller must hold the injection lock. True means that a new block was
// shown; a choice, a cancel and a refusal all return false.
bool ShowClickTypePopups(POINT point, bool sound) {
    // Every point is a real one (monitors left of or above the primary have
    // negative coordinates): a cancel asks CancelClickTypePopups. The UI
    // thread never chooses; from there any call cancels and holds no lock.
    if (OnUiThread()) {
        CancelClickTypePopups(false);
        return false;
    }
    if (g_ClickTypePopupShown) {
        // Looked up before the popups are hidden, as afterwards the point would meet the window
        // behind them. A lost tracker gives no window and so ends as a cancel.
        HWND under = g_TrackerLost ? nullptr : g_ClickTypePopupCalls.windowFromPoint(point);
        for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
            HWND popup = PopupOf(slot);
            if (popup) ShowWindowAsync(popup, SW_HIDE);
        }
        const int slot = SlotOfButton(under);
        if (slot < 0) {
            SendToUiFromEngine(g_MainWindow, WM_COMMAND, kNoChoiceCommand, 0, true);
            g_ClickTypePopupShown = false;
            return false;
        }
        if (sound) PlayClickSound();
        MainButtonSlot& chosen = g_MainButtonSlots[slot];
        // Phase and blink timer are both reset, so that a running blink does not paint over the
        // pressed look.
        chosen.phase = 0;
        HWND popup = GetAncestor(under, GA_ROOT);
        if (popup) PostMessageW(popup, kStopAnimation, static_cast<WPARAM>(slot), 0);
        // The chosen button shows pressed for a moment, so that the user sees
        // which one was taken.
        PostMessageW(under, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
        Sleep(250);
        PostMessageW(under, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
        const int command = GetDlgCtrlID(under);
        SendToUiFromEngine(g_MainWindow, WM_COMMAND, static_cast<WPARAM>(command), 0, true);
        g_ClickTypePopupShown = false;
        return false;
    }

    POINT cursor = {};
    if (g_TrackerLost || !g_ClickTypePopupCalls.getCursorPos(&cursor)) return false;
    // The pointer must still be near the point: more than 50 pixels off on either axis, as with a
    // pointer at 560 for a point at 500, shows nothing.
    if (std::abs(cursor.x - point.x) > 50 || std::abs(cursor.y - point.y) > 50) return false;
    // The first popup stands for the size of all four, so without it nothing can be placed.
    HWND first = PopupOf(kFirstSlot);
    RECT firstRect;
    if (!first || !GetWindowRect(first, &firstRect)) return false;

    if (sound) PlayClickSound();
    if (g_InMenuLoop) {
        // The menu belongs to the UI thread, which may be waiting for the
        // injection lock: the lock is given up for the time of the cancel.
        ReleaseSRWLockExclusive(&g_InputInjectionMutex);
        CancelMenuMode();
        AcquireSRWLockExclusive(&g_InputInjectionMutex);
    }
    g_GazePointX = point.x;
    g_GazePointY = point.y;

    ClickTypePopupPlacementInput in = {};
    in.point = point;
    in.area = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    const int monitors = GetSystemMetrics(SM_CMONITORS);
    // The full monitor rectangle and not the work area is used, since the taskbar is dealt with
    // separately. If the monitor cannot be queried, the area set above stays.
    if (monitors > 1) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info) && !IsRectEmpty(&info.rcMonitor))
            in.area = info.rcMonitor;
    }
    in.width = firstRect.right - firstRect.left;
    in.height = firstRect.bottom - firstRect.top;
    HWND taskbar = FindTaskbar(point, monitors, &in.taskbar, &in.taskbarEdge);
    in.taskbarFound = taskbar != nullptr;
    in.taskbarAbove = taskbar && IsAboveOwnWindows(taskbar);
    HWND keyboard = FindTouchKeyboardWindow();
    if (keyboard && GetWindowRect(keyboard, &in.keyboard)) {
        in.keyboardFound = true;
        in.keyboardAbove = IsAboveOwnWindows(keyboard);
    }
    in.screenWidth = g_ScreenWidth;
    in.screenHeight = g_ScreenHeight;
    const ClickTypePopupPlacement placed = PlaceClickTypePopupBlock(in);

    // The exclusive lock keeps a tracker's thread from copying a rectangle that is half old and
    // half new.
    AcquireSRWLockExclusive(&g_BlockLock);
    g_Block = {placed.block.x, placed.block.y, placed.block.x + in.width * 5 / 2, placed.block.y + in.height * 5 / 2};
    ReleaseSRWLockExclusive(&g_BlockLock);
    g_ClickTypePopupShown = true;

    // Without g_AlwaysOnTop, SWP_NOZORDER makes the call ignore HWND_TOPMOST, and the popups keep
    // their place in the stack.
    const UINT flags = SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOSIZE | (g_AlwaysOnTop ? 0 : SWP_NOZORDER);
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
        HWND popup = PopupOf(slot);
        if (!popup) continue;
        const POINT cell = ClickTypePopupCell(placed.block, in.width, in.height, slot, g_SwapButtons);
        SetWindowPos(popup, HWND_TOPMOST, cell.x, cell.y, 0, 0, flags);
        // Clears what the last showing left, so that no button appears hovered or in the middle of
        // a blink.
        g_MainButtonSlots[slot].hot = 0;
        g_MainButtonSlots[slot].phase = 0;
        g_MainButtonSlots[slot].transitionTick = 0;
    }
    // With unswapped buttons this order goes clockwise from the top left.
    for (int slot : {7, 10, 9, 8}) {
        HWND popup = PopupOf(slot);
        if (popup) ShowWindowAsync(popup, SW_SHOWNOACTIVATE);
    }
    // Only the first popup keeps the watch; its timer raises all four.
    if (placed.pointInTaskbar && !HasUiAccess()) PostMessageW(first, kStartThumbnailWatch, 0, 0);
    return true;
}

// Meant to be called again and again with the window under the pointer: it repaints only on a
// change or a new blink, and a null or foreign window clears the highlight.
void HighlightClickTypePopup(HWND underPoint) {
    const ULONGLONG now = GetTickCount64();
    for (int index = kFirstSlot; index <= kLastSlot; ++index) {
        MainButtonSlot& slot = g_MainButtonSlots[index];
        if (!slot.button) continue;
        if (underPoint == slot.button) {
            if (!slot.hot) {
                slot.hot = 1;
                if (g_ClientAreaAnimation && slot.phase == 0) {
                    slot.transitionTick = now;
                    slot.phase = 1;
                }
                Repaint(slot.button);
            } else if (g_ClientAreaAnimation && slot.phase == 0) {
                // A tick that went backwards counts from zero.
                const ULONGLONG elapsed = now >= slot.transitionTick ? now - slot.transitionTick : now;
                // Counted from the start of the last blink, so while the pointer stays, blinks
                // begin at least 300 ms apart.
                if (elapsed >= 300) {
                    slot.transitionTick = now;
                    slot.phase = 1;
                    Repaint(slot.button);
                }
            }
        } else if (slot.hot) {
            slot.hot = 0;
            Repaint(slot.button);
        }
    }
}

// Returns false for an id outside 1005 to 1009, leaving it to the caller.
bool PerformClickTypePopupCommand(HWND mainWindow, int command) {
    if (command < kFirstCommand || command > kNoChoiceCommand) return false;
    // Destroying takes the old popups off the screen at once, whereas the engine's hide is only
    // posted, so they cannot receive the click injected below.
    if (g_AlwaysOnTop || !HasUiAccess()) RecreateClickTypePopups(mainWindow);
    if (command == kNoChoiceCommand) return true;
    POINT p = {};
    // The click goes where the pointer is now, not to the point the popups were shown for.
    GetCursorPos(&p);
    int x, y;
    PointToInjectionCoordinates(p, &x, &y);
    // The engine gave the injection lock up for this command
    // (SendToUiFromEngine): the clicks take it themselves.
    switch (command) {
    case 1005: ClickPrimary(x, y, false); break;
    case 1006: DoubleClickPrimary(x, y, false); break;
    case 1007:
        // Drag works as a toggle: with no button held it presses the primary one and leaves it
        // down, and the next choice of Drag releases it.
        if (g_HeldMouseButtons) ReleaseMouseButtonsAt(x, y, false);
        else PressPrimary(x, y, false);
        break;
    default: ClickSecondary(x, y, false); break;
    }
    return true;
}
