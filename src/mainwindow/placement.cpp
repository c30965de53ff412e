// Where the bar may live: the usable rectangle of a monitor, the bar's
// rectangle even while minimised, its remembered place, its orientation after
// the user drops it at an edge, always-on-top, parking while the session is
// locked or a calibration runs, the full-screen shell test and the check that
// keeps a slide on monitors of one scale.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "actions/actions.h"
#include "actions/shortcut_images.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include <shellscalingapi.h>
#include <cwchar>

namespace {

// Parking puts the left and the top edge at this one value. IsParked looks for exactly it, so the
// move and the test must share the constant.
const int kParked = -32768;

// Only the corner is compared: parking passes SWP_NOSIZE, so a parked window keeps its own width
// and height.
bool IsParked(const RECT& rect) { return rect.left == kParked && rect.top == kParked; }

bool SeveralMonitors() { return GetSystemMetrics(SM_CMONITORS) > 1; }

// GetScaleFactorForMonitor exists from Windows 8.1 on.
typedef HRESULT(WINAPI* ScaleFactorProc)(HMONITOR, DEVICE_SCALE_FACTOR*);
// The lookup runs once, on the first call, and its result is kept even when it is null. The
// library is not freed, because the kept pointer leads into it.
ScaleFactorProc ScaleFactorFunction() {
    static ScaleFactorProc proc = [] {
        ScaleFactorProc bound = nullptr;
        HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (shcore) BindProc(shcore, bound, "GetScaleFactorForMonitor");
        return bound;
    }();
    return proc;
}

// The enumeration's values are the percentages themselves, SCALE_150_PERCENT being 150, so a cast
// is enough. A system without the function, or a failed call, counts as 100.
int ScaleOf(HMONITOR monitor) {
    DEVICE_SCALE_FACTOR scale = SCALE_100_PERCENT;
    ScaleFactorProc proc = ScaleFactorFunction();
    if (!proc || FAILED(proc(monitor, &scale))) return 100;
    return static_cast<int>(scale);
}

// The real monitors behind the scale check.
struct SystemMonitors final : MonitorLayout {
    // A monitor handle travels through MonitorLayout as an int. Windows handles carry only 32
    // significant bits, so the sign-extending casts in Rect and Scale give the same handle back.
    // MONITOR_DEFAULTTONEAREST always yields a monitor, which leaves 0 free to mean "none" in
    // SlideKeepsScaleIn.
    int NearestTo(const RECT& rect) override {
        return static_cast<int>(reinterpret_cast<INT_PTR>(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST)));
    }
    bool Rect(int monitor, RECT* out) override {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(monitor)), &info)) return false;
        *out = info.rcMonitor;
        return true;
    }
    int Scale(int monitor) override { return ScaleOf(reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(monitor))); }
    bool HasScales() override { return ScaleFactorFunction() != nullptr; }
};

void SetExStyle(HWND window, LONG_PTR style) { SetWindowLongPtrW(window, GWL_EXSTYLE, style); }

// Measures the click button as it stands on screen. Before it exists, or while it has no width,
// the standard side stands in, so the result can serve as a bar thickness.
int ClickButtonWidth() {
    RECT rect;
    HWND click = g_MainButtonSlots[SLOT_CLICK].button;
    if (click && GetWindowRect(click, &rect) && rect.right > rect.left) return rect.right - rect.left;
    return kMainButtonSide;
}

}  // namespace

// ---- Monitors.

bool GetMonitorArea(HMONITOR monitor, RECT* out, bool wholeMonitor) {
    // Every failure returns before out is written. Callers rely on this: they fill the rectangle
    // with a fallback first and may ignore the result.
    if (!out) return false;
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
    // A topmost bar with UI access may cover the taskbar.
    const RECT& chosen = wholeMonitor || (g_AlwaysOnTop && HasUiAccess()) ? info.rcMonitor : info.rcWork;
    if (IsRectEmpty(&chosen)) return false;
    *out = chosen;
    return true;
}

// With MONITOR_DEFAULTTONULL a point outside all monitors gives a null handle, which
// GetMonitorArea turns into false.
bool GetMonitorAreaAtPoint(POINT point, DWORD flag, RECT* out, bool wholeMonitor) {
    return GetMonitorArea(MonitorFromPoint(point, flag), out, wholeMonitor);
}

bool GetMonitorAreaOfWindow(HWND window, DWORD flag, RECT* out, bool wholeMonitor) {
    return GetMonitorArea(MonitorFromWindow(window, flag), out, wholeMonitor);
}

// ---- The bar's rectangle and remembered place.

BOOL GetMainWindowRect(RECT* out) {
    HWND main = g_MainWindow;
    if (!main || !out) return FALSE;
    // GetWindowRect on a minimised window reports its off-screen place, and on a maximised one the
    // enlarged frame. For these two states the rectangle it will return to is read from the window
    // placement below.
    if (!IsIconic(main) && !IsZoomed(main)) return GetWindowRect(main, out);
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(main, &placement)) return FALSE;
    // The normal position is in work-area coordinates.
    RECT area = g_WorkArea;
    // If the monitor cannot be read, area still holds g_WorkArea from the line above.
    if (SeveralMonitors()) GetMonitorAreaOfWindow(main, MONITOR_DEFAULTTOPRIMARY, &area, false);
    *out = placement.rcNormalPosition;
    OffsetRect(out, area.left, area.top);
    return TRUE;
}

// Saves the left edge without the frame inset, and ShowMainBar takes the inset off again. With an
// inset of 8 a window at 92 is stored as 100 and put back at 92. A change to one side needs the
// same change on the other.
BOOL RememberMainWindowPosition() {
    RECT rect;
    if (!GetMainWindowRect(&rect)) return FALSE;
    // A parked bar keeps the place it had before.
    if (IsParked(rect)) return TRUE;
    g_WindowY = rect.top;
    g_WindowX = rect.left + g_FrameInset;
    return TRUE;
}

// ---- Parking while the session is locked or a calibration runs.

BOOL HideMainBar() {
    // FALSE means there is no bar or it is minimised. TRUE does not promise that anything was
    // moved: without UI access the function ends early with TRUE.
    HWND main = g_MainWindow;
    if (!main || IsIconic(main)) return FALSE;
    if (IsZoomed(main)) ShowWindow(main, SW_RESTORE);
    // This comes before the UI access test, so it also happens when the bar stays where it is.
    StopSlideTimers(main);
    // Without UI access the bar could not come back above the lock screen's
    // successor, so it stays where it is.
    if (!HasUiAccess()) return TRUE;
    if (g_AlwaysOnTop) {
        if (g_SettingsSheet) ShowWindowAsync(g_SettingsSheet, SW_HIDE);
        // The place has to be saved before the move. A second call while parked does no harm,
        // because RememberMainWindowPosition leaves the saved place alone for a parked bar.
        RememberMainWindowPosition();
        SetWindowPos(main, nullptr, kParked, kParked, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The separate windows are parked whether or not the bar is topmost.
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i) {
        const MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.button || !slot.shortcut) continue;
        // The shortcut's id selects its entry in g_SeparateRects, so an id outside the separate
        // range is skipped before it can index past the array.
        int index = slot.shortcut->id - kFirstSeparateId;
        if (index < 0 || index >= kSeparateCount) continue;
        HWND top = GetAncestor(slot.button, GA_ROOT);
        RECT rect;
        if (!top || !GetWindowRect(top, &rect)) continue;
        // A window that is already parked keeps the rectangle saved earlier; otherwise a second
        // call would overwrite it with the parking place.
        if (!IsParked(rect)) g_SeparateRects[index] = rect;
        SetWindowPos(top, nullptr, kParked, kParked, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

// Undoes HideMainBar under the same conditions: nothing moves back without UI access, and the bar
// itself only when it is topmost.
BOOL ShowMainBar() {
    HWND main = g_MainWindow;
    if (!main || IsIconic(main)) return FALSE;
    if (IsZoomed(main)) ShowWindow(main, SW_RESTORE);
    if (HasUiAccess()) {
        if (g_AlwaysOnTop)
            SetWindowPos(main, nullptr, g_WindowX - g_FrameInset, g_WindowY, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (g_SettingsSheet) ShowWindowAsync(g_SettingsSheet, SW_SHOWNA);
        for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i) {
            const MainButtonSlot& slot = g_MainButtonSlots[i];
            if (!slot.button || !slot.shortcut) continue;
            int index = slot.shortcut->id - kFirstSeparateId;
            if (index < 0 || index >= kSeparateCount) continue;
            HWND top = GetAncestor(slot.button, GA_ROOT);
            // This is the rectangle HideMainBar saved for the same id. Only its corner is used,
            // since SWP_NOSIZE leaves the size alone.
            const RECT& rect = g_SeparateRects[index];
            if (top) SetWindowPos(top, nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // Runs without UI access too, matching HideMainBar, which stops the slide timers in either
    // case.
    StartAutoHideWatch(main);
    return TRUE;
}

// ---- Always on top.

void SetAlwaysOnTop(HWND main, bool onTop, bool async) {
    if (!main) return;
    LONG_PTR style = GetWindowLongPtrW(main, GWL_EXSTYLE);
    HWND after;
    if (onTop) {
        // The flag must change before WM_DISPLAYCHANGE is sent below, because GetMonitorArea reads
        // it to choose between the whole monitor and the work area.
        g_AlwaysOnTop = 1;
        // Without WS_EX_APPWINDOW the style no longer forces a taskbar button, and
        // WS_EX_NOACTIVATE keeps a click on the bar from taking the focus from the program in use.
        style = (style & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_NOACTIVATE;
        after = HWND_TOPMOST;
    } else {
        g_AlwaysOnTop = 0;
        RECT rect;
        // A parked bar must not take the activation when it comes back.
        if (!(GetWindowRect(main, &rect) && IsParked(rect))) style &= ~static_cast<LONG_PTR>(WS_EX_NOACTIVATE);
        style |= WS_EX_APPWINDOW;
        after = HWND_NOTOPMOST;
    }
    // A bar that is not shown (simple mode lives in the notification area and
    // its separate windows) stays hidden: only the order and style change.
    const bool shown = IsWindowVisible(main) != FALSE;
    // The taskbar takes notice of a changed WS_EX_APPWINDOW only when the window is hidden and
    // shown again.
    if (shown) ShowWindow(main, SW_HIDE);
    // The work area depends on always-on-top.
    SendMessageW(main, WM_DISPLAYCHANGE, g_ScreenBitsPerPixel, MAKELPARAM(g_ScreenWidth, g_ScreenHeight));
    const DWORD version = GetWindowsVersionNumber();
    const bool composited = (style & WS_EX_COMPOSITED) && (version == 0x602 || version == 0x603);
    // Windows 8 does not take a new style on a composited window at once.
    SetExStyle(main, composited ? style & ~static_cast<LONG_PTR>(WS_EX_COMPOSITED) : style);
    SetWindowPos(main, after, 0, 0, 0, 0,
                 SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE);
    // Second half of the detour: the style was first set without WS_EX_COMPOSITED, and the full
    // style follows once the new order has been requested.
    if (composited) SetExStyle(main, style);
    if (shown) {
        // The asynchronous form posts the request and returns without waiting for the window to
        // appear. Both forms leave the activation where it is.
        if (async) ShowWindowAsync(main, SW_SHOWNOACTIVATE);
        else ShowWindow(main, SW_SHOWNOACTIVATE);
    }
    if (onTop) return;
    RebuildShortcutWindows(main, async);
    if (HasUiAccess()) RecreateClickTypePopups(main);
    // Calibration alone does not count as a pause here: its bit is masked out, and any other pause
    // bit leads to the overlay icon.
    if (g_PauseFlags & ~static_cast<uint32_t>(PAUSE_CALIBRATING)) {
        // The taskbar button exists again: it shows the pause.
        PumpingWait(100);
        SetPausedOverlayIcon(main);
    }
}

// ---- Orientation.

int VerticalAfterDrop(bool vertical, POINT p, const RECT& work) {
    // Only the two edges that can turn the bar are tested, so a vertical bar dropped at the left
    // edge stays vertical. Each band is 100 pixels deep and reaches outward from the work area, so
    // a pointer over a taskbar there still counts. With work.top 40 the rows -59 to 40 match; with
    // work.bottom 1040, the rows 1039 to 1138.
    if (vertical) {
        bool atTop = work.top - 100 < p.y && p.y <= work.top;
        bool atBottom = work.bottom - 1 <= p.y && p.y < work.bottom + 99;
        return atTop || atBottom ? 0 : 1;
    }
    bool atLeft = work.left - 100 < p.x && p.x <= work.left;
    bool atRight = work.right - 1 <= p.x && p.x < work.right + 99;
    return atLeft || atRight ? 1 : 0;
}

// The mapping can be undone: left to right, 417 becomes 419 when vertical and 417 again when
// horizontal; right to left it goes 417, 420, 417. A type that already suits the orientation comes
// back unchanged, so applying it twice is harmless.
int SwappedMoveType(int type, bool vertical, bool rtl) {
    if (vertical) {
        if (type == 417) return rtl ? 420 : 419;
        if (type == 418) return rtl ? 419 : 420;
    } else {
        if (type == 419) return rtl ? 418 : 417;
        if (type == 420) return rtl ? 417 : 418;
    }
    return type;
}

void FollowDropPoint(HWND main) {
    POINT p;
    if (!GetCursorPos(&p)) return;
    RECT work = g_WorkArea;
    if (SeveralMonitors()) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        // Reads rcWork directly and not through GetMonitorArea, which could answer with the whole
        // monitor for a topmost bar. The drop edges are thus always those of the work area.
        if (GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTOPRIMARY), &info) && !IsRectEmpty(&info.rcWork))
            work = info.rcWork;
    }
    int vertical = VerticalAfterDrop(g_Vertical != 0, p, work);
    if (vertical == g_Vertical) return;
    // Must be set before ApplyBarOrientation, which takes the new orientation from g_Vertical and
    // not from an argument.
    g_Vertical = static_cast<uint8_t>(vertical);
    ApplyBarOrientation(main, &p);
}

// Expects g_Vertical to hold the new orientation already. A null pointer means there is no drop
// point, and the bar is then not moved under it.
void ApplyBarOrientation(HWND main, const POINT* pointer) {
    RECT bar, client;
    if (!GetWindowRect(main, &bar) || !GetClientRect(main, &client)) return;
    const int I = g_FrameInset;
    const int w = ClickButtonWidth();
    // The client rectangle starts at 0, so its right edge is its width. A window 416 wide with a
    // client width of 400 has 16 of frame in total.
    const int frameWidth = (bar.right - bar.left) - client.right;
    const int frameHeight = (bar.bottom - bar.top) - client.bottom;
    RECT monitor = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    if (SeveralMonitors()) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTOPRIMARY), &info)) monitor = info.rcWork;
    }
    const UINT place = SWP_NOZORDER | SWP_NOACTIVATE;
    if (g_Vertical) {
        // A bar turned vertical is only one button wide, so a pointer that held the far end would
        // be left beside it. The bar then moves to centre that button on the pointer: at x 1500,
        // with a width of 60 and an inset of 8, the window starts at 1462 and the button spans
        // 1470 to 1530.
        if (pointer && pointer->x > bar.left + I + w - GetSystemMetrics(SM_CXSIZE)) {
            RECT next = {pointer->x - w / 2 - I, bar.top, 0, 0};
            next.right = next.left + w + frameWidth;
            next.bottom = next.top + w + frameHeight;
            // The move is dropped when it would lead to a monitor of another scale.
            if (!SeveralMonitors() || SlideKeepsScale(&bar, &next)) {
                SetWindowPos(main, nullptr, next.left, next.top, w + frameWidth, w + frameHeight, place);
                InvalidateRect(main, nullptr, TRUE);
            }
        }
    } else if (!g_RtlLayout && bar.left + I < monitor.left) {
        // The inset may hang over the edge, so that the bar proper begins at monitor.left. A
        // right-to-left bar is corrected only after the layout.
        SetWindowPos(main, nullptr, monitor.left - I, bar.top, w + frameWidth, w + frameHeight, place);
    }
    // The fixed buttons are laid out in creation order.
    for (int list = 1; list <= 3; ++list)
        if (g_ClickListCounts[list] > 0) CreateClickButton(main, true, list);
    // In this and the next two settings -1 means that there is no such button.
    if (g_SubType != -1)
        PlaceFixedMainButton(main, SLOT_SUBACTION, IDC_SUBACTION_BUTTON, g_SubType == 11 ? 216 : 215, 217, false,
                             !(g_PauseFlags & PAUSE_STOPPED));
    if (g_MagnifierState != -1) CreateMagnifierButton(main, false);
    if (g_KeyboardType != -1) CreateKeyboardButton(main, false);
    for (int slot = SLOT_EXPAND; slot <= SLOT_NEXT; ++slot) DestroyMainButton(slot, false);
    // The two move commands always move across the bar.
    for (ShortcutSlot& slot : g_ShortcutSlots) {
        // Built-in slots only: custom and profile slots have no type.
        if (slot.type < 417 || slot.type > 420) continue;
        int type = SwappedMoveType(slot.type, g_Vertical != 0, g_RtlLayout);
        // Slots whose command already fits are left alone, so a repeated call with the same
        // orientation changes nothing here.
        if (type == slot.type) continue;
        static const uint16_t kGlyphs[4] = {0xE74A, 0xE74B, 0xE72B, 0xE72A};
        slot.type = type;
        // The table must stay in the order of the types 417 to 420: type 419 takes index 2, which
        // is 0xE72B.
        slot.glyph = kGlyphs[type - 417];
    }
    LayoutMainBar(main, true, 0, false);
    // The rectangle is read again because the one from the start predates the moves and the
    // layout.
    if (!g_Vertical && GetWindowRect(main, &bar)) {
        int x = bar.left;
        if (!g_RtlLayout && bar.right - I > monitor.right) {
            // With monitor.right 1920, an inset of 8 and a width of 416, x becomes 1512: the
            // window ends at 1928 and the bar proper at 1920. If the bar is wider than the
            // monitor, the next line lets the left edge win.
            x = monitor.right + I - (bar.right - bar.left);
            if (x < monitor.left - I) x = monitor.left - I;
        } else if (g_RtlLayout && bar.left < monitor.left) {
            x = monitor.left;
        }
        if (x != bar.left) SetWindowPos(main, nullptr, x, bar.top, 0, 0, place | SWP_NOSIZE);
    }
    for (int slot = SLOT_KEYBOARD; slot >= SLOT_CLICK + 1; --slot) {
        if (HWND button = g_MainButtonSlots[slot].button) {
            ShowWindow(button, SW_SHOWNA);
            InvalidateRect(button, nullptr, FALSE);
        }
    }
    // The separate windows' move buttons draw their own text: the button is
    // retitled (and its window, which names it to the system), then repainted.
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i) {
        const MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.button || !slot.shortcut || slot.shortcut->type < 417 || slot.shortcut->type > 420) continue;
        wchar_t text[MAX_PATH] = L"";
        // The command's type doubles as the id of its text. If no text is found, both old titles
        // stay.
        if (LoadUiString(static_cast<UINT>(slot.shortcut->type), text, MAX_PATH) <= 0)
            continue;
        SetWindowTextW(slot.button, text);
        SetWindowTextW(GetAncestor(slot.button, GA_ROOT), text);
        InvalidateRect(slot.button, nullptr, FALSE);
    }
    // The swapped move commands show other arrows in the settings lists.
    BuildShortcutImageList(true);
}

// ---- The scale check of slides.

bool SlideKeepsScaleIn(MonitorLayout& layout, const RECT& current, const RECT& next) {
    // Decides whether a step from current to next stays at one scale. If the nearest monitor
    // changes, the two scales are compared at once. Otherwise the code looks for a monitor the
    // step is heading for, once the rectangle's middle has passed an edge. All questions go
    // through layout, so the decision itself makes no system calls.
    const int from = layout.NearestTo(current);
    const int to = layout.NearestTo(next);
    auto sameScale = [&](int other) { return !layout.HasScales() || layout.Scale(from) == layout.Scale(other); };
    if (to != from) return sameScale(to);
    RECT m;
    // A monitor whose rectangle cannot be read does not stop the slide.
    if (!layout.Rect(to, &m)) return true;
    const int scale = layout.Scale(to);
    const long mw = m.right - m.left, mh = m.bottom - m.top;
    const long width = next.right - next.left, height = next.bottom - next.top;
    const long middleX = (next.left + next.right) / 2, middleY = (next.top + next.bottom) / 2;
    // Puts a rectangle of the same size at the given corner and returns the monitor nearest to it,
    // or 0 if that is still the starting one. A MonitorLayout must therefore not use 0 for a real
    // monitor.
    auto leadsElsewhere = [&](long left, long top) {
        RECT tested = {left, top, left + width, top + height};
        int nearest = layout.NearestTo(tested);
        return nearest != from ? nearest : 0;
    };
    int other = 0;
    // Either edge is enough to count as movement, so a rectangle growing on both sides moves left
    // and right at once.
    const bool movingLeft = next.left < current.left || next.right < current.right;
    const bool movingRight = next.left > current.left || next.right > current.right;
    const bool movingUp = next.top < current.top || next.bottom < current.bottom;
    const bool movingDown = next.top > current.top || next.bottom > current.bottom;
    // The tested place lies one scaled monitor width away: for a monitor from 0 to 1920 at 150
    // percent the left edge tried is -2880, at 100 percent -1920. The directions are tried in
    // turn, horizontal first, and the first monitor found decides.
    if (!other && movingLeft && middleX < m.left) other = leadsElsewhere(m.left - mw * scale / 100, next.top);
    if (!other && movingRight && middleX > m.right - 1) other = leadsElsewhere(m.left + mw * scale / 100, next.top);
    if (!other && movingUp && middleY < m.top) other = leadsElsewhere(next.left, m.top - mh * scale / 100);
    if (!other && movingDown && middleY > m.bottom - 1) other = leadsElsewhere(next.left, m.top + mh * scale / 100);
    return other ? sameScale(other) : true;
}

// A missing rectangle leaves nothing to compare, so the slide is allowed.
bool SlideKeepsScale(const RECT* current, const RECT* next) {
    if (!current || !next) return true;
    SystemMonitors monitors;
    return SlideKeepsScaleIn(monitors, *current, *next);
}

// ---- Start and search covering the screen.

bool IsFullScreenShellWindowOf(bool windows10, const wchar_t* className, const RECT& window, const RECT& usable,
                               const wchar_t* imagePath, const wchar_t* explorerPath) {
    if (!windows10 || !className || wcscmp(className, L"Windows.UI.Core.CoreWindow") != 0) return false;
    // The window must cover the usable rectangle completely but may reach past it. For a usable
    // area of 1920 by 1040 a window of 1920 by 1080 at the same corner passes, and one of 1900 by
    // 1080 does not.
    if (window.left > usable.left || window.top > usable.top || window.right < usable.right ||
        window.bottom < usable.bottom)
        return false;
    // Ordinary store apps use the same window class, so the program's path decides. Windows paths
    // ignore case, hence the comparison does too.
    return imagePath && explorerPath && _wcsicmp(imagePath, explorerPath) == 0;
}

bool IsFullScreenShellWindow(HWND window, const wchar_t* className) {
    if (!window || !className || !IsWindowsVersionAtLeast(10, 0)) return false;
    // The class is tested here as well as in IsFullScreenShellWindowOf, so that most windows are
    // turned away before any process is opened.
    if (wcscmp(className, L"Windows.UI.Core.CoreWindow") != 0) return false;
    RECT rect;
    if (!GetWindowRect(window, &rect)) return false;
    RECT usable = g_WorkArea;
    RECT area;
    if (SeveralMonitors() && GetMonitorAreaOfWindow(window, MONITOR_DEFAULTTONEAREST, &area, false)) usable = area;
    wchar_t explorer[MAX_PATH] = L"";
    UINT length = GetWindowsDirectoryW(explorer, MAX_PATH);
    // The 14 is the 13 characters of "\explorer.exe" and the closing null: a length of 246 fills
    // the 260 exactly. It also catches the larger size that the call returns when the buffer is
    // too small.
    if (!length || length > MAX_PATH - 14) return false;
    wcscat_s(explorer, L"\\explorer.exe");
    // Stays 0 if the window has gone in the meantime; OpenProcess then fails and the answer is
    // false.
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t image[MAX_PATH] = L"";
    // The pointer engine asks often: the process handle is closed at once.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    // Counted in characters, not bytes: the capacity on the way in and the length of the path on
    // the way out.
    DWORD size = MAX_PATH;
    BOOL named = QueryFullProcessImageNameW(process, 0, image, &size);
    CloseHandle(process);
    if (!named) return false;
    return IsFullScreenShellWindowOf(true, className, rect, usable, image, explorer);
}
