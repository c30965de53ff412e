// Minimal forms of the tracker services that start-up needs, until their full
// forms are built: no tracker is ever found, so the pointer runs trackerless.
#include "trackers/trackers.h"
#include "frame/process.h"
#include "pointer/pointer.h"
#include "frame/settings.h"

void RunTrackerConnectLoop() {
    while (!g_QuitFlag) {
        g_TrackerLost = 1;
        StartTrackerlessPointerThread();
        for (int i = 0; i < 10 && !g_QuitFlag; ++i) Sleep(100);
    }
}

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
// Settings values until the catalogue defines them.

// Tracker state until the tracker contract defines it.
volatile int32_t g_TrackerKind = 2;
volatile uint8_t g_LeftEyeFound = 0;
volatile uint8_t g_RightEyeFound = 0;

int ReadEyeToUse() {
    if (!g_SettingsPath[0]) return 0;
    int value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"EYE_TO_USE", 0, g_SettingsPath));
    return value >= 0 && value <= 3 ? value : 0;
}
bool LoadHeadCalibration() { return false; }
int StartFaceTrackerProcess() { return 0; }

GestureAction g_FacialActions[2] = {{-2, {}, {}, 0, 0, 0, 0, 0, {}}, {-2, {}, {}, 0, 0, 0, 0, 0, {}}};
void SaveFacialExpressionSettings(const wchar_t*) {}
