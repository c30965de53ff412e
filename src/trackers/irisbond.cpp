// The Irisbond back-end: the Irisbond library beside the program starts the
// tracker and calls back with every gaze sample on its own thread; a watchdog
// in the tracker thread notices an unplugged tracker. The library's own
// calibration runs on a thread of its own and its result is kept in tq.ini.
#include "trackers/backends_internal.h"
#include "trackers/irisbond_api.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include <shlobj.h>
#include <sys/timeb.h>
#include <cfloat>
#include <cstring>
#include <cwchar>

namespace {

struct IrisbondCalls {
#define IRISBOND_SLOT(name, type) type name;
    IRISBOND_EXPORTS(IRISBOND_SLOT)
#undef IRISBOND_SLOT
};

HMODULE g_IrisbondModule = nullptr;
IrisbondCalls g_Irisbond = {};
// A calibration runs inside the library: a stop with unload leaves the
// library to the calibration's end, which frees it, unless a tracker has
// started in it since (the start takes the library over).
SRWLOCK g_IrisbondLibraryLock = SRWLOCK_INIT;
int g_IrisbondCalibrations = 0;
// Stops making their calls into the library (under the lock).
int g_IrisbondStopHolds = 0;
bool g_IrisbondUnloadPending = false;

constexpr int kCalibrationChars = 8192;

bool BindAll(HMODULE module, IrisbondCalls* calls) {
    bool all = true;
#define IRISBOND_BIND(name, type)            \
    BindProc(module, calls->name, #name);    \
    if (!calls->name) all = false;
    IRISBOND_EXPORTS(IRISBOND_BIND)
#undef IRISBOND_BIND
    return all;
}



}  // namespace

// The Irisbond library folder, without a trailing backslash.
bool IrisbondLibraryFolder(wchar_t out[MAX_PATH]) {
    wchar_t found[MAX_PATH];
    if (FindInstallFolder(L"Irisbond Duo API Libraries*", found)) {
        wcsncpy_s(out, MAX_PATH, found, _TRUNCATE);
    } else {
        wchar_t programFiles[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, programFiles)))
            return false;
        if (swprintf(out, MAX_PATH, L"%ls\\Irisbond\\Irisbond Hiru Libraries", programFiles) < 0) return false;
        const DWORD attributes = GetFileAttributesW(out);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            if (swprintf(out, MAX_PATH, L"%ls\\Irisbond\\Irisbond Duo API Libraries", programFiles) < 0)
                return false;
        }
    }
    size_t length = wcslen(out);
    while (length > 0 && out[length - 1] == L'\\') out[--length] = 0;
    return length > 0;
}

namespace {

void ResetSmoothedPoint() {
    g_SmoothedPointerX = DBL_MAX;
    g_SmoothedPointerY = DBL_MAX;
}

bool SystemNowMs(int64_t* nowMs) {
    __timeb64 now;
    if (_ftime64_s(&now) != 0) return false;
    *nowMs = static_cast<int64_t>(now.time) * 1000 + now.millitm;
    return true;
}

bool SleepSecondWatching(const volatile uint8_t* quit, const volatile LONG* stop) {
    for (int step = 0; step < 10; ++step) {
        if ((quit && *quit) || (stop && *stop)) return false;
        Sleep(100);
    }
    return !((quit && *quit) || (stop && *stop));
}

// Frees the library unless a calibration or a stop still uses it; called with
// the lock held.
void UnloadLocked() {
    if (!g_IrisbondModule) return;
    if (g_IrisbondCalibrations > 0 || g_IrisbondStopHolds > 0) {
        g_IrisbondUnloadPending = true;
        return;
    }
    FreeLibrary(g_IrisbondModule);
    g_IrisbondModule = nullptr;
    g_Irisbond = {};
    g_IrisbondUnloadPending = false;
}

// The SDK's crash reporter runs beside the library and watches it: it ends
// before the library goes, never while a calibration or tracker still uses it.
void EndCrashReporter() {
    wchar_t folder[MAX_PATH], handler[MAX_PATH];
    if (!IrisbondLibraryFolder(folder)) return;
    wchar_t* last = wcsrchr(folder, L'\\');
    if (!last) return;
    last[1] = 0;
    if (swprintf(handler, MAX_PATH, L"%lsIrisbond Duo API Crash Reporting\\crashpad_handler_x64.exe", folder) > 0 &&
        IsProcessRunning(handler, true))
        Sleep(1500);
}

// Gives up one use of the library (a calibration, or a stop's hold), asking
// for its unload when unload is set. The last use of a library whose unload
// is pending frees it, ending the crash reporter first: the use stays counted
// through that, so that no other use frees the library meanwhile, and the
// unload is looked at again afterwards (a start may have taken the library
// over, a calibration begun in it).
void ReleaseLibraryUse(int* uses, bool unload) {
    AcquireSRWLockExclusive(&g_IrisbondLibraryLock);
    if (unload && g_IrisbondModule) g_IrisbondUnloadPending = true;
    const bool last = g_IrisbondUnloadPending && g_IrisbondModule && g_IrisbondCalibrations + g_IrisbondStopHolds == 1;
    if (last) {
        ReleaseSRWLockExclusive(&g_IrisbondLibraryLock);
        EndCrashReporter();
        AcquireSRWLockExclusive(&g_IrisbondLibraryLock);
    }
    --*uses;
    if (g_IrisbondUnloadPending) UnloadLocked();
    ReleaseSRWLockExclusive(&g_IrisbondLibraryLock);
}

DWORD WINAPI IrisbondWatchdogLoop(void*) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    while (!g_TrackerThreadStop) {
        if (!SleepSecondWatching(nullptr, &g_TrackerThreadStop)) break;
        if (!g_Irisbond.trackerIsPresent()) break;
    }
    if (!g_TrackerThreadStop) RunTrackerLostSequence(&g_IrisbondError, 1, nullptr, true, true);
    return 0;
}

// A start supersedes an unload that a calibration postponed: the tracker that
// starts now keeps using the library after the calibration has ended. Under
// the lock, so that the calibration's end cannot free the library between
// this look and the start's first call. True when the library is loaded.
bool ClaimLibraryForStart() {
    AcquireSRWLockExclusive(&g_IrisbondLibraryLock);
    g_IrisbondUnloadPending = false;
    const bool loaded = g_IrisbondModule != nullptr;
    ReleaseSRWLockExclusive(&g_IrisbondLibraryLock);
    return loaded;
}

bool LoadLibraryIfNeeded(int32_t report, bool quietFailure) {
    if (g_IrisbondModule) return true;
    wchar_t path[MAX_PATH];
    if (!ProgramFolderFile(L"IrisbondAPI.dll", path) || !FileExists(path)) return false;
    DWORD error = 0;
    HMODULE module = LoadOutsideLibraryAt(path, &error);
    IrisbondCalls calls = {};
    if (module && !BindAll(module, &calls)) {
        FreeLibrary(module);
        module = nullptr;
        error = ERROR_PROC_NOT_FOUND;
    }
    if (!module) {
        // The same load failure is never told twice in a row.
        if (!quietFailure && g_IrisbondError.code != static_cast<int32_t>(error)) {
            g_IrisbondError = {static_cast<int32_t>(error), 1};
            if (report) ShowErrorMessageWithDetail(error, "\nIrisbondAPI.dll");
        }
        return false;
    }
    AcquireSRWLockExclusive(&g_IrisbondLibraryLock);
    if (g_IrisbondModule) {
        // Another thread loaded it meanwhile: one reference is all an unload gives back.
        FreeLibrary(module);
    } else {
        g_IrisbondModule = module;
        g_Irisbond = calls;
    }
    ReleaseSRWLockExclusive(&g_IrisbondLibraryLock);
    return true;
}

}  // namespace

bool (*g_IrisbondNow)(int64_t* nowMs) = SystemNowMs;

namespace {
bool EyeCloseHeldSink() { return IsEyeCloseActionHeld(); }
}  // namespace

BackendSampleSinks g_BackendSinks = {GazeSampleToPointer, HeadAnglesToPointer, EyeCloseHeldSink};

int IrisbondPointCount(int points) {
    if (points <= 0) return 3;
    if (points <= 2) return 2;
    if (points <= 4) return 3;
    if (points <= 8) return 5;
    if (points <= 15) return 9;
    return 16;
}

bool IsEyeSelectionSeen(bool leftFound, bool rightFound, int32_t eyeToUse, bool eyeCloseHeld) {
    switch (eyeToUse) {
        case 0: return true;
        case 1: return leftFound;
        case 2: return rightFound;
        case 3: return (leftFound && rightFound) || eyeCloseHeld;
        default: return false;
    }
}

int IrisbondEyeMode(int32_t eyeToUse) {
    if (eyeToUse == 1) return 0;
    if (eyeToUse == 2) return 1;
    return 2;
}

uint32_t IrisbondColour(COLORREF colour) {
    return static_cast<uint32_t>(GetRValue(colour)) << 24 | static_cast<uint32_t>(GetGValue(colour)) << 16 |
           static_cast<uint32_t>(GetBValue(colour)) << 8 | 0xFFu;
}

bool IsIrisbondLibraryLoaded() { return g_IrisbondModule != nullptr; }

bool SetIrisbondEyeControl(int eyeToUse) {
    if (eyeToUse < 0 || eyeToUse > 3) return false;
    AcquireSRWLockShared(&g_IrisbondLibraryLock);
    if (g_IrisbondModule && g_Irisbond.setUserEyeControlMode) g_Irisbond.setUserEyeControlMode(IrisbondEyeMode(eyeToUse));
    ReleaseSRWLockShared(&g_IrisbondLibraryLock);
    SaveEyeToUse(eyeToUse);
    return true;
}

bool IsIrisbondCalibrationRunning() {
    AcquireSRWLockShared(&g_IrisbondLibraryLock);
    const bool running = g_IrisbondCalibrations > 0;
    ReleaseSRWLockShared(&g_IrisbondLibraryLock);
    return running;
}

void OnIrisbondGazeSample(int64_t timestampMs, float x, float y, float, float, int32_t width, int32_t height,
                          bool leftFound, bool rightFound) {
    if (!leftFound && !rightFound) {
        g_LeftEyeFound = 0;
        g_RightEyeFound = 0;
        g_TrackingValid = 0;
        ResetSmoothedPoint();
        return;
    }
    g_LeftEyeFound = leftFound ? 1 : 0;
    g_RightEyeFound = rightFound ? 1 : 0;
    const int32_t eyeToUse = g_EyeToUse;
    const bool oneMissing = !(leftFound && rightFound);
    const bool seen = IsEyeSelectionSeen(leftFound, rightFound, eyeToUse,
                                         eyeToUse == 3 && oneMissing && g_BackendSinks.eyeCloseActionHeld());
    if (!seen) {
        g_TrackingValid = 0;
        ResetSmoothedPoint();
        return;
    }
    if (!SamplePassesPauseGate()) {
        g_TrackingValid = 1;
        ResetSmoothedPoint();
        return;
    }
    int64_t now = 0;
    if (g_IrisbondNow(&now) && now - timestampMs >= 1000) {
        ResetSmoothedPoint();
        return;
    }
    g_TrackingValid = 1;
    if (width > 0 && height > 0)
        g_BackendSinks.gaze(x / static_cast<float>(width), y / static_cast<float>(height), true, g_GazeTraceShown);
}

int StartIrisbondTracker(bool wait, int32_t report) {
    if (!ClaimLibraryForStart() && !LoadLibraryIfNeeded(report, false)) return 0;
    int r = g_Irisbond.start();
    for (int attempt = 0; wait && r == 1 && attempt < 10; ++attempt) {
        if (!SleepSecondWatching(&g_QuitFlag, nullptr)) {
            StopIrisbondTracker(true);
            return 0;
        }
        r = g_Irisbond.start();
    }
    if (r == 1) {
        ReportTrackerFailure(&g_IrisbondError, 20, 1, report, false, nullptr);
        StopIrisbondTracker(!wait);
        return 0;
    }
    if (r != 0) {
        ReportTrackerFailure(&g_IrisbondError, 30, r, report, false, nullptr);
        StopIrisbondTracker(!wait);
        return 0;
    }
    g_TrackerKind = TRACKER_IRISBOND;
    g_Irisbond.setSmoothValue(0);
    g_MoveMethod = g_MoveMethod & ~0x3u;
    g_LeftEyeFound = 0;
    g_RightEyeFound = 0;
    g_EyeToUse = ReadEyeToUse();
    g_Irisbond.setUserEyeControlMode(IrisbondEyeMode(g_EyeToUse));

    wchar_t file[MAX_PATH];
    static wchar_t stored[kCalibrationChars];   // the start-up or supervisor thread only
    static char narrow[kCalibrationChars * 3];
    stored[0] = 0;
    if (GetSettingsFilePath(g_InstanceMode != INSTANCE_NORMAL, 0, false, file))
        GetPrivateProfileStringW(L"IRISBOND", L"CALIBRATION", L"", stored, kCalibrationChars, file);
    if (stored[0]) {
        const int length = WideCharToMultiByte(CP_ACP, 0, stored, -1, narrow, sizeof(narrow), nullptr, nullptr);
        if (length > 1) g_Irisbond.loadCalibrationChar(narrow);
    }

    if (!StartTrackerThread(IrisbondWatchdogLoop, nullptr)) {
        StopIrisbondTracker(!wait);
        return 0;
    }
    g_Irisbond.setDataCallback(OnIrisbondGazeSample);
    g_IrisbondError = {0, 0};
    return 1;
}

bool StopIrisbondTracker(bool unload) {
    bool ok = true;
    // The stop holds the library through its calls: a calibration that ends
    // meanwhile leaves an unload it finds pending to the stop.
    AcquireSRWLockExclusive(&g_IrisbondLibraryLock);
    const bool held = g_IrisbondModule != nullptr;
    if (held) ++g_IrisbondStopHolds;
    ReleaseSRWLockExclusive(&g_IrisbondLibraryLock);
    if (held) g_Irisbond.stop();
    if (g_TrackerKind & TRACKER_IRISBOND) {
        if (!StopTrackerThread()) ok = false;
    }
    // A watchdog that was not joined still calls into the library: it stays.
    // Otherwise the stop's hold goes, and with it the library when this stop
    // is its last use and an unload is asked for, now or by an earlier stop
    // whose unload a calibration postponed.
    if (held) {
        if (ok) {
            ReleaseLibraryUse(&g_IrisbondStopHolds, unload);
        } else {
            AcquireSRWLockExclusive(&g_IrisbondLibraryLock);
            --g_IrisbondStopHolds;
            ReleaseSRWLockExclusive(&g_IrisbondLibraryLock);
        }
    }
    return ok;
}

bool IsIrisbondInstalled() {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    if (!IrisbondLibraryFolder(folder)) return false;
    return swprintf(path, MAX_PATH, L"%ls\\VideoMan.dll", folder) > 0 && FileExists(path);
}

namespace {

void SaveIrisbondCalibration(const wchar_t* text) {
    wchar_t file[MAX_PATH];
    if (GetSettingsFilePath(false, 0, true, file)) WriteIniValueIfChanged(L"IRISBOND", L"CALIBRATION", text, file);
    if (GetSettingsFilePath(true, 0, true, file)) WriteIniValueIfChanged(L"IRISBOND", L"CALIBRATION", text, file);
}

DWORD WINAPI RunIrisbondCalibration(void* argument) {
    const int points = static_cast<int>(reinterpret_cast<INT_PTR>(argument));
    const bool eyeControl = IsWindowsEyeControlOn();
    if (eyeControl) ControlEyeControlApp(2);
    if (g_GazeTraceShown) HideGazeTrace();
    COLORREF foreground = RGB(255, 255, 255), background = RGB(0, 0, 0);
    if (g_HighContrast) {
        foreground = GetSysColor(COLOR_WINDOWTEXT);
        background = GetSysColor(COLOR_WINDOW);
    }
    g_Irisbond.setCalibrationColors(IrisbondColour(foreground), IrisbondColour(background));
    g_Irisbond.startCalibration(IrisbondPointCount(points));
    const int r = g_Irisbond.waitForCalibrationToEnd(5);
    if (eyeControl) ControlEyeControlApp(3);
    if (g_GazeTrace) ShowGazeTrace();
    if (r == 3) {
        const char* text = g_Irisbond.getCalibrationChar();
        if (text && text[0]) {
            const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
            if (needed > 1) {
                wchar_t* wide = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, needed * sizeof(wchar_t)));
                if (wide && MultiByteToWideChar(CP_ACP, 0, text, -1, wide, needed) > 1) SaveIrisbondCalibration(wide);
                if (wide) HeapFree(GetProcessHeap(), 0, wide);
            }
        }
    }
    ReleaseLibraryUse(&g_IrisbondCalibrations, false);
    return 0;
}

}  // namespace

int StartIrisbondCalibration(int points, bool detach) {
    if (g_InstanceMode != INSTANCE_NORMAL) return 0;
    if (!g_IrisbondModule && !LoadLibraryIfNeeded(REPORT_NONE, true)) return 0;
    AcquireSRWLockExclusive(&g_IrisbondLibraryLock);
    const bool loaded = g_IrisbondModule != nullptr;
    if (loaded) ++g_IrisbondCalibrations;
    ReleaseSRWLockExclusive(&g_IrisbondLibraryLock);
    if (!loaded) return 0;
    HANDLE thread = CreateThread(nullptr, 0, RunIrisbondCalibration, reinterpret_cast<void*>(INT_PTR{points}), 0,
                                 nullptr);
    if (!thread) {
        ReleaseLibraryUse(&g_IrisbondCalibrations, false);
        return 0;
    }
    if (!detach && WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0) {
        CloseHandle(thread);
        return 0;
    }
    return CloseHandle(thread) ? 1 : 0;
}

bool IsIrisbondCalibrationWindowOpen() {
    for (HWND window = GetForegroundWindow(); window; window = GetWindow(window, GW_HWNDNEXT)) {
        wchar_t name[64];
        if (!GetClassNameW(window, name, 64) || wcscmp(name, L"SFML_Window") != 0) continue;
        wchar_t title[64];
        if (GetWindowTextW(window, title, 64) && wcscmp(title, L"Calibration") == 0) return true;
    }
    return false;
}
