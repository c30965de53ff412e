// Minimal forms of the tracker services that are not built yet: the back-ends
// other than FreeTrack are never installed and never found, the head-centre
// calibration is the neutral pose and Windows eye control is off.
#include "trackers/trackers.h"
#include "frame/process.h"
#include "pointer/pointer.h"

// Settings values until the catalogue defines them (catalogue defaults).
int32_t g_PreferredDevice = 0;
int32_t g_VmcPort = -1;
int32_t g_EyeToUse = 0;
int32_t g_TrackTarget = 0;

bool GetTobiiEngineFolder(wchar_t path[MAX_PATH]) {
    if (path) path[0] = 0;
    return false;
}
bool FindTobiiConfiguration(wchar_t path[MAX_PATH]) {
    if (path) path[0] = 0;
    return false;
}
bool EnableTobiiEyeTracking() { return false; }
void HandleEyeGazeCalibrateLaunch() {}
int EnsureServiceRunning(bool) { return 0; }
void StartEyeControlWatch() {}
int StopEyeControlIntegration() { return 0; }

int StartTobiiTracker(bool, int32_t) { return 0; }
bool StopTobiiTracker(bool) { return true; }
bool IsIrisbondInstalled() { return false; }
int StartIrisbondTracker(bool, int32_t) { return 0; }
bool StopIrisbondTracker(bool) { return true; }
int StartQuickLinkTracker(bool, int32_t) { return 0; }
bool StopQuickLinkTracker(bool) { return true; }
int FindCameraLibrary() { return 0; }
int StartCameraTracker(bool, int32_t) { return 0; }
bool StopCameraTracker(bool) { return true; }
int ReadTrackTarget(int) { return 0; }
int StartFaceTracking(bool, int32_t) { return 0; }
bool StopFaceTracking(bool) { return true; }
HANDLE g_FaceTrackingSupervisorThread = nullptr;
bool StartFaceTrackingSupervisor() { return false; }

double g_HeadCalibrationCentre[3] = {0.0, 0.0, 0.0};
void LoadHeadCalibration() {}
bool IsWindowsEyeControlOn() { return false; }
bool WriteServiceGazeRecord(int32_t, int32_t) { return false; }
