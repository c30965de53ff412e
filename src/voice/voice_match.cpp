// A recognised text turned into a voice command: the comparison that forgives
// what recognisers vary in, the pause gate, and once per utterance.
#include "voice/voice_internal.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "trackers/trackers.h"

namespace {
// Case, width, kana type, accents and punctuation differ between what people
// type as a phrase and what a recogniser writes.
constexpr DWORD kMatchFlags = NORM_LINGUISTIC_CASING | NORM_IGNOREWIDTH | NORM_IGNOREKANATYPE |
                              LINGUISTIC_IGNOREDIACRITIC | LINGUISTIC_IGNORECASE | NORM_IGNORESYMBOLS;
}  // namespace

int MatchVoiceCommand(const wchar_t* text) {
    if (!text) return -1;
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i]; ++i) {
        const VoiceCommand* command = g_VoiceCommands[i];
        if (!command->phrase[0]) continue;
        wchar_t phrase[65];
        wcsncpy(phrase, command->phrase, 64);
        phrase[64] = 0;
        if (CompareStringW(LOCALE_USER_DEFAULT, kMatchFlags, text, -1, phrase, -1) == CSTR_EQUAL) return i;
    }
    return -1;
}

bool MayRunVoiceCommand(int action, int decodedType, uint32_t pauseFlags, uint32_t pauseWhen, bool eyeControl) {
    // Pausing mouse control only leaves keys and outputs to the voice, unless
    // something else than the hot key, physical input or a stop paused it.
    const bool mouseOnlyPause = (pauseWhen & 0x8000) && !(pauseFlags & ~0xBu) && !eyeControl;
    if (action == -3 || action == -4) return pauseFlags == 0 || mouseOnlyPause;
    if (action == -5) {
        if (eyeControl || !decodedType) return false;
        return decodedType == 308 || decodedType == 562 || pauseFlags == 0 || mouseOnlyPause;
    }
    return false;
}

int HandleRecognizedText(const wchar_t* text, unsigned long stream, unsigned long* lastStream) {
    if (lastStream && *lastStream == stream) return -1;
    int index = MatchVoiceCommand(text);
    if (index < 0) return -1;
    const VoiceCommand* command = g_VoiceCommands[index];
    const int action = command->action;
    g_LastVoiceCommandTick = GetTickCount64();
    g_LastVoiceClickType = action;
    if (action == -3 || action == -4 || action == -5) {
        bool eyeControl = IsWindowsEyeControlOn();
        int type = 0;
        if (action == -5) {
            ShortcutSlot slot;
            if (BuiltinCommandToStringId(&command->keys, &slot)) type = slot.type;
        }
        if (MayRunVoiceCommand(action, type, g_PauseFlags, g_PauseWhen, eyeControl)) ExecuteVoiceCommand(index);
    }
    if (g_SettingsSheet) HighlightRecognizedCommand(index);
    if (lastStream) *lastStream = stream;
    return index;
}
