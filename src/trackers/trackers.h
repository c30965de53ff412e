// Tracker back-ends behind one start/stop contract, and the links to the
// tracker makers' applications and to Windows eye control.
#pragma once
#include <windows.h>

// Runs on the start-up thread until the quit flag is set.
void RunTrackerConnectLoop();

bool GetTobiiEngineFolder(wchar_t path[MAX_PATH]);
bool FindTobiiConfiguration(wchar_t path[MAX_PATH]);
bool EnableTobiiEyeTracking();
void HandleEyeGazeCalibrateLaunch();
int EnsureServiceRunning(bool start);
void StartEyeControlWatch();
int StopEyeControlIntegration();

// The action type of the mouth record while the face app reports the mouth
// open (or closed, by the trigger chosen); -1 when none.
int GetMouthExpressionAction();
