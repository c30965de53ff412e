// Minimal forms of the actions subsystem's services that start-up needs, until
// their full forms are built: no helper module, no custom shortcuts.
#include "actions/actions.h"

HMODULE g_BleModule = nullptr;
volatile long g_BleCallsInFlight = 0;

// Until the action records (custom shortcuts, gesture actions, voice commands,
// controller inputs, key mappings) exist, no action uses a controller output.
bool AnyActionUsesPadKind(int, int) { return false; }

void FreeCustomShortcuts() {}
bool ZoomOutAfterClickZoom() { return false; }
