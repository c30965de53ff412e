// Tracker back-ends behind one start/stop contract, and the links to the
// tracker makers' applications and to Windows eye control.
#pragma once
#include <windows.h>
#include "frame/settings.h"
#include "shared/shared.h"
#include "trackers/face.h"
#include <atomic>
#include <cstdint>
#include "pointer/pointer.h"

// Runs on the start-up thread until the quit flag is set.
void RunTrackerConnectLoop();

bool GetTobiiEngineFolder(wchar_t path[MAX_PATH]);
bool FindTobiiConfiguration(wchar_t path[MAX_PATH]);
bool EnableTobiiEyeTracking();
void HandleEyeGazeCalibrateLaunch();
void StartEyeControlWatch();
int StopEyeControlIntegration();

// Tracker state shared by every back-end, until the tracker contract defines it.
extern volatile int32_t g_TrackerKind;     // the running back-end; 2 before the first start
extern volatile uint8_t g_LeftEyeFound;
extern volatile uint8_t g_RightEyeFound;

// EYE_TO_USE of the current settings file, 0..3.
int ReadEyeToUse();
bool LoadHeadCalibration();
// Starts the OpenSeeFace facetracker: 1 started, -1 already running, 0 none.
int StartFaceTrackerProcess();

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
// The action type of the mouth record while the face app reports the mouth
// open (or closed, by the trigger chosen); -1 when none.
int GetMouthExpressionAction();
// Facial-expression actions: 0 mouth, 1 eyebrows (section FACIAL_EXPRESSION).
extern GestureAction g_FacialActions[2];
void SaveFacialExpressionSettings(const wchar_t* settingsPath);
// Windows eye control uses the gaze.
bool IsWindowsEyeControlOn();
