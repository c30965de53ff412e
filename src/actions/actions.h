// Actions and outputs: the shortcut table, the executor, virtual controllers
// and the links to the helper modules.
#pragma once
#include <windows.h>

extern HMODULE g_BleModule;
extern volatile long g_BleCallsInFlight;
extern int g_VirtualX360Slot;
extern HMODULE g_ViGEmModule;
extern void* g_ViGEmClient;
extern void* g_ViGEmTarget;
extern HMODULE g_VXboxModule;

int ConnectVJoyIfNeeded();
int ConnectVirtualX360IfNeeded();
bool UnloadViGEm(bool freeLibrary);
bool UnloadVXbox(bool freeLibrary);
bool ReleaseVJoyDevice();
bool StopTitanOneHelper(bool waitForExit);
void FreeCustomShortcuts();

// Zooms the magnifier lens out after the click that zoomed it in.
bool ZoomOutAfterClickZoom();
