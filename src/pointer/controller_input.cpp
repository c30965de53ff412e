// Game-controller input: one thread polls the XInput pads and, when none gives
// input, the WinMM joysticks; it publishes the buttons and the stick, performs
// the key, command and controller-output bindings of the 36 inputs and moves
// the pointer with the stick. A second thread passes the rumble of the
// program's own virtual Xbox 360 pad on to the physical pads.
#include "pointer/triggers_internal.h"
#include "actions/actions.h"
#include "actions/held_flag.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "trackers/trackers.h"
#include <mmsystem.h>
#include <cmath>
#include <cstdlib>

// GameControllerThread stores the buttons and the two stick axes one after another on each pass,
// so they are three separate values and not one snapshot. GetPressedControllerAction copies the
// buttons once before it walks through the bits, so its whole search works on one reading.
volatile uint32_t g_ControllerButtons = 0;
volatile uint16_t g_ControllerStickX = kStickCentre;
volatile uint16_t g_ControllerStickY = kStickCentre;
SRWLOCK g_ControllerLock = SRWLOCK_INIT;
// One byte per XInput index, refilled by UpdateXInputConnected. The poll, the rumble thread and
// the rumble start skip a pad whose byte is 0, so a newly plugged pad counts only after the next
// refill.
uint8_t g_XInputConnected[4] = {};
// Covers the first 16 joystick ids, as EnumerateJoysticks found them. Ids from 16 up have no entry
// here, so the readers test j < 16 before they index it and query higher ids directly.
uint8_t g_JoystickPresent[16] = {};

namespace {

constexpr DWORD kNotConnected = 1167;   // ERROR_DEVICE_NOT_CONNECTED
constexpr int kPadActionType = -4;
constexpr int kKeyActionType = -3;
constexpr int kCommandActionType = -5;

// Passed by address to the XInput function, which fills it in, so the order and sizes of the
// fields must match XINPUT_STATE.
struct XInputStateRecord {
    DWORD packet;
    PadState pad;
};
struct XInputKeystrokeRecord {
    WORD virtualKey;
    WCHAR unicode;
    WORD flags;
    BYTE userIndex;
    BYTE hidCode;
};
struct XInputVibrationRecord {
    WORD left;
    WORD right;
};

HANDLE g_RumbleThread = nullptr;
// Set to 1 to ask the rumble thread to end, and cleared before a new one is created. Apart from
// the thread's own reads it is touched only under g_RumbleLock.
volatile LONG g_RumbleStop = 0;
// Start and stop come from the controller thread and from the main window's
// device changes: one at a time, so that a start during a stop's join is not
// taken for a running thread, and no handle is closed twice.
SRWLOCK g_RumbleLock = SRWLOCK_INIT;

int RunKeysReal(const KeyCombo* keys, bool press, bool release) { return RunKeyCombination(keys, press, release); }
bool ScalePadReal(const VirtualPadOutput* output, unsigned axisValue) { return ScaleAxisToPadOutput(output, axisValue) != 0; }
bool RunCommandReal(const KeyCombo* keys) { return ExecuteBuiltinCommand(keys); }

bool IsPauseCommand(const KeyCombo* keys) {
    int type = GetCommandLetterType(keys);
    return type == 308 || type == 562;
}

// Tells the program's own virtual devices from the user's by manufacturer and product id. An id
// pair counts as own only while the matching virtual device is in use, so the program does not
// take its own output for input.
bool IsOwnJoystick(const JOYCAPSW& caps) {
    if (caps.wMid == 0x1234 && caps.wPid == 0xBEAD && g_VJoyDevice != 0) return true;
    return caps.wMid == 0x045E && caps.wPid == 0x028E && g_VirtualX360Slot >= 1 && g_VirtualX360Slot <= 4 &&
           (g_ViGEmTarget || g_VXboxModule);
}

bool AnyXboxPadBinding() {
    for (int i = 0; i < kControllerInputCount; ++i)
        if (g_JoyInputTypes[i] == kPadActionType && g_JoyPadOutputs[i].kind >= 17 && g_JoyPadOutputs[i].kind <= 20)
            return true;
    return false;
}

// The first connected XInput pad that answers and is not the program's own:
// the WinMM joysticks are read when none gives input.
bool ReadXInputPads(ControllerReading* out, bool* anyAnswered) {
    *anyAnswered = false;
    if (!g_XInputGetState) return false;
    // Lower pad numbers win: the first pad with a button down or the stick off centre ends the
    // search, and a connected but idle pad lets the next one be tried.
    for (int pad = 0; pad < 4; ++pad) {
        if (!g_XInputConnected[pad] || IsOwnXInputPad(pad)) continue;
        XInputStateRecord state = {};
        if (g_XInputGetState(static_cast<DWORD>(pad), &state) != ERROR_SUCCESS) continue;
        *anyAnswered = true;
        // With controller input switched off the caller still learns that a pad answered, because
        // the right-stick pause depends on that alone. No reading is handed out then, so the
        // caller's centred one stays.
        if (!(g_InputMethod & INPUT_CONTROLLER)) return false;
        ControllerReading r = ReadPadState(state.pad);
        if (HasControllerInput(r)) {
            *out = r;
            return true;
        }
    }
    return false;
}

bool ReadJoysticks(ControllerReading* out) {
    const UINT count = joyGetNumDevs();
    for (UINT j = 0; j < count; ++j) {
        if (j < 16 && !g_JoystickPresent[j]) continue;
        JOYCAPSW caps = {};
        if (joyGetDevCapsW(j, &caps, sizeof caps) != JOYERR_NOERROR || IsOwnJoystick(caps)) continue;
        JOYINFOEX info = {};
        info.dwSize = sizeof info;
        info.dwFlags = JOY_RETURNX | JOY_RETURNY | JOY_RETURNBUTTONS;
        const bool pov = (caps.wCaps & JOYCAPS_HASPOV) != 0;
        // A hat that knows only four directions is asked for its discrete position, any other for
        // the continuous angle. Both come in hundredths of a degree, which is what
        // ReadJoystickState divides.
        if (pov) info.dwFlags |= (caps.wCaps & JOYCAPS_POV4DIR) ? JOY_RETURNPOV : JOY_RETURNPOVCTS;
        // Centred values go in beforehand, so that an axis or hat the driver leaves unfilled reads
        // as at rest and not as pushed to the far left or top.
        info.dwXpos = kStickCentre;
        info.dwYpos = kStickCentre;
        info.dwPOV = JOY_POVCENTERED;
        if (joyGetPosEx(j, &info) != JOYERR_NOERROR) continue;
        ControllerReading r = ReadJoystickState(info.dwXpos, info.dwYpos, info.dwButtons, pov, info.dwPOV);
        if (HasControllerInput(r)) {
            *out = r;
            return true;
        }
    }
    return false;
}

// The right thumbstick pauses the program as a hand on the mouse does. The
// main window sets the pause bit and starts its resume timer over for every
// keystroke: the pause then ends even when the pad goes silent or the
// setting is switched off meanwhile, and the pause flags are changed on the
// UI thread only, never under a change of its own.
void CheckRightStickPause() {
    XInputKeystrokeRecord key = {};
    // Each call takes one keystroke off XInput's queue, from any pad (255). The loop empties the
    // queue, also of keys that are skipped, so that no old keystroke triggers a pause later.
    while (g_XInputGetKeystroke(255, 0, &key) == ERROR_SUCCESS) {
        if (key.userIndex > 3 || IsOwnXInputPad(key.userIndex)) continue;
        if (key.virtualKey < 0x5830 || key.virtualKey > 0x5837) continue;
        if (g_MainWindow) PostMessageW(g_MainWindow, WM_CONTROLLER_PAUSE, 0, 0);
    }
}

void MoveWithStick(uint16_t x, uint16_t y) {
    int dx = 0, dy = 0;
    if (!StickToPointerDelta(x, y, g_MoveSpeed, &dx, &dy)) return;
    // The step is dropped, not waited for, when another thread is injecting input. The poll comes
    // round again in about a millisecond, and waiting here would delay the release of held keys.
    if (!TryAcquireSRWLockExclusive(&g_InputInjectionMutex)) return;
    MovePointerRelative(dx, dy);
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    TakeThreadDriverEvents();
}

DWORD WINAPI RumblePassThroughThread(void*) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    uint32_t last = 0;
    while (!g_RumbleStop) {
        uint32_t value = 0;
        if ((g_InputMethod & INPUT_CONTROLLER) && AnyXboxPadBinding()) {
            // Multiplying by 257 spreads an 8-bit motor value over 16 bits: 255 becomes 65535 and
            // 128 becomes 32896. The large motor goes to the high word and the small one to the
            // low word, as the split below expects.
            if (g_ViGEmTarget) value = (static_cast<uint32_t>(g_ViGEmLargeMotor) * 257u << 16) | (g_ViGEmSmallMotor * 257u);
            else value = GetVXboxVibration();
        }
        // The pads are written to only when the value changes. Turning the setting off or removing
        // the last pad binding makes the value 0, so the motors are stopped here while the thread
        // goes on running.
        if (value != last && g_XInputSetState) {
            XInputVibrationRecord v = {static_cast<WORD>(value >> 16), static_cast<WORD>(value & 0xFFFF)};
            for (int pad = 0; pad < 4; ++pad)
                if (g_XInputConnected[pad] && !IsOwnXInputPad(pad)) g_XInputSetState(static_cast<DWORD>(pad), &v);
            last = value;
        }
        Sleep(100);
    }
    // XInput motors keep their last speed until told otherwise, so a thread that ends while
    // rumbling has to send zeros first.
    if (last && g_XInputSetState) {
        XInputVibrationRecord v = {0, 0};
        for (int pad = 0; pad < 4; ++pad)
            if (g_XInputConnected[pad] && !IsOwnXInputPad(pad)) g_XInputSetState(static_cast<DWORD>(pad), &v);
    }
    return 0;
}

}  // namespace

// The hold logic below sends its keys, commands and pad outputs through this table and never
// directly, so whoever swaps an entry sees each press and release. For runKeys and sendPad the two
// flags are press and release, in that order.
ControllerActionCalls g_ControllerActionCalls = {RunKeysReal, SendVirtualPadOutput, ReleaseOverlappingOutputs,
                                                 RunCommandReal, ScalePadReal};

// Inside the dead zone the result is exactly the centre, which the rest of the code compares with
// to detect rest. Beyond it the deflection is added unscaled, and the clamp catches the uneven
// signed range: -32768 added to 0x7FFF gives -1, which becomes 0.
uint16_t DeflectionToStick(int deflection) {
    if (std::abs(deflection) <= kStickDeadZone) return kStickCentre;
    int v = kStickCentre + deflection;
    if (v < 0) v = 0;
    if (v > 0xFFFF) v = 0xFFFF;
    return static_cast<uint16_t>(v);
}

ControllerReading ReadPadState(const PadState& pad) {
    ControllerReading r = {};
    // XInput's bits: Start 0x10, Back 0x20, left thumb 0x40, right thumb 0x80,
    // left shoulder 0x100, right shoulder 0x200, A 0x1000, B 0x2000, X 0x4000, Y 0x8000.
    r.buttons = 0;
    if (pad.buttons & 0x1000) r.buttons |= 0x1;
    if (pad.buttons & 0x2000) r.buttons |= 0x2;
    if (pad.buttons & 0x4000) r.buttons |= 0x4;
    if (pad.buttons & 0x8000) r.buttons |= 0x8;
    if (pad.buttons & 0x0100) r.buttons |= 0x10;
    if (pad.buttons & 0x0200) r.buttons |= 0x20;
    if (pad.buttons & 0x0020) r.buttons |= 0x40;
    if (pad.buttons & 0x0010) r.buttons |= 0x80;
    if (pad.buttons & 0x0040) r.buttons |= 0x100;
    if (pad.buttons & 0x0080) r.buttons |= 0x200;
    // The directional pad overrides the stick axis by axis with a full deflection. Two opposite
    // directions cancel out, and that axis then falls back to the thumbstick.
    const bool left = (pad.buttons & 0x4) != 0, right = (pad.buttons & 0x8) != 0;
    const bool up = (pad.buttons & 0x1) != 0, down = (pad.buttons & 0x2) != 0;
    // The dead zone applies to the stick's signed deflection, so that a pad
    // at rest (x reads 0 there) is centred and both sides are alike.
    r.x = left && !right ? 0 : right && !left ? 0xFFFF : DeflectionToStick(pad.thumbLX);
    // XInput counts up as positive while the published y grows downwards, hence the minus sign.
    // The value is widened to int first, because -32768 has no positive counterpart in 16 bits.
    r.y = up && !down ? 0 : down && !up ? 0xFFFF : DeflectionToStick(-static_cast<int>(pad.thumbLY));
    return r;
}

ControllerReading ReadJoystickState(uint32_t x, uint32_t y, uint32_t buttons, bool hasPov, uint32_t pov) {
    ControllerReading r = {buttons, kStickCentre, kStickCentre};
    // A pressed hat replaces the stick altogether: both axes come from the tables and x and y are
    // ignored. The centred position may be reported as 16 or as 32 set bits, so both are tested.
    if (hasPov && pov != JOY_POVCENTERED && pov != 0xFFFFFFFFu) {
        static const uint16_t kX[8] = {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF, 0, 0, 0};
        static const uint16_t kY[8] = {0, 0, 0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF, 0};
        // The angle runs clockwise from the top in hundredths of a degree, 4500 for each eighth.
        // 9000 gives octant 2, full right with y centred, and 31500 gives octant 7, up and left.
        // From 36000 on the stick stays centred.
        const uint32_t octant = pov / 4500;
        if (octant < 8) {
            r.x = kX[octant];
            r.y = kY[octant];
        }
        return r;
    }
    r.x = DeflectionToStick(static_cast<int>(x & 0xFFFF) - kStickCentre);
    r.y = DeflectionToStick(static_cast<int>(y & 0xFFFF) - kStickCentre);
    return r;
}

// Inputs 0 to 31 are the buttons by bit number; 32 to 35 are the stick's left, right, up and down.
// The value 0x7FFF belongs to neither side, so a centred stick presses nothing.
bool IsControllerInputPressed(int input, const ControllerReading& r, uint32_t moveMethod) {
    if (input >= 0 && input < 32) return (r.buttons >> input) & 1;
    // While the stick moves the pointer its four directions count as not pressed, so that one
    // movement does not also trigger bindings. ApplyControllerInputs then also releases what such
    // a direction still holds.
    if (moveMethod & 0x4) return false;
    switch (input) {
        case 32: return r.x <= 0x7FFE;
        case 33: return r.x >= 0x8000;
        case 34: return r.y <= 0x7FFE;
        case 35: return r.y >= 0x8000;
        default: return false;
    }
}

bool StickToPointerDelta(uint16_t x, uint16_t y, int moveSpeed, int* dx, int* dy) {
    if (x == kStickCentre && y == kStickCentre) return false;
    // A full deflection moves speed + 6 units per call: at speed 4, 0xFFFF gives 10 and 0xBFFF
    // about half, rounded to 5. The right side is measured from 0x8000 so that its end gives
    // exactly the full step.
    const double s = moveSpeed + 6;
    auto scale = [s](uint16_t v) {
        if (v > kStickCentre) return static_cast<int>(std::lround((v - 0x8000) / 32767.0 * s));
        return -static_cast<int>(std::lround((kStickCentre - v) / 32767.0 * s));
    };
    *dx = scale(x);
    *dy = scale(y);
    // A slight deflection can round to zero on both axes. It then moves by one unit towards each
    // deflected side, so the pointer never stands still under a stick that is off centre.
    if (*dx == 0 && *dy == 0) {
        *dx = x > kStickCentre ? 1 : x < kStickCentre ? -1 : 0;
        *dy = y > kStickCentre ? 1 : y < kStickCentre ? -1 : 0;
    }
    return true;
}

// Scales an output's axis targets by how far the stick is from its centre, whichever side it is
// on. 16385 is the rest value of an axis: a target of 32768 with d = 16384 gives 24576, and a
// target of 1 gives 8193. Values outside 1 to 32768 are copied unchanged.
void ScaleAxisToPadOutputValues(const VirtualPadOutput* in, unsigned axisValue, VirtualPadOutput* out) {
    *out = *in;
    const unsigned d = axisValue > kStickCentre ? axisValue - kStickCentre : kStickCentre - axisValue;
    for (int a = 0; a < PAD_AXIS_COUNT; ++a) {
        const unsigned v = static_cast<unsigned>(in->axes[a]);
        if (v >= 16385 && v <= 32768) out->axes[a] = static_cast<int32_t>(16385 + (v - 16385) * d / 32767);
        else if (v >= 1 && v <= 16384) out->axes[a] = static_cast<int32_t>(16385 - (16385 - v) * d / 32767);
    }
}

int ScaleAxisToPadOutput(const VirtualPadOutput* out, unsigned axisValue) {
    if (!out) return 0;
    VirtualPadOutput copy;
    ScaleAxisToPadOutputValues(out, axisValue, &copy);
    return SendVirtualPadOutput(&copy, true, false) ? 1 : 0;
}

// The pad index counts from 0, the slot and the LED number from 1, so slot 1 is pad 0. Without a
// valid slot no pad is the program's own, whatever the LED says.
bool IsOwnPadIndex(int pad, int slot, bool viGEmAttached, int vXboxLed) {
    if (slot < 1 || slot > 4) return false;
    return (viGEmAttached && slot == pad + 1) || vXboxLed == pad + 1;
}

bool IsOwnXInputPad(int pad) {
    const int slot = g_VirtualX360Slot;
    if (slot < 1 || slot > 4) return false;
    const bool viGEm = g_ViGEmClient && g_ViGEmTarget;
    if (viGEm && slot == pad + 1) return true;
    // Without the vXbox module the LED number is passed as -1, which matches no pad index from 0
    // to 3.
    return IsOwnPadIndex(pad, slot, viGEm, g_VXboxModule ? GetVXboxLedNumber(slot) : -1);
}

namespace {

// Releases from the copy stored at the press, not from the current binding, so what went down
// comes up even when the user has changed the binding meanwhile. Clearing the type marks the slot
// empty, so a second release does nothing.
void ReleaseHold(ControllerHold* hold, int input) {
    if (hold->type == kPadActionType) {
        HeldOutputTurn turn;
        if (g_ControllerActionCalls.sendPad(&hold->pad, false, true))
            g_ControllerActionCalls.releaseOverlapping(&hold->pad, &g_JoyPadOutputs[input]);
    } else if (hold->type == kKeyActionType) {
        g_ControllerActionCalls.runKeys(&hold->keys, false, true);
    }
    hold->type = 0;
}

void HoldPad(ControllerHold* hold, const VirtualPadOutput& pad) {
    hold->type = kPadActionType;
    hold->pad = pad;
}

}  // namespace

void ApplyControllerInputs(ControllerHolds* holds, const ControllerReading& before, const ControllerReading& now,
                           uint32_t moveMethod, uint32_t pauseFlags, uint32_t pauseWhen, bool eyeControlOn) {
    // Any pause flag closes the gate, unless bit 0x8000 of the pause setting is on, Windows eye
    // control is off and only flags within 0xB are set. Flags of 0x2 can thus pass, while 0x4
    // always blocks.
    const bool gateOpen = pauseFlags == 0 || ((pauseWhen & 0x8000) && (pauseFlags & ~0xBu) == 0 && !eyeControlOn);
    for (int i = 0; i < kControllerInputCount; ++i) {
        ControllerHold* hold = &holds->inputs[i];
        const int type = g_JoyInputTypes[i];
        const bool was = IsControllerInputPressed(i, before, moveMethod);
        const bool is = IsControllerInputPressed(i, now, moveMethod);
        // A release is never held back: a key or output pressed before a
        // pause would otherwise stay down system-wide, even after the exit.
        if (!is) {
            if (hold->type) ReleaseHold(hold, i);
            continue;
        }
        const bool pauseCommand = type == kCommandActionType && !eyeControlOn && IsPauseCommand(&g_JoyKeys[i]);
        // The pause command gets through a closed gate, since otherwise a pause could not be ended
        // from the controller. Other presses are dropped for good: a button still down when the
        // gate opens counts as already pressed and must be pressed again.
        if (!gateOpen && !pauseCommand) continue;
        // A stick direction bound to a pad output follows the stick continuously, so it is sent
        // again on each change of its axis and not only on the first press. Inputs 32 and 33 use
        // x, 34 and 35 use y.
        if (i >= 32 && type == kPadActionType) {
            const uint16_t value = i < 34 ? now.x : now.y;
            const uint16_t old = i < 34 ? before.x : before.y;
            // The pass-through stands for the press while the stick stays on
            // this side; the binding's own output is what is released.
            if (value != old) {
                g_ControllerActionCalls.scalePad(&g_JoyPadOutputs[i], value);
                if (hold->type != kPadActionType) HoldPad(hold, g_JoyPadOutputs[i]);
            }
            continue;
        }
        // Keys, commands and button-bound outputs act once, on the change from up to down. Without
        // this test a change of any other input would fire them again.
        if (was) continue;
        switch (type) {
            case kCommandActionType:
                g_ControllerActionCalls.runCommand(&g_JoyKeys[i]);
                break;
            case kPadActionType:
                g_ControllerActionCalls.sendPad(&g_JoyPadOutputs[i], true, false);
                HoldPad(hold, g_JoyPadOutputs[i]);
                break;
            case kKeyActionType:
                g_ControllerActionCalls.runKeys(&g_JoyKeys[i], true, false);
                hold->type = kKeyActionType;
                hold->keys = g_JoyKeys[i];
                break;
            default:
                break;
        }
    }
}

void ReleaseControllerHolds(ControllerHolds* holds) {
    for (int i = 0; i < kControllerInputCount; ++i)
        if (holds->inputs[i].type) ReleaseHold(&holds->inputs[i], i);
}

// Returns the action type of the lowest pressed button whose binding is not one of the four
// negative types tested here, or -1. The key, pad and command types are left out because
// ApplyControllerInputs carries those out itself.
int GetPressedControllerAction() {
    const uint32_t buttons = g_ControllerButtons;
    for (int i = 0; i < 32; ++i) {
        if (!((buttons >> i) & 1)) continue;
        const int type = g_JoyInputTypes[i];
        if (type != -1 && type != kKeyActionType && type != kPadActionType && type != kCommandActionType) return type;
    }
    return -1;
}

bool UpdateXInputConnected() {
    if (!g_XInputGetState) return false;
    bool any = false;
    for (int pad = 0; pad < 4; ++pad) {
        XInputStateRecord state = {};
        // Only the explicit "not connected" answer clears the entry; a pad that fails with another
        // error stays listed, and ReadXInputPads skips it for as long as it does not answer.
        g_XInputConnected[pad] = g_XInputGetState(static_cast<DWORD>(pad), &state) != kNotConnected;
        any |= g_XInputConnected[pad] != 0;
    }
    return any;
}

bool EnumerateJoysticks() {
    const UINT count = joyGetNumDevs() < 16 ? joyGetNumDevs() : 16;
    const bool vjoyInstalled = IsVJoyInstalled();
    bool any = false;
    for (UINT j = 0; j < 16; ++j) {
        g_JoystickPresent[j] = 0;
        if (j >= count) continue;
        JOYCAPSW caps = {};
        if (joyGetDevCapsW(j, &caps, sizeof caps) == JOYERR_NOERROR && caps.wMid == 0x1234 && caps.wPid == 0xBEAD &&
            vjoyInstalled)
            continue;
        JOYINFOEX info = {};
        info.dwSize = sizeof info;
        info.dwFlags = JOY_RETURNBUTTONS;
        g_JoystickPresent[j] = joyGetPosEx(j, &info) == JOYERR_NOERROR;
        any |= g_JoystickPresent[j] != 0;
    }
    return any;
}

// Returns -1, not 0, when no usable joystick answers, so a caller can tell that from a joystick
// without buttons.
int GetMaxJoystickButtons() {
    int best = -1;
    const UINT count = joyGetNumDevs();
    for (UINT j = 0; j < count; ++j) {
        if (j < 16 && !g_JoystickPresent[j]) continue;
        JOYCAPSW caps = {};
        if (joyGetDevCapsW(j, &caps, sizeof caps) != JOYERR_NOERROR || IsOwnJoystick(caps)) continue;
        JOYINFOEX info = {};
        info.dwSize = sizeof info;
        info.dwFlags = JOY_RETURNBUTTONS;
        if (joyGetPosEx(j, &info) != JOYERR_NOERROR) continue;
        if (static_cast<int>(caps.wNumButtons) > best) best = static_cast<int>(caps.wNumButtons);
    }
    return best;
}

namespace {

// The caller holds g_RumbleLock. The wait has no limit, but the thread looks at the flag about
// every 100 ms, so it ends soon after. The handle is closed and cleared here, so a repeated stop
// returns true at once.
bool StopRumbleLocked() {
    if (!g_RumbleThread) return true;
    InterlockedExchange(&g_RumbleStop, 1);
    const bool joined = WaitForSingleObject(g_RumbleThread, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(g_RumbleThread);
    g_RumbleThread = nullptr;
    return joined;
}

bool StartRumbleLocked() {
    bool padFound = false;
    for (int pad = 0; pad < 4 && !padFound; ++pad) padFound = g_XInputConnected[pad] && !IsOwnXInputPad(pad);
    const bool ownPad = g_VirtualX360Slot >= 1 && g_VirtualX360Slot <= 4 && ((g_ViGEmClient && g_ViGEmTarget) || g_VXboxModule);
    if (padFound && (g_InputMethod & INPUT_CONTROLLER) && ownPad && AnyXboxPadBinding() && g_XInputSetState) {
        // A wait of zero time only asks whether the thread still runs: a timeout means yes and
        // nothing needs starting. A handle whose thread has ended is closed before a new one
        // replaces it.
        if (g_RumbleThread && WaitForSingleObject(g_RumbleThread, 0) == WAIT_TIMEOUT) return true;
        if (g_RumbleThread) {
            CloseHandle(g_RumbleThread);
            g_RumbleThread = nullptr;
        }
        // Must come before CreateThread: a flag left at 1 by the last stop would make the new
        // thread end at once.
        InterlockedExchange(&g_RumbleStop, 0);
        g_RumbleThread = CreateThread(nullptr, 0, RumblePassThroughThread, nullptr, 0, nullptr);
        return g_RumbleThread != nullptr;
    }
    // When a condition no longer holds, a start turns into a stop. It calls the inner function
    // because the lock is already held, and taking an SRW lock twice on one thread would deadlock.
    StopRumbleLocked();
    return false;
}

}  // namespace

bool StopRumblePassThrough() {
    AcquireSRWLockExclusive(&g_RumbleLock);
    const bool stopped = StopRumbleLocked();
    ReleaseSRWLockExclusive(&g_RumbleLock);
    return stopped;
}

bool StartRumblePassThrough() {
    AcquireSRWLockExclusive(&g_RumbleLock);
    const bool running = StartRumbleLocked();
    ReleaseSRWLockExclusive(&g_RumbleLock);
    return running;
}

int GameControllerThread() {
    UpdateXInputConnected();
    if (!(g_RunRestartCode != 0 && IsVJoyInstalled())) {
        AcquireSRWLockShared(&g_ControllerLock);
        EnumerateJoysticks();
        ReleaseSRWLockShared(&g_ControllerLock);
    }
    StartRumblePassThrough();
    ControllerReading last = {0, kStickCentre, kStickCentre};
    ControllerHolds holds = {};
    while (!g_QuitFlag) {
        // With nothing to poll for, the loop only looks once a second whether a setting has
        // changed. Controller input, or the right-stick pause with an answering pad, shortens this
        // to a millisecond.
        DWORD period = 1000;
        ControllerReading now = {0, kStickCentre, kStickCentre};
        bool answered = false;
        ReadXInputPads(&now, &answered);
        if (answered && g_XInputGetKeystroke && (g_PauseWhen & 0x4)) {
            CheckRightStickPause();
            period = 1;
        }
        if (g_InputMethod & INPUT_CONTROLLER) {
            if (!HasControllerInput(now)) {
                if (TryAcquireSRWLockShared(&g_ControllerLock)) {
                    ReadJoysticks(&now);
                    ReleaseSRWLockShared(&g_ControllerLock);
                } else {
                    // When the lock is busy the last reading is repeated. A centred reading would
                    // look like letting go, and would release held keys and press them again on
                    // the next pass.
                    now = last;
                }
            }
            period = 1;
        }
        g_ControllerButtons = now.buttons;
        g_ControllerStickX = now.x;
        g_ControllerStickY = now.y;
        // Bindings are handled only when the reading changes. Switching controller input off
        // leaves the reading centred, so it arrives here as one last change that releases what is
        // held.
        if (now.buttons != last.buttons || now.x != last.x || now.y != last.y)
            ApplyControllerInputs(&holds, last, now, g_MoveMethod, g_PauseFlags, g_PauseWhen, IsWindowsEyeControlOn());
        last = now;
        // Runs on each pass and not only on changes, since a stick held still must keep the
        // pointer moving.
        if ((g_MoveMethod & 0x4) && (now.x != kStickCentre || now.y != kStickCentre) && g_PauseFlags == 0 && g_TrackerLost)
            MoveWithStick(now.x, now.y);
        // The wait is cut into slices of at most 100 ms so that quitting is noticed quickly even
        // during the one-second period.
        for (DWORD slept = 0; slept < period && !g_QuitFlag;) {
            const DWORD step = period - slept < 100 ? period - slept : 100;
            Sleep(step);
            slept += step;
        }
    }
    // Held keys and outputs are released with the thread: nothing stays down.
    ReleaseControllerHolds(&holds);
    g_ControllerButtons = 0;
    g_ControllerStickX = kStickCentre;
    g_ControllerStickY = kStickCentre;
    // Comes last and waits for the rumble thread, which sets the motors to zero before it ends.
    StopRumblePassThrough();
    return 0;
}
