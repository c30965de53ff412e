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
RECT g_TargetElementRect = {0, 0, 0, 0};
volatile bool g_HeadGestureActive = false;
volatile uint8_t g_RelatchTriggers = 0;

// Values of the trigger threads.
volatile int32_t g_HoverButtonIndex = -1;
volatile bool g_HoldDwell = false;

int32_t g_UiFlags = 0;


