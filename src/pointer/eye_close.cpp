// Eye-close actions: which eye's action applies to the closed eyes, and the
// press and release of the key and controller actions bound to the eyes. The
// press and release rules are shared with the facial-expression actions.
#include "pointer/triggers_internal.h"
#include "actions/actions.h"
#include "actions/held_flag.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "trackers/trackers.h"
#include <cwchar>

GestureAction g_EyeCloseActions[2] = {{-2, {}, {}, 0, 0, 0, 0, 0, {}}, {-2, {}, {}, 0, 0, 0, 0, 0, {}}};
int32_t g_EyeCloseInputSpeed = 0;
volatile uint8_t g_EyeCloseActionsSuspended = 0;

namespace {

constexpr int kKeys = -3;
constexpr int kPad = -4;
constexpr int kHoverCommandEyesClosed = 680;

bool KeysReleasedReal(const KeyCombo* keys) {
    ShortcutSlot slot = {};
    slot.flags = static_cast<uint32_t>(keys->mods) | SHORTCUT_CUSTOM;
    slot.vk = keys->vk;
    slot.key2 = keys->key2;
    slot.key3 = keys->key3;
    slot.key4 = keys->key4;
    return AreShortcutKeysReleased(&slot);
}

bool IsHeadTracker() { return (g_TrackerKind & 0x200) != 0; }
bool HeadTrackerWithoutReceiver() { return IsHeadTracker() && g_VmcPort < 1024; }
bool IsActionType(int type) { return type == kKeys || type == kPad; }
bool TimedHold(uint8_t hold) { return hold >= 1 && hold <= 254; }

// The two records as the user set them: whether a record is held right now
// is no part of what it does. Compared with it, a press of both closed eyes
// (which holds the left record only) would make them differ, and the next
// closing of both eyes, the one that lets the hold go, would find no action.
bool SameEyeCloseRecords() {
    GestureAction left = g_EyeCloseActions[0], right = g_EyeCloseActions[1];
    left.held = right.held = 0;
    return memcmp(&left, &right, sizeof(GestureAction)) == 0;
}

}  // namespace

GestureActionCalls g_GestureActionCalls = {SendVirtualPadOutput, RunKeyCombination, KeysReleasedReal,
                                           ReleaseOverlappingOutputs, ScheduleActionTimer, CancelActionTimer};

int PressGestureAction(GestureAction* a, ActionTimerKind kind, int index) {
    if (!a || !IsActionType(a->type)) return 0;
    const GestureActionCalls& c = g_GestureActionCalls;
    // A controller output decides, sends and takes others over in one turn.
    HeldOutputTurn turn(a->type == kPad);
    bool press = true, release = true;
    if (a->hold != 0) {
        if (a->held) {
            if (a->type == kKeys && c.keysReleased(&a->keys)) {
                release = false;   // the keys came up by other means: press again, still held
            } else {
                a->held = 0;
                press = false;
            }
        } else if (a->type == kPad && c.releaseOverlapping(&a->pad, a)) {
            // Another held output covered by this one was let go: this press
            // only releases the shared elements.
            return c.sendPad(&a->pad, false, true) ? 1 : 0;
        } else if (a->type == kKeys && !c.keysReleased(&a->keys)) {
            return c.runKeys(&a->keys, false, true);
        } else {
            a->held = 1;
            release = false;
        }
    }
    int result = 0;
    if (a->type == kPad) {
        result = c.sendPad(&a->pad, press, release) ? 1 : 0;
        if (result) c.releaseOverlapping(&a->pad, a);
        else a->held = 0;
    } else {
        result = c.runKeys(&a->keys, press, release);
        if (!result) a->held = 0;
    }
    if (TimedHold(a->hold)) {
        if (a->held) c.schedule(kind, index, 0);
        else c.cancel(kind, index);
    }
    return result;
}

// -1 when the record had nothing to release.
int ReleaseGestureAction(GestureAction* a, ActionTimerKind kind, int index, bool onlyReleaseWhenOpen) {
    if (!a || !IsActionType(a->type) || a->hold == 0 || !a->held) return -1;
    if (onlyReleaseWhenOpen && !a->releaseWhenOpen) return -1;
    const GestureActionCalls& c = g_GestureActionCalls;
    HeldOutputTurn turn(a->type == kPad);
    // Looked at again within the turn: another output may have taken the
    // hold over while this release waited, and then owns the elements.
    if (!TakeHeldFlag(&a->held)) return -1;
    int result = 0;
    if (a->type == kPad) {
        result = c.sendPad(&a->pad, false, true) ? 1 : 0;
        if (result) c.releaseOverlapping(&a->pad, a);
    } else {
        result = c.runKeys(&a->keys, false, true);
    }
    if (TimedHold(a->hold)) c.cancel(kind, index);
    return result;
}

bool IsGazePresent() {
    if (!(IsHeadTracker() && (g_InputMethod & INPUT_EYE_CLOSE) && g_VmcPort >= 1024)) return g_TrackingValid != 0;
    if (!g_TrackingValid) return true;
    switch (g_EyeToUse) {
        case 0: return g_LeftEyeFound || g_RightEyeFound;
        case 1: return g_LeftEyeFound != 0;
        case 2: return g_RightEyeFound != 0;
        case 3: return g_LeftEyeFound && g_RightEyeFound;
        default: return true;
    }
}

bool IsEyeCloseActionHeld() {
    if ((g_LeftEyeFound && g_RightEyeFound) || g_EyeToUse != 3 || !(g_InputMethod & INPUT_EYE_CLOSE)) return false;
    const bool found[2] = {g_LeftEyeFound != 0, g_RightEyeFound != 0};
    for (int eye = 0; eye < 2; ++eye) {
        if (found[eye]) continue;
        const GestureAction& a = g_EyeCloseActions[eye];
        if (IsActionType(a.type) && a.hold && a.releaseWhenOpen) return !g_EyeCloseActionsSuspended;
    }
    return false;
}

int GetClosedEye() {
    // Without a running tracker no eye is seen at all: that is no closed eye,
    // or a person without a tracker would click without end.
    if (g_TrackerLost || HeadTrackerWithoutReceiver()) return -1;
    if (IsGazePresent() && !IsEyeCloseActionHeld()) return -1;
    const bool left = g_LeftEyeFound != 0, right = g_RightEyeFound != 0;
    switch (g_EyeToUse) {
        case 0: return left || right ? -1 : 0;
        case 1: return left ? -1 : 0;
        case 2: return right ? -1 : 1;
        case 3:
            if (left && right) return -1;
            if (left) return 1;
            if (right) return 0;
            // Both closed: only when the eyes do the same thing.
            return SameEyeCloseRecords() ? 0 : -1;
        default: return -1;
    }
}

int GetEyeCloseActionType(int eye) {
    if (eye == -1) eye = GetClosedEye();
    if (eye != 0 && eye != 1) return -1;
    const int type = g_EyeCloseActions[eye].type;
    if (!IsActionType(type)) return type;
    if (g_EyeCloseActionsSuspended) return -2;
    const int hover = g_HoverButtonIndex;
    if (hover >= 0 && hover < kMainButtonSlotCount) {
        const MainButtonSlot& slot = g_MainButtonSlots[hover];
        // The "click with eyes closed" button: the eyes click it.
        if (slot.button && slot.shortcut && (slot.shortcut->flags & SHORTCUT_COMMAND) &&
            slot.shortcut->type == kHoverCommandEyesClosed)
            return 0;
    }
    return type;
}

bool PressEyeCloseAction(int eye) {
    if (eye != 0 && eye != 1) return false;
    return PressGestureAction(&g_EyeCloseActions[eye], TIMER_KIND_EYE_CLOSE, eye) != 0;
}

bool ReleaseEyeCloseActions(int which, bool onlyReleaseWhenOpen) {
    int first = which, last = which;
    if (which == -1) {
        switch (g_EyeToUse) {
            case 0:
            case 1: first = last = 0; break;
            case 2: first = last = 1; break;
            case 3: first = 0, last = 1; break;
            default: return false;
        }
    } else if (which != 0 && which != 1) {
        return false;
    }
    int result = 0;
    for (int eye = first; eye <= last; ++eye) {
        int r = ReleaseGestureAction(&g_EyeCloseActions[eye], TIMER_KIND_EYE_CLOSE, eye, onlyReleaseWhenOpen);
        if (r >= 0) result = r;
    }
    return result != 0;
}

void GetEyeCloseKeyActionState(int* hasKeyAction, int* suspended) {
    int has = 0, susp = 0;
    const bool usable = (g_InputMethod & INPUT_EYE_CLOSE) && !HeadTrackerWithoutReceiver();
    if (!g_TrackerLost && usable) {
        has = IsActionType(g_EyeCloseActions[0].type) || IsActionType(g_EyeCloseActions[1].type);
        susp = has && g_EyeCloseActionsSuspended;
    }
    if (hasKeyAction) *hasKeyAction = has;
    if (suspended) *suspended = susp;
}

bool AreEyeCloseKeyActionsSuspended() {
    int suspended = 0;
    GetEyeCloseKeyActionState(nullptr, &suspended);
    return suspended != 0;
}

void SaveEyeCloseSettings(const wchar_t* path) {
    if (!path || !path[0] || g_InstanceMode != 0 || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
    const wchar_t* const section = L"EYE_CLOSE";
    wchar_t value[520];
    FormatValueString(value, L"%d,%d", g_EyeCloseActions[0].type, g_EyeCloseActions[1].type);
    WriteIniValueIfChanged(section, L"INPUT_TYPE", value, path);
    static const wchar_t* const kPrefix[2] = {L"LEFT.", L"RIGHT."};
    for (int eye = 0; eye < 2; ++eye) {
        const GestureAction& a = g_EyeCloseActions[eye];
        wchar_t key[64];
        swprintf(key, 64, L"%lsKEY", kPrefix[eye]);
        const wchar_t* v = nullptr;
        if (a.keys.mods || a.keys.vk) {
            int n = swprintf(value, 520, L"%u,%u", static_cast<unsigned>(a.keys.mods), static_cast<unsigned>(a.keys.vk));
            const int32_t more[3] = {a.keys.key2, a.keys.key3, a.keys.key4};
            for (int32_t k : more)
                if (k && n > 0 && n < 500) n += swprintf(value + n, 520 - n, L",%u", static_cast<unsigned>(k));
            v = value;
        }
        WriteIniValueIfChanged(section, key, v, path);
        swprintf(key, 64, L"%lsSEC", kPrefix[eye]);
        v = nullptr;
        if (a.hold == 255) v = L"-1";
        else if (a.hold) v = (swprintf(value, 520, L"%u", a.hold), value);
        WriteIniValueIfChanged(section, key, v, path);
        swprintf(key, 64, L"%lsRELEASE_WHEN_OPEN", kPrefix[eye]);
        WriteIniValueIfChanged(section, key, a.releaseWhenOpen ? L"1" : nullptr, path);
        swprintf(key, 64, L"%lsVJOY", kPrefix[eye]);
        static const VirtualPadOutput kEmpty = {};
        v = nullptr;
        if (memcmp(&a.pad, &kEmpty, sizeof kEmpty) != 0 && FormatPadElements(&a.pad, value, 520) == 0) v = value;
        WriteIniValueIfChanged(section, key, v, path);
    }
    const wchar_t* speed = nullptr;
    if (g_EyeCloseInputSpeed >= 251 && g_EyeCloseInputSpeed <= 261)
        speed = (swprintf(value, 520, L"%d", g_EyeCloseInputSpeed - 256), value);
    WriteIniValueIfChanged(section, L"INPUT_SPEED", speed, path);
    const bool noClick = g_EyeCloseActions[0].changeToNoClick && g_EyeCloseActions[1].changeToNoClick;
    WriteIniValueIfChanged(section, L"CHANGE_TO_NO_CLICK", noClick ? L"1" : nullptr, path);
}

bool ReleaseEveryEyeCloseAction() {
    const bool left = ReleaseEyeCloseActions(0, false);
    const bool right = ReleaseEyeCloseActions(1, false);
    return left || right;
}

void ApplyEyeCloseSettings(int32_t previous) {
    const int32_t now = g_EyeToUse;
    if (previous > 3 || now > 3 || previous < 0) return;
    // Both records, whatever the selections: under "always both eyes" either
    // eye may hold its keys, and once the selection names one eye nothing
    // would release the other's again; a record that is copied over loses
    // its held flag without its keys coming up.
    ReleaseEveryEyeCloseAction();
    if ((previous == 0 || previous == 1) && now == 2) g_EyeCloseActions[1] = g_EyeCloseActions[0];
    else if (previous == 2 && (now == 0 || now == 1)) g_EyeCloseActions[0] = g_EyeCloseActions[1];
    wchar_t path[MAX_PATH];
    if (GetSettingsFilePathCreate(false, true, path)) SaveEyeCloseSettings(path);
}
