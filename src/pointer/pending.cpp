// Minimal forms of the pointer engine's services that start-up and the
// watcher need, until their full forms are built.
#include "pointer/pointer.h"
#include "frame/process.h"

volatile uint8_t g_TrackerLost = 1;
volatile uint8_t g_TrackingValid = 0;

// Values of the sample hand-over, the trigger threads and the popup.
volatile uint8_t g_RelatchTriggers = 0;
volatile int32_t g_HoverButtonIndex = -1;
RECT g_TargetElementRect = {};
volatile int32_t g_GazePointX = 0;
volatile int32_t g_GazePointY = 0;
volatile uint8_t g_PointerVisible = 1;
volatile uint8_t g_ClickTypePopupShown = 0;
volatile uint32_t g_HeldMouseButtons = 0;
volatile uint8_t g_HeadGestureActive = 0;
volatile uint32_t g_ControllerButtons = 0;
volatile uint8_t g_MicrophoneSoundOn = 0;
volatile uint32_t g_SmartNavButtons = 0;
volatile bool g_HoldDwell = false;
int g_ScreenLeft = 0;
int g_ScreenTop = 0;

bool RefreshScreenMetrics() {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    bool changed = width != g_ScreenWidth || height != g_ScreenHeight;
    g_ScreenWidth = width;
    g_ScreenHeight = height;
    return changed;
}

bool WaitForLogonScreen() { return false; }
void CloseJabMap() {}
bool UnloadGazeTraceLibrary(bool) { return true; }

int GameControllerThread() {
    while (!g_QuitFlag) Sleep(100);
    return 0;
}

// Sample hand-over: moves the pointer straight to the point, without the
// smoothing, offsets and magnifier mapping of the full form.
#include <cfloat>
#include <cmath>
volatile double g_SmoothedPointerX = DBL_MAX;
volatile double g_SmoothedPointerY = DBL_MAX;
volatile uint8_t g_GazeTraceShown = 0;

void GazeSampleToPointer(float x, float y, bool movePointer, bool) {
    if (!movePointer || g_ScreenWidth < 1 || g_ScreenHeight < 1) return;
    double px = static_cast<double>(x) * g_ScreenWidth;
    double py = static_cast<double>(y) * g_ScreenHeight;
    g_SmoothedPointerX = px;
    g_SmoothedPointerY = py;
    if (px == 0 && py == 0) {
        SetCursorPos(0, 0);
        return;
    }
    mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, static_cast<DWORD>(std::lround(px * 65535 / g_ScreenWidth)),
                static_cast<DWORD>(std::lround(py * 65535 / g_ScreenHeight)), 0, 0);
}

void HeadAnglesToPointer(bool valid, double yaw, double pitch, double roll, double rangeX, double rangeY,
                         double offsetX, double offsetY, bool feedGazeTrace) {
    if (!(rangeX > 0) || !(rangeY > 0)) return;
    if (valid && yaw >= -100 && yaw <= 100 && pitch >= -100 && pitch <= 200 && roll >= -100 && roll <= 100) {
        int w = g_ScreenWidth, h = g_ScreenHeight;
        float x = static_cast<float>(w / 2.0 - (yaw + offsetX) * (w / 2.0) / rangeX);
        float y = static_cast<float>(h / 2.0 - (pitch + offsetY) * (h / 2.0) / rangeY);
        if (w >= 1 && h >= 1) GazeSampleToPointer(x / w, y / h, true, feedGazeTrace);
        return;
    }
    g_TrackingValid = 0;
    g_SmoothedPointerX = DBL_MAX;
    g_SmoothedPointerY = DBL_MAX;
}

bool DetectHeadGestures(bool, bool, bool, float, float, float) { return false; }
bool IsEyeCloseActionHeld() { return false; }
// Trigger sources: no tracker sample, no closed eye, no controller action,
// no expression and no held button until their threads and records exist.
bool IsGazePresent() { return g_TrackingValid != 0; }
int GetClosedEye() { return -1; }
bool ReleaseEyeCloseActions(int, bool) { return false; }
int GetEyeCloseActionType(int) { return -2; }
int GetPressedControllerAction() { return -1; }
bool ReleaseExpressionActions(int, bool) { return false; }
int GetExpressionActionType(int) { return -1; }
bool ReleaseMouseButtons() {
    g_HeldMouseButtons = 0;
    return true;
}
bool ShowClickTypePopups(POINT, bool) {
    g_ClickTypePopupShown = 0;
    return true;
}
void HighlightClickTypePopup(HWND) {}
// settings values until the catalogue defines them
GestureAction g_EyeCloseActions[2] = {{-2, {}, {}, 0, 0, 0, 0, 0, {}}, {-2, {}, {}, 0, 0, 0, 0, 0, {}}};
int32_t g_EyeCloseInputSpeed = 0;
int32_t g_UiFlags = 0;

int ReadWaveDuration() { return 0; }
void StartClickSoundThread() {}
bool StopClickSoundThread() { return true; }
void SaveEyeCloseSettings(const wchar_t*) {}
