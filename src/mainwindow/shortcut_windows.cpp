// Separate shortcut windows: small borderless, always-on-top, non-activating
// windows of one button each, which the user places and sizes anywhere.
// Transparent ones let the gaze and presses through to the shortcut windows
// beneath; press-on-gaze buttons press when the gaze rests on them.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "actions/held_flag.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include <dwmapi.h>
#include <windowsx.h>
#include <cwchar>

// What the pressed mouse button is doing: 0 for nothing, 1 for a press on the button that may
// become a move, or the hit-test code HTLEFT to HTBOTTOMRIGHT of the edge being dragged. A plain
// click leaves 1 behind, so handlers test it together with the mouse capture.
int g_ShortcutDragMode = 0;
// Progress of a press: -1 when there is none, 0 while pressed and not yet moved, 2 once the window
// follows the pointer. The WM_COMMAND handler drops a click that arrives in state 2.
int g_ShortcutDragState = -1;
// Screen point of the press, then of the last move step applied. Each step moves the window by the
// difference from it.
POINT g_ShortcutDragPoint = {};
HWND g_DraggedShortcutWindow = nullptr;

namespace {

constexpr int kSeparateSlots = kMainButtonSlotCount - SLOT_FIRST_SEPARATE;   // 100
constexpr UINT_PTR kTimerBringBack = 1;
constexpr UINT_PTR kTimerGazePress = 2;
constexpr UINT_PTR kFirstActivationTimer = 200;
constexpr int kToolWindowDialog = 114;

// The top-level window of each separate slot, kept here so that the pointer
// engine's thread finds a window's slot without asking the window.
HWND g_ShortcutWindowOf[kSeparateSlots] = {};
// The rectangle a window leaves while "Move Tavimo" parks it.
RECT g_ParkedRect[kSeparateSlots] = {};
// The screen rectangles of each window and its button, kept by the UI thread
// whenever either moves or changes size: the pointer engine's thread tests
// points against them on every hover, and asking the system for the
// rectangle of another thread's window costs a call into the window manager
// each (a hundred per step of an overlap chain). A rectangle read while it
// is being written misjudges one hover sample at most.
RECT g_WindowRectOf[kSeparateSlots] = {};
// NextOverlappingShortcutButton tests points against these button rectangles. The resize border
// test in TrackShortcutWindowHover uses the window rectangles above.
RECT g_ButtonRectOf[kSeparateSlots] = {};
// A press-on-gaze button's delay is armed once per hover.
volatile uint8_t g_GazePressArmed[kSeparateSlots] = {};

// Plain pointer subtraction: the slot must be an element of g_MainButtonSlots, so callers rule out
// null first.
int SlotIndex(const MainButtonSlot* slot) { return static_cast<int>(slot - g_MainButtonSlots); }

// Refreshes both cached rectangles of a separate slot; other indexes are ignored. A window or
// button that is gone, or whose rectangle cannot be read, gets an empty rectangle. No point lies
// in that, so it drops out of the overlap search.
void RememberRects(int slotIndex) {
    const int i = slotIndex - SLOT_FIRST_SEPARATE;
    if (i < 0 || i >= kSeparateSlots) return;
    RECT rect = {};
    if (!g_ShortcutWindowOf[i] || !GetWindowRect(g_ShortcutWindowOf[i], &rect)) rect = RECT{};
    g_WindowRectOf[i] = rect;
    HWND button = g_MainButtonSlots[slotIndex].button;
    if (!button || !GetWindowRect(button, &rect)) rect = RECT{};
    g_ButtonRectOf[i] = rect;
}

bool IsSeparateSlot(int index) { return index >= SLOT_FIRST_SEPARATE && index < kMainButtonSlotCount; }

HWND WindowOfSlot(int index) { return IsSeparateSlot(index) ? g_ShortcutWindowOf[index - SLOT_FIRST_SEPARATE] : nullptr; }

// The click button's width is the unit for shortcut windows: the side of a new one and the
// smallest width of a resized one. Without a click button, or with one of no width,
// kMainButtonSide stands in.
int ClickButtonWidth() {
    RECT rect;
    HWND click = g_MainButtonSlots[SLOT_CLICK].button;
    if (click && GetWindowRect(click, &rect) && rect.right > rect.left) return rect.right - rect.left;
    return kMainButtonSide;
}

// Hover code also runs on the pointer engine's thread; leave tracking and the message-pumping wait
// are used just on the thread that owns the window.
bool OnUiThreadOf(HWND window) { return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId(); }

const CustomShortcut* CustomOf(const MainButtonSlot* slot) {
    return slot && slot->shortcut ? GetCustomShortcutOfSlot(slot->shortcut) : nullptr;
}

bool IsTransparentShortcut(const MainButtonSlot* slot) {
    const CustomShortcut* custom = CustomOf(slot);
    return custom && custom->transparent;
}

// A separate-window button bound to a plain custom key shortcut that presses
// when gazed at.
bool IsPressOnGazeButton(const MainButtonSlot* slot) {
    if (!slot || !slot->shortcut || !IsSeparateSlot(SlotIndex(slot))) return false;
    const uint32_t flags = slot->shortcut->flags;
    // The custom flag alone is not enough: text, read-aloud, run and switch shortcuts are custom
    // too, but do not press on gaze.
    if (!(flags & SHORTCUT_CUSTOM) || (flags & (SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD | SHORTCUT_RUN | SHORTCUT_SWITCH)))
        return false;
    const CustomShortcut* custom = CustomOf(slot);
    return custom && custom->pressWhenGaze;
}

// Not paused in the sense of the gaze buttons: only the user's pause, the
// physical-input pause and the stop count, and those not while the stop
// only stops mouse control and Windows eye control is off.
bool IsPausedForGaze() {
    // The flags are copied once, so that both tests below judge the same value even if another
    // thread changes the pause in between.
    const uint32_t flags = g_PauseFlags;
    if (flags == 0) return false;
    // One flag outside these three keeps the gaze paused. For example, with 0x8000 set in
    // g_PauseWhen and Windows eye control off, PAUSE_PHYSICAL_INPUT alone gives false, but
    // together with PAUSE_CALIBRATING it gives true.
    if (!(flags & ~(PAUSE_BY_USER | PAUSE_PHYSICAL_INPUT | PAUSE_STOPPED)) && (g_PauseWhen & 0x8000) &&
        !IsWindowsEyeControlOn())
        return false;
    return true;
}

// The point the gaze buttons look at: the pointer while it is visible or no
// tracker runs, else the gaze point.
POINT ReferencePoint() {
    POINT p;
    if (g_PointerVisible || !IsTrackerRunning()) GetCursorPos(&p);
    else p = POINT{g_GazePointX, g_GazePointY};
    return p;
}

// The fade-out timer goes first, or the two fades would work against each other on the same
// window.
void FadeIn(HWND window) {
    KillTimer(window, TIMER_FADE_OUT);
    SetTimer(window, TIMER_FADE_IN, 20, nullptr);
}

// Stores the rectangle under the shortcut's window number, where CreateShortcutWindow looks for it
// later. A window parked at -32768 fails the -32000 test, so its last real place stays stored. A
// shortcut whose id was set to 0 gives an index below the range and is skipped.
void SaveWindowRect(HWND window, const MainButtonSlot* slot) {
    if (!slot || !slot->shortcut) return;
    int index = slot->shortcut->id - kFirstSeparateId;
    RECT rect;
    if (index < 0 || index >= kSeparateCount || !GetWindowRect(window, &rect) || rect.left <= -32000) return;
    g_SeparateRects[index] = rect;
}

// Ends one hover of a separate slot; the index must be a separate one, as it is used unchecked.
// Pass leave as true to run OnMainButtonLeave here, and false when the caller has run it or the
// pointer is still on the button. Either way the slot can be armed again by the next hover.
void EndGazeHover(int index, bool leave) {
    MainButtonSlot& slot = g_MainButtonSlots[index];
    // Left: the hover ends as the button's own leave ends it (a transparent
    // window fades again).
    if (leave && slot.button) OnMainButtonLeave(slot.button, index, &slot);
    g_GazePressArmed[index - SLOT_FIRST_SEPARATE] = 0;
    SetGazeButtonHeldState(index, 0);
    // A delay still running belongs to the hover that just ended.
    if (slot.button) KillTimer(slot.button, kTimerGazePress);
    const CustomShortcut* custom = CustomOf(&slot);
    // Only buttons set to release on look-away are let go here. Others stay active until a second
    // gaze releases them in PressShortcutOnGaze.
    if (slot.active && IsPressOnGazeButton(&slot) && custom && custom->releaseWhenLookAway)
        ReleaseGazeShortcutButton(index);
}

// Picks the speed that sets the gaze delay. The eye-close speed comes first while that input is
// usable and no gaze is present, then the shortcut's own speed, then the general one. The first
// two are stored with 256 added: 251 means -5, 256 means 0 and 261 means 5. A value outside 251 to
// 261 counts as not set.
int GazeSpeed(const MainButtonSlot* slot) {
    const bool eyeCloseUsable = (g_InputMethod & 0x1) && (!(g_TrackerKind & 0x200) || g_VmcPort >= 1024);
    if (eyeCloseUsable && !IsGazePresent() && g_EyeCloseInputSpeed >= 251 && g_EyeCloseInputSpeed <= 261)
        return g_EyeCloseInputSpeed - 256;
    const CustomShortcut* custom = CustomOf(slot);
    if (custom && custom->inputSpeed >= 251 && custom->inputSpeed <= 261) return custom->inputSpeed - 256;
    return g_InputSpeed;
}

// Starts the delay of a press-on-gaze button, at most once per hover. Hover samples keep coming
// while the gaze rests, and setting the timer at each one would start the delay over and over. The
// slot must be a separate one.
void ArmGazePress(MainButtonSlot* slot) {
    const int index = SlotIndex(slot);
    if (g_GazePressArmed[index - SLOT_FIRST_SEPARATE] || GetGazeButtonHeldState(index) || IsPausedForGaze()) return;
    // Marked before the press: a hover sample handled while PressShortcutOnGaze is still running
    // finds the flag set and starts no second press.
    g_GazePressArmed[index - SLOT_FIRST_SEPARATE] = 1;
    unsigned delay = GazePressDelayMs(GazeSpeed(slot), g_MoveSpeed);
    // With no delay the press happens right here on the calling thread. Otherwise the button's own
    // WM_TIMER handler makes it.
    if (delay == 0) PressShortcutOnGaze(slot);
    else SetTimer(slot->button, kTimerGazePress, delay, nullptr);
}

}  // namespace

// ---- Rules.

bool FadeLooksAtGaze(uint32_t pauseFlags, bool trackerRuns, bool pauseButton) {
    // While only stopped the pointer no longer follows the gaze: the button
    // that resumes stays opaque while it is looked at.
    return pauseButton && trackerRuns && pauseFlags == PAUSE_STOPPED;
}

// Turns a speed into a delay: the higher the speed, the shorter the wait, down to 0 from speed 5
// on. With both speeds 0, h is 0 and the result is 1000 / 8 = 125 ms. With both at 4, h is 12, 12
// * 2000 / 45 is 533, and (1000 - 533) / 8 gives 58 ms. With speed -5 and move speed 0, h is -15
// and the result is 208 ms.
unsigned GazePressDelayMs(int speed, int moveSpeed) {
    if (speed >= 5) return 0;
    // The smaller of the two sums is taken, so h stays at or below 3 * speed, which is at most 12
    // here. The unsigned subtraction below therefore cannot wrap around.
    int h = speed > moveSpeed ? moveSpeed + 2 * speed : 3 * speed;
    // Positive and negative h have separate branches because the arithmetic is unsigned; a
    // negative h must be negated before the conversion.
    if (h > 0) return (1000u - static_cast<unsigned>(h) * 2000u / 45u) / 8u;
    return (1000u + static_cast<unsigned>(-h) * 2000u / 45u) / 8u;
}

// Fits a stored rectangle into a monitor: first the size, then the position for that size. The
// window may hang over an edge by the frame width plus one pixel. For example, with an area from 0
// to 1920, frameX 4 and a stored left of 1900 with width 60, the right end 1960 passes 1925, so
// left becomes 1865.
RECT PlaceStoredShortcutRect(const RECT& stored, const RECT& area, int minWidth, int minHeight, int frameX, int frameY) {
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    int width = stored.right - stored.left;
    int height = stored.bottom - stored.top;
    // The minimum wins over the area: a stored size at or below it becomes the minimum, even on an
    // area smaller than that.
    width = width > minWidth ? (width < areaWidth ? width : areaWidth) : minWidth;
    height = height > minHeight ? (height < areaHeight ? height : areaHeight) : minHeight;
    int left = stored.left;
    int top = stored.top;
    if (left + width > area.right + frameX + 1) left = area.right + frameX + 1 - width;
    // Tested after the right edge, so a window too wide for the area keeps its left edge in reach.
    // The top edge below works the same way.
    if (left < area.left - (frameX + 1)) left = area.left - (frameX + 1);
    if (top + height > area.bottom + frameY + 1) top = area.bottom + frameY + 1 - height;
    if (top < area.top - (frameY + 1)) top = area.top - (frameY + 1);
    return RECT{left, top, left + width, top + height};
}

// Tries grid cells column by column, each from top to bottom, starting at the left edge or, for
// right-to-left layouts, at the right one. With side 60 on a 1920 by 1080 screen the step is 68,
// which gives 28 columns of 16 cells. The side must be positive, or the loops would not advance.
bool FindFreeGridSpot(int side, const RECT& screen, bool rtl, bool (*occupied)(POINT, void*), void* context,
                      POINT* out) {
    const int step = side + 8;
    // The bound is written for left-to-right columns but holds for both directions, because the
    // same number of columns fits from either edge.
    for (int column = 0; screen.left + column * step + side <= screen.right; ++column) {
        int left = rtl ? screen.right - column * step - side : screen.left + column * step;
        for (int top = screen.top; top + side <= screen.bottom; top += step) {
            // Right and bottom are exclusive, so the outer corners are at side - 1. A cell counts
            // as free when none of its four corners is occupied.
            const POINT corners[4] = {{left, top}, {left + side - 1, top}, {left + side - 1, top + side - 1},
                                      {left, top + side - 1}};
            bool free = true;
            for (const POINT& corner : corners)
                if (occupied(corner, context)) {
                    free = false;
                    break;
                }
            if (free) {
                *out = POINT{left, top};
                return true;
            }
        }
    }
    *out = POINT{rtl ? screen.right - side : screen.left, screen.top};
    // The output is set even on failure: CreateShortcutWindow ignores the return value and then
    // puts the window at the first corner.
    return false;
}

// Both the rectangle and the point are in screen coordinates. For a window from 100 to 160 with
// frameX 4, x up to 104 is the left border and x from 154 on is the right one. A point outside the
// window also counts as an edge, not as HTCLIENT.
int ShortcutEdgeHitTest(const RECT& window, POINT point, int frameX, int frameY) {
    const bool left = point.x < window.left + frameX + 1;
    const bool right = point.x >= window.right - (frameX + 2);
    const bool top = point.y < window.top + frameY + 1;
    const bool bottom = point.y >= window.bottom - (frameY + 2);
    // Corners come before sides, since a corner point satisfies both of its sides and would
    // otherwise resize in one direction only.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
}

// Moves just the edges named by the hit-test code; the opposite edge stays where it is. For a
// window from 100 to 200 dragged at HTLEFT to x = 180 with minimum width 60, the distance 20 is
// raised to 60 and left becomes 140. A pointer beyond the fixed edge gives a negative distance and
// so the minimum size too.
RECT ResizeShortcutRect(const RECT& start, int edge, POINT point, int minWidth, int minHeight, int maxWidth,
                        int maxHeight) {
    RECT r = start;
    const bool left = edge == HTLEFT || edge == HTTOPLEFT || edge == HTBOTTOMLEFT;
    const bool right = edge == HTRIGHT || edge == HTTOPRIGHT || edge == HTBOTTOMRIGHT;
    const bool top = edge == HTTOP || edge == HTTOPLEFT || edge == HTTOPRIGHT;
    const bool bottom = edge == HTBOTTOM || edge == HTBOTTOMLEFT || edge == HTBOTTOMRIGHT;
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    if (left) r.left = r.right - clamp(r.right - point.x, minWidth, maxWidth);
    if (right) r.right = r.left + clamp(point.x - r.left, minWidth, maxWidth);
    if (top) r.top = r.bottom - clamp(r.bottom - point.y, minHeight, maxHeight);
    if (bottom) r.bottom = r.top + clamp(point.y - r.top, minHeight, maxHeight);
    return r;
}

// ---- Lookups (also from the pointer engine's thread).

MainButtonSlot* FindShortcutWindowSlot(HWND root) {
    // Unused table entries are null, so a null root must not reach the comparison. A window is
    // found only once its slot has a button, so messages during its creation see no slot.
    if (!root) return nullptr;
    for (int i = 0; i < kSeparateSlots; ++i)
        if (g_ShortcutWindowOf[i] == root && g_MainButtonSlots[SLOT_FIRST_SEPARATE + i].button)
            return &g_MainButtonSlots[SLOT_FIRST_SEPARATE + i];
    return nullptr;
}

bool IsShortcutWindowButton(HWND root, HWND child) {
    // The id range alone decides below, so the main window and the settings sheet are ruled out
    // first.
    if (!child || root == g_MainWindow || root == g_SettingsSheet) return false;
    int id = GetDlgCtrlID(child);
    return id >= kFirstSeparateId && id < kFirstSeparateId + kSeparateCount;
}

// Returns the slot of the nearest shortcut window that lies below this one and has its button
// under the point. An opaque window ends the chain, because nothing shows or reacts through it.
// Callers pass each result back in to go one window deeper, and do their own checks for disabled
// buttons and resize borders.
MainButtonSlot* NextOverlappingShortcutButton(MainButtonSlot* slot, const POINT* point) {
    if (!slot || !point || !slot->button) return nullptr;
    const int index = SlotIndex(slot);
    HWND window = WindowOfSlot(index);
    if (!window || !IsTransparentShortcut(slot)) return nullptr;
    // The other shortcut windows under the point, from the program's own
    // table: only while some exist is the z-order walked, and only until
    // each of them has been passed (the engine calls this for every hover).
    HWND candidates[kSeparateSlots];
    int count = 0;
    for (int i = 0; i < kSeparateSlots; ++i) {
        HWND other = g_ShortcutWindowOf[i];
        MainButtonSlot& otherSlot = g_MainButtonSlots[SLOT_FIRST_SEPARATE + i];
        if (other && other != window && otherSlot.button && PtInRect(&g_ButtonRectOf[i], *point))
            candidates[count++] = other;
    }
    // Down for the nearest one below, up at the same pace: once every
    // candidate was met above, none lies below. The walk up starts only
    // when the window right below is not the answer (in a stack it mostly
    // is): each step is a call into the window manager.
    HWND below = count ? GetWindow(window, GW_HWNDNEXT) : nullptr;
    HWND above = nullptr;
    bool upward = false;
    int remaining = count;
    // The test of upward keeps the loop alive until the walk up has begun, even when nothing lies
    // below. Example: with the one candidate directly above this window, the first pass checks the
    // window below and fetches the one above. The second pass meets the candidate there, remaining
    // drops to 0, and the search ends without walking the rest.
    while ((below || above || !upward) && remaining > 0) {
        if (below) {
            for (int c = 0; c < count; ++c)
                if (candidates[c] == below) return FindShortcutWindowSlot(below);
            below = GetWindow(below, GW_HWNDNEXT);
        }
        if (!upward) {
            upward = true;
            above = GetWindow(window, GW_HWNDPREV);
        } else if (above) {
            for (int c = 0; c < count; ++c)
                if (candidates[c] == above) {
                    // Cleared so that the same window is not counted twice if the z-order changes
                    // during the walk.
                    candidates[c] = nullptr;
                    --remaining;
                }
            above = GetWindow(above, GW_HWNDPREV);
        }
    }
    return nullptr;
}

// ---- Hover and the gaze press.

bool PressShortcutOnGaze(MainButtonSlot* slot) {
    // Hot is asked again here because a delay timer may fire after the hover has ended.
    if (!slot || !slot->button || !slot->hot || !IsWindowEnabled(slot->button) || !IsPressOnGazeButton(slot))
        return false;
    const int index = SlotIndex(slot);
    // Held means that this gaze has already done its work; EndGazeHover clears it, so the gaze
    // must leave before the next press.
    if (GetGazeButtonHeldState(index)) return false;
    if (g_ClickSound) PlayClickSound();
    // Posted, not sent: the caller may be another thread, which must not wait for the UI thread to
    // draw the button.
    PostMessageW(slot->button, BM_SETSTATE, TRUE, 0);
    bool held;
    {
        // Pressed and marked in one turn, as the watcher's gaze press is: a
        // lost tracker lets go of the held buttons from its own thread.
        HeldOutputTurn turn;
        // An inactive button is pressed. An active one that releases on look-away just stays held,
        // and any other active one is released by this gaze. The held mark is set only if that
        // step worked.
        if (!slot->active) {
            held = PressGazeShortcutButton(index);
        } else {
            const CustomShortcut* custom = CustomOf(slot);
            // A second gaze releases a button that the look-away does not.
            held = (custom && custom->releaseWhenLookAway) || ReleaseGazeShortcutButton(index);
        }
        if (held) SetGazeButtonHeldState(index, 1);
    }
    // On the button's own thread the posted pressed state needs messages to be handled before it
    // can show. Another thread can simply sleep.
    if (OnUiThreadOf(slot->button)) PumpingWait(1);
    else Sleep(1);
    PostMessageW(slot->button, BM_SETSTATE, FALSE, 0);
    return held;
}

// Works out which shortcut buttons the point still hovers and ends the hover of the rest. The
// given slot and the buttons stacked beneath it are kept, then the chain of the engine's hovered
// button. With a null slot no stack is walked from it; without a point nothing happens.
void TrackShortcutWindowHover(MainButtonSlot* slot, const POINT* point) {
    if (!point) return;
    // Slots that keep their hover; each one left false is dealt with in the last loop.
    bool recorded[kSeparateSlots] = {};
    const bool pointerVisible = g_PointerVisible != 0;
    if (slot && slot->button && IsSeparateSlot(SlotIndex(slot))) {
        const int frameX = GetSystemMetrics(SM_CXFRAME), frameY = GetSystemMetrics(SM_CYFRAME);
        RECT own;
        // Leave tracking only while the pointer is really over this window:
        // asked for a window another one covers, the system posts the leave
        // at once, whose handling lands here again, and the UI thread spins
        // for as long as the pointer rests there. A covered button needs no
        // tracking of its own: the covering window's hover walk keeps it hot
        // and ends its hover once the point is off it.
        if (pointerVisible && slot->hot && OnUiThreadOf(slot->button) && GetWindowRect(slot->button, &own) &&
            PtInRect(&own, *point)) {
            HWND under = WindowFromPoint(*point);
            if (under && GetAncestor(under, GA_ROOT) == GetAncestor(slot->button, GA_ROOT)) {
                TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, slot->button, 0};
                TrackMouseEvent(&track);
            }
        }
        // The slot's own hot mark is read here, not set, so the caller must bring it up to date
        // first. The buttons beneath get theirs set in the loop below.
        recorded[SlotIndex(slot) - SLOT_FIRST_SEPARATE] = slot->hot != 0;
        if (slot->hot && IsPressOnGazeButton(slot)) ArmGazePress(slot);
        MainButtonSlot* next = NextOverlappingShortcutButton(slot, point);
        // The guard bounds the walk in case windows change their order between two lookups.
        for (int guard = 0; next && guard < kSeparateSlots; ++guard, next = NextOverlappingShortcutButton(next, point)) {
            if (!IsWindowEnabled(next->button)) continue;
            const RECT& rect = g_WindowRectOf[SlotIndex(next) - SLOT_FIRST_SEPARATE];
            // On the resize border of an unlocked window the point resizes and does not hover. The
            // slot stays unrecorded, so a hover it had ends below. Locked windows have no such
            // border.
            if (!g_LockSeparate && ShortcutEdgeHitTest(rect, *point, frameX, frameY) != HTCLIENT) continue;
            // Transition, redraw and fade start on entry only; repeated at each sample they would
            // keep starting over.
            if (!next->hot) {
                next->hot = 1;
                StartButtonTransition(next, 1000);
                InvalidateRect(next->button, nullptr, FALSE);
                if (g_Transparent && !IsTransparentShortcut(next)) {
                    HWND window = WindowOfSlot(SlotIndex(next));
                    KillTimer(window, TIMER_FADE_OUT);
                    SetTimer(window, TIMER_FADE_IN, 20, nullptr);
                }
            }
            recorded[SlotIndex(next) - SLOT_FIRST_SEPARATE] = true;
            if (IsPressOnGazeButton(next)) ArmGazePress(next);
        }
    }
    // The engine's hovered button elsewhere keeps its chain.
    const int hovered = g_HoverButtonIndex;
    if (hovered >= 0 && hovered < kMainButtonSlotCount && &g_MainButtonSlots[hovered] != slot) {
        MainButtonSlot* chain = &g_MainButtonSlots[hovered];
        POINT reference;
        // The engine's chain is followed from the gaze point when the cursor does not show where
        // the user looks: with the click type popup shown, a hidden pointer, a mere stop, or a
        // pause that counts as none for the gaze buttons.
        const bool gazeReference =
            (IsTrackerRunning() && g_ClickTypePopupShown) || !pointerVisible || g_PauseFlags == PAUSE_STOPPED ||
            (g_PauseFlags && !(g_PauseFlags & ~(PAUSE_BY_USER | PAUSE_PHYSICAL_INPUT | PAUSE_STOPPED)) &&
             (g_PauseWhen & 0x8000) && !IsWindowsEyeControlOn());
        if (gazeReference) reference = POINT{g_GazePointX, g_GazePointY};
        else GetCursorPos(&reference);
        for (int guard = 0; chain && guard < kSeparateSlots; ++guard) {
            int i = SlotIndex(chain);
            // This walk only preserves hovers that exist already; it starts none.
            if (IsSeparateSlot(i) && chain->hot) recorded[i - SLOT_FIRST_SEPARATE] = true;
            chain = NextOverlappingShortcutButton(chain, &reference);
        }
    }
    for (int i = 0; i < kSeparateSlots; ++i) {
        MainButtonSlot& other = g_MainButtonSlots[SLOT_FIRST_SEPARATE + i];
        if (recorded[i] || !other.button) continue;
        // Not hot means that there is no hover to end, but the armed flag must go, or the next
        // hover could not start its delay.
        if (!other.hot) {
            g_GazePressArmed[i] = 0;
            continue;
        }
        RECT rect;
        // A button whose rectangle cannot be read counts as left. If the pointer is still on the
        // button or hidden, the gaze press ends without the button's leave handling.
        bool outside = !GetWindowRect(other.button, &rect) || !PtInRect(&rect, *point);
        EndGazeHover(SLOT_FIRST_SEPARATE + i, pointerVisible && outside);
    }
}

// Ends the hover of all shortcut windows at once. Slots that are armed but no longer hot are
// included, so no flag is left to block a later press.
void ClearShortcutWindowHover() {
    for (int i = 0; i < kSeparateSlots; ++i) {
        MainButtonSlot& slot = g_MainButtonSlots[SLOT_FIRST_SEPARATE + i];
        if (!slot.button || (!slot.hot && !g_GazePressArmed[i])) continue;
        EndGazeHover(SLOT_FIRST_SEPARATE + i, true);
    }
}

// ---- The window and its button.

namespace {

// The controller map goes by physical buttons, while window messages follow the swap setting. With
// swapped buttons a right-click message comes from the physical left button, so that one is looked
// up. A mapped button opens no menu.
bool RightButtonMappedToPad() {
    return g_ClickJoy && FindKeyToPadMapping(g_SwapButtons ? VK_LBUTTON : VK_RBUTTON) != nullptr;
}

// Shows the press on the buttons beneath as well. BM_SETSTATE changes only the look and sends no
// command; ActivateFromTimer chooses what really runs. Press-on-gaze buttons are left out because
// ordinary clicks pass through them.
void PressOverlapping(MainButtonSlot* slot, POINT point, BOOL pressed) {
    MainButtonSlot* next = NextOverlappingShortcutButton(slot, &point);
    for (int guard = 0; next && guard < kSeparateSlots; ++guard, next = NextOverlappingShortcutButton(next, &point))
        if (IsWindowEnabled(next->button) && !IsPressOnGazeButton(next))
            SendMessageW(next->button, BM_SETSTATE, pressed, 0);
}

// Goes through all separate slots instead of the overlap chain: at release the point or the
// windows may have moved, and the chain could miss a button that the press had marked.
void ReleaseAllOverlapping(MainButtonSlot* self) {
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i) {
        MainButtonSlot& other = g_MainButtonSlots[i];
        if (&other == self || !other.button || IsPressOnGazeButton(&other)) continue;
        if (SendMessageW(other.button, BM_GETSTATE, 0, 0) & BST_PUSHED) SendMessageW(other.button, BM_SETSTATE, FALSE, 0);
    }
}

// Where the pointer was when the mouse message being handled was made. A UI
// thread that lags (a loaded machine, a slow paint) handles a press after the
// hand has moved on: the pointer's position now would put the press where
// the move ended, and a move would end as a click that types the key.
POINT MessagePoint() {
    const DWORD pos = GetMessagePos();
    return POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
}

void MoveWindowBy(HWND window, int dx, int dy) {
    RECT rect;
    GetWindowRect(window, &rect);
    SetWindowPos(window, nullptr, rect.left + dx, rect.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Handles a button that fills its window. WM_LBUTTONDOWN records the press, WM_MOUSEMOVE turns it
// into a window move once it passes the drag distance, and WM_LBUTTONUP ends either the move or
// the click. A press on the border hands the capture to the parent window, which does the
// resizing.
LRESULT CALLBACK ShortcutButtonSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                            DWORD_PTR data) {
    auto* slot = reinterpret_cast<MainButtonSlot*>(data);
    HWND window = GetParent(button);
    const int frameX = GetSystemMetrics(SM_CXFRAME), frameY = GetSystemMetrics(SM_CYFRAME);
    switch (message) {
    case WM_NCHITTEST: {
        if (g_LockSeparate) break;
        RECT rect;
        GetWindowRect(window, &rect);
        // The cast to short keeps the sign: on a monitor left of the primary one, x = -100 arrives
        // as 65436.
        POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        int hit = ShortcutEdgeHitTest(rect, p, frameX, frameY);
        if (hit != HTCLIENT) return hit;
        break;
    }
    case WM_NCLBUTTONDOWN:
        if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT) {
            if (GetCapture() != window) {
                // The hit-test code doubles as the drag mode, and ShortcutWindowProc reads the
                // edge from it once the parent has the capture.
                g_ShortcutDragMode = static_cast<int>(wParam);
                SetCapture(window);
            }
            return 0;
        }
        break;
    case WM_NCMOUSEMOVE: {
        POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        TrackShortcutWindowHover(slot, &p);
        if (g_Transparent && !IsTransparentShortcut(slot)) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE | TME_NONCLIENT, button, 0};
            TrackMouseEvent(&track);
            FadeIn(window);
        }
        break;
    }
    case WM_LBUTTONDOWN: {
        const POINT p = MessagePoint();
        g_ShortcutDragPoint = p;
        g_ShortcutDragState = 0;
        g_ShortcutDragMode = 1;
        LRESULT result = DefSubclassProc(button, message, wParam, lParam);
        PressOverlapping(slot, p, TRUE);
        return result;
    }
    case WM_MOUSEMOVE: {
        POINT p = MessagePoint();
        // The UI thread does not wait for an injection in progress. A skipped step is not lost:
        // the drag point stays as it was, so the next move covers the whole distance.
        if (g_ShortcutDragMode == 1 && GetCapture() == button && TryAcquireSRWLockExclusive(&g_InputInjectionMutex)) {
            if (g_ShortcutDragState == 0 && !g_LockSeparate) {
                // Half of the system's drag distance is enough: with SM_CXDRAG at 4 a shift of 3
                // pixels starts the move, and 2 pixels still count as a click.
                if (abs(p.x - g_ShortcutDragPoint.x) > GetSystemMetrics(SM_CXDRAG) / 2 ||
                    abs(p.y - g_ShortcutDragPoint.y) > GetSystemMetrics(SM_CYDRAG) / 2) {
                    g_ShortcutDragState = 2;
                    g_DraggedShortcutWindow = window;
                    // The press point, not the present one, leads to the same buttons that
                    // WM_LBUTTONDOWN showed as pressed.
                    PressOverlapping(slot, g_ShortcutDragPoint, FALSE);
                    MoveWindowBy(window, p.x - g_ShortcutDragPoint.x, p.y - g_ShortcutDragPoint.y);
                    g_ShortcutDragPoint = p;
                }
            } else if (g_ShortcutDragState == 2) {
                MoveWindowBy(window, p.x - g_ShortcutDragPoint.x, p.y - g_ShortcutDragPoint.y);
                g_ShortcutDragPoint = p;
            }
            ReleaseSRWLockExclusive(&g_InputInjectionMutex);
        }
        if (!g_Minimizing) {
            // Runs before the hover walk, which reads the slot's hot mark.
            MainButtonSubclassProc(button, message, wParam, lParam, id, data);
            TrackShortcutWindowHover(slot, &p);
            return 0;
        }
        break;
    }
    case WM_LBUTTONUP: {
        if (g_ShortcutDragState == 2) {
            // A move ends without a command: losing the capture un-presses
            // the button without a click.
            ReleaseCapture();
            SendMessageW(button, BM_SETSTATE, FALSE, 0);
            g_ShortcutDragState = -1;
            g_DraggedShortcutWindow = nullptr;
            g_ShortcutDragMode = 0;
            ReleaseAllOverlapping(slot);
            return 0;
        }
        const POINT p = MessagePoint();
        RECT rect;
        GetWindowRect(window, &rect);
        // Released outside the window: the capture is given up before the default handling, so no
        // click follows from it.
        if (GetCapture() == button && !PtInRect(&rect, p)) {
            ReleaseCapture();
            g_ShortcutDragState = -1;
            g_DraggedShortcutWindow = nullptr;
        }
        // The button's own click (WM_COMMAND) comes from the default handling.
        LRESULT result = DefSubclassProc(button, message, wParam, lParam);
        ReleaseAllOverlapping(slot);
        return result;
    }
    case WM_RBUTTONUP:
        if (GetCapture() != button) {
            if (!RightButtonMappedToPad()) PostMessageW(window, WM_NCRBUTTONUP, HTCAPTION, lParam);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kTimerGazePress) {
            // Windows timers repeat until killed, and this one must press once.
            KillTimer(button, wParam);
            PressShortcutOnGaze(slot);
            return 0;
        }
        return MainButtonSubclassProc(button, message, wParam, lParam, id, data);
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE: {
        POINT p = ReferencePoint();
        HWND under = WindowFromPoint(p);
        HWND root = under ? GetAncestor(under, GA_ROOT) : nullptr;
        const int index = SlotIndex(slot);
        // Three cases follow: the point is still in this window, perhaps on its border; it is over
        // another shortcut window; or it has left them all, and the hover ends in full.
        if (root == window) {
            RECT rect;
            GetWindowRect(window, &rect);
            if (!g_LockSeparate && ShortcutEdgeHitTest(rect, p, frameX, frameY) != HTCLIENT) {
                // On the resize border: the hover ends; the window's frame
                // keeps watching the pointer while it rests over a window
                // stacked beneath, whose hover this window's walk carries.
                OnMainButtonLeave(button, index, slot);
                KillTimer(button, kTimerGazePress);
                g_GazePressArmed[index - SLOT_FIRST_SEPARATE] = 0;
                if (NextOverlappingShortcutButton(slot, &p)) {
                    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE | TME_NONCLIENT, button, 0};
                    TrackMouseEvent(&track);
                }
            }
        } else if (FindShortcutWindowSlot(root)) {
            // With the hot mark gone, the walk below also clears the armed flag. A delay still
            // running then presses nothing, unless the covering window's walk makes this button
            // hot again.
            if (!IsPausedForGaze() && IsPressOnGazeButton(slot) && !GetGazeButtonHeldState(index)) slot->hot = 0;
        } else {
            OnMainButtonLeave(button, index, slot);
            // False, because OnMainButtonLeave has just run.
            EndGazeHover(index, false);
        }
        TrackShortcutWindowHover(slot, &p);
        if (g_Transparent && g_InMenuLoop) FadeIn(window);
        // The pointer engine may have ended the hover already (the point left
        // the program's windows): the fade-out follows any leave.
        if (g_Transparent && GetCapture() != window && !slot->hot) StartFadeOut(window, g_SystemCursorsHidden);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_WINDOWPOSCHANGED: RememberRects(SlotIndex(slot)); break;
    case WM_NCDESTROY: RemoveWindowSubclass(button, ShortcutButtonSubclassProc, id); break;
    case WM_DESTROY: return MainButtonSubclassProc(button, message, wParam, lParam, id, data);
    default: break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

// Runs inside WM_INITDIALOG, so CreateShortcutWindow must have put the shortcut into the slot
// before it creates the dialog. On false the window procedure destroys the window.
bool InitShortcutWindow(HWND window, int index) {
    if (!IsSeparateSlot(index)) return false;
    MainButtonSlot& slot = g_MainButtonSlots[index];
    const ShortcutSlot* shortcut = slot.shortcut;
    if (!shortcut) return false;
    // Entered before the button is created, so that the rectangles remembered from the button's
    // first messages find the window.
    g_ShortcutWindowOf[index - SLOT_FIRST_SEPARATE] = window;
    // WS_EX_NOACTIVATE keeps the keyboard focus in the program the user works with when the button
    // is clicked.
    LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_NOACTIVATE | WS_EX_COMPOSITED | WS_EX_TOPMOST;
    if (g_RtlLayout) ex |= WS_EX_LAYOUTRTL;
    SetWindowLongPtrW(window, GWL_EXSTYLE, ex);
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_POPUP | WS_CLIPCHILDREN);
    wchar_t caption[MAX_PATH];
    ShortcutButtonCaption(shortcut, caption);
    const int side = ClickButtonWidth();
    // A copy, because a failed creation must leave the slot as it was, with its shortcut.
    MainButtonSlot pending = slot;
    if (!CreateMainButton(window, &slot, caption, WS_VISIBLE, 0, 0, side, side, shortcut->id, g_ButtonFont,
                          ShortcutButtonSubclassProc, nullptr)) {
        slot = pending;
        return false;
    }
    BOOL composition = FALSE;
    if (SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition) {
        // The caption style is there for the composed frame and takes no room: the WM_NCCALCSIZE
        // answer makes the client area cover the whole window.
        SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_CAPTION);
        MARGINS margins = {1, 1, 1, 1};
        DwmExtendFrameIntoClientArea(window, &margins);
        ApplyDarkTitleBar(window, false);
    } else {
        BOOL shadow = FALSE;
        if (SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadow, 0) && shadow)
            SetClassLongPtrW(window, GCL_STYLE, GetClassLongPtrW(window, GCL_STYLE) | CS_DROPSHADOW);
    }
    // SWP_FRAMECHANGED makes the system apply the styles changed above. The position is left to
    // CreateShortcutWindow.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, side, side, SWP_NOMOVE | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    if (IsTransparentShortcut(&slot)) {
        KillTimer(window, TIMER_FADE_IN);
        SetTimer(window, TIMER_FADE_OUT, 30, nullptr);
    } else if (g_Transparent) {
        KillTimer(window, TIMER_FADE_IN);
        StartFadeOut(window, g_SystemCursorsHidden);
    }
    return true;
}

// The window follows the dragged edge within the click button's width and
// the monitor.
void ResizeToPointer(HWND window, MainButtonSlot* slot) {
    RECT rect, monitor;
    GetWindowRect(window, &rect);
    if (!GetMonitorAreaOfWindow(window, MONITOR_DEFAULTTONEAREST, &monitor, true))
        monitor = {0, 0, g_ScreenWidth, g_ScreenHeight};
    POINT p;
    GetCursorPos(&p);
    const int width = ClickButtonWidth();
    // The minimum height is half the width less 2, for example 28 for a click button 60 wide;
    // CreateShortcutWindow applies the same limit to stored rectangles.
    RECT next = ResizeShortcutRect(rect, g_ShortcutDragMode, p, width, width / 2 - 2, monitor.right - monitor.left,
                                   monitor.bottom - monitor.top);
    if (EqualRect(&next, &rect)) return;
    SetWindowPos(window, nullptr, next.left, next.top, next.right - next.left, next.bottom - next.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (slot && slot->button)
        SetWindowPos(slot->button, nullptr, 0, 0, next.right - next.left, next.bottom - next.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Runs a click after its timer, or directly for shortcuts with a release phase. The timer number
// is the window id less 1801, so timer 200 belongs to id 2001. If the window holds another
// shortcut by now, the click is dropped.
void ActivateFromTimer(HWND window, UINT_PTR timer) {
    const int id = static_cast<int>(timer) + 1801;
    MainButtonSlot* slot = FindShortcutWindowSlot(window);
    if (!slot || !slot->shortcut || slot->shortcut->id != id) return;
    const int index = SlotIndex(slot);
    if (IsPressOnGazeButton(slot)) {
        // A press-on-gaze window passes ordinary clicks to the window beneath.
        POINT p = ReferencePoint();
        RECT rect;
        if (!GetWindowRect(window, &rect) || !PtInRect(&rect, p)) return;
        MainButtonSlot* next = NextOverlappingShortcutButton(slot, &p);
        for (int guard = 0; next && guard < kSeparateSlots; ++guard, next = NextOverlappingShortcutButton(next, &p)) {
            if (!IsWindowEnabled(next->button) || IsPressOnGazeButton(next)) continue;
            // Only the first enabled ordinary button beneath gets the click. Its own timer brings
            // it back into this function, in its own window.
            SetTimer(WindowOfSlot(SlotIndex(next)), static_cast<UINT_PTR>(next->shortcut->id - 1801), 10, nullptr);
            break;
        }
        return;
    }
    const int type = BuiltinTypeOf(slot->shortcut);
    // Taken once before the activation, so that the steps before and after it agree even if the
    // pause changes in between.
    const bool paused = g_PauseFlags != 0;
    if (type == 306 && !paused) {
        // The place is saved before the window goes off screen; BringBack returns it there from a
        // timer 800 ms after the activation.
        GetWindowRect(window, &g_ParkedRect[index - SLOT_FIRST_SEPARATE]);
        SetWindowPos(window, nullptr, -32768, -32768, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ActivateShortcutButton(slot, IsTransparentShortcut(slot));
    if (type == 306 && !paused) {
        SetTimer(window, kTimerBringBack, 800, nullptr);
    } else if (type == 244 && !paused) {
        g_HoldDwell = true;
        PumpingWait(1000);
        g_HoldDwell = false;
    }
}

// Waits while a mouse button is held and looks again every 100 ms. The WM_TIMER handler has
// already killed the timer, so it must be set anew. An empty saved rectangle means that the window
// was not parked.
void BringBack(HWND window) {
    if (g_HeldMouseButtons) {
        SetTimer(window, kTimerBringBack, 100, nullptr);
        return;
    }
    MainButtonSlot* slot = FindShortcutWindowSlot(window);
    if (!slot) return;
    const RECT& rect = g_ParkedRect[SlotIndex(slot) - SLOT_FIRST_SEPARATE];
    if (rect.right <= rect.left) return;
    SetWindowPos(window, nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A dialog procedure passes a message result through DWLP_MSGRESULT and returns TRUE to have it
// used.
INT_PTR Answer(HWND window, LRESULT result) {
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

// Dialog procedure of one shortcut window. The common tool window frame sees each message first,
// apart from WM_INITDIALOG, and what it handles stops there. The slot is null until the button
// exists, so handlers must test it.
INT_PTR CALLBACK ShortcutWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        if (!InitShortcutWindow(window, static_cast<int>(lParam))) DestroyWindow(window);
        return FALSE;
    }
    MainButtonSlot* slot = FindShortcutWindowSlot(window);
    if (message == WM_WINDOWPOSCHANGED && slot) RememberRects(SlotIndex(slot));
    if (message == WM_COMMAND && LOWORD(wParam) == IDM_EXIT && HIWORD(wParam) == 0 && slot && slot->shortcut) {
        ShortcutSlot* shortcut = slot->shortcut;
        // Cleared before the window closes: SaveWindowRect in WM_DESTROY then finds no valid
        // number and stores no place, and the number is free for another shortcut.
        shortcut->id = 0;
        const int index = static_cast<int>(shortcut - g_ShortcutSlots);
        // Slots in the profile range are also reset to their blank state; other shortcuts keep
        // their definition and lose only the window.
        if (index >= kFirstProfileSlot && index < kShortcutSlotCount) {
            shortcut->type = 0;
            shortcut->flags = 0;
            shortcut->vk = kProfileSlotKey;
            shortcut->key2 = -1;
            shortcut->key3 = 0;
            shortcut->key4 = 0;
            shortcut->times = 0;
            shortcut->sec = 0;
            shortcut->glyph = kProfileGlyph;
        }
    }
    LRESULT frameResult = 0;
    if (ToolWindowFrameProc(window, message, wParam, lParam, &frameResult)) return Answer(window, frameResult);
    switch (message) {
    case WM_CLOSE: DestroyWindow(window); return TRUE;
    case WM_ENDSESSION:
        // wParam is zero when the end of the session was cancelled. If it does end, the process
        // may be gone before WM_DESTROY arrives, so the place is saved now.
        if (wParam && g_InstanceMode == INSTANCE_NORMAL) SaveWindowRect(window, slot);
        return FALSE;
    case WM_DESTROY:
        if (slot) {
            // The order matters: the rectangle is saved while window and shortcut are still there,
            // and the timer is killed while the button exists. The table entry is cleared before
            // RememberRects, which then writes an empty window rectangle.
            SaveWindowRect(window, slot);
            const int index = SlotIndex(slot);
            KillTimer(slot->button, kTimerGazePress);
            DestroyMainButton(index, false);
            g_ShortcutWindowOf[index - SLOT_FIRST_SEPARATE] = nullptr;
            g_GazePressArmed[index - SLOT_FIRST_SEPARATE] = 0;
            RememberRects(index);
        }
        return FALSE;
    case WM_WININICHANGE: return DialogCommonProc(window, message, wParam, lParam);
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (item && item->CtlType == ODT_BUTTON) return DrawMainButton(window, static_cast<int>(wParam), item);
        return FALSE;
    }
    case WM_NCCALCSIZE:
        // Zero for a true wParam makes the client area as large as the window, so no caption or
        // border is drawn.
        if (wParam) return Answer(window, 0);
        return FALSE;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
        if (GetCapture() == window && g_ShortcutDragMode >= HTLEFT && g_ShortcutDragMode <= HTBOTTOMRIGHT) {
            ResizeToPointer(window, slot);
            return TRUE;
        }
        return FALSE;
    case WM_LBUTTONUP:
        if (GetCapture() == window && g_ShortcutDragMode >= HTLEFT && g_ShortcutDragMode <= HTBOTTOMRIGHT) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once, so the resize
            // is already over when that is handled.
            g_ShortcutDragMode = 0;
            ReleaseCapture();
            POINT p;
            GetCursorPos(&p);
            TrackShortcutWindowHover(slot, &p);
        }
        return TRUE;
    case WM_LBUTTONDOWN:
        // The system hands clicks on a disabled button to its parent. Treating them as a press on
        // the caption keeps such a window movable unless the windows are locked.
        if (slot && slot->button && !IsWindowEnabled(slot->button) && !g_LockSeparate)
            PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        return TRUE;
    case WM_RBUTTONUP:
        if (!RightButtonMappedToPad()) PostMessageW(window, WM_NCRBUTTONUP, HTCAPTION, lParam);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id >= kFirstSeparateId && id < kFirstSeparateId + kSeparateCount) {
            // The end of a window move is no click. Shortcuts with a release phase run at once;
            // others run from a timer 10 ms later, after the button's click handling has returned.
            if (g_ShortcutDragState != 2 && slot && slot->shortcut) {
                const UINT_PTR timer = static_cast<UINT_PTR>(id - 1801);
                if (HasReleasePhase(slot->shortcut)) ActivateFromTimer(window, timer);
                else SetTimer(window, timer, 10, nullptr);
            }
            g_ShortcutDragState = -1;
            g_DraggedShortcutWindow = nullptr;
            return TRUE;
        }
        if (id == IDM_SETTINGS) {
            ShowSettingsPage(SETTINGS_PAGE_SHORTCUTS, true);
            return TRUE;
        }
        if (id == IDM_EXIT && g_SettingsSheet && !g_SimpleMode) {
            if (HWND page = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SHORTCUTS)) {
                CloseDialogOverSettingsPage(page);
                FillShortcutLists(page, true, true);
            }
            return TRUE;
        }
        return FALSE;
    }
    case WM_TIMER:
        // Each timer of this window works once; a handler that needs another round sets it again,
        // as BringBack does.
        KillTimer(window, wParam);
        if (wParam == kTimerBringBack) BringBack(window);
        else if (wParam == TIMER_FADE_OUT)
            FadeOutStep(window, IsTransparentShortcut(slot),
                        FadeLooksAtGaze(g_PauseFlags, IsTrackerRunning(), slot && IsPauseButton(slot)));
        else if (wParam == TIMER_FADE_IN) FadeInStep(window);
        else if (wParam >= kFirstActivationTimer && wParam < kFirstActivationTimer + kSeparateCount)
            ActivateFromTimer(window, wParam);
        else if (wParam >= static_cast<UINT_PTR>(TIMER_BUTTON_BLINK_BASE) + SLOT_FIRST_SEPARATE &&
                 wParam < static_cast<UINT_PTR>(TIMER_BUTTON_BLINK_BASE) + kMainButtonSlotCount) {
            MainButtonSlot& blinking = g_MainButtonSlots[wParam - TIMER_BUTTON_BLINK_BASE];
            // Steps through 1, 2, 3 and back to 0. Phase 0 means no blink and stays as it is.
            if (blinking.phase >= 1) blinking.phase = blinking.phase >= 3 ? 0 : static_cast<uint8_t>(blinking.phase + 1);
            if (blinking.button) InvalidateRect(blinking.button, nullptr, FALSE);
        }
        return TRUE;
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        if (g_Transparent || IsTransparentShortcut(slot)) FadeIn(window);
        return FALSE;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        if (g_AlwaysOnTop && GetForegroundWindow() == window) RestorePreviousForegroundWindow();
        if (message == WM_EXITMENULOOP && slot && slot->button) InvalidateRect(slot->button, nullptr, FALSE);
        if (IsTransparentShortcut(slot)) SetTimer(window, TIMER_FADE_OUT, 30, nullptr);
        else if (g_Transparent) StartFadeOut(window, g_SystemCursorsHidden);
        return FALSE;
    case WM_CAPTURECHANGED:
        if (g_Transparent && !g_InMenuLoop) StartFadeOut(window, g_SystemCursorsHidden);
        return FALSE;
    default: return FALSE;
    }
}

// Tells FindFreeGridSpot which points are taken. Windows of other programs do not count, so a new
// shortcut window may be placed over them.
bool OwnWindowAt(POINT point, void*) {
    HWND window = WindowFromPoint(point);
    DWORD pid = 0;
    if (window) GetWindowThreadProcessId(window, &pid);
    return window && pid == GetCurrentProcessId();
}

}  // namespace

// Creates the window of one shortcut in the first free separate slot. It fails if the shortcut
// already has a button, or if no slot or window number is free. A failure after the slot was taken
// empties it again and returns a number given here.
bool CreateShortcutWindow(HWND parent, bool autoPlace, int shortcutIndex, bool asyncShow) {
    if (shortcutIndex < 0 || shortcutIndex >= kShortcutSlotCount) return false;
    ShortcutSlot* shortcut = &g_ShortcutSlots[shortcutIndex];
    for (int i = SLOT_FIRST_SHORTCUT; i < kMainButtonSlotCount; ++i) {
        if (i > 30 && i < SLOT_FIRST_SEPARATE) continue;
        if (g_MainButtonSlots[i].button && g_MainButtonSlots[i].shortcut == shortcut) return false;
    }
    int index = -1;
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount && index < 0; ++i)
        if (!g_MainButtonSlots[i].button) index = i;
    if (index < 0) return false;
    const bool hadId = shortcut->id >= kFirstSeparateId && shortcut->id < kFirstSeparateId + kSeparateCount;
    if (!hadId) {
        // The first window number no other shortcut has.
        for (int id = kFirstSeparateId; id < kFirstSeparateId + kSeparateCount && !(shortcut->id >= kFirstSeparateId); ++id) {
            bool used = false;
            for (const ShortcutSlot& other : g_ShortcutSlots) used = used || other.id == id;
            if (!used) shortcut->id = id;
        }
        if (shortcut->id < kFirstSeparateId || shortcut->id >= kFirstSeparateId + kSeparateCount) return false;
    }
    MainButtonSlot& slot = g_MainButtonSlots[index];
    ZeroMemory(&slot, sizeof(slot));
    // Must be set before the dialog is created, since InitShortcutWindow reads it during that
    // call.
    slot.shortcut = shortcut;
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kToolWindowDialog), parent,
                                     ShortcutWindowProc, static_cast<LPARAM>(index));
    // A missing button means that InitShortcutWindow failed, even if a window handle came back.
    if (!window || !slot.button) {
        if (window) DestroyWindow(window);
        ZeroMemory(&slot, sizeof(slot));
        g_ShortcutWindowOf[index - SLOT_FIRST_SEPARATE] = nullptr;
        RememberRects(index);
        if (!hadId) shortcut->id = 0;
        return false;
    }
    const int side = ClickButtonWidth();
    const RECT& stored = g_SeparateRects[shortcut->id - kFirstSeparateId];
    // A number given just now has no place of its own stored, so the window goes to a free grid
    // cell as if autoPlace were set.
    if (autoPlace || !hadId) {
        RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        POINT spot;
        FindFreeGridSpot(side, screen, g_RtlLayout, OwnWindowAt, nullptr, &spot);
        SetWindowPos(window, nullptr, spot.x, spot.y, side, side, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (GetSystemMetrics(SM_CMONITORS) > 1) {
            MONITORINFO info = {};
            info.cbSize = sizeof(info);
            // With several monitors the stored rectangle is fitted to the one nearest to it, which
            // also covers a monitor that has since been removed.
            if (GetMonitorInfoW(MonitorFromRect(&stored, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcMonitor;
        }
        RECT place = PlaceStoredShortcutRect(stored, area, side, side / 2 - 2, GetSystemMetrics(SM_CXFRAME),
                                             GetSystemMetrics(SM_CYFRAME));
        SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        // The button does not follow the window's size by itself. The grid branch needs no such
        // call, because there both already have the same side.
        SetWindowPos(slot.button, nullptr, 0, 0, place.right - place.left, place.bottom - place.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (asyncShow) ShowWindowAsync(window, SW_SHOWNOACTIVATE);
    else ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    return true;
}

// Destroys and recreates all shortcut windows in the same stacking order. Shortcut indexes are
// noted first, since the slots are emptied on the way. Each window stores its place in WM_DESTROY,
// and CreateShortcutWindow reads it back because the shortcut keeps its number.
bool RebuildShortcutWindows(HWND parent, bool asyncShow) {
    int expected = 0;
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i)
        if (g_MainButtonSlots[i].button && g_MainButtonSlots[i].shortcut) ++expected;
    // Top to bottom, as the windows are stacked now.
    int order[kSeparateSlots];
    int found = 0;
    for (HWND w = GetTopWindow(nullptr); w && found < kSeparateSlots; w = GetWindow(w, GW_HWNDNEXT)) {
        // Windows owned by the parent lie above it, so the walk can stop there. If some were not
        // met on the way, the count differs and slot order is used instead.
        if (w == parent) break;
        MainButtonSlot* slot = FindShortcutWindowSlot(w);
        if (slot && slot->shortcut) order[found++] = static_cast<int>(slot->shortcut - g_ShortcutSlots);
    }
    bool ok = true;
    if (found != expected) {
        found = 0;
        for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i)
            if (g_MainButtonSlots[i].button && g_MainButtonSlots[i].shortcut)
                order[found++] = static_cast<int>(g_MainButtonSlots[i].shortcut - g_ShortcutSlots);
        // Slot order: recreated from the first, so reverse the list below.
        for (int a = 0, b = found - 1; a < b; ++a, --b) {
            int t = order[a];
            order[a] = order[b];
            order[b] = t;
        }
    }
    for (int n = 0; n < found; ++n) {
        for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i) {
            if (g_MainButtonSlots[i].shortcut == &g_ShortcutSlots[order[n]] && g_MainButtonSlots[i].button) {
                HWND window = WindowOfSlot(i);
                // The result so far comes last in the test: one failure must not keep the
                // remaining windows from being destroyed.
                ok = (window && DestroyWindow(window)) && ok;
                break;
            }
        }
    }
    // From the bottom one up: each new window goes on top.
    for (int n = found - 1; n >= 0; --n) ok = CreateShortcutWindow(parent, false, order[n], asyncShow) && ok;
    return ok;
}
