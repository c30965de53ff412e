// Tracker back-ends behind one start/stop contract, and the links to the
// tracker makers' applications and to Windows eye control.
#pragma once
#include <windows.h>
#include "pointer/pointer.h"

// Runs on the start-up thread until the quit flag is set.
void RunTrackerConnectLoop();

bool GetTobiiEngineFolder(wchar_t path[MAX_PATH]);
bool FindTobiiConfiguration(wchar_t path[MAX_PATH]);
bool EnableTobiiEyeTracking();
void HandleEyeGazeCalibrateLaunch();
int EnsureServiceRunning(bool start);
void StartEyeControlWatch();
int StopEyeControlIntegration();

// Facial-expression actions: 0 mouth, 1 eyebrows (section FACIAL_EXPRESSION).
extern GestureAction g_FacialActions[2];
void SaveFacialExpressionSettings(const wchar_t* settingsPath);
// Windows eye control uses the gaze.
bool IsWindowsEyeControlOn();
