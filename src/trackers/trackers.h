// Tracker back-ends behind one start/stop contract, and the links to the
// tracker makers' applications and to Windows eye control.
#pragma once
#include <windows.h>
#include <cstdint>
#include "trackers/face.h"

// Runs on the start-up thread until the quit flag is set.
void RunTrackerConnectLoop();

bool GetTobiiEngineFolder(wchar_t path[MAX_PATH]);
bool FindTobiiConfiguration(wchar_t path[MAX_PATH]);
bool EnableTobiiEyeTracking();
void HandleEyeGazeCalibrateLaunch();
int EnsureServiceRunning(bool start);
void StartEyeControlWatch();
int StopEyeControlIntegration();

// Settings values until the catalogue defines them.
extern int32_t g_VmcPort;        // VMC_PORT: face-app receive port, -1 = off
extern uint32_t g_InputMethod;   // INPUT_METHOD: the click triggers
extern uint32_t g_MoveMethod;    // MOVE_METHOD

// Tracker state shared by every back-end, until the tracker contract defines it.
extern volatile int32_t g_TrackerKind;     // the running back-end; 2 before the first start
extern volatile uint8_t g_LeftEyeFound;
extern volatile uint8_t g_RightEyeFound;
extern volatile int32_t g_EyeToUse;        // EyeSelection

// EYE_TO_USE of the current settings file, 0..3.
int ReadEyeToUse();
bool LoadHeadCalibration();
bool IsWindowsEyeControlOn();
// Starts the OpenSeeFace facetracker: 1 started, -1 already running, 0 none.
int StartFaceTrackerProcess();
