// Dwell timing and own-button hover: how long the point must rest (or a
// trigger be held) before the action fires, and which of the program's own
// buttons the point rests on.
#include "pointer/watcher_internal.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include <algorithm>
#include <cstdlib>

// Raised for a while by pages and menus: the dwell starts over instead of
// clicking on what changed under it.
volatile bool g_HoldDwell = false;

namespace {

// Stored click speeds of the eye-close settings and of custom shortcuts carry
// 256 so that a zero means "not set".
bool IsStoredSpeedSet(int stored) { return stored >= 251 && stored <= 261; }

bool IsEyeCloseUsable() {
    return (g_InputMethod & INPUT_EYE_CLOSE) && !((g_TrackerKind & 0x200) && g_VmcPort < 1024);
}

// The click speed of the custom shortcut bound to a button, stored plus 256.
int StoredShortcutSpeed(int slot) {
    // The slot indexes the table unchecked, so the caller tests its range first. Without a custom
    // shortcut the 0 reads as "not set".
    const CustomShortcut* custom = GetCustomShortcutOfSlot(g_MainButtonSlots[slot].shortcut);
    return custom ? custom->inputSpeed : 0;
}

}  // namespace

bool IsNan(double value) { return value != value; }

// The magnifier bit does not count. What remains must be nothing or exactly one of the three list
// flags; two of them together give false.
bool IsClickListActive() {
    int32_t u = g_UiFlags & ~UI_MAGNIFIER;
    return u == 0 || u == UI_CLICK_LIST_2 || u == UI_CLICK_LIST_3 || u == UI_CLICK_LIST_4;
}

// The first source that applies wins: the eye-close setting, the slot's custom shortcut, then the
// general speed. Stored 259 gives 3, and stored 256 is a real speed of 0. A slot outside the table
// skips the shortcut.
int GetClickSpeed(int slot, bool forEyeClose) {
    if (forEyeClose && IsEyeCloseUsable() && !IsGazePresent() && IsStoredSpeedSet(g_EyeCloseInputSpeed))
        return g_EyeCloseInputSpeed - 256;
    if (slot >= 0 && slot < kMainButtonSlotCount && g_MainButtonSlots[slot].shortcut) {
        int stored = StoredShortcutSpeed(slot);
        if (IsStoredSpeedSet(stored)) return stored - 256;
    }
    return std::clamp(g_InputSpeed, -5, 5);
}

// Gives milliseconds before DwellTime applies lockout and speed. The order matters: a popup
// decides before the magnifier, and both before the control kind.
int BaseDwellTime(const BaseDwellInputs& in) {
    if (in.popupShown) return in.pointOnPopup ? 800 : 1000;
    if (in.magnifierIdleOn) return 1000;
    switch (in.kind) {
    case UIA_ButtonControlTypeId:
        if (in.onMainWindowItself && in.nameIsClose) return 2000;
        if (in.shortcutWindowButton && in.primaryHeldByDrag && !in.clickListDragSelected) return 2000;
        return 1000;
    case UIA_EditControlTypeId:
    case UIA_ListItemControlTypeId:
    case UIA_GroupControlTypeId:
        return 3000;
    case UIA_MenuItemControlTypeId:
        return 2000;
    case UIA_TitleBarControlTypeId:
        if (in.ownWindow && in.primaryHeldByDrag && !in.clickListDragSelected) return 2000;
        break;
    default:
        break;
    }
    return in.atScreenEdgeStrip ? 2000 : 1000;
}

// A pointer speed below the click speed pulls the factor down: click 2 with pointer -3 gives -3 +
// 4 = 1 instead of 6. Otherwise the pointer speed has no say.
int SpeedFactor(int clickSpeed, int pointerSpeed) {
    return clickSpeed > pointerSpeed ? pointerSpeed + 2 * clickSpeed : 3 * clickSpeed;
}

int DwellTime(int baseTime, int lockout, bool minimumMark, int clickSpeed, int pointerSpeed, bool overOwnMainWindow,
              bool popupOverForeignWindow) {
    // With both speeds in -5..5, k stays in -15..15 and the time changes by at most two thirds:
    // 1000 + 200 becomes 400 at k = 15 and 2000 at k = -15.
    int d = baseTime + lockout;
    int k = SpeedFactor(clickSpeed, pointerSpeed);
    if (k > 0) {
        d -= (2 * k * d) / 45;
        // Floors are needed only where the time shrinks. Base 1000 and lockout 600 at k = 15 give
        // 534, which minimumMark raises back to 600.
        if (minimumMark) d = std::max(d, lockout);
        if (overOwnMainWindow) d = std::max(d, 800);
        if (popupOverForeignWindow) d = std::max(d, 800);
    } else {
        d += (2 * -k * d) / 45;
    }
    return d;
}

// Speeds 0 to 4 all take a tenth of the dwell. Negative speeds add a floor of 500 ms per step: a
// dwell of 1000 at -2 gives max(100, 1000) = 1000.
int EyeCloseTime(int dwellTime, int eyeCloseSpeed) {
    if (eyeCloseSpeed >= 5) return 0;
    if (eyeCloseSpeed >= 0) return dwellTime / 10;
    return std::max(dwellTime / 10, 500 * std::abs(eyeCloseSpeed));
}

// The divisor must stay positive, so clickSpeed has to be above -8; GetClickSpeed keeps to -5..5.
// A dwell of 1000 becomes 250 at speed 0, 166 at 4 and 666 at -5.
int GestureTime(int dwellTime, int clickSpeed) {
    if (clickSpeed >= 5) return 0;
    return 10 * dwellTime / (5 * clickSpeed + 40);
}

// For a 1920 by 1080 area at the origin this accepts x from -99 to 0 or 1919 to 2018, with y from
// 361 to 719. The strips reach outside the area, since the point may lie beyond it.
bool IsAtScreenEdgeStrip(int x, int y, int left, int top, int width, int height) {
    bool leftStrip = x > left - 100 && x <= left;
    bool rightStrip = x >= left + width - 1 && x < left + width + 99;
    return (leftStrip || rightStrip) && y > top + height / 3 && y < top + 2 * height / 3;
}

ULONGLONG FireThreshold(const ThresholdInputs& in) {
    // Negative times become 0 before the cast; as unsigned values they would turn into enormous
    // waits.
    const ULONGLONG d = static_cast<ULONGLONG>(std::max(in.dwellTime, 0));
    const ULONGLONG e = static_cast<ULONGLONG>(std::max(EyeCloseTime(in.dwellTime, in.eyeCloseSpeed), 0));
    const ULONGLONG f = static_cast<ULONGLONG>(std::max(GestureTime(in.dwellTime, in.clickSpeed), 0));
    const uint32_t method = in.inputMethod;
    ULONGLONG threshold = kNever;
    const bool singleHead = method == 0x8 || method == 0x10 || method == 0x20 || method == 0x40 || method == 0x80 ||
                            method == 0x100;
    if (method == INPUT_EYE_CLOSE) {
        threshold = in.eyeCloseArmed ? e : kNever;
    } else if (method == INPUT_DWELL) {
        threshold = d;
    } else if (method == INPUT_CONTROLLER) {
        threshold = in.controllerOn ? 0 : kNever;
    } else if (singleHead) {
        threshold = in.headGestureOn ? f : kNever;
    } else if (method == INPUT_MICROPHONE) {
        threshold = in.microphoneOn ? 0 : kNever;
    } else if (method == INPUT_MOUTH_OPEN || method == INPUT_MOUTH_CLOSED) {
        threshold = in.mouthOn ? f : kNever;
    } else if (method == INPUT_EYEBROWS) {
        threshold = in.eyebrowsOn ? f : kNever;
    } else {
        // With several methods an armed trigger replaces the dwell time, eye close before the
        // gestures, even when its own wait is longer.
        if (in.eyeCloseArmed && (method & INPUT_EYE_CLOSE))
            threshold = e;
        else if ((in.headGestureOn && (method & INPUT_HEAD_GESTURES)) || (in.mouthOn && (method & INPUT_MOUTH)) ||
                 (in.eyebrowsOn && (method & INPUT_EYEBROWS)))
            threshold = f;
        else
            threshold = (method & INPUT_DWELL) ? d : kNever;
        if (((method & INPUT_CONTROLLER) && in.controllerOn) || ((method & INPUT_MICROPHONE) && in.microphoneOn))
            threshold = 0;
    }
    // Comes last so that it overrides even kNever.
    if (in.dragKeyDownNoButton || in.smartNavSwitchDownNotHeld) threshold = 0;
    return threshold;
}

// An own button that presses on gaze fires after an eighth of the dwell: 1000 becomes 125. This
// replaces any nonzero threshold, kNever included, so it works without dwell among the methods.
ULONGLONG GazePressThreshold(ULONGLONG threshold, const GazePressInputs& in) {
    if (in.gazeHolds || in.mouseButtonHeld || in.popupShown || !in.ownWindow || in.kind != UIA_ButtonControlTypeId ||
        threshold == 0 || in.lensIdle || !in.hoveredPressesOnGaze || (in.shortcutWindowButton && in.clickListDragSelected))
        return threshold;
    if (in.clickSpeed >= 5) return 0;
    return static_cast<ULONGLONG>(std::max(in.dwellTime, 0) / 8);
}

bool HasThresholdPassed(ULONGLONG now, ULONGLONG start, ULONGLONG threshold) {
    if (threshold == kNever) return false;
    // With a start later than now the unsigned subtraction would wrap to a huge span and fire at
    // once, so now alone is compared then.
    if (now >= start) return now - start >= threshold;
    return now >= threshold;
}

uint32_t FiringCauses(const ThresholdInputs& in, const TriggerLatches& latches) {
    uint32_t causes = 0;
    const uint32_t method = in.inputMethod;
    if ((method & INPUT_EYE_CLOSE) && in.eyeCloseArmed && latches.eyeClose < 0) causes |= INPUT_EYE_CLOSE;
    if ((method & INPUT_CONTROLLER) && in.controllerOn) causes |= INPUT_CONTROLLER;
    // Reports every enabled head gesture, not the one that was made; the mouth line does the same.
    if ((method & INPUT_HEAD_GESTURES) && in.headGestureOn) causes |= method & INPUT_HEAD_GESTURES;
    if ((method & INPUT_MICROPHONE) && in.microphoneOn) causes |= INPUT_MICROPHONE;
    if ((method & INPUT_MOUTH) && in.mouthOn) causes |= method & INPUT_MOUTH;
    if ((method & INPUT_EYEBROWS) && in.eyebrowsOn) causes |= INPUT_EYEBROWS;
    // Resting caused it when no armed or instant trigger did.
    if (!causes && (method & INPUT_DWELL)) causes = INPUT_DWELL;
    return causes;
}

bool IsNearDwellStart(POINT point, POINT start) {
    return std::abs(point.x - start.x) <= 50 && std::abs(point.y - start.y) <= 50;
}

bool IsPointFreeTriggerArmed(const TriggerLatches& latches, const TriggerInputs& in, int eyeCloseActionType) {
    auto pointFree = [](int action) { return action == -3 || action == -4; };
    return (latches.eyeClose < 0 && pointFree(eyeCloseActionType)) ||
           (latches.mouth < 0 && pointFree(in.mouthRecordAction)) ||
           (latches.eyebrows < 0 && pointFree(in.eyebrowRecordAction));
}

bool KeepsPreviousElement(const TriggerLatches& latches, const TriggerInputs& in, const LatchEffects& fx,
                          int eyeCloseSpeed, int clickSpeed, int eyeCloseActionType, bool savedRuntimeId) {
    // The speed tests match the waits of zero: EyeCloseTime and GestureTime return 0 from speed 5,
    // and FireThreshold gives 0 for an active controller or microphone.
    return (latches.eyeClose < 0 && eyeCloseSpeed >= 5) || in.controllerOn ||
           (fx.headGestureCountsOn && clickSpeed >= 5) || in.microphoneOn ||
           ((fx.mouthCountsOn || fx.eyebrowsCountsOn) && clickSpeed >= 5) ||
           (in.dragKeyDown && !in.heldMouseButtons) ||
           (in.smartNavFirstDown && !(in.heldMouseButtons & 0x1)) ||
           (in.smartNavSecondDown && !(in.heldMouseButtons & 0x2)) ||
           (savedRuntimeId && IsPointFreeTriggerArmed(latches, in, eyeCloseActionType));
}

// ---- Own-button hover.

bool IsShortcutHoverWalkDue(ShortcutHoverWalk* last, int slot, POINT point, ULONGLONG now) {
    if (last->slot == slot && last->point.x == point.x && last->point.y == point.y && now >= last->tick &&
        now - last->tick < 250)
        return false;
    *last = ShortcutHoverWalk{slot, point, now};
    // The record is already renewed here, so a true answer uses up the turn: asking again at once
    // gives false.
    return true;
}

// Outside the main window child and shortcutsOnly play no part: the settings sheet has no slots,
// and other windows are looked up by root alone.
MainButtonSlot* FindOwnButtonAt(HWND root, HWND child, bool shortcutsOnly) {
    if (root && root == g_MainWindow) {
        if (!child) return nullptr;
        int first = shortcutsOnly ? 11 : 0;
        int last = shortcutsOnly ? 30 : 33;
        for (int i = first; i <= last; ++i)
            if (g_MainButtonSlots[i].button == child) return &g_MainButtonSlots[i];
        return nullptr;
    }
    if (root && root == g_SettingsSheet) return nullptr;
    return FindShortcutWindowSlot(root);
}

void StartButtonHover(HWND owner, MainButtonSlot* slot) {
    if (!owner || !slot) return;
    slot->hot = 1;
    ULONGLONG now = GetTickCount64();
    // The transition restarts only from phase 0 and at least 1000 ms after the last one, so a
    // point trembling on the button's border does not retrigger it constantly.
    if (g_ClientAreaAnimation && slot->phase == 0 && HasThresholdPassed(now, slot->transitionTick, 1000)) {
        slot->phase = 1;
        slot->transitionTick = now;
    }
    if (slot->button) {
        InvalidateRect(slot->button, nullptr, FALSE);
        UpdateWindow(slot->button);
    }
    // A transparent window turns opaque while the gaze rests on it, unless
    // the shortcut itself asks to stay transparent.
    const CustomShortcut* custom = GetCustomShortcutOfSlot(slot->shortcut);
    if (g_Transparent && !(custom && custom->transparent)) {
        // The fade-out timer is stopped first so that the two fades do not work against each
        // other.
        KillTimer(owner, TIMER_FADE_OUT);
        SetTimer(owner, TIMER_FADE_IN, 20, nullptr);
    }
}

void PostButtonMouseLeave(int slot) {
    if (slot < 0 || slot >= kMainButtonSlotCount) return;
    const MainButtonSlot& record = g_MainButtonSlots[slot];
    // Posted rather than sent, so the caller does not wait for the button's window to handle it.
    if (record.hot && record.button) PostMessageW(record.button, WM_MOUSELEAVE, 0, 0);
}
