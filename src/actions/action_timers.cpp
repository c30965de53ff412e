// The action timers: one-shot timers on a shared system timer queue that
// release held actions, repeat repeating ones and drive the Bluetooth switch
// commands off the UI thread. The supervisor's sweep gives fired and
// cancelled timers back.
#include "actions/actions_internal.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <cstdlib>

namespace {

// Runs delayed work for held and repeating actions on timer queue threads. ScheduleActionTimer
// re-arms a live timer of the same kind and index or claims a slot in a fixed table; the callback
// looks the slot up by id, marks it done and passes kind and index to RunActionTimer, whose
// handlers may schedule the next turn. Cancelling just sets the done mark. Slots leave the table
// under the exclusive lock, while scheduling, cancelling and callbacks share it, so a slot found
// under the shared lock stays valid until that lock is released.
struct ActionTimerSlot {
    HANDLE timer;            // written once the timer exists
    int32_t kind;
    // Together with kind this is the key for re-arming and cancelling: a main button slot, gesture
    // 0 or 1, voice command 0 to 99, or -1 for the editor's device list.
    int32_t index;
    LONG id;                 // what the callback gets: never the slot's address
    volatile LONG done;      // fired or cancelled
};

constexpr int kActionTimerSlotCount = 100;
ActionTimerSlot* volatile g_ActionTimerSlots[kActionTimerSlotCount] = {};
// Shared mode is enough to claim an empty entry, because that is done by compare-exchange;
// clearing an entry needs exclusive mode.
SRWLOCK g_ActionTimerLock = SRWLOCK_INIT;
HANDLE volatile g_ActionTimerQueue = nullptr;
volatile LONG g_NextActionTimerId = 0;

constexpr int kFirstShortcutButton = 11, kLastShortcutButton = 133;

// The release time is in tenths of a second and wins over repeating: sec 7 gives 700 ms whatever
// times is. With sec 0 or 255 a repeat count above 1 gives a 50 ms turn, and otherwise 0 means
// that no timer is wanted.
int DelayFor(int sec, int times, bool active) {
    if (active && sec >= 1 && sec <= 254) return sec * 100;
    if (times > 1) return 50;
    return 0;
}

// The delay is worked out from the action's present state, so an action that is no longer held
// gets 0 and ScheduleActionTimer refuses it.
int DefaultDelay(ActionTimerKind kind, int index) {
    switch (kind) {
        case TIMER_KIND_BUTTON: {
            if (index < 0 || index >= kMainButtonSlotCount) return 0;
            const MainButtonSlot& b = g_MainButtonSlots[index];
            const ShortcutSlot* s = b.shortcut;
            return s ? DelayFor(s->sec, s->times, b.active != 0) : 0;
        }
        case TIMER_KIND_EYE_CLOSE:
        case TIMER_KIND_EXPRESSION: {
            if (index < 0 || index > 1) return 0;
            const GestureAction& a = kind == TIMER_KIND_EYE_CLOSE ? g_EyeCloseActions[index] : g_FacialActions[index];
            return a.held ? DelayFor(a.hold, a.repeat, true) : 0;
        }
        case TIMER_KIND_VOICE: {
            int repeat = 0, release = 0;
            bool held = false;
            if (!GetVoiceCommandTiming(index, &repeat, &release, &held) || !held) return 0;
            return DelayFor(release, repeat, true);
        }
        case TIMER_KIND_SWITCH_POLL: return 5000;
        case TIMER_KIND_SWITCH_PRESS:
        case TIMER_KIND_SWITCH_RELEASE: return 10;
        default: return 0;
    }
}

// The turn of a repeating action is skipped while the program is paused,
// except when only mouse control is stopped by the pause or stop keys.
bool IsRepeatTurnSkipped() {
    const uint32_t pause = g_PauseFlags;
    if (!pause) return false;
    // Turns go on only if no pause bit outside 0xB is set: with bit 0x8000 in g_PauseWhen and
    // Windows eye control off, flags 0x2 let the action run, while 0x6 skips the turn.
    return !((g_PauseWhen & 0x8000) && (pause & ~0xBu) == 0 && !IsWindowsEyeControlOn());
}

void RunButtonTimer(int index) {
    if (index < 0 || index >= kMainButtonSlotCount) return;
    MainButtonSlot* b = &g_MainButtonSlots[index];
    const ShortcutSlot* s = b->shortcut;
    if (!b->active || !s) return;
    if (s->sec >= 1 && s->sec <= 254) {
        // Released only when still held at this moment: a release by the
        // user in between has already done it, and a press must never follow.
        ReleaseShortcutButton(b);
        return;
    }
    if (s->times <= 1) return;
    // A skipped turn still schedules the next one, so repeating resumes after the pause; a failed
    // execution ends the chain. Delay 0 makes DefaultDelay work out the interval again.
    if (IsRepeatTurnSkipped() || ExecuteShortcut(s, true, true)) ScheduleActionTimer(TIMER_KIND_BUTTON, index, 0);
}

void RunGestureTimer(ActionTimerKind kind, int index) {
    if (index < 0 || index > 1) return;
    const GestureAction& a = kind == TIMER_KIND_EYE_CLOSE ? g_EyeCloseActions[index] : g_FacialActions[index];
    // A gesture released since the timer was set ends the chain here, even if nobody cancelled the
    // timer.
    if (!a.held) return;
    if (a.hold >= 1 && a.hold <= 254) {
        if (kind == TIMER_KIND_EYE_CLOSE) ReleaseEyeCloseActions(index, false);
        else ReleaseExpressionActions(index, false);
        return;
    }
    if (a.repeat <= 1) return;
    bool again = IsRepeatTurnSkipped();
    if (!again) again = (kind == TIMER_KIND_EYE_CLOSE ? PressEyeCloseAction(index) : ApplyExpressionAction(index)) != 0;
    if (again) ScheduleActionTimer(kind, index, 0);
}

void RunVoiceTimer(int index) {
    int repeat = 0, release = 0;
    bool held = false;
    // The timing is read afresh on each turn, so a command that is gone or no longer held is
    // neither released nor repeated.
    if (index < 0 || index > 99 || !GetVoiceCommandTiming(index, &repeat, &release, &held) || !held) return;
    if (release >= 1 && release <= 254) {
        ReleaseVoiceCommands(index);
        return;
    }
    if (repeat <= 1) return;
    if (IsRepeatTurnSkipped() || ExecuteVoiceCommand(index)) ScheduleActionTimer(TIMER_KIND_VOICE, index, 0);
}

// The editor's device list: refilled while it is on screen, then again in
// five seconds.
void RunSwitchListTimer() {
    HWND combo = FindSwitchListCombo();
    // Without the list on screen nothing is scheduled, which ends the refilling.
    if (!combo) return;
    FillSwitchBotCombo(combo);
    ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, -1, 5000);
}

void RunSwitchTimer(ActionTimerKind kind, int index) {
    if (kind == TIMER_KIND_SWITCH_POLL && index == -1) {
        RunSwitchListTimer();
        return;
    }
    if (index < 0 || index >= kMainButtonSlotCount) return;
    MainButtonSlot* b = &g_MainButtonSlots[index];
    ShortcutSlot* s = b->shortcut;
    HWND window = b->button;
    // The button may have been destroyed or given another shortcut since the timer was set;
    // returning here also stops the polling.
    if (!window || !IsWindow(window) || !s || !(s->flags & SHORTCUT_SWITCH)) return;
    // key2 holds the upper and key3 the lower 32 bits. The casts to unsigned keep a negative key3
    // from sign-extending over the upper half.
    const uint64_t address =
        (static_cast<uint64_t>(static_cast<uint32_t>(s->key2)) << 32) | static_cast<uint32_t>(s->key3);
    const bool ble = IsBluetoothLeAvailable();
    int result;
    if (kind == TIMER_KIND_SWITCH_POLL) {
        int state = ble ? GetSwitchBotState(address, s->key4) : 0;
        // The upper 16 bits of a state replace the stored device word and the lower 16 are the
        // result. A state of 0 leaves the stored word as it is.
        if (state) s->key4 = (state >> 16) & 0xFFFF;
        result = state & 0xFFFF;
        const int type = (s->key4 >> 8) & 0xFF;
        // For these two types bit 0x40 overrides the on bit: state 0x48000140 gives type 72 and
        // result 0x140, which becomes 0x100, and 0x1C0 becomes 0x100 too, so the button is shown
        // inactive.
        if ((type == 72 || type == 200) && (result & 0x40)) result &= ~0xC0;
    } else {
        // The timer kinds 17 and 18 are also the phase values this call expects, so the
        // enumerators must keep their numbers.
        result = SendSwitchBotPressRelease(address, s->key4, kind, 0);
    }
    bool changed = false;
    const bool enabled = IsWindowEnabled(window) != FALSE;
    // Only these two results set the active state. With any other result the button stays enabled
    // and keeps its state as long as Bluetooth LE is available; without it the button is disabled
    // and made inactive.
    if (result == 0x100 || result == 0x180) {
        if (!enabled) {
            EnableWindow(window, TRUE);
            changed = true;
        }
        const uint8_t wanted = result == 0x180 ? 1 : 0;
        if (b->active != wanted) {
            b->active = wanted;
            changed = true;
        }
    } else if (ble) {
        if (!enabled) {
            EnableWindow(window, TRUE);
            changed = true;
        }
    } else {
        changed = enabled || b->active;
        EnableWindow(window, FALSE);
        b->active = 0;
    }
    if (changed) {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }
    // A press or release also continues as a poll, so the state is read again after the default
    // 5000 ms.
    ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, index, 0);
}

}  // namespace

void RunActionTimer(ActionTimerKind kind, int index) {
    switch (kind) {
        case TIMER_KIND_BUTTON: RunButtonTimer(index); break;
        case TIMER_KIND_EYE_CLOSE:
        case TIMER_KIND_EXPRESSION: RunGestureTimer(kind, index); break;
        case TIMER_KIND_VOICE: RunVoiceTimer(index); break;
        case TIMER_KIND_SWITCH_POLL:
        case TIMER_KIND_SWITCH_PRESS:
        case TIMER_KIND_SWITCH_RELEASE: RunSwitchTimer(kind, index); break;
        default: break;
    }
}

namespace {

// The callback finds its slot by id under the shared lock and copies what it
// needs before it lets go: the sweep may free the slot at any time after.
void CALLBACK ActionTimerCallback(void* parameter, BOOLEAN) {
    const LONG id = static_cast<LONG>(reinterpret_cast<LONG_PTR>(parameter));
    int kind = -1, index = 0;
    AcquireSRWLockShared(&g_ActionTimerLock);
    for (ActionTimerSlot* slot : g_ActionTimerSlots) {
        if (!slot || slot->id != id) continue;
        // The exchange settles a race with CancelActionTimer: whichever sets the mark first wins,
        // so an action runs at most once per slot and not at all after a successful cancel.
        if (InterlockedExchange(&slot->done, 1) == 0) {
            kind = slot->kind;
            index = slot->index;
        }
        break;
    }
    ReleaseSRWLockShared(&g_ActionTimerLock);
    // The action runs without the lock, because it may schedule or cancel timers and an SRW lock
    // must not be taken again by the thread that holds it. Its own slot is already done, so a
    // repeat gets a new slot.
    if (kind >= 0) RunActionTimer(static_cast<ActionTimerKind>(kind), index);
}

HANDLE GetTimerQueue() {
    HANDLE queue = g_ActionTimerQueue;
    if (queue) return queue;
    HANDLE created = CreateTimerQueue();
    if (!created) return nullptr;
    // Several threads may get here together under the shared lock; one queue is stored, and a
    // thread that loses deletes its own and uses the stored one.
    queue = InterlockedCompareExchangePointer(const_cast<void* volatile*>(&g_ActionTimerQueue), created, nullptr);
    if (queue) {
        DeleteTimerQueueEx(created, nullptr);
        return queue;
    }
    return created;
}

}  // namespace

// A positive ms is used as given, otherwise the default delay applies. False means no delay was
// due, the table was full or the system calls failed.
bool ScheduleActionTimer(ActionTimerKind kind, int index, int ms) {
    if (ms <= 0) ms = DefaultDelay(kind, index);
    if (ms <= 0) return false;
    bool rearmed = false, result = false;
    AcquireSRWLockShared(&g_ActionTimerLock);
    HANDLE queue = g_ActionTimerQueue;
    for (ActionTimerSlot* slot : g_ActionTimerSlots) {
        // Done slots are passed over, since their timer has fired or been cancelled and must not
        // be revived.
        if (!slot || slot->done || slot->kind != kind || slot->index != index || !slot->timer || !queue) continue;
        result = ChangeTimerQueueTimer(queue, slot->timer, static_cast<ULONG>(ms), 0) != FALSE;
        rearmed |= result;
    }
    ReleaseSRWLockShared(&g_ActionTimerLock);
    if (rearmed) return result;

    // The queue is made and the slot claimed under the shared lock, so the
    // sweep (exclusive) cannot delete the queue between the two.
    AcquireSRWLockShared(&g_ActionTimerLock);
    queue = GetTimerQueue();
    ActionTimerSlot* slot = nullptr;
    int at = -1;
    if (queue) slot = static_cast<ActionTimerSlot*>(calloc(1, sizeof(ActionTimerSlot)));
    if (slot) {
        slot->kind = kind;
        slot->index = index;
        // The id is set before the slot enters the table, so no reader sees a slot without one.
        slot->id = InterlockedIncrement(&g_NextActionTimerId);
        for (int i = 0; i < kActionTimerSlotCount; ++i) {
            if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_ActionTimerSlots[i]), slot,
                                                  nullptr) == nullptr) {
                at = i;
                break;
            }
        }
    }
    bool created = false;
    if (at >= 0) {
        HANDLE timer = nullptr;
        // A period of 0 makes the timer fire once; repeating comes from the handlers scheduling
        // again.
        created = CreateTimerQueueTimer(&timer, queue, ActionTimerCallback,
                                        reinterpret_cast<void*>(static_cast<LONG_PTR>(slot->id)),
                                        static_cast<DWORD>(ms), 0, WT_EXECUTEONLYONCE) != FALSE;
        if (created) InterlockedExchangePointer(&slot->timer, timer);
    }
    ReleaseSRWLockShared(&g_ActionTimerLock);
    if (slot && !created) {
        if (at >= 0) {
            // A sweep may run between the two locks, but it leaves a slot without a timer handle
            // alone, so this thread stays the only one to free it. The exclusive lock also waits
            // until no reader still holds the pointer.
            AcquireSRWLockExclusive(&g_ActionTimerLock);
            g_ActionTimerSlots[at] = nullptr;
            ReleaseSRWLockExclusive(&g_ActionTimerLock);
        }
        free(slot);
    }
    return created;
}

// The system timer is left to the sweep; if it still fires, its callback finds the done mark and
// does nothing. True means a pending action was stopped before it began.
bool CancelActionTimer(ActionTimerKind kind, int index) {
    bool marked = false;
    AcquireSRWLockShared(&g_ActionTimerLock);
    for (ActionTimerSlot* slot : g_ActionTimerSlots) {
        if (!slot || slot->kind != kind || slot->index != index) continue;
        if (InterlockedExchange(&slot->done, 1) == 0) marked = true;
    }
    ReleaseSRWLockShared(&g_ActionTimerLock);
    return marked;
}

// The sweep calls this while holding the timer lock exclusively, so nothing called from here may
// schedule, cancel or count timers.
bool NeedsActionTimers() {
    for (int i = kFirstShortcutButton; i <= kLastShortcutButton; ++i) {
        const MainButtonSlot& b = g_MainButtonSlots[i];
        const ShortcutSlot* s = b.shortcut;
        if (!s) continue;
        if ((s->sec >= 1 && s->sec <= 254) || s->times > 1) return true;
        if ((s->flags & SHORTCUT_SWITCH) && b.button) return true;
    }
    for (const GestureAction* set : {g_EyeCloseActions, g_FacialActions})
        for (int i = 0; i < 2; ++i)
            if ((set[i].hold != 0 && set[i].hold != 255) || set[i].repeat > 1) return true;
    for (int i = 0; i < 100; ++i) {
        int repeat = 0, release = 0;
        bool held = false;
        if (!GetVoiceCommandTiming(i, &repeat, &release, &held)) break;
        if ((release >= 1 && release <= 254) || repeat > 1) return true;
    }
    return FindSwitchListCombo() != nullptr;
}

bool SweepActionTimers(bool atExit) {
    ActionTimerSlot* freed[kActionTimerSlotCount];
    int freedCount = 0;
    HANDLE queueToDelete = nullptr;
    AcquireSRWLockExclusive(&g_ActionTimerLock);
    HANDLE queue = g_ActionTimerQueue;
    int left = 0;
    for (int i = 0; i < kActionTimerSlotCount; ++i) {
        ActionTimerSlot* slot = g_ActionTimerSlots[i];
        if (!slot) continue;
        if (atExit) InterlockedExchange(&slot->done, 1);
        // Both are required: a callback can set the done mark before the scheduling thread has
        // stored the timer handle.
        if (!slot->done || !slot->timer) {
            ++left;
            continue;
        }
        // Without waiting: a callback that runs now finds no slot any more.
        if (queue && !DeleteTimerQueueTimer(queue, slot->timer, nullptr) && GetLastError() != ERROR_IO_PENDING) {
            ++left;
            continue;
        }
        g_ActionTimerSlots[i] = nullptr;
        freed[freedCount++] = slot;
    }
    if (queue && left == 0 && (atExit || !NeedsActionTimers())) {
        queueToDelete = queue;
        // Cleared under the lock, so the next schedule makes a new queue instead of using the one
        // about to be deleted.
        g_ActionTimerQueue = nullptr;
    }
    ReleaseSRWLockExclusive(&g_ActionTimerLock);
    for (int i = 0; i < freedCount; ++i) free(freed[i]);
    // At exit wait for running callbacks; otherwise let them finish alone.
    if (queueToDelete) DeleteTimerQueueEx(queueToDelete, atExit ? INVALID_HANDLE_VALUE : nullptr);
    return left == 0;
}

void SweepActionTimerSlots() { SweepActionTimers(false); }

void DeleteAllActionTimers() {
    // A slot whose timer is still being created is left for a second pass.
    for (int pass = 0; pass < 10 && !SweepActionTimers(true); ++pass) Sleep(1);
}

// Fired and cancelled slots count too until a sweep has removed them.
int CountActionTimerSlots() {
    int count = 0;
    AcquireSRWLockShared(&g_ActionTimerLock);
    for (ActionTimerSlot* slot : g_ActionTimerSlots) count += slot != nullptr;
    ReleaseSRWLockShared(&g_ActionTimerLock);
    return count;
}
