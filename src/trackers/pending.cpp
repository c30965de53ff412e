// Minimal forms of the tracker services that start-up needs, until their full
// forms are built: no tracker is ever found, so the pointer runs trackerless.
#include "trackers/trackers.h"
#include "frame/process.h"
#include "pointer/pointer.h"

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
int EnsureServiceRunning(bool) { return 0; }
void StartEyeControlWatch() {}
int StopEyeControlIntegration() { return 0; }

GestureAction g_FacialActions[2] = {{-2, {}, {}, 0, 0, 0, 0, 0, {}}, {-2, {}, {}, 0, 0, 0, 0, 0, {}}};
void SaveFacialExpressionSettings(const wchar_t*) {}
bool IsWindowsEyeControlOn() { return false; }
