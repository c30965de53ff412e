// Buttons pressed by the gaze: a custom key or controller shortcut marked
// "press when gazed at" is pressed when the gaze comes to rest on its button
// and, when it asks for it, released when the gaze leaves. The held-by-gaze
// byte of its record tells the pointer engine that the gaze holds it.
#include "actions/actions_internal.h"
#include "mainwindow/mainwindow.h"

namespace {

constexpr int kFirstGazeButton = 11, kLastGazeButton = 133;

// The button's press-on-gaze shortcut, null for any other button.
const ShortcutSlot* GazePressSlot(int button) {
    if (button < kFirstGazeButton || button > kLastGazeButton) return nullptr;
    const ShortcutSlot* slot = g_MainButtonSlots[button].shortcut;
    return IsGazePressShortcut(slot) ? slot : nullptr;
}

}  // namespace

bool PressGazeShortcutButton(int button) {
    if (!GazePressSlot(button)) return false;
    MainButtonSlot* record = &g_MainButtonSlots[button];
    if (record->active) return false;
    return ActivateShortcutButton(record, false);
}

bool ReleaseGazeShortcutButton(int button) {
    if (!GazePressSlot(button)) return false;
    // Taken as the hold-time timer takes it: a button the timer released
    // already is not released a second time when the gaze leaves (for a
    // controller output that would let go of what another output now holds).
    return ReleaseShortcutButton(&g_MainButtonSlots[button]);
}

uint8_t GetGazeButtonHeldState(int button) {
    const ShortcutSlot* slot = GazePressSlot(button);
    const CustomShortcut* custom = slot ? GetCustomShortcutOfSlot(slot) : nullptr;
    return custom ? custom->heldState : 0;
}

bool SetGazeButtonHeldState(int button, uint8_t value) {
    if (button < kFirstGazeButton || button > kLastGazeButton) return false;
    const ShortcutSlot* slot = g_MainButtonSlots[button].shortcut;
    CustomShortcut* custom = GetCustomShortcutOfSlot(slot);
    if (!custom) return false;
    // Only a press-on-gaze shortcut is ever held by the gaze; any other
    // custom shortcut may only be told that it is not.
    if (value != 0 && !IsGazePressShortcut(slot)) return false;
    custom->heldState = value;
    return true;
}
