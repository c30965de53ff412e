// Minimal forms of the pointer engine's services that start-up and the
// watcher need, until their full forms are built.
#include "pointer/pointer.h"
#include "frame/process.h"

volatile uint8_t g_TrackerLost = 1;
volatile uint8_t g_TrackingValid = 0;

// Settings values until the catalogue defines them.
uint32_t g_InputMethod = 0x2;
int g_InputSpeed = 0;
int g_MoveSpeed = 0;
int g_EyeCloseInputSpeed = 0;
int g_MoveMethod = 0;
int g_MovePointer = 0;
int g_VmcPort = -1;
int32_t g_ClickListCurrent[4] = {0, 0, 0, 0};
int g_SubType = -1;
uint32_t g_DragKey = 0;

// Values of the sample hand-over, the trigger threads and the popup.
int32_t g_UiFlags = 0;
int g_MagnifierState = -1;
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
volatile float g_EyebrowValue = -32768.0f;
volatile uint32_t g_SmartNavButtons = 0;
volatile uint32_t g_TrackerKind = 0;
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

// Trigger sources: no tracker sample, no closed eye, no controller action,
// no expression and no held button until their threads and records exist.
bool IsGazePresent() { return g_TrackingValid != 0; }
int GetClosedEye() { return -1; }
bool IsEyeCloseActionHeld() { return false; }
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
