// Minimal forms of the pointer engine's services that start-up and the
// watcher need, until their full forms are built.
#include "pointer/pointer.h"
#include "frame/process.h"
#include "mainwindow/mainwindow.h"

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

// Values of the trigger threads.
volatile int32_t g_HoverButtonIndex = -1;
volatile uint32_t g_ControllerButtons = 0;
volatile uint8_t g_MicrophoneSoundOn = 0;
volatile uint32_t g_SmartNavButtons = 0;
volatile bool g_HoldDwell = false;

bool WaitForLogonScreen() { return false; }
bool UnloadGazeTraceLibrary(bool) { return true; }

int GameControllerThread() {
    while (!g_QuitFlag) Sleep(100);
    return 0;
}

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
bool PressEyeCloseAction(int) { return false; }
bool ApplyExpressionAction(int) { return false; }

// The popups' windows come with the main window's buttons: until then a show
// is refused, and a choice (while shown) finds none of the four buttons and
// tells the main window so (command 1009). The caller holds the injection
// lock: the command goes through SendToUiFromEngine.
bool ShowClickTypePopups(POINT, bool) {
    if (!g_ClickTypePopupShown) return false;
    SendToUiFromEngine(g_MainWindow, WM_COMMAND, 1009, 0, true);
    g_ClickTypePopupShown = false;
    return false;
}
void HighlightClickTypePopup(HWND) {}
GestureAction g_EyeCloseActions[2] = {{-2, {}, {}, 0, 0, 0, 0, 0, {}}, {-2, {}, {}, 0, 0, 0, 0, 0, {}}};
int32_t g_EyeCloseInputSpeed = 0;
int32_t g_UiFlags = 0;

void SaveEyeCloseSettings(const wchar_t*) {}

void ApplyEyeCloseSettings(int32_t) {}

// The main window's calls into parts of the engine that are not built yet:
// no popups, no gaze trace, no microphone click, no controllers.
bool CreateClickTypePopups(HWND) { return false; }
bool RecreateClickTypePopups(HWND) { return false; }
void ShowGazeTrace() {}
void StartMicrophoneThread() {}
int StopMicrophoneThread() { return 0; }
bool UpdateXInputConnected() { return false; }
bool EnumerateJoysticks() { return false; }
bool StartRumblePassThrough() { return false; }
SRWLOCK g_ControllerLock = SRWLOCK_INIT;
