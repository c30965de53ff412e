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
