// What the tests of the controller, eye-close, expression and microphone
// triggers need: the pure steps and the seams their doubles fill.
#pragma once
#include "pointer/pointer.h"
#include <cstdint>

// ---- Game controller --------------------------------------------------------
constexpr int kStickDeadZone = 7849;
constexpr uint16_t kStickCentre = 0x7FFF;

// One reading of a pad or joystick: x and y 0..0xFFFF, 0x7FFF centre (a
// deflection within the dead zone already reads as the centre).
struct ControllerReading {
    uint32_t buttons;
    uint16_t x;
    uint16_t y;
};
inline bool HasControllerInput(const ControllerReading& r) {
    return r.buttons != 0 || r.x != kStickCentre || r.y != kStickCentre;
}
// A signed deflection from the centre (positive right or down) to the
// published value; within the dead zone it is the centre.
uint16_t DeflectionToStick(int deflection);
// The XInput gamepad record (XINPUT_GAMEPAD) as the pad reports it.
struct PadState {
    uint16_t buttons;
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
ControllerReading ReadPadState(const PadState& pad);
// A WinMM joystick: its own x and y (0..0xFFFF), its buttons and its point of
// view (hundredths of a degree, 0xFFFF centred; hasPov false without one).
ControllerReading ReadJoystickState(uint32_t x, uint32_t y, uint32_t buttons, bool hasPov, uint32_t pov);
// Input 0..35 pressed in this reading (stick sides never while the stick moves
// the pointer).
bool IsControllerInputPressed(int input, const ControllerReading& r, uint32_t moveMethod);
// The relative move of one pass for the stick; false when it is centred.
bool StickToPointerDelta(uint16_t x, uint16_t y, int moveSpeed, int* dx, int* dy);
// The output scaled to the stick's deflection.
void ScaleAxisToPadOutputValues(const VirtualPadOutput* in, unsigned axisValue, VirtualPadOutput* out);

// What the inputs' bindings do, replaceable by the tests.
struct ControllerActionCalls {
    int (*runKeys)(const KeyCombo* keys, bool press, bool release);
    bool (*sendPad)(const VirtualPadOutput* output, bool press, bool release);
    bool (*releaseOverlapping)(const VirtualPadOutput* output, const void* owner);
    bool (*runCommand)(const KeyCombo* keys);
    bool (*scalePad)(const VirtualPadOutput* output, unsigned axisValue);
};
extern ControllerActionCalls g_ControllerActionCalls;
// What an input pressed and holds until it is let go: the binding as it was
// at the press, so that exactly that is released.
struct ControllerHold {
    int32_t type;   // 0 nothing held, -3 a key combination, -4 a controller output
    KeyCombo keys;
    VirtualPadOutput pad;
};
struct ControllerHolds {
    ControllerHold inputs[kControllerInputCount];
};
// One pass over the 36 inputs after a change from before to now. The pause
// gate (paused, pauseWhen, eyeControl) holds back presses only: what an input
// holds is released when it is let go, paused or not.
void ApplyControllerInputs(ControllerHolds* holds, const ControllerReading& before, const ControllerReading& now,
                           uint32_t moveMethod, uint32_t pauseFlags, uint32_t pauseWhen, bool eyeControlOn);
// Releases everything the inputs hold (the end of the controller thread).
void ReleaseControllerHolds(ControllerHolds* holds);
// Whether XInput pad 0..3 is the program's own virtual pad, never read as
// input: its ViGEm pad sits in the slot (1..4) the program keeps, or vGen
// reports the LED of its slot (the XInput user index + 1, -1 unknown) as the
// pad's. A vGen slot and its pad's index differ when another pad came first.
bool IsOwnPadIndex(int pad, int slot, bool viGEmAttached, int vXboxLed);
bool IsOwnXInputPad(int pad);

// ---- Eye-close and expression actions ----------------------------------------
struct GestureActionCalls {
    bool (*sendPad)(const VirtualPadOutput* output, bool press, bool release);
    int (*runKeys)(const KeyCombo* keys, bool press, bool release);
    bool (*keysReleased)(const KeyCombo* keys);        // none of the keys physically down
    bool (*releaseOverlapping)(const VirtualPadOutput* output, const void* owner);
    bool (*schedule)(ActionTimerKind kind, int index, int ms);
    bool (*cancel)(ActionTimerKind kind, int index);
};
extern GestureActionCalls g_GestureActionCalls;
// The press phase shared by the eye-close and expression records.
int PressGestureAction(GestureAction* action, ActionTimerKind kind, int index);
int ReleaseGestureAction(GestureAction* action, ActionTimerKind kind, int index, bool onlyReleaseWhenOpen);

// ---- Microphone --------------------------------------------------------------
// Whether a packet is loud, or -1 when it is to be left unanalysed (future or
// aged). ageMs is the current clock minus the packet's time in 100-ns units.
int AnalyseMicrophonePacket(const int16_t* samples, unsigned count, bool silentFlag, int64_t now100ns,
                            int64_t packet100ns, int holdMs);
int MicrophoneHoldMs(int inputSpeed);
// The notification client, for the tests: a fresh object with one reference.
#include <mmdeviceapi.h>
IMMNotificationClient* CreateMicrophoneNotificationClient();
bool IsMicrophoneRestartRequested(IMMNotificationClient* client);
