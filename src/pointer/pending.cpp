// Minimal forms of the pointer engine's services that start-up needs, until
// their full forms are built.
#include "pointer/pointer.h"
#include "frame/process.h"

// Settings values until the catalogue defines them (catalogue defaults).
uint32_t g_InputMethod = 0x2;
int32_t g_MoveSpeed = 0;
uint32_t g_MoveMethod = 0;
bool g_MovePointer = false;
bool g_ClickJoy = false;

// Values the supervisor publishes, until it is built: the pointer visible and
// the magnifier off.
volatile int32_t g_PointerVisible = 1;
volatile float g_MagnifierZoom = 1.0f;
volatile int32_t g_MagnifierOffsetX = 0;
volatile int32_t g_MagnifierOffsetY = 0;
volatile bool g_MagnifierFollowMouse = false;
volatile int32_t g_ForegroundCentreX = 0;
volatile int32_t g_ForegroundCentreY = 0;
volatile bool g_SystemCursorsHidden = false;

// State of the parts of the pointer engine that are not built yet.
volatile uint32_t g_UiFlags = 0;
volatile int32_t g_MagnifierState = 0;
volatile bool g_ClickTypePopupShown = false;
bool GetClickTypePopupBounds(RECT* box) {
    if (box) SetRectEmpty(box);
    return false;
}
volatile uint16_t g_ControllerStickX = 0x7FFF;
volatile uint16_t g_ControllerStickY = 0x7FFF;
RECT g_TargetElementRect = {0, 0, 0, 0};
volatile bool g_GazeTraceShown = false;
GazeNativeAddGazePointFn g_GazeNativeAddGazePoint = nullptr;
GazeNativeSetScreenBoundsFn g_GazeNativeSetScreenBounds = nullptr;
volatile bool g_HeadGestureActive = false;
volatile uint8_t g_RelatchTriggers = 0;
bool g_WheelToWindowUnderPointer = false;

void PlayClickSound() {}

int PointerWatcher(bool trackerMode) {
    while (!g_QuitFlag && g_TrackerLost != static_cast<uint8_t>(trackerMode)) Sleep(10);
    return 0;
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
