// The pointer engine: sample hand-over, the pointer watcher and the click triggers.
#pragma once
#include <windows.h>
#include <cstdint>

extern volatile uint8_t g_TrackerLost;
extern volatile uint8_t g_TrackingValid;

int PointerWatcher(bool trackerMode);
bool RefreshScreenMetrics();
bool WaitForLogonScreen();
HRESULT ReleaseUiAutomation();
void CloseJabMap();
bool UnloadGazeTraceLibrary(bool freeLibrary);
int GameControllerThread();
