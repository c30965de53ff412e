// Carrying out a recognised voice command: key combinations and controller
// outputs pressed, held and released; program commands; click types left to
// the pointer engine.
#include "voice/voice_internal.h"
#include "actions/held_flag.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <prsht.h>

volatile uint64_t g_LastVoiceCommandTick = 0;
volatile int32_t g_LastVoiceClickType = -1;

namespace {

// A held command is pressed by the recognition thread (or a repeat timer) and
// released by the hold timer, the end of recognition or the pointer engine:
// deciding on its held flag and sending the keys or output are one step
// (a HeldOutputTurn), or a press could follow a release that took the flag,
// leaving keys down with nothing left to let them go. Each holder sends one
// press or release (no 50 ms press and release) within its turn.

LRESULT SendToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    return g_MainWindow ? SendMessageW(g_MainWindow, message, wParam, lParam) : 0;
}

bool IsClickAction(int action) { return action != -1 && action != -3 && action != -4 && action != -5; }

ShortcutSlot KeySlot(const VoiceCommand& command) {
    ShortcutSlot slot = {};
    slot.flags = static_cast<uint32_t>(command.keys.mods) | SHORTCUT_CUSTOM;
    slot.vk = command.keys.vk;
    slot.key2 = command.keys.key2;
    slot.key3 = command.keys.key3;
    slot.key4 = command.keys.key4;
    return slot;
}

// After a controller output of a voice command was sent: held outputs of
// others that it covers are taken over, so no two hold the same elements.
void TakeOverCoveredOutputs(const VoiceCommand& command) {
    if (g_VoiceOutputs.overlap) g_VoiceOutputs.overlap(&command.padOutput, &command);
}

// The Pause page shows which pause a spoken stop chose.
void ShowPauseChoice(int type) {
    if (!g_SettingsSheet || !IsWindow(g_SettingsSheet)) return;
    HWND page = reinterpret_cast<HWND>(SendMessageW(g_SettingsSheet, PSM_INDEXTOHWND, 3, 0));
    HWND combo = page ? GetDlgItem(page, 1134) : nullptr;
    if (!combo) return;
    LPARAM wanted = type == 308 ? 575 : 576;
    int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (SendMessageW(combo, CB_GETITEMDATA, i, 0) == wanted) {
            SendMessageW(combo, CB_SETCURSEL, i, 0);
            break;
        }
    }
}

}  // namespace

const VoiceOutputs kRealVoiceOutputs = {
    RunKeyCombination, SendVirtualPadOutput, AreShortcutKeysReleased, ScheduleActionTimer, CancelActionTimer,
    ReleaseOverlappingOutputs, ExecuteShortcut, UpdatePauseButtonType, SendToMainWindow,
};
VoiceOutputs g_VoiceOutputs = kRealVoiceOutputs;

bool IsVoiceClickRecentAt(uint64_t now) {
    int32_t action = g_LastVoiceClickType;
    if (!g_SpeechRecognition || !IsClickAction(action)) return false;
    uint64_t tick = g_LastVoiceCommandTick;
    // A match stored between the two reads is newer than now: it counts.
    return tick >= now || now - tick <= 500;
}

bool WasVoiceClickRecent() { return IsVoiceClickRecentAt(GetTickCount64()); }

int TakeVoiceClickCommand() {
    if (!g_SpeechRecognition) return -1;
    int32_t action = g_LastVoiceClickType;
    if (!IsClickAction(action)) return -1;
    // Taken once: a second reader that raced this one gets -1.
    if (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_LastVoiceClickType), -1, action) != action)
        return -1;
    return action;
}

bool ExecuteBuiltinCommand(const KeyCombo* command) {
    ShortcutSlot slot;
    if (!BuiltinCommandToStringId(command, &slot)) return false;
    const int type = slot.type;
    if (g_SimpleMode) {
        switch (type) {
            case 306: case 307: case 417: case 418: case 419: case 420: case 483: case 502: return false;
            default: break;
        }
    }
    bool result;
    if (type == 308 || type == 562) {
        const bool mouseOnly = type == 562;
        const bool hasBit = (g_PauseWhen & 0x8000) != 0;
        if (hasBit != mouseOnly) {
            // Only the kind of pause changes while the program stays stopped.
            g_PauseWhen = mouseOnly ? (g_PauseWhen | 0x8000) : (g_PauseWhen & ~0x8000u);
            if (g_VoiceOutputs.pauseButton) g_VoiceOutputs.pauseButton();
            result = true;
            if (!(g_PauseFlags & 0x8)) result = g_VoiceOutputs.shortcut(&slot, true, true);
        } else {
            result = g_VoiceOutputs.shortcut(&slot, true, true);
        }
        ShowPauseChoice(type);
        return result;
    }
    if (type == 304) {
        // The sheet opens at its usual page whatever menu was open last.
        g_VoiceOutputs.sendToMain(WM_COMMAND, IDM_SETTINGS, kCommandFromNoMenu);
        return true;
    }
    return g_VoiceOutputs.shortcut(&slot, true, true);
}

namespace {

// Presses, releases or holds a key or controller command by its held state.
bool RunVoiceCommandOutput(int index, VoiceCommand& command) {
    const int action = command.action;
    bool press = true, release = true;
    if (command.releaseAfter) {
        if (command.held) {
            ShortcutSlot slot = KeySlot(command);
            if (action == -3 && g_VoiceOutputs.keysReleased(&slot)) {
                // The user let the keys go meanwhile: press them again.
                release = false;
            } else {
                // The hold timer or a recognition stop may have released it
                // just now: that release stands, and no second one is sent.
                if (!TakeHeldFlag(&command.held)) return true;
                press = false;
            }
        } else {
            ShortcutSlot slot = KeySlot(command);
            if (action == -3 && !g_VoiceOutputs.keysReleased(&slot)) {
                // Keys the user already holds are let go, not pressed again.
                return g_VoiceOutputs.runKeys(&command.keys, false, true) != 0;
            }
            command.held = 1;
            release = false;
        }
    }

    bool result;
    if (action == -4) {
        result = g_VoiceOutputs.sendPad(&command.padOutput, press, release);
        if (!result) {
            command.held = 0;
            return false;
        }
        TakeOverCoveredOutputs(command);
    } else {
        result = g_VoiceOutputs.runKeys(&command.keys, press, release) != 0;
        if (!result) command.held = 0;
    }
    if (command.releaseAfter >= 1 && command.releaseAfter <= 254) {
        if (command.held)
            g_VoiceOutputs.schedule(TIMER_KIND_VOICE, index, 0);
        else
            g_VoiceOutputs.cancel(TIMER_KIND_VOICE, index);
    }
    return result;
}

}  // namespace

bool ExecuteVoiceCommand(int index) {
    if (index < 0 || index >= kVoiceCommandCount || !g_VoiceCommands[index]) return false;
    VoiceCommand& command = *g_VoiceCommands[index];
    const int action = command.action;
    if (action == -5) {
        if (!(static_cast<uint32_t>(command.keys.mods) & SHORTCUT_COMMAND)) return false;
        return ExecuteBuiltinCommand(&command.keys);
    }
    if (action != -3 && action != -4) return false;
    // A controller output takes others over after its send, in the same turn.
    HeldOutputTurn turn(command.releaseAfter != 0 || action == -4);
    return RunVoiceCommandOutput(index, command);
}

namespace {

void ReleaseVoiceCommandsInTurn(int index, bool wait) {
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i]; ++i) {
        if (index != -1 && i != index) continue;
        VoiceCommand& command = *g_VoiceCommands[i];
        if ((command.action != -3 && command.action != -4) || !command.releaseAfter) continue;
        // The pointer engine asks on every pass while paused: the lock only
        // for a command that looks held.
        if (!command.held) continue;
        HeldOutputTurn turn = wait ? HeldOutputTurn() : HeldOutputTurn(HeldOutputTurn::IfFree());
        if (!turn.Taken() || !TakeHeldFlag(&command.held)) continue;
        if (command.action == -4) {
            if (g_VoiceOutputs.sendPad(&command.padOutput, false, true)) TakeOverCoveredOutputs(command);
        } else {
            g_VoiceOutputs.runKeys(&command.keys, false, true);
        }
        if (command.releaseAfter <= 254) g_VoiceOutputs.cancel(TIMER_KIND_VOICE, i);
    }
}

}  // namespace

void ReleaseVoiceCommands(int index) { ReleaseVoiceCommandsInTurn(index, true); }

void ReleaseVoiceCommandsIfFree() { ReleaseVoiceCommandsInTurn(-1, false); }
