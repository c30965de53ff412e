// Voice commands and speech output.
#pragma once
#include <windows.h>
#include <cstdint>
#include "actions/actions.h"

extern bool g_SpeechRecognition;

// One voice command: a spoken phrase bound to a click type (0..9, -2 the
// current click), keys (-3), a controller output (-4) or a program command (-5).
struct VoiceCommand {
    wchar_t phrase[65];          // empty: a free record
    int32_t action;
    KeyCombo keys;
    VirtualPadOutput padOutput;
    uint8_t repeatCount;
    uint8_t releaseAfter;        // 0 at once, 1..254 tenths, 255 until spoken again
    uint8_t held;                // run time only
};
constexpr int kVoiceCommandCount = 100;
// The first null pointer ends the table.
extern VoiceCommand* g_VoiceCommands[kVoiceCommandCount];

HRESULT StartSpeechRecognition();
bool StopSpeechRecognition();
bool ReleaseSpeechVoice();
void FreeVoiceCommands();

// Voice click commands, as the pointer engine's microphone trigger reads them.
bool WasVoiceClickRecent();
void ReleaseVoiceCommands(int index);
// Voice commands of section SP_RECO: the number with a phrase, or -1.
int LoadVoiceCommands(const wchar_t* settingsPath);
void SaveVoiceCommands(const wchar_t* settingsPath);
bool IsEdgeInstalled();

// Program commands stored as a KeyCombo {0x10000, letter, key2} (the letter
// names the command); decoded into a slot {type = the command, flags 0x10000,
// vk = the letter}. A vertical main window turns the Up and Down letters into
// the sideways moves.
bool BuiltinCommandToStringId(const KeyCombo* command, ShortcutSlot* out);
bool StringIdToBuiltinCommand(int id, ShortcutSlot* out);
// Frames the row of a recognised command in the open voice-command dialog.
bool HighlightRecognizedCommand(int index);
// The speech runtime and the Vosk files (the model found: its folder).
bool FindVoskModel(wchar_t* path, int count);
bool IsSpeechLanguageSupported(LANGID language);
bool IsVoskLibraryInstalled(bool x64);
// The folder of libvosk.dll for the architecture.
bool GetVoskLibraryPath(bool x64, wchar_t* path, int count);
// The language the phrases are spoken in.
LANGID GetRecognizerLanguage();

// The timing of voice command index 0..99: repeat count, release time and
// whether it is held now; false when no such command exists.
bool GetVoiceCommandTiming(int index, int* repeat, int* releaseTime, bool* held);
bool ExecuteVoiceCommand(int index);
// The pending voice click's action, then cleared; -1 when none.
int TakeVoiceClickCommand();
// Speaks the text asynchronously, cutting off what is being spoken.
HRESULT SpeakText(const wchar_t* text);
// Recognition follows a change of the audio input devices.
void UpdateSpeechAudioInput();
