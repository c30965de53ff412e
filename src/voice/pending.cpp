// Minimal forms of the voice services not built yet.
#include "voice/voice.h"

bool HighlightRecognizedCommand(int) { return false; }

// No voice-command dialog yet: it closes as it opens.
INT_PTR CALLBACK VoiceCommandsDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) EndDialog(dialog, IDCANCEL);
    return FALSE;
}
