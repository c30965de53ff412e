// Voice commands and speech output.
#pragma once
#include <windows.h>

extern bool g_SpeechRecognition;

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
