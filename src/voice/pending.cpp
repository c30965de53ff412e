// Minimal forms of the voice services not built yet: speech stays off.
#include "voice/voice.h"

bool ReleaseSpeechVoice() { return false; }

bool IsEdgeInstalled() { return false; }

bool HighlightRecognizedCommand(int) { return false; }
HRESULT SpeakText(const wchar_t*) { return E_NOTIMPL; }

// The speech runtime and model downloads, until they are built: no Vosk
// model, every language left to SAPI.
bool FindVoskModel(wchar_t* path, int count) {
    if (path && count > 0) path[0] = 0;
    return false;
}
bool IsSpeechLanguageSupported(LANGID) { return true; }
bool IsVoskLibraryInstalled(bool) { return false; }
bool GetVoskLibraryPath(bool, wchar_t* path, int count) {
    if (path && count > 0) path[0] = 0;
    return false;
}
