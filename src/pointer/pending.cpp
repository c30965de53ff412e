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
RECT g_TargetElementRect = {0, 0, 0, 0};
volatile bool g_GazeTraceShown = false;
GazeNativeAddGazePointFn g_GazeNativeAddGazePoint = nullptr;
GazeNativeSetScreenBoundsFn g_GazeNativeSetScreenBounds = nullptr;
volatile bool g_HeadGestureActive = false;
volatile uint8_t g_RelatchTriggers = 0;

// Values of the trigger threads.
volatile int32_t g_HoverButtonIndex = -1;
volatile bool g_HoldDwell = false;

bool WaitForLogonScreen() { return false; }
bool UnloadGazeTraceLibrary(bool) { return true; }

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
int32_t g_UiFlags = 0;


// The main window's calls into parts of the engine that are not built yet:
// no popups, no gaze trace.
bool CreateClickTypePopups(HWND) { return false; }
bool RecreateClickTypePopups(HWND) { return false; }
void ShowGazeTrace() {}
bool HideGazeTrace() {
    g_GazeTraceShown = false;
    return true;
}
bool ExecuteBuiltinCommand(const KeyCombo*) { return false; }

void SetGazeTraceVisible(bool) {}
