// The main window's timers: the auto-hide watch, the slides that hide the bar
// at a screen edge and bring it back, the animated moves, the fades, the end
// of a pause caused by physical input, the calibration start and watch, and
// the deferred rebuilds other windows ask for by setting a timer id.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "actions/actions.h"
#include "actions/shortcut_images.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include "shared/shared.h"
#include <commctrl.h>
#include <dbt.h>
#include <dwmapi.h>
#include <uxtheme.h>
#include <shellapi.h>
#include <cwchar>

// Counts half seconds the pointer has been away from the bar and its hot region. At 20, which is
// ten seconds, OnAutoHideWatch starts the slide-out.
int g_AutoHideTicks = 0;
// While this is set the watch only rearms itself and slide-in and move ticks return without moving
// the bar. ParkBar, StopSlideOut and StopSlideTimers clear it.
uint8_t g_HideCommandActive = 0;
// Set while a slide-in tick is pending. OnSlideOrMove clears it on entry and sets it again only
// when it arms another tick, so StartSlideIn can use it to refuse a second start.
// g_SlideOutRunning works the same way for the slide-out.
uint8_t g_SlideInRunning = 0;
uint8_t g_SlideOutRunning = 0;
// The monitor a slide began on, shared by both directions. It is remembered because a bar that is
// partly or wholly off the screen can no longer be matched to its monitor by its own rectangle.
HMONITOR g_SlideMonitor = nullptr;
// Number of 500 ms polls without a calibration window, or -1 once the window has been seen.
// OnCalibrationWatch reads -1 as "restore the bar when the window goes".
int g_CalibrationWatchCount = 0;

namespace {

// Both coordinates of a parked bar, far outside normal monitor positions. The next slide-in does
// not travel back from here: OnSlideOrMove first puts the bar at a computed start position.
const int kParked = -32768;

bool SeveralMonitors() { return GetSystemMetrics(SM_CMONITORS) > 1; }

// Returns the ABE_ value of the edge (0 left, 1 top, 2 right, 3 bottom), or -1 when the shell
// gives no answer, so callers must accept -1 too.
int TaskbarEdge() {
    APPBARDATA bar = {};
    bar.cbSize = sizeof(bar);
    return SHAppBarMessage(ABM_GETTASKBARPOS, &bar) ? static_cast<int>(bar.uEdge) : -1;
}

// The rectangle the bar lives in: the primary work area, or with several
// monitors the usable rectangle of the bar's own monitor.
RECT BarWorkArea(HWND main) {
    RECT work = g_WorkArea;
    if (SeveralMonitors()) GetMonitorAreaOfWindow(main, MONITOR_DEFAULTTOPRIMARY, &work, false);
    return work;
}

POINT GazePoint() { return POINT{g_GazePointX, g_GazePointY}; }

// Bits are added before others are removed, so a bit named in both masks ends up cleared. The
// style is written only when it really changes.
void SetExStyle(HWND window, DWORD add, DWORD remove) {
    LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    LONG_PTR next = (style | static_cast<LONG_PTR>(add)) & ~static_cast<LONG_PTR>(remove);
    if (next != style) SetWindowLongPtrW(window, GWL_EXSTYLE, next);
}

// Flags shared by the steps of slides and moves. SWP_NOSIZE makes the 0, 0 size in those calls
// harmless, and SWP_NOREDRAW lets composition carry the existing picture along, which is why
// RepaintAfterSnap may be needed at the end.
UINT AnimationFlags() {
    UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS;
    // From 6.2 (Windows 8) on, composition cannot be switched off, so it is only queried on older
    // systems.
    if (!IsWindowsVersionAtLeast(6, 2)) {
        // Without composition a window moved without redrawing leaves a trail.
        BOOL composition = FALSE;
        if (FAILED(DwmIsCompositionEnabled(&composition)) || !composition) flags &= ~SWP_NOREDRAW;
    }
    return flags;
}

// ---- Auto-hide watch (timer 1).

void RearmWatch(HWND main) { SetTimer(main, TIMER_AUTO_HIDE_WATCH, g_PointerVisible ? 500 : 1000, nullptr); }

// Decides by where the user points: on the bar, in the hot region that calls it back, or
// elsewhere, which counts towards hiding. The timer is one-shot, so each way out must go through
// RearmWatch or the watch ends for good.
void OnAutoHideWatch(HWND main) {
    if (g_HideCommandActive || g_SimpleMode || ControlEyeControlApp(0) == 1) return RearmWatch(main);
    const int W = g_ScreenWidth, H = g_ScreenHeight, I = g_FrameInset;
    const bool vertical = g_Vertical != 0;
    RECT work = BarWorkArea(main);
    RECT bar;
    if (!GetWindowRect(main, &bar)) return RearmWatch(main);
    POINT p;
    GetCursorPos(&p);
    // While the pointer does not follow the gaze (only stopped, or hidden by
    // the application in front) the bar is brought back by looking.
    if (IsTrackerRunning() && (g_PauseFlags == PAUSE_STOPPED || !g_PointerVisible)) p = GazePoint();
    const int taskbar = TaskbarEdge();
    const int corner = FreeCornerOf(taskbar, g_RtlLayout);
    HWND under = WindowFromPoint(p);
    // GA_ROOT climbs from a child button to its top-level window, so pointing at a button on the
    // bar counts as pointing at the bar.
    if (under && GetAncestor(under, GA_ROOT) == main) {
        g_AutoHideTicks = 0;
        // An unfinished slide-out is cancelled before the slide-in starts. The order matters
        // because StopSlideOut clears g_SlideMonitor, which StartSlideIn then fills.
        StopSlideOut(main);
        if (BarSticksOut(bar, work, vertical, I)) StartSlideIn(main);
    } else if (IsInHotRegion(g_WindowPos, corner, p, W, H)) {
        g_AutoHideTicks = 0;
        const int edge = HideEdgeOf(g_WindowPos, corner, vertical);
        if (IsBarHidden(bar, work, vertical, IsLeadingHideEdge(g_WindowPos, edge, taskbar, g_RtlLayout), I)) {
            StopSlideOut(main);
            StartSlideIn(main);
            // Looking at the hot region resumes a program that auto-hide stopped.
            if ((g_PauseFlags & PAUSE_STOPPED) && (g_AutoHide || IsWindowsEyeControlOn())) {
                // The pointer is placed at the gaze before the stop is lifted, so it does not
                // start from wherever it was left. This is done only if the stop is the sole
                // reason for the pause; with another flag set the pointer stays put.
                if (g_PauseFlags == PAUSE_STOPPED && IsTrackerRunning()) SetOwnCursorPos(g_GazePointX, g_GazePointY);
                SetStopped(false);
                StopEyeControlIntegration();
                UpdatePauseState(main);
                SaveSettingsMirror(false);
            }
        }
    } else if (!g_AutoHide) {
        // With auto-hide off the count is held at zero, so switching it on later gives the full
        // ten seconds.
        g_AutoHideTicks = 0;
    } else {
        // Ten seconds either way: 20 ticks of 500 ms or 10 of 1000 ms.
        if (g_AutoHideTicks < 20) g_AutoHideTicks += g_PointerVisible ? 1 : 2;
        // The test is >= because the count can step over 20: 19 plus 2 gives 21. It stops growing
        // there, and StartSlideOut ignores repeated calls while a slide is running.
        if (g_AutoHideTicks >= 20 && IsBarOnScreen(bar, vertical, W, H, I)) StartSlideOut(main);
    }
    RearmWatch(main);
}

// ---- Slide-out (timer 2) and parking.

void ParkBar(HWND main) {
    // A bar that is not topmost may own the foreground. It is handed to the previous window first,
    // since keystrokes would otherwise go to a bar nobody can see. WS_EX_NOACTIVATE then keeps the
    // parked bar from being activated, until the slide-in removes it.
    if (!g_AlwaysOnTop) {
        if (GetForegroundWindow() == main) {
            HWND previous = FindPreviousForegroundWindow(false);
            if (previous) SetForegroundWindow(previous);
        }
        SetExStyle(main, WS_EX_NOACTIVATE, 0);
    }
    SetWindowPos(main, nullptr, kParked, kParked, 0, 0,
                 SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
    if (!g_Collapse) InvalidateRect(main, nullptr, TRUE);
    g_HideCommandActive = 0;
    g_SlideMonitor = nullptr;
}

// Makes one step per tick. The bar is parked outright when animation is off, when SlideOutStep has
// no further step, or when the window rectangle cannot be read.
void OnSlideOut(HWND main) {
    g_SlideOutRunning = 0;
    RECT monitor = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    if (g_SlideMonitor && SeveralMonitors()) GetMonitorArea(g_SlideMonitor, &monitor, true);
    RECT bar;
    if (!GetWindowRect(main, &bar)) return ParkBar(main);
    POINT next;
    bool step = g_WindowAnimation && SlideOutStep(bar, monitor, g_Vertical != 0, g_FrameInset, &next);
    // The step is tried on a copy of the rectangle first. If SlideKeepsScale refuses the moved
    // copy, the bar is parked at once and that step is not made.
    if (step && SeveralMonitors()) {
        RECT moved = bar;
        OffsetRect(&moved, next.x - bar.left, next.y - bar.top);
        step = SlideKeepsScale(&bar, &moved);
    }
    if (!step) return ParkBar(main);
    SetWindowPos(main, nullptr, next.x, next.y, 0, 0, AnimationFlags());
    g_SlideOutRunning = 1;
    // Covers a slide-out whose timer was set without StartSlideOut. The monitor is taken at the
    // first step, and later steps keep using it even as the bar leaves it.
    if (!g_SlideMonitor) g_SlideMonitor = MonitorFromWindow(main, MONITOR_DEFAULTTOPRIMARY);
    SetTimer(main, TIMER_SLIDE_OUT, 10, nullptr);
}

// ---- Slide-in (timer 3) and moves (timers 4-7).

bool IsSheetOrOwnedBySheet(HWND window) {
    // Follows the owner chain upwards, so a dialog opened by the settings sheet, or by a dialog of
    // that sheet, also counts. Without an open sheet the loop ends at once and the answer is
    // false.
    for (HWND w = window; w && g_SettingsSheet; w = GetWindow(w, GW_OWNER))
        if (w == g_SettingsSheet) return true;
    return false;
}

void RepaintAfterSnap(HWND main) {
    if (IsWindowsVersionAtLeast(10, 0)) RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Works in two phases. A bar outside the work area is first placed at its start position and the
// timer is set again; later ticks find it inside and take one step each until the step function
// reports it is done.
void OnSlideOrMove(HWND main, UINT_PTR id) {
    const bool slide = id == TIMER_SLIDE_IN;
    if (slide) g_SlideInRunning = 0;
    // The running flag is cleared before this return, so a slide-in interrupted by a hide command
    // does not block the next StartSlideIn.
    if (g_HideCommandActive) return;
    // Undoes the WS_EX_NOACTIVATE that ParkBar set. It must go before the bar is brought to the
    // foreground below.
    if (slide && !g_AlwaysOnTop) SetExStyle(main, 0, WS_EX_NOACTIVATE);
    RECT work = BarWorkArea(main);
    // A parked bar lies on no monitor, so BarWorkArea would answer with the primary one. The
    // monitor remembered for the slide takes precedence.
    if (slide && g_SlideMonitor) GetMonitorArea(g_SlideMonitor, &work, false);
    const int I = g_FrameInset;
    const UINT flags = AnimationFlags();
    RECT bar;
    if (!GetWindowRect(main, &bar)) return;
    if (IsBarOutside(bar, work)) {
        int position = g_WindowPos;
        if (slide) {
            if (g_ClickTypePopupShown) ShowClickTypePopups(POINT{-1, 0}, false);
            // Docked at the middle of an edge the bar lies along that edge.
            int vertical = position == 1 || position == 6 ? 0 : position == 3 || position == 4 ? 1 : g_Vertical;
            // Changing the orientation changes the size of the bar, so its rectangle is read again
            // before the start position is computed from its width and height.
            if (vertical != g_Vertical) {
                g_Vertical = static_cast<uint8_t>(vertical);
                ApplyBarOrientation(main, nullptr);
                GetWindowRect(main, &bar);
            }
        } else {
            // Indexed by the distance from TIMER_MOVE_UP, so the four move ids must be
            // consecutive: TIMER_MOVE_UP + 2 gives position 3. MoveBarStep receives the same
            // distance as its direction.
            const int edgePositions[4] = {1, 6, 3, 4};
            position = edgePositions[id - TIMER_MOVE_UP];
        }
        POINT start = SlideInStartPosition(position, FreeCornerOf(TaskbarEdge(), g_RtlLayout), work,
                                           SIZE{bar.right - bar.left, bar.bottom - bar.top}, g_Vertical != 0, I);
        // The returning bar takes the foreground only if that disturbs neither a full-screen
        // program nor the settings sheet and its dialogs.
        if (slide && !g_AlwaysOnTop && !IsFullScreenAppInFront() && !IsSheetOrOwnedBySheet(GetForegroundWindow()))
            SetForegroundWindow(main);
        SetWindowPos(main, nullptr, start.x, start.y, 0, 0, flags);
        SetTimer(main, id, 10, nullptr);
        if (slide) g_SlideInRunning = 1;
        return;
    }
    POINT next;
    if (slide) {
        // The position in next is applied even when the step reports it is done, because the last
        // step may still have to move the bar to its final place.
        bool done = SlideInStep(bar, work, I, g_WindowAnimation, &next);
        if (next.x != bar.left || next.y != bar.top) SetWindowPos(main, nullptr, next.x, next.y, 0, 0, flags);
        if (!done) {
            SetTimer(main, TIMER_SLIDE_IN, 10, nullptr);
            g_SlideInRunning = 1;
            return;
        }
        // Both directions share g_SlideMonitor, so it is kept while a slide-out is still pending.
        if (!g_SlideOutRunning) g_SlideMonitor = nullptr;
        RepaintAfterSnap(main);
        return;
    }
    bool done = MoveBarStep(static_cast<int>(id - TIMER_MOVE_UP), work, bar, I, g_WindowAnimation, &next);
    SetWindowPos(main, nullptr, next.x, next.y, 0, 0, flags);
    if (!done) {
        SetTimer(main, id, 10, nullptr);
        return;
    }
    RepaintAfterSnap(main);
    // A finished move restarts the watch with a count of zero, so the bar stays for the full delay
    // at its new place.
    StartAutoHideWatch(main);
}

// ---- Calibration (timers 12 and 13).

void OnStartCalibration(HWND main) {
    const int kind = g_TrackerKind;
    if (kind < 256 && !(g_PauseFlags & PAUSE_CALIBRATING) && !IsTobiiCalibrationWindowOpen() &&
        !IsCalibrationWindowOpen()) {
        HCURSOR previous = nullptr;
        // The busy cursor is shown only when the pointer is visible. previous stays null
        // otherwise, and then nothing is restored at the end.
        if (g_PointerVisible) previous = SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        // The flag is kept only if the engine file is really there. A failed folder lookup or a
        // path too long for the buffer, for which swprintf returns a negative value, clears it,
        // and the choice below falls back to IsWindowsEyeControlOn.
        if (g_CalibrationFlag) {
            wchar_t folder[MAX_PATH] = L"";
            wchar_t engine[MAX_PATH] = L"";
            if (!GetEyeAssistFolder(folder) ||
                swprintf(engine, MAX_PATH, L"%ls\\TobiiDynavox.EyeAssist.Engine.exe", folder) < 0 ||
                !FileExists(engine))
                g_CalibrationFlag = 0;
        }
        bool recalibrate = g_CalibrationFlag ? true : IsWindowsEyeControlOn();
        // The pause and the watch are set only after a successful start. They belong together,
        // because OnCalibrationWatch is what takes PAUSE_CALIBRATING away again.
        if (StartTobiiCalibration(recalibrate, g_CalibrationFlag != 0)) {
            g_PauseFlags |= PAUSE_CALIBRATING;
            g_CalibrationWatchCount = 0;
            SetTimer(main, TIMER_CALIBRATION_WATCH, 500, nullptr);
        }
        if (previous) SetCursor(previous);
        return;
    }
    if (kind & 0x100) {
        if (!IsIrisbondCalibrationWindowOpen()) StartIrisbondCalibration(g_CalibrationPoints, true);
        return;
    }
    if (kind & (0x200 | 0x800)) {
        // Kind 528 is 0x210, so it arrives here through the 0x200 bit and has a second window that
        // must be checked as well.
        if (!IsCalibrationWindowOpen() && !(kind == 528 && IsBeamCalibrationWindowOpen())) ShowHeadCenterCalibration();
        return;
    }
    if (kind & 0x400) {
        if (!IsCalibrationWindowOpen()) StartQuickLinkCalibration(g_CalibrationPoints);
        return;
    }
    // A packaged app is started through the shell's AppsFolder by its application id, since it has
    // no ordinary program path to run.
    if (ChangeTrackerDeviceState(3, 0) > 0)
        ShellExecuteW(nullptr, L"open",
                      L"shell:AppsFolder\\EyeTechDigitalSystems.QuickCALIBRATE_4b8e9y9dhedwj!QuickCALIBRATE", nullptr,
                      nullptr, SW_SHOWNORMAL);
}

bool EyeControlAppPresent() {
    // The path is only a required output buffer; what counts is whether the lookup succeeds.
    wchar_t path[MAX_PATH];
    return IsWindowsEyeControlOn() && FindTobiiConfiguration(path);
}

// Polls every 500 ms through three states: waiting for the window, window open (count -1), and
// window closed again, when the bar is restored and polling ends.
void OnCalibrationWatch(HWND main) {
    if (IsTobiiCalibrationWindowOpen()) {
        // The hiding is done once, on the first poll that sees the window. Later polls find -1 and
        // only set the timer again.
        if (g_CalibrationWatchCount != -1) {
            g_CalibrationWatchCount = -1;
            HideMainBar();
            if (EyeControlAppPresent()) ControlEyeControlApp(2);
            if (g_GazeTraceShown) HideGazeTrace();
            CloseTouchKeyboard();
            HWND keyboard = FindWindowW(L"OSKMainClass", nullptr);
            // Posted, not sent, so the bar does not wait for another process to minimise its
            // keyboard.
            if (keyboard && IsWindowVisible(keyboard)) PostMessageW(keyboard, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            // The pause ends as soon as the calibration window is open, not when it closes. From
            // here on the count of -1 alone marks the calibration as under way.
            g_PauseFlags &= ~static_cast<uint32_t>(PAUSE_CALIBRATING);
        }
        SetTimer(main, TIMER_CALIBRATION_WATCH, 500, nullptr);
        return;
    }
    if (g_CalibrationWatchCount == -1) {
        ShowMainBar();
        if (EyeControlAppPresent()) ControlEyeControlApp(3);
        if (g_GazeTrace) ShowGazeTrace();
        return;
    }
    // A calibration window that never opens gives the pause back after 30 s.
    if (++g_CalibrationWatchCount < 60) {
        SetTimer(main, TIMER_CALIBRATION_WATCH, 500, nullptr);
        return;
    }
    g_PauseFlags &= ~static_cast<uint32_t>(PAUSE_CALIBRATING);
}

// ---- Fixed buttons shown and hidden from the settings pages (20-25, 30-35).

bool FixedButtonFeatureOn(int slot) {
    if (slot >= 1 && slot <= 3) return g_ClickListCounts[slot] > 0;
    if (slot == SLOT_SUBACTION) return g_SubType != -1;
    if (slot == SLOT_MAGNIFIER) return g_MagnifierState != -1;
    if (slot == SLOT_KEYBOARD) return g_KeyboardType != -1;
    return false;
}

// Buttons are created without being shown, so the user does not see them before LayoutMainBar has
// given them their places. ShowOrHideFixedButton shows them afterwards.
void CreateFixedButtonHidden(HWND main, int slot) {
    if (slot >= 1 && slot <= 3) {
        CreateClickButton(main, false, slot);
    } else if (slot == SLOT_SUBACTION) {
        PlaceFixedMainButton(main, SLOT_SUBACTION, IDC_SUBACTION_BUTTON, g_SubType == 11 ? 216 : 215, 217, false,
                             g_SubType != -1 && !(g_PauseFlags & PAUSE_STOPPED));
    } else if (slot == SLOT_MAGNIFIER) {
        CreateMagnifierButton(main, false);
    } else if (slot == SLOT_KEYBOARD) {
        CreateKeyboardButton(main, false);
    }
}

// The fixed buttons follow each other in creation order: adding or removing
// one recreates those after it.
void ShowOrHideFixedButton(HWND main, int slot, bool show) {
    if (show) CreateFixedButtonHidden(main, slot);
    else DestroyMainButton(slot, true);
    // Relies on slot numbers rising in creation order. Removing slot 1, for instance, visits slots
    // 2 and 3 and the ones up to SLOT_KEYBOARD, and recreates those whose feature is on.
    for (int later = slot + 1; later <= SLOT_KEYBOARD; ++later)
        if (FixedButtonFeatureOn(later)) CreateFixedButtonHidden(main, later);
    LayoutMainBar(main, true, 0, false);
    for (int i = SLOT_CLICK; i <= SLOT_KEYBOARD; ++i) {
        HWND button = g_MainButtonSlots[i].button;
        if (!button) continue;
        // SW_SHOWNA shows the button without activating it, so the program the user works in keeps
        // the focus.
        ShowWindow(button, SW_SHOWNA);
        InvalidateRect(button, nullptr, FALSE);
    }
}

struct FixedButtonTimer {
    UINT_PTR id;
    int slot;
    bool show;
};
// Pairs each timer id with a slot and a direction. The click buttons are numbered from 2 in the
// ids but from 1 in the slots, so TIMER_SHOW_CLICK_BUTTON_2 belongs to slot 1.
const FixedButtonTimer kFixedButtonTimers[] = {
    {TIMER_SHOW_SUBACTION_BUTTON, SLOT_SUBACTION, true}, {TIMER_HIDE_SUBACTION_BUTTON, SLOT_SUBACTION, false},
    {TIMER_SHOW_MAGNIFIER_BUTTON, SLOT_MAGNIFIER, true}, {TIMER_HIDE_MAGNIFIER_BUTTON, SLOT_MAGNIFIER, false},
    {TIMER_SHOW_KEYBOARD_BUTTON, SLOT_KEYBOARD, true},   {TIMER_HIDE_KEYBOARD_BUTTON, SLOT_KEYBOARD, false},
    {TIMER_SHOW_CLICK_BUTTON_2, 1, true},                {TIMER_HIDE_CLICK_BUTTON_2, 1, false},
    {TIMER_SHOW_CLICK_BUTTON_3, 2, true},                {TIMER_HIDE_CLICK_BUTTON_3, 2, false},
    {TIMER_SHOW_CLICK_BUTTON_4, 3, true},                {TIMER_HIDE_CLICK_BUTTON_4, 3, false},
};

// ---- Theme (timer 28) and the settings sheet's layout (timer 38).

// The program's top-level windows of a class, on every thread: a message box
// a worker thread shows follows the look as the UI thread's dialogs do. A
// window of another thread is visited only when its thread answers within a
// moment: one that does not pump (an outside library's thread, a worker
// blocked in a wait) would otherwise hold the bar and its dwell for good.
const UINT kOtherThreadAnswerMs = 200;

// WM_NULL has no effect on the receiver, so the reply only proves that its thread handles
// messages. A window of the calling thread needs no test, as its procedure is called directly.
bool AnswersSoon(HWND window) {
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) return true;
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kOtherThreadAnswerMs, &result) != 0;
}

// A message to a window of any thread, waited for only a moment when the
// window belongs to another thread.
void SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        SendMessageW(window, message, wParam, lParam);
        return;
    }
    // The outcome is ignored: a window that does not reply in time is given up on, and the walk
    // goes on to the next one.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kOtherThreadAnswerMs, &result);
}

// Carries the class name and the action through the single LPARAM of EnumWindows. It can live on
// the caller's stack because EnumWindows returns only after the last callback.
struct ClassWalk {
    const wchar_t* className;
    void (*visit)(HWND);
};

BOOL CALLBACK VisitWindowOfClass(HWND window, LPARAM data) {
    const auto* walk = reinterpret_cast<const ClassWalk*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // TRUE means "go on to the next window"; FALSE would end the whole enumeration at the first
    // foreign window.
    if (process != GetCurrentProcessId()) return TRUE;
    wchar_t name[64] = L"";
    // AnswersSoon comes last because it can cost up to 200 ms, so only windows of the right class
    // are asked.
    if (GetClassNameW(window, name, 64) && wcscmp(name, walk->className) == 0 && AnswersSoon(window))
        walk->visit(window);
    return TRUE;
}

void ForEachOwnWindowOfClass(const wchar_t* className, void (*visit)(HWND)) {
    ClassWalk walk = {className, visit};
    EnumWindows(VisitWindowOfClass, reinterpret_cast<LPARAM>(&walk));
}

// The dark or light look changed: every dialog, tooltip and auto-suggest
// list of the program follows.
void ApplyDarkOrLightLook() {
    BuildShortcutImageList(true);
    // Dialogs (the settings sheet and what it opened) re-theme their controls
    // on WM_THEMECHANGED.
    ForEachOwnWindowOfClass(L"#32770", [](HWND dialog) {
        SendBounded(dialog, WM_THEMECHANGED, 0, 0);
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE | RDW_FRAME);
    });
    ForEachOwnWindowOfClass(TOOLTIPS_CLASSW, [](HWND tip) {
        SetWindowTheme(tip, g_DarkMode ? L"DarkMode_Explorer" : nullptr, nullptr);
        // The settings list's tooltip gets the dialog font and tooltips of the bar's buttons get
        // g_TooltipFont. For others font stays null and they keep what they have.
        HFONT font = IsSettingsListTooltip(tip) ? g_DialogFont : nullptr;
        for (const MainButtonSlot& slot : g_MainButtonSlots)
            if (slot.tooltip == tip) font = g_TooltipFont;
        if (font) SendBounded(tip, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    });
    ForEachOwnWindowOfClass(L"Auto-Suggest Dropdown", [](HWND list) {
        EnumChildWindows(list, ThemeChildWindowProc, g_DarkMode ? 1 : 0);
        RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
    });
}

// The face colour changed: the target icons, built on the old face as their
// background, are made again at the next paint (a shortcut with a colour of
// its own keeps its icon).
void DropIconsOnOldFace() {
    for (int i = SLOT_FIRST_SHORTCUT; i < kMainButtonSlotCount; ++i) {
        if (i > 30 && i < SLOT_FIRST_SEPARATE) continue;
        MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.icon) continue;
        const CustomShortcut* custom = slot.shortcut ? GetCustomShortcutOfSlot(slot.shortcut) : nullptr;
        // A non-zero top byte marks a colour of the shortcut's own: 0xFF102030 shifted by 24 gives
        // 255 and the icon stays, 0x00102030 gives 0 and it is dropped.
        if (custom && (custom->color >> 24)) continue;
        DestroyIcon(slot.icon);
        // The handle is cleared along with the icon, since a later paint must not use a destroyed
        // icon and an empty slot is what calls for a new one.
        slot.icon = nullptr;
    }
}

void OnApplyTheme(HWND main) {
    BOOL composition = FALSE;
    const bool dwm = IsWindows81OrLater() || (SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition);
    if (HWND magnifier = g_MainButtonSlots[SLOT_MAGNIFIER].button) {
        if (!dwm || (g_PauseFlags & PAUSE_STOPPED)) {
            EnableWindow(magnifier, FALSE);
            if (g_UiFlags & UI_MAGNIFIER) {
                // The magnifier is marked as off before the wait, so messages handled during those
                // 500 ms already see the new state.
                g_UiFlags &= ~UI_MAGNIFIER;
                g_MainButtonSlots[SLOT_MAGNIFIER].active = 0;
                PumpingWait(500);
                CloseMagnifier(true, true, 0);
            }
        } else {
            EnableWindow(magnifier, TRUE);
        }
    }
    // The Subaction page's magnifier choice needs composition too.
    if (g_SettingsSheet && !g_SimpleMode)
        if (HWND page = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SUBACTION))
            if (HWND choice = GetDlgItem(page, 1110)) EnableWindow(choice, dwm);
    if (g_GazeTrace && !g_GazeTraceShown && dwm) ShowGazeTrace();
    // The old look and face colour are saved before LoadThemeColors overwrites them. Comparing
    // them afterwards limits the icon rebuild and the walk over all windows to real changes.
    const bool wasDark = g_DarkMode;
    const COLORREF oldFace = g_ButtonColor;
    LoadThemeColors();
    if (g_ButtonColor != oldFace) DropIconsOnOldFace();
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    if (g_DarkMode != wasDark) ApplyDarkOrLightLook();
    // The click-type popups and the separate windows in the new colours.
    for (int i = SLOT_FIRST_POPUP; i < kMainButtonSlotCount; ++i) {
        if (i >= SLOT_FIRST_SHORTCUT && i < SLOT_FIRST_SEPARATE) continue;
        HWND button = g_MainButtonSlots[i].button;
        HWND top = button ? GetAncestor(button, GA_ROOT) : nullptr;
        // The main window was repainted above, so only visible windows with another root are
        // redrawn here.
        if (top && top != main && IsWindowVisible(top))
            RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    }
    RefreshPausedOverlayIcon(main);
}

// Flips the tab layout. An open sheet is destroyed and opened again on the same page; with no
// sheet open, only the setting changes.
void OnReopenSettings() {
    if (!g_SettingsSheet) {
        g_VerticalTabs = g_VerticalTabs ? 0 : 1;
        return;
    }
    // The current page and its index must be read before DestroyWindow, because afterwards the
    // sheet can no longer answer.
    HWND page = reinterpret_cast<HWND>(SendMessageW(g_SettingsSheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    int index = static_cast<int>(SendMessageW(g_SettingsSheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0));
    DestroyWindow(g_SettingsSheet);
    g_SettingsSheet = nullptr;
    g_VerticalTabs = g_VerticalTabs ? 0 : 1;
    // Simple mode has no pages 6 to 9: its indexes from 6 on name pages 10 on.
    if (g_SimpleMode && index >= 6) index += 4;
    // In simple mode an index of 7 arrives here as 11, while 5 stays 5.
    ShowSettingsPage(index, true);
}

void OnMainShortcutTimer(int n) {
    MainButtonSlot& slot = g_MainButtonSlots[SLOT_FIRST_SHORTCUT + n];
    // The shortcut may have been removed between setting the timer and its arrival, so an empty
    // slot is ignored.
    if (!slot.shortcut) return;
    ActivateShortcutButton(&slot, false);
    if (slot.button) InvalidateRect(slot.button, nullptr, FALSE);
    // The dwell must not restart while the window switcher opens ("Flip 3D",
    // the built-in Win+Ctrl+Tab).
    if (g_PauseFlags == 0 && BuiltinTypeOf(slot.shortcut) == 244) {
        g_HoldDwell = true;
        PumpingWait(1000);
        g_HoldDwell = false;
    }
}

}  // namespace

// ---- Fades (the separate shortcut windows use the same steps).

bool FadeOutStep(HWND window, bool fadeWhileHovered, bool useGazePoint) {
    POINT p;
    GetCursorPos(&p);
    if (useGazePoint) p = GazePoint();
    HWND under = WindowFromPoint(p);
    if (!fadeWhileHovered && under && GetAncestor(under, GA_ROOT) == window) {
        SetTimer(window, TIMER_FADE_OUT, 500, nullptr);
        return false;
    }
    BYTE alpha = 255;
    DWORD flags = 0;
    LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    // A window without WS_EX_LAYERED is fully opaque, so the fade starts from 255. The style must
    // be in place before SetLayeredWindowAttributes can work.
    if (!(style & WS_EX_LAYERED)) SetWindowLongPtrW(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
    else if (!GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) || !(flags & LWA_ALPHA)) alpha = 255;
    int next = FadeOutAlpha(alpha, g_TransparentAlpha);
    SetLayeredWindowAttributes(window, 0, static_cast<BYTE>(next), LWA_ALPHA);
    // Alpha never reaches 0: a window that vanished could not be found again.
    const int floor = 255 - g_TransparentAlpha > 1 ? 255 - g_TransparentAlpha : 1;
    // With g_TransparentAlpha at 55 the floor is 200; with 255 the difference is 0 and the floor
    // becomes 1. The timer is set again only while the value is above the floor.
    if (next > floor) SetTimer(window, TIMER_FADE_OUT, 20, nullptr);
    return true;
}

// Returns false when the window is not layered, which means it is already opaque and there is
// nothing to fade in.
bool FadeInStep(HWND window) {
    LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (!(style & WS_EX_LAYERED)) return false;
    BYTE alpha = 255;
    DWORD flags = 0;
    if (!GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) || !(flags & LWA_ALPHA)) alpha = 255;
    int next = FadeInAlpha(alpha);
    if (next >= 255) {
        SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
        // At full opacity the layered style is removed, so the next fade-out starts afresh from
        // 255. The window has to be redrawn completely afterwards, as Windows requires once this
        // style is gone.
        SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) & ~WS_EX_LAYERED);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
        return true;
    }
    SetLayeredWindowAttributes(window, 0, static_cast<BYTE>(next), LWA_ALPHA);
    SetTimer(window, TIMER_FADE_IN, 20, nullptr);
    return true;
}

void StartFadeOut(HWND window, bool pointerHidden) {
    // A fade-in under way finishes first unless the fade-out follows at once.
    if (pointerHidden && window != g_MainWindow) KillTimer(window, TIMER_FADE_IN);
    // Setting a timer that is already pending restarts its delay, so repeated calls push the
    // fade-out back: 30 ms with the pointer hidden, otherwise 3 seconds.
    SetTimer(window, TIMER_FADE_OUT, pointerHidden ? 30 : 3000, nullptr);
}

// ---- Starting and stopping the watch and the slides.

void StartAutoHideWatch(HWND main) {
    g_AutoHideTicks = 0;
    SetTimer(main, TIMER_AUTO_HIDE_WATCH, 500, nullptr);
}

void StartSlideIn(HWND main) {
    // A second call during a slide must neither restart the 10 ms timer nor replace the monitor
    // recorded at the start.
    if (g_SlideInRunning) return;
    SetTimer(main, TIMER_SLIDE_IN, 10, nullptr);
    g_SlideInRunning = 1;
    g_SlideMonitor = MonitorFromWindow(main, MONITOR_DEFAULTTOPRIMARY);
}

void StartSlideOut(HWND main) {
    if (g_SlideOutRunning) return;
    SetTimer(main, TIMER_SLIDE_OUT, 10, nullptr);
    g_SlideOutRunning = 1;
    g_SlideMonitor = MonitorFromWindow(main, MONITOR_DEFAULTTOPRIMARY);
}

// Each KillTimer result is stored first, because joining the calls with && would skip the later
// ones after a failure. The result is true only if all three timers were pending.
bool StopSlideTimers(HWND main) {
    bool watch = KillTimer(main, TIMER_AUTO_HIDE_WATCH) != FALSE;
    bool out = KillTimer(main, TIMER_SLIDE_OUT) != FALSE;
    bool in = KillTimer(main, TIMER_SLIDE_IN) != FALSE;
    g_HideCommandActive = 0;
    g_SlideOutRunning = 0;
    g_SlideInRunning = 0;
    g_SlideMonitor = nullptr;
    return watch && out && in;
}

// Unlike StopSlideOut this leaves g_HideCommandActive alone, so a hide command under way is not
// cancelled by stopping a slide-in.
void StopSlideIn(HWND main) {
    KillTimer(main, TIMER_SLIDE_IN);
    g_SlideInRunning = 0;
    g_SlideMonitor = nullptr;
}

void StopSlideOut(HWND main) {
    KillTimer(main, TIMER_SLIDE_OUT);
    g_HideCommandActive = 0;
    g_SlideOutRunning = 0;
    g_SlideMonitor = nullptr;
}

// Sorts the id by ranges first, then by the fixed-button table, then by the switch. Each group
// returns on a match, so its ids must not overlap with those of a later group.
LRESULT OnMainWindowTimer(HWND main, UINT_PTR id) {
    // Every timer is one-shot: the handlers that repeat set it again.
    KillTimer(main, id);
    if (id >= TIMER_MAIN_SHORTCUT_FIRST && id < TIMER_MAIN_SHORTCUT_FIRST + kMainBarButtonCount) {
        OnMainShortcutTimer(static_cast<int>(id - TIMER_MAIN_SHORTCUT_FIRST));
        return 0;
    }
    if (id >= TIMER_BUTTON_BLINK_BASE && id <= TIMER_BUTTON_BLINK_BASE + 33) {
        const int s = static_cast<int>(id - TIMER_BUTTON_BLINK_BASE);
        if ((s > SLOT_KEYBOARD && s < SLOT_FIRST_SHORTCUT)) return 0;
        MainButtonSlot& slot = g_MainButtonSlots[s];
        // Moves the blink on by one phase per tick, 1 to 2 to 3 and then back to 0. A phase of 0
        // means no blink and stays 0.
        if (slot.phase >= 1) slot.phase = slot.phase >= 3 ? 0 : static_cast<uint8_t>(slot.phase + 1);
        if (slot.button) InvalidateRect(slot.button, nullptr, FALSE);
        return 0;
    }
    for (const FixedButtonTimer& entry : kFixedButtonTimers) {
        if (entry.id != id) continue;
        ShowOrHideFixedButton(main, entry.slot, entry.show);
        return 0;
    }
    switch (id) {
    case TIMER_AUTO_HIDE_WATCH: OnAutoHideWatch(main); break;
    case TIMER_SLIDE_OUT: OnSlideOut(main); break;
    case TIMER_SLIDE_IN:
    case TIMER_MOVE_UP:
    case TIMER_MOVE_DOWN:
    case TIMER_MOVE_LEFT:
    case TIMER_MOVE_RIGHT: OnSlideOrMove(main, id); break;
    case TIMER_KEYBOARD: ToggleOnScreenKeyboard(); break;
    case TIMER_RESUME_AFTER_INPUT:
        // Only the physical-input reason is removed. Other pause flags stay set, and
        // UpdatePauseState then works from what is left.
        g_PauseFlags &= ~static_cast<uint32_t>(PAUSE_PHYSICAL_INPUT);
        UpdatePauseState(main);
        RehideSystemCursors(main);
        break;
    case TIMER_START_CALIBRATION: OnStartCalibration(main); break;
    case TIMER_CALIBRATION_WATCH: OnCalibrationWatch(main); break;
    case TIMER_REFRESH_SIZE: RefreshMainWindowSize(main, g_Collapse != 0, 1, true); break;
    // The main bar does not fade while the pointer is on it, and the real cursor position is used
    // for that test, not the gaze.
    case TIMER_FADE_OUT: FadeOutStep(main, false, false); break;
    case TIMER_FADE_IN: FadeInStep(main); break;
    case TIMER_REBUILD_MAIN_BAR: LayoutMainBar(main, true, 0, false); break;
    case TIMER_PREVIOUS_SHORTCUTS:
    case TIMER_NEXT_SHORTCUTS:
        LayoutMainBar(main, false, id == TIMER_NEXT_SHORTCUTS ? 1 : -1, false);
        RefreshMainWindowSize(main, g_Collapse != 0, -1, false);
        InvalidateRect(main, nullptr, TRUE);
        break;
    case TIMER_APPLY_THEME: OnApplyTheme(main); break;
    // Feeds a device-change message straight to the window procedure, so the start-up work takes
    // the same path as a real change of devices.
    case TIMER_STARTUP_WORK: MainWindowProc(main, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); break;
    case TIMER_REOPEN_SETTINGS: OnReopenSettings(); break;
    default: break;   // ids not in the table do nothing on the main window
    }
    return 0;
}
