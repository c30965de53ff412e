// Minimal forms of the voice services not built yet: speech stays off.
#include "voice/voice.h"

HRESULT StartSpeechRecognition() { return E_NOTIMPL; }
bool StopSpeechRecognition() { return false; }
bool ReleaseSpeechVoice() { return false; }
bool WasVoiceClickRecent() { return false; }
void ReleaseVoiceCommands(int) {}

bool IsEdgeInstalled() { return false; }

bool ExecuteVoiceCommand(int) { return false; }
int TakeVoiceClickCommand() { return -1; }
HRESULT SpeakText(const wchar_t*) { return E_NOTIMPL; }
void UpdateSpeechAudioInput() {}
// Without a recogniser the phrases are those of the user's language.
LANGID GetRecognizerLanguage() { return GetThreadUILanguage(); }
