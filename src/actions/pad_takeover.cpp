// Held controller outputs and the actions that need a back-end: a new output
// takes over every held output whose elements it covers, and the back-ends
// are connected only while some action can send to them.
#include "actions/actions.h"
#include "actions/held_flag.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "voice/voice.h"

namespace {

// Decides which held controller outputs must give way to a new one, and whether any action needs a
// given kind of controller. The TakeOver functions walk the buttons, gestures and voice commands,
// describe each candidate as a HeldPadOutput and let IsTakenOver judge it; a loser is marked as
// not held and its timer is cancelled where needed. HeldOutputTurn gives one thread at a time the
// turn over held outputs, using this lock together with the owner id below. AnyActionUsesPadKind
// reads only the settings and changes nothing.
SRWLOCK g_HeldOutputLock = SRWLOCK_INIT;
// The thread that holds the turn, 0 when none. Only the holder writes its own
// id here, so a thread that reads its id holds the turn.
DWORD g_HeldOutputOwner = 0;

// Both ranges are inclusive. Slots 31 to 33 between them belong to neither, and TakeOverButtons
// skips them.
constexpr int kFirstMainBarButton = 11, kLastMainBarButton = 30;
constexpr int kFirstSeparateButton = 34, kLastSeparateButton = 133;
// The action type that marks a gesture, voice command or controller input as sending a controller
// output.
constexpr int32_t kPadAction = -4;

// The eye-close trigger works with every tracker except a head tracker that
// has no face-app port to report the eyes.
bool EyeCloseTriggerInUse() {
    return (g_InputMethod & INPUT_EYE_CLOSE) && (!(g_TrackerKind & 0x200) || g_VmcPort >= 1024);
}
bool VoiceCommandsInUse() { return (g_InputMethod & INPUT_MICROPHONE) && g_SpeechRecognition; }
bool FaceAppTriggersInUse() { return g_VmcPort >= 1024 && (g_InputMethod & INPUT_FACE_APP); }

bool TakeOverButtons(const VirtualPadOutput* next, const void* owner) {
    bool any = false;
    for (int i = kFirstMainBarButton; i <= kLastSeparateButton; ++i) {
        if (i > kLastMainBarButton && i < kFirstSeparateButton) continue;
        MainButtonSlot& b = g_MainButtonSlots[i];
        const ShortcutSlot* slot = b.shortcut;
        // Only an active slot with a live window goes on, which is why the record below can state
        // "held" as plain true.
        if (!b.active || !b.button || !slot || !IsWindow(b.button)) continue;
        const CustomShortcut* record = GetCustomShortcutOfSlot(slot);
        if (!record) continue;
        HeldPadOutput held = {&record->pad, true, (slot->flags & SHORTCUT_PAD) != 0, record == owner,
                              record->pressWhenGaze != 0, slot->sec};
        if (!IsTakenOver(held, next)) continue;
        // The state is cleared before the repaint is asked for, so the button is drawn as released
        // when its paint message comes.
        b.active = 0;
        if (TakeOverCancelsTimer(slot->sec)) CancelActionTimer(TIMER_KIND_BUTTON, i);
        InvalidateRect(b.button, nullptr, FALSE);
        any = true;
    }
    return any;
}

bool TakeOverGestures(GestureAction (&actions)[2], ActionTimerKind kind, const VirtualPadOutput* next,
                      const void* owner) {
    bool any = false;
    for (int i = 0; i < 2; ++i) {
        GestureAction& a = actions[i];
        // A gesture that is not held is passed on as such instead of being skipped here, and
        // IsTakenOver gets the final word.
        HeldPadOutput held = {&a.pad, a.held != 0, a.type == kPadAction, &a == owner, false, a.hold};
        if (!IsTakenOver(held, next)) continue;
        a.held = 0;
        if (TakeOverCancelsTimer(a.hold)) CancelActionTimer(kind, i);
        any = true;
    }
    return any;
}

bool TakeOverVoiceCommands(const VirtualPadOutput* next, const void* owner) {
    bool any = false;
    // The list ends at its first null pointer, so commands must be stored without gaps.
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i]; ++i) {
        VoiceCommand& c = *g_VoiceCommands[i];
        HeldPadOutput held = {&c.padOutput, c.held != 0, c.action == kPadAction, &c == owner, false, c.releaseAfter};
        if (!IsTakenOver(held, next)) continue;
        c.held = 0;
        if (TakeOverCancelsTimer(c.releaseAfter)) CancelActionTimer(TIMER_KIND_VOICE, i);
        any = true;
    }
    return any;
}

// Windows key codes of the five mouse buttons. Code 3 is left out because it is Ctrl+Break.
bool IsMouseButtonCode(int32_t key) { return key == 1 || key == 2 || key == 4 || key == 5 || key == 6; }

}  // namespace

// Optional hook, called just before a thread blocks on the turn, while it does not yet hold it.
void (*g_HeldOutputTurnWaits)() = nullptr;

// Relaxed order is enough: a thread sees its own last write, and the lock itself orders the data
// it guards.
bool HoldsHeldOutputTurn() { return __atomic_load_n(&g_HeldOutputOwner, __ATOMIC_RELAXED) == GetCurrentThreadId(); }

HeldOutputTurn::HeldOutputTurn(bool take) : taken_(take) {
    if (!taken_) return;
    // An SRW lock cannot be taken twice by one thread; a second acquire would hang. An inner turn
    // therefore only notes that it is nested and leaves the release to the outer one.
    if (HoldsHeldOutputTurn()) {
        taken_ = false;
        nested_ = true;
        return;
    }
    // Trying first means that the hook runs only when there really is something to wait for.
    if (!TryAcquireSRWLockExclusive(&g_HeldOutputLock)) {
        if (g_HeldOutputTurnWaits) g_HeldOutputTurnWaits();
        AcquireSRWLockExclusive(&g_HeldOutputLock);
    }
    __atomic_store_n(&g_HeldOutputOwner, GetCurrentThreadId(), __ATOMIC_RELAXED);
}

// Never blocks. If another thread holds the turn, both taken_ and nested_ end up false.
HeldOutputTurn::HeldOutputTurn(IfFree) : taken_(false), nested_(HoldsHeldOutputTurn()) {
    if (nested_) return;
    taken_ = TryAcquireSRWLockExclusive(&g_HeldOutputLock) != FALSE;
    if (taken_) __atomic_store_n(&g_HeldOutputOwner, GetCurrentThreadId(), __ATOMIC_RELAXED);
}

HeldOutputTurn::~HeldOutputTurn() {
    if (!taken_) return;
    // The id must be cleared while the lock is still held. Afterwards the next holder may already
    // have written its own id, and this would wipe it.
    __atomic_store_n(&g_HeldOutputOwner, DWORD{0}, __ATOMIC_RELAXED);
    ReleaseSRWLockExclusive(&g_HeldOutputLock);
    // A Titan One send within the turn found no module: start it now that no
    // other holder waits for this thread.
    StartTitanOneHelperIfWanted();
}

// Checks only the list that the given record belongs to. The record serves as both the new output
// and its owner, so IsTakenOver can tell it from the others. Null gives false.
bool ReleaseOverlappingButtonOutputs(const CustomShortcut* given) {
    return given && TakeOverButtons(&given->pad, given);
}

bool ReleaseOverlappingEyeCloseOutputs(const GestureAction* given) {
    return given && TakeOverGestures(g_EyeCloseActions, TIMER_KIND_EYE_CLOSE, &given->pad, given);
}

bool ReleaseOverlappingVoiceOutputs(const VoiceCommand* given) {
    return given && TakeOverVoiceCommands(&given->padOutput, given);
}

bool ReleaseOverlappingExpressionOutputs(const GestureAction* given) {
    return given && TakeOverGestures(g_FacialActions, TIMER_KIND_EXPRESSION, &given->pad, given);
}

bool ReleaseOverlappingOutputs(const VirtualPadOutput* output, const void* owner) {
    if (!output) return false;
    bool any = TakeOverButtons(output, owner);
    // The use of "|=" makes every list in use get its pass, even after an earlier one released
    // something.
    if (EyeCloseTriggerInUse()) any |= TakeOverGestures(g_EyeCloseActions, TIMER_KIND_EYE_CLOSE, output, owner);
    if (VoiceCommandsInUse()) any |= TakeOverVoiceCommands(output, owner);
    if (FaceAppTriggersInUse()) any |= TakeOverGestures(g_FacialActions, TIMER_KIND_EXPRESSION, output, owner);
    return any;
}

// Both bounds are inclusive, so equal bounds ask for a single kind.
bool AnyActionUsesPadKind(int lowKind, int highKind) {
    auto uses = [&](const VirtualPadOutput& pad) { return pad.kind >= lowKind && pad.kind <= highKind; };
    if (!g_SimpleMode) {
        for (int k = 0; k < kCustomShortcutCount; ++k) {
            const CustomShortcut* record = g_CustomShortcuts[k];
            // Record k and table slot kFirstCustomSlot + k describe the same shortcut: the flags
            // are in the slot, the output in the record.
            const bool padShortcut = (g_ShortcutSlots[kFirstCustomSlot + k].flags & SHORTCUT_PAD) != 0;
            if (record && padShortcut && uses(record->pad)) return true;
        }
    }
    if (EyeCloseTriggerInUse())
        for (const GestureAction& a : g_EyeCloseActions)
            if (a.type == kPadAction && uses(a.pad)) return true;
    if (VoiceCommandsInUse()) {
        for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i]; ++i) {
            const VoiceCommand& c = *g_VoiceCommands[i];
            // A record without a phrase is free: its fields mean nothing.
            if (c.phrase[0] && c.action == kPadAction && uses(c.padOutput)) return true;
        }
    }
    if (FaceAppTriggersInUse())
        for (const GestureAction& a : g_FacialActions)
            if (a.type == kPadAction && uses(a.pad)) return true;
    if (g_InputMethod & INPUT_CONTROLLER)
        for (int i = 0; i < kControllerInputCount; ++i)
            if (g_JoyInputTypes[i] == kPadAction && !IsPadOutputEmpty(&g_JoyPadOutputs[i]) && uses(g_JoyPadOutputs[i]))
                return true;
    // Mouse buttons follow the mouse-button map's switch, every other key the
    // keyboard map's.
    for (int i = 0; i < kKeyToPadCapacity && g_KeyToPadMappings[i]; ++i) {
        const KeyToPadMapping& m = *g_KeyToPadMappings[i];
        bool on = IsMouseButtonCode(m.key) ? g_ClickJoy != 0 : g_VkJoy != 0;
        if (on && uses(m.output)) return true;
    }
    return false;
}
