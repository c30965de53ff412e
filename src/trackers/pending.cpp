// Minimal forms of the tracker services that are not built yet: the back-ends
// other than FreeTrack are never installed and never found, the head-centre
// calibration is the neutral pose and Windows eye control is off.
#include "trackers/trackers.h"
#include "frame/process.h"
#include "pointer/pointer.h"
#include "frame/settings.h"


void HandleEyeGazeCalibrateLaunch() {}
// The tracking status window comes with its own work: never shown until then.
HWND g_TrackingStatusWindow = nullptr;


int ReadEyeToUse() {
    if (!g_SettingsPath[0]) return 0;
    int value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"EYE_TO_USE", 0, g_SettingsPath));
    return value >= 0 && value <= 3 ? value : 0;
}
int StartFaceTrackerProcess() { return 0; }

GestureAction g_FacialActions[2] = {{-2, {}, {}, 0, 0, 0, 0, 0, {}}, {-2, {}, {}, 0, 0, 0, 0, 0, {}}};
void SaveFacialExpressionSettings(const wchar_t*) {}

bool IsIrisbondInstalled() { return false; }
int StartIrisbondTracker(bool, int32_t) { return 0; }
bool StopIrisbondTracker(bool) { return true; }
int StartQuickLinkTracker(bool, int32_t) { return 0; }
bool StopQuickLinkTracker(bool) { return true; }
int FindCameraLibrary() { return 0; }
int StartCameraTracker(bool, int32_t) { return 0; }
bool StopCameraTracker(bool) { return true; }
int ReadTrackTarget(int) { return 0; }

double g_HeadCalibrationCentre[3] = {0.0, 0.0, 0.0};
void LoadHeadCalibration() {}

