// The process-wide values of process_values.h. The lifetime sets them; every
// layer reads them.
#include "frame/store/process_values.h"

// Holds the process-wide variables with the values they have until start-up fills them: a normal
// instance, no restart request, not quitting, and null for the optional functions and modules. The
// quit state is kept twice, as a flag to poll and as an event to wait on, and SetQuitFlag changes
// both.
uint32_t g_InstanceMode = INSTANCE_NORMAL;
int32_t g_RestartCode = RESTART_NONE;
int32_t g_RunRestartCode = RESTART_NONE;
volatile uint8_t g_QuitFlag = 0;

HANDLE QuitEvent() {
    // The event is manual-reset: once set, it releases every thread that waits and stays set until
    // ResetEvent. The static is initialised once, even when several threads make the first call
    // together.
    static const HANDLE quitting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return quitting;
}

void SetQuitFlag(bool quitting) {
    g_QuitFlag = quitting ? 1 : 0;
    if (quitting) SetEvent(QuitEvent());
    else ResetEvent(QuitEvent());
}
// Set when the tracker's own interaction app is to be closed once tracking is valid.
volatile uint8_t g_QuitTobiiAppPending = 0;

int g_ScreenWidth = 0;
int g_ScreenHeight = 0;
bool g_SwapButtons = false;
bool g_RtlLayout = false;
UINT g_UiCharset = DEFAULT_CHARSET;
_locale_t g_CLocale = nullptr;
bool g_SafeMode = false;
IUnknown* g_UIAutomation = nullptr;

InitializeTouchInjectionFn g_InitializeTouchInjection = nullptr;
InjectTouchInputFn g_InjectTouchInput = nullptr;
GetScaleFactorForMonitorFn g_GetScaleFactorForMonitor = nullptr;
RegisterSuspendResumeNotificationFn g_RegisterSuspendResumeNotification = nullptr;
UnregisterSuspendResumeNotificationFn g_UnregisterSuspendResumeNotification = nullptr;
HMODULE g_XInputModule = nullptr;
XInputGetStateFn g_XInputGetState = nullptr;
XInputGetKeystrokeFn g_XInputGetKeystroke = nullptr;
XInputSetStateFn g_XInputSetState = nullptr;
HMODULE g_MagnificationModule = nullptr;
MagInitializeFn g_MagInitialize = nullptr;
MagGetFullscreenTransformFn g_MagGetFullscreenTransform = nullptr;
MagUninitializeFn g_MagUninitialize = nullptr;
UxOpenNcThemeDataFn g_UxOpenNcThemeData = nullptr;

const wchar_t kProductName[] = L"Tavimo";
