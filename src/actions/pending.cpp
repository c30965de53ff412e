// Minimal forms of the actions subsystem's services that start-up needs, until
// their full forms are built: no virtual controller, no helper module.
#include "actions/actions.h"

HMODULE g_BleModule = nullptr;
volatile long g_BleCallsInFlight = 0;
int g_VirtualX360Slot = 0;
HMODULE g_ViGEmModule = nullptr;
void* g_ViGEmClient = nullptr;
void* g_ViGEmTarget = nullptr;
HMODULE g_VXboxModule = nullptr;

int ConnectVJoyIfNeeded() { return -1; }
int ConnectVirtualX360IfNeeded() { return -1; }
bool UnloadViGEm(bool) { return false; }
bool UnloadVXbox(bool) { return false; }
bool ReleaseVJoyDevice() { return true; }
bool StopTitanOneHelper(bool) { return false; }
void FreeCustomShortcuts() {}
bool ZoomOutAfterClickZoom() { return false; }
