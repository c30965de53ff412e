// Tracker back-ends behind one start/stop contract, and the links to the
// tracker makers' applications and to Windows eye control.
#pragma once
#include <windows.h>
#include "shared/shared.h"
#include <atomic>
#include <cstdint>

// Runs on the start-up thread until the quit flag is set.
void RunTrackerConnectLoop();

bool GetTobiiEngineFolder(wchar_t path[MAX_PATH]);
bool FindTobiiConfiguration(wchar_t path[MAX_PATH]);
bool EnableTobiiEyeTracking();
void HandleEyeGazeCalibrateLaunch();
void StartEyeControlWatch();
int StopEyeControlIntegration();

// ---- Windows eye control link.

extern EyeGazeConfiguration g_MonitorConfiguration;   // the monitor, for the gaze record's scale
extern HANDLE g_ServiceGazeMapping;
extern volatile ServiceGazeRecord* g_ServiceGazeView;   // null while the link is off
extern std::atomic<int32_t> g_EyeControlState;   // -1 not read yet, 1 on, else off
extern HANDLE g_EyeControlWatchThread;
extern HANDLE g_EyeControlWatchEvent;

int ReadMonitorEdid();
void EyeControlWatchLoop();
bool IsWindowsEyeControlOn();
int ControlEyeControlApp(int op);
int QueryEyeControlApp();
int StartEyeControlIntegration();
// A gaze coordinate in pixels of the screen as micrometres on the monitor.
int64_t GazePixelsToMicrometres(int pixels, int screenPixels, int32_t screenMicrometres);
// Writes the gaze point (screen pixels) into the service's shared memory when
// the link is on; the pointer engine calls it for every sample.
void WriteServiceGazeRecord(int x, int y);
