// The gaze trace: an overlay of the Tobii software that shows where the user
// looks. With the Tobii interaction library (GazeNative.dll) the program feeds
// it the gaze points and drives its updates from a thread of its own;
// otherwise it starts the Tobii overlay program, which reads the gaze itself.
#include "frame/store/outside_code.h"
#include "pointer/gaze_trace_internal.h"
#include "pointer/pointer.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "trackers/trackers.h"
#include <dwmapi.h>
#include <shellapi.h>
#include <cwchar>

namespace {

// Shows and hides a gaze overlay by one of two routes: a library loaded into this process, or a
// separate program reached through its window. ShowGazeTrace tries the library first and turns to
// the program only when no module is loaded. On the library route a thread runs
// GazeTraceUpdateLoop while g_GazeTraceShown is set; HideGazeTrace clears that flag and then waits
// for the thread. UnloadGazeTraceLibrary stops the library and can also free it.
typedef void(__stdcall* GazeNativeVoidFn)();
typedef void(__stdcall* GazeNativeFloatFn)(float value);
typedef void(__stdcall* GazeNativeColorFn)(float red, float green, float blue, float alpha);

// Once LoadGazeTraceLibrary has returned, a non-null module means all seven required functions are
// bound, which is why later code calls g_Show and g_Update without testing them.
HMODULE g_GazeNativeModule = nullptr;
GazeNativeVoidFn g_Initialize = nullptr;
GazeNativeVoidFn g_Update = nullptr;
GazeNativeVoidFn g_Show = nullptr;
GazeNativeVoidFn g_Hide = nullptr;
GazeNativeVoidFn g_Stop = nullptr;
// Set when the library was stopped but may still be loaded: the next ShowGazeTrace must then
// initialise it again although the module is there.
volatile uint8_t g_GazeNativeStopped = 0;
HANDLE g_GazeTraceThread = nullptr;

void ClearBindings() {
    g_Initialize = g_Update = g_Show = g_Hide = g_Stop = nullptr;
    g_GazeNativeAddGazePoint = nullptr;
    g_GazeNativeSetScreenBounds = nullptr;
}

// Gives null for a missing export. Nothing checks the signature, so F has to match the export's
// parameters and calling convention.
template <typename F>
F Bind(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(g_GazeNativeModule, name)));
}

// A setter the library lacks is skipped, so the look settings never make loading fail.
void SetFloat(const char* name, float value) {
    GazeNativeFloatFn set = Bind<GazeNativeFloatFn>(name);
    if (set) set(value);
}

// The trace's look after each initialisation; the two library generations
// are told apart by "GazeNative_SetFilter".
void SetTraceParameters() {
    const bool filter = GetProcAddress(g_GazeNativeModule, "GazeNative_SetFilter") != nullptr;
    SetFloat("GazeNative_SetSize", 0.075f);
    SetFloat("GazeNative_SetStrength", filter ? 0.95f : 5.0f);
    SetFloat("GazeNative_SetDecay", filter ? 0.95f : 0.9f);
    if (filter) SetFloat("GazeNative_SetFilter", 0.75f);
    SetFloat("GazeNative_SetTrail", filter ? 0.7f : 0.05f);
    if (filter) {
        GazeNativeColorFn color = Bind<GazeNativeColorFn>("GazeNative_SetColor");
        // 192 / 255 is about 0.75 for red, green and blue alike: a light grey, fully opaque.
        if (color) color(192.0f / 255.0f, 192.0f / 255.0f, 192.0f / 255.0f, 1.0f);
    }
}

// Both titles share one window class; the second is tried only when the first finds nothing.
HWND FindOverlayWindow() {
    HWND window = FindWindowW(L"GazeTraceWindow", L"Tobii Streaming Gaze Overlay");
    return window ? window : FindWindowW(L"GazeTraceWindow", L"Tobii Ghost");
}

DWORD WINAPI GazeTraceUpdateLoop(void*) {
    while (!g_QuitFlag && g_GazeTraceShown) {
        // Read once, so that the null test and the call see the same pointer even if ClearBindings
        // runs in between.
        GazeNativeVoidFn update = g_Update;
        if (update) update();
        Sleep(12);
    }
    return 0;
}

// Calibration is masked out: with that flag alone the trace does not count as paused, while any
// other pause flag or a lost tracker does.
bool IsPausedForTrace() { return (g_PauseFlags & ~static_cast<uint32_t>(PAUSE_CALIBRATING)) != 0 || g_TrackerLost; }

}  // namespace

volatile bool g_GazeTraceShown = false;
GazeNativeAddGazePointFn g_GazeNativeAddGazePoint = nullptr;
GazeNativeSetScreenBoundsFn g_GazeNativeSetScreenBounds = nullptr;

// Limits the wait to 1000 to 5000 ms: "3000" stays 3000, "200" is raised to 1000, and "20000", a
// missing value or text without a number give 5000.
int GazeTraceStopTimeout(bool found, const wchar_t* text) {
    int t = 5000;
    if (found && text) {
        const long value = wcstol(text, nullptr, 10);
        if (value > 0 && value <= 5000) t = static_cast<int>(value);
    }
    return t < 1000 ? 1000 : t;
}

bool IsGazeTraceLibraryLoaded() { return g_GazeNativeModule != nullptr; }

// Binds the library on the first call; with the module already loaded it only initialises it and
// sets the look again. False means that the library route is not available.
bool LoadGazeTraceLibrary() {
    if (!g_GazeNativeModule) {
        wchar_t configuration[MAX_PATH], folder[MAX_PATH], path[MAX_PATH];
        if (!FindTobiiConfiguration(configuration) || !GetTobiiInteractionFolder(folder)) return false;
        // With a Tobii tracker running, the overlay program reads the gaze
        // itself and is preferred.
        if (g_TrackerKind < 256 && swprintf(path, MAX_PATH, L"%lsGazeNative8.exe", folder) > 0 &&
            GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
            return false;
        // The library's own dependencies lie beside it.
        g_GazeNativeModule = LoadOutsideLibrary(folder, L"GazeNative.dll", nullptr, nullptr, nullptr);
        if (!g_GazeNativeModule) return false;
        g_Initialize = Bind<GazeNativeVoidFn>("GazeNative_Initialize");
        g_Update = Bind<GazeNativeVoidFn>("GazeNative_Update");
        g_Show = Bind<GazeNativeVoidFn>("GazeNative_Show");
        g_Hide = Bind<GazeNativeVoidFn>("GazeNative_Hide");
        g_Stop = Bind<GazeNativeVoidFn>("GazeNative_Stop");
        GazeNativeAddGazePointFn add = Bind<GazeNativeAddGazePointFn>("GazeNative_AddGazePoint");
        GazeNativeSetScreenBoundsFn bounds = Bind<GazeNativeSetScreenBoundsFn>("GazeNative_SetScreenBounds");
        // All or nothing: with one function missing, the module is given up and the caller falls
        // back to the overlay program.
        if (!g_Initialize || !g_Update || !g_Show || !g_Hide || !g_Stop || !add || !bounds) {
            if (g_Stop) g_Stop();
            // The pointers lead into the module and are emptied before it is freed.
            ClearBindings();
            FreeLibrary(g_GazeNativeModule);
            g_GazeNativeModule = nullptr;
            return false;
        }
        g_GazeNativeSetScreenBounds = bounds;
        g_GazeNativeAddGazePoint = add;
    }
    g_Initialize();
    SetTraceParameters();
    return true;
}

// Leaves g_GazeTraceShown alone, so the update loop keeps running while the trace is hidden.
// Returns whether there was a library or an overlay window to address.
bool SetGazeTraceVisible(bool show) {
    bool any = false;
    if (g_GazeNativeModule) {
        GazeNativeVoidFn call = show ? g_Show : g_Hide;
        if (call) call();
        any = true;
    }
    HWND overlay = FindOverlayWindow();
    if (overlay) {
        // The window may belong to another process; the asynchronous call does not wait for that
        // process to respond.
        ShowWindowAsync(overlay, show ? SW_SHOW : SW_HIDE);
        any = true;
    }
    return any;
}

// False does not always mean failure: an overlay that is already visible also gives false, since
// nothing had to be done.
bool ShowGazeTrace() {
    HWND overlay = FindOverlayWindow();
    if (overlay && IsWindowVisible(overlay)) return false;
    if (!g_GazeNativeModule || g_GazeNativeStopped) {
        if (LoadGazeTraceLibrary()) g_GazeNativeStopped = 0;
    }
    if (g_GazeNativeModule) {
        // An existing thread handle means the loop was already started; a second one would drive
        // the same library twice.
        if (g_GazeTraceThread) return g_GazeTraceShown;
        // Must be set before the thread starts, or the loop would find it false at its first test
        // and end at once.
        g_GazeTraceShown = true;
        g_GazeNativeSetScreenBounds(g_ScreenLeft, g_ScreenTop, g_ScreenWidth, g_ScreenHeight);
        g_Update();
        g_Show();
        if (overlay) ShowWindowAsync(overlay, SW_SHOW);
        g_GazeTraceThread = CreateThread(nullptr, 0, GazeTraceUpdateLoop, nullptr, 0, nullptr);
        return true;
    }

    // Version 6.2 is Windows 8, from which on desktop composition is always active; only older
    // systems need the test below.
    const bool windows8 = IsWindowsVersionAtLeast(6, 2);
    BOOL composition = FALSE;
    if (!windows8 && (FAILED(DwmIsCompositionEnabled(&composition)) || !composition)) return false;
    const int engine = StartTobiiEngine();
    if (engine == 0) return false;
    // Result 1 gets five seconds here and sets g_TobiiEngineStarted further down, which makes
    // HideGazeTrace stop the engine again. Other non-zero results go on without the wait.
    if (engine == 1) PumpingWait(5000);
    wchar_t folder[MAX_PATH], program[MAX_PATH];
    if (GetTobiiInteractionFolder(folder) &&
        swprintf(program, MAX_PATH, L"%ls%ls", folder, windows8 ? L"GazeNative8.exe" : L"GazeNative7.exe") > 0 &&
        !IsProcessRunning(program, false)) {
        const INT_PTR started = StartOutsideProgram(program, nullptr);
        // Values up to 32 count as failure, as with ShellExecute.
        if (started > 32) {
            g_GazeTraceShown = true;
            if (IsPausedForTrace()) {
                // The new overlay must not show while nothing follows the gaze.
                for (int attempt = 0; attempt < 100; ++attempt) {
                    // The window appears some time after the program starts: 100 tries of 10 ms
                    // give it about a second.
                    Sleep(10);
                    bool hidden = false;
                    if (g_GazeNativeModule && g_Hide) {
                        g_Hide();
                        hidden = true;
                    }
                    HWND fresh = FindOverlayWindow();
                    if (fresh && ShowWindowAsync(fresh, SW_HIDE)) hidden = true;
                    if (hidden) break;
                }
            }
        }
    }
    PumpingWait(1000);
    if (engine == 1) g_TobiiEngineStarted = 1;
    return g_GazeTraceShown;
}

bool HideGazeTrace() {
    // Kept before the flag is cleared, because it decides below whether the overlay window is
    // asked to close.
    const bool wasShown = g_GazeTraceShown;
    // Cleared before the wait below, since this is what lets the update loop end.
    g_GazeTraceShown = false;
    if (!g_GazeNativeModule) {
        if (g_TobiiEngineStarted) StopStartedTobiiEngine();
        if (wasShown) {
            HWND overlay = FindOverlayWindow();
            // Posts the same command as the window's own Close menu item, without waiting for the
            // answer.
            if (overlay) PostMessageW(overlay, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
    }
    if (g_GazeTraceThread) {
        wchar_t text[32] = L"";
        // RegGetValueW counts in bytes, not characters: 64 here for 32 characters. It also makes
        // sure the string is terminated before wcstol reads it.
        DWORD size = sizeof(text);
        const bool found = RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"HungAppTimeout",
                                        RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS;
        if (WaitForSingleObject(g_GazeTraceThread, static_cast<DWORD>(GazeTraceStopTimeout(found, text))) !=
            WAIT_OBJECT_0) {
            // A hung library: the thread is cut off rather than the caller.
            TerminateThread(g_GazeTraceThread, 1);
        }
        CloseHandle(g_GazeTraceThread);
        // A null handle is what allows ShowGazeTrace to start a new loop.
        g_GazeTraceThread = nullptr;
        if (g_GazeNativeModule) {
            // Hidden only after the loop has gone, so no further update from that thread can
            // follow.
            g_Hide();
            HWND overlay = FindOverlayWindow();
            if (overlay) ShowWindowAsync(overlay, SW_HIDE);
        }
    }
    return true;
}

// Does not end the update thread, so HideGazeTrace has to come first: freeing the module would
// take away code the loop may still be running. Without freeLibrary, the module and its bindings
// stay for the next ShowGazeTrace.
bool UnloadGazeTraceLibrary(bool freeLibrary) {
    if (g_GazeNativeModule) {
        g_Stop();
        g_GazeNativeStopped = 1;
        if (freeLibrary) {
            ClearBindings();
            FreeLibrary(g_GazeNativeModule);
            g_GazeNativeModule = nullptr;
        }
    }
    return true;
}
