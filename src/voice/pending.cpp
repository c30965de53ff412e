// Minimal forms of the voice services that start-up needs: speech stays off.
#include "voice/voice.h"

bool g_SpeechRecognition = false;
VoiceCommand* g_VoiceCommands[kVoiceCommandCount] = {};

HRESULT StartSpeechRecognition() { return E_NOTIMPL; }
bool StopSpeechRecognition() { return false; }
bool ReleaseSpeechVoice() { return false; }
void FreeVoiceCommands() {}
bool WasVoiceClickRecent() { return false; }
void ReleaseVoiceCommands(int) {}

int LoadVoiceCommands(const wchar_t*) { return -1; }
void SaveVoiceCommands(const wchar_t*) {}
bool IsEdgeInstalled() { return false; }

bool GetVoiceCommandTiming(int, int*, int*, bool*) { return false; }
bool ExecuteVoiceCommand(int) { return false; }
int TakeVoiceClickCommand() { return -1; }
HRESULT SpeakText(const wchar_t*) { return E_NOTIMPL; }
void UpdateSpeechAudioInput() {}

// Until the recognition engine is built the phrases are English, and no
// voice-command dialog is open.
VoiceCommand* g_VoiceCommandsEditCopy[kVoiceCommandCount] = {};
LANGID GetRecognizerLanguage() { return 1033; }
HANDLE g_NetworkChangeHandle = nullptr;
void WINAPI OnNetworkInterfaceChange(void*, void*, int) {}
DWORD StopNetworkChangeWatch() { return 0; }
