// Minimal forms of the voice services not built yet: speech stays off.
#include "voice/voice.h"

bool ReleaseSpeechVoice() { return false; }

bool IsEdgeInstalled() { return false; }

HRESULT SpeakText(const wchar_t*) { return E_NOTIMPL; }
HANDLE g_NetworkChangeHandle = nullptr;
void WINAPI OnNetworkInterfaceChange(void*, void*, int) {}
DWORD StopNetworkChangeWatch() { return 0; }
