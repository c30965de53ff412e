// Minimal forms of the voice services not built yet.
#include "voice/voice.h"

bool HighlightRecognizedCommand(int) { return false; }
