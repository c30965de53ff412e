// The process-wide values, in the store so that every layer can read them:
// the instance mode and the restart request, the quit flag, the screen and
// the reading direction, the optional system functions and the product name.
// The lifetime (frame/app/process.h) fills them as it starts and ends a run.
#pragma once
#include <windows.h>
#include <cstdint>
#include <locale.h>

// Which kind of instance this process is (decided once per run by wWinMain).
enum InstanceMode : uint32_t {
    INSTANCE_NORMAL = 0,      // user desktop: owns the settings, shows error boxes
    INSTANCE_COMPANION = 1,   // desktop without taskbar beside a normal instance
    INSTANCE_ALONE = 2,       // desktop without taskbar, no normal instance
};

// Restart requests, taken up when the main window closes. A restarted run sees
// the negated value.
enum RestartCode : int32_t {
    RESTART_NONE = 0,
    RESTART_IN_PROCESS = 1,
    RESTART_TO_PROFILE_PAGE = 2,
};

extern uint32_t g_InstanceMode;
extern int32_t g_RestartCode;
// g_RestartCode as this run of the thread set began, copied before the threads
// start. The UI thread clears g_RestartCode once the bar is built, while the
// supervisor and the game-controller thread may not yet have asked: they read
// this copy, which no thread changes while the run lasts.
extern int32_t g_RunRestartCode;
extern volatile uint8_t g_QuitFlag;
// Set together with g_QuitFlag when the program begins to quit, and reset
// with it for a restart in the process: a thread that waits for something
// else waits for this too and ends its wait at once (made at first use).
HANDLE QuitEvent();
// Sets or clears g_QuitFlag and QuitEvent together.
void SetQuitFlag(bool quitting);
// The supervisor closes the Tobii interaction program once tracking is valid.
extern volatile uint8_t g_QuitTobiiAppPending;

// Filled by InitializeProcess before any other thread exists.
extern int g_ScreenWidth;
extern int g_ScreenHeight;
extern bool g_SwapButtons;
extern bool g_RtlLayout;
extern UINT g_UiCharset;
extern _locale_t g_CLocale;
extern bool g_SafeMode;

// Optional system functions; null where the system lacks them.
typedef BOOL(WINAPI* InitializeTouchInjectionFn)(UINT32, DWORD);
typedef BOOL(WINAPI* InjectTouchInputFn)(UINT32, const void*);
typedef HRESULT(WINAPI* GetScaleFactorForMonitorFn)(HMONITOR, int*);
typedef HPOWERNOTIFY(WINAPI* RegisterSuspendResumeNotificationFn)(HANDLE, DWORD);
typedef BOOL(WINAPI* UnregisterSuspendResumeNotificationFn)(HPOWERNOTIFY);
typedef DWORD(WINAPI* XInputGetStateFn)(DWORD, void*);
typedef DWORD(WINAPI* XInputGetKeystrokeFn)(DWORD, DWORD, void*);
typedef DWORD(WINAPI* XInputSetStateFn)(DWORD, void*);
typedef BOOL(WINAPI* MagInitializeFn)();
typedef BOOL(WINAPI* MagGetFullscreenTransformFn)(float*, int*, int*);
typedef BOOL(WINAPI* MagUninitializeFn)();
typedef HANDLE(WINAPI* UxOpenNcThemeDataFn)(HWND, LPCWSTR);

extern InitializeTouchInjectionFn g_InitializeTouchInjection;
extern InjectTouchInputFn g_InjectTouchInput;
extern GetScaleFactorForMonitorFn g_GetScaleFactorForMonitor;
extern RegisterSuspendResumeNotificationFn g_RegisterSuspendResumeNotification;
extern UnregisterSuspendResumeNotificationFn g_UnregisterSuspendResumeNotification;
extern HMODULE g_XInputModule;
extern XInputGetStateFn g_XInputGetState;
extern XInputGetKeystrokeFn g_XInputGetKeystroke;
extern XInputSetStateFn g_XInputSetState;
extern HMODULE g_MagnificationModule;
extern MagInitializeFn g_MagInitialize;
extern MagGetFullscreenTransformFn g_MagGetFullscreenTransform;
extern MagUninitializeFn g_MagUninitialize;
extern UxOpenNcThemeDataFn g_UxOpenNcThemeData;
extern IUnknown* g_UIAutomation;

extern const wchar_t kProductName[];      // "Tavimo"
