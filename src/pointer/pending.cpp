// Minimal forms of the pointer engine's services that start-up needs, until
// their full forms are built.
#include "pointer/pointer.h"
#include "frame/process.h"

volatile uint8_t g_TrackerLost = 1;
volatile uint8_t g_TrackingValid = 0;

int PointerWatcher(bool trackerMode) {
    while (!g_QuitFlag && g_TrackerLost != static_cast<uint8_t>(trackerMode)) Sleep(10);
    return 0;
}

bool RefreshScreenMetrics() {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    bool changed = width != g_ScreenWidth || height != g_ScreenHeight;
    g_ScreenWidth = width;
    g_ScreenHeight = height;
    return changed;
}

bool WaitForLogonScreen() { return false; }
HRESULT ReleaseUiAutomation() {
    if (!g_UIAutomation) return S_OK;
    g_UIAutomation->Release();
    g_UIAutomation = nullptr;
    return S_OK;
}
void CloseJabMap() {}
bool UnloadGazeTraceLibrary(bool) { return true; }

int GameControllerThread() {
    while (!g_QuitFlag) Sleep(100);
    return 0;
}

// settings values until the catalogue defines them
GestureAction g_EyeCloseActions[2] = {{-2, {}, {}, 0, 0, 0, 0, 0, {}}, {-2, {}, {}, 0, 0, 0, 0, 0, {}}};
int32_t g_EyeCloseInputSpeed = 0;
int32_t g_UiFlags = 0;

int ReadWaveDuration() { return 0; }
void StartClickSoundThread() {}
bool StopClickSoundThread() { return true; }
void SaveEyeCloseSettings(const wchar_t*) {}
