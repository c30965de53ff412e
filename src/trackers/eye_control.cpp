// The link to Windows eye control: the service's shared memory that the gaze
// is written into, the device requests that hand Windows a tracker, the eye
// control app, and the watch of eye control's registry switches.
#include "trackers/trackers.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <atomic>
#include <cwchar>

#ifndef IDM_STOP
#define IDM_STOP 40009
#endif

EyeGazeConfiguration g_MonitorConfiguration = {};
HANDLE g_ServiceGazeMapping = nullptr;
volatile ServiceGazeRecord* g_ServiceGazeView = nullptr;
std::atomic<int32_t> g_EyeControlState{-1};
HANDLE g_EyeControlWatchThread = nullptr;
HANDLE g_EyeControlWatchEvent = nullptr;

namespace {

const wchar_t kEyeControlKey[] = L"Software\\Microsoft\\Input\\EC";
constexpr DWORD kRetryStepMs = 100;
constexpr int kRetrySteps = 10;

DWORD ReadEyeControlValue(const wchar_t* name) {
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kEyeControlKey, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) !=
        ERROR_SUCCESS)
        return 0;
    return value;
}

void WriteEyeControlEnabled(DWORD value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kEyeControlKey, L"Enabled", REG_DWORD, &value, sizeof(value));
}

// 1 when both switches are on; otherwise what keeps it off.
int32_t ReadEyeControlState() {
    DWORD enabled = ReadEyeControlValue(L"Enabled");
    DWORD hardware = ReadEyeControlValue(L"ECHardware");
    if (enabled == 1 && hardware == 1) return 1;
    return enabled == 1 ? static_cast<int32_t>(hardware) : static_cast<int32_t>(enabled);
}

// Waits a second in short steps; false when the program is ending.
bool WaitBeforeRetry() {
    for (int i = 0; i < kRetrySteps && !g_QuitFlag; ++i) Sleep(kRetryStepMs);
    return !g_QuitFlag;
}

void OnEyeControlSwitched(int32_t previous, DWORD enabled, DWORD hardware) {
    bool on = enabled == 1 && hardware == 1;
    if (previous == 1 && !on) {
        // The state first, so that the menu sees eye control off. Posted: a
        // UI thread that waits for this thread must not block it.
        g_EyeControlState = enabled == 1 ? static_cast<int32_t>(hardware) : static_cast<int32_t>(enabled);
        if (g_MainWindow) PostMessageW(g_MainWindow, WM_EYE_CONTROL_SWITCHED, 0, 0);
        // Switched off while the program is stopped: offer the menu to resume.
        if ((g_PauseFlags & 0x8) && g_MainWindow) PostMessageW(g_MainWindow, WM_TRAY_NOTIFY, 0, WM_LBUTTONUP);
    } else if (previous != 1 && on) {
        // Eye control takes over: the program stops and hands it the gaze.
        g_PauseFlags &= ~0x9u;
        g_EyeControlState = 1;
        // The button follows on the window's own thread: a send from here
        // could wait for a UI thread that is joining this one.
        if (g_MainWindow) PostMessageW(g_MainWindow, WM_EYE_CONTROL_SWITCHED, 0, 0);
        if (g_MainWindow) PostMessageW(g_MainWindow, WM_COMMAND, IDM_STOP, 0);
    }
}

DWORD WINAPI EyeControlWatchMain(void*) {
    try {
        EyeControlWatchLoop();
    } catch (...) {
    }
    return 0;
}

struct EyeControlApp {
    HWND frame;
    HWND core;
};

bool IsEyeControlAppWindow(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    wchar_t image[MAX_PATH];
    DWORD chars = MAX_PATH;
    bool match = false;
    if (QueryFullProcessImageNameW(process, 0, image, &chars)) {
        const wchar_t* name = wcsrchr(image, L'\\');
        match = _wcsicmp(name ? name + 1 : image, L"Microsoft.ECApp.exe") == 0;
    }
    CloseHandle(process);
    return match;
}

bool FindEyeControlApp(EyeControlApp* app) {
    HWND frame = FindWindowExW(nullptr, nullptr, L"ApplicationFrameWindow", L"");
    while (frame) {
        for (HWND core = FindWindowExW(frame, nullptr, L"Windows.UI.Core.CoreWindow", nullptr); core;
             core = FindWindowExW(frame, core, L"Windows.UI.Core.CoreWindow", nullptr)) {
            if (IsEyeControlAppWindow(core)) {
                *app = {frame, core};
                return true;
            }
        }
        frame = FindWindowExW(nullptr, frame, L"ApplicationFrameWindow", nullptr);
    }
    return false;
}

bool IsBeforeRelease1803() {
    int release = ReadWindowsVersionValue(L"ReleaseId");
    if (release > 0) return release <= 1802;
    int build = ReadWindowsVersionValue(L"CurrentBuild");
    return build > 0 && build < 17134;
}

// The tracker's thread writes records into the view under the injection
// lock: the view is taken away under the same lock, never while a write runs.
void CloseServiceGazeView() {
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    volatile ServiceGazeRecord* view = g_ServiceGazeView;
    g_ServiceGazeView = nullptr;
    if (view) UnmapViewOfFile(const_cast<ServiceGazeRecord*>(view));
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    if (g_ServiceGazeMapping) CloseHandle(g_ServiceGazeMapping);
    g_ServiceGazeMapping = nullptr;
}

}  // namespace

int ReadMonitorEdid() {
    ReadMonitorConfiguration(&g_MonitorConfiguration);
    return 1;
}

void EyeControlWatchLoop() {
    HKEY key = nullptr;
    while (!g_QuitFlag) {
        if (!g_EyeControlWatchEvent) g_EyeControlWatchEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!key && RegOpenKeyExW(HKEY_CURRENT_USER, kEyeControlKey, 0, KEY_NOTIFY | KEY_QUERY_VALUE, &key) !=
                        ERROR_SUCCESS)
            key = nullptr;
        if (!g_EyeControlWatchEvent || !key) {
            if (!WaitBeforeRetry()) break;
            continue;
        }
        // A notice is good for one change: it is asked for again before the
        // switches are read, so that a switch changed while the last change
        // was being handled is either read now or wakes the wait below.
        // A stop sets the quit flag before the event: one reset here is seen
        // by the look at the flag before the wait.
        ResetEvent(g_EyeControlWatchEvent);
        if (RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                    g_EyeControlWatchEvent, TRUE) != ERROR_SUCCESS) {
            if (!WaitBeforeRetry()) break;
            continue;
        }
        if (g_EyeControlState == -1)
            g_EyeControlState = ReadEyeControlState();
        else
            OnEyeControlSwitched(g_EyeControlState, ReadEyeControlValue(L"Enabled"),
                                 ReadEyeControlValue(L"ECHardware"));
        if (g_QuitFlag) break;
        if (WaitForSingleObject(g_EyeControlWatchEvent, INFINITE) != WAIT_OBJECT_0) {
            if (!WaitBeforeRetry()) break;
            continue;
        }
    }
    if (key) RegCloseKey(key);
}

namespace {
// The start-up thread and the UI thread (eye control found on at start) may
// both start the watch at once: one watch thread, never an unjoined second.
SRWLOCK g_EyeControlWatchStartLock = SRWLOCK_INIT;

void StartEyeControlWatchLocked() {
    if (g_EyeControlWatchThread) {
        if (WaitForSingleObject(g_EyeControlWatchThread, 0) == WAIT_TIMEOUT) return;
        CloseHandle(g_EyeControlWatchThread);
        g_EyeControlWatchThread = nullptr;
    }
    // Made before the thread runs, so that a stop right after the start always
    // finds the event to wake it with.
    if (!g_EyeControlWatchEvent) g_EyeControlWatchEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_EyeControlWatchThread = CreateThread(nullptr, 0, EyeControlWatchMain, nullptr, CREATE_SUSPENDED, nullptr);
    if (!g_EyeControlWatchThread) return;
    SetThreadPriority(g_EyeControlWatchThread, THREAD_PRIORITY_BELOW_NORMAL);
    ResumeThread(g_EyeControlWatchThread);
}
}  // namespace

void StartEyeControlWatch() {
    if (!IsWindowsVersionAtLeast(10, 0)) return;
    AcquireSRWLockExclusive(&g_EyeControlWatchStartLock);
    StartEyeControlWatchLocked();
    ReleaseSRWLockExclusive(&g_EyeControlWatchStartLock);
}

bool IsWindowsEyeControlOn() {
    if (g_SafeMode) return false;
    int32_t state = g_EyeControlState;
    if (state != -1) return state == 1;
    return IsWindowsVersionAtLeast(10, 0) && ReadEyeControlState() == 1;
}

int ControlEyeControlApp(int op) {
    if (!IsWindowsVersionAtLeast(10, 0) || !IsWindowsEyeControlOn()) return 0;
    EyeControlApp app = {};
    if (!FindEyeControlApp(&app)) return 0;
    if (op == 1) {
        WriteEyeControlEnabled(0);
        return PostMessageW(app.frame, WM_SYSCOMMAND, SC_CLOSE, 0) ? 1 : 0;
    }
    if (op == 2) ShowWindow(app.frame, SW_HIDE);
    if (op == 3) ShowWindow(app.frame, SW_SHOW);
    if (IsBeforeRelease1803()) return 3;
    RECT rect = {};
    GetWindowRect(app.frame, &rect);
    return rect.right - rect.left == rect.bottom - rect.top ? 2 : 1;
}

int QueryEyeControlApp() { return ControlEyeControlApp(0); }

int StartEyeControlIntegration() {
    if (!IsWindowsVersionAtLeast(10, 0) || g_SafeMode) return 0;
    StartEyeControlWatch();
    CloseServiceGazeView();
    if (!ControlEyeControlApp(0)) {
        WriteEyeControlEnabled(1);
        // Restarting the nodes makes Windows pick up the tracker that has one.
        int virtualOff = ChangeTrackerDeviceState(DEVICE_ROW_EYE_GAZE, DEVICE_STATE_DISABLE);
        int irisGoOff = ChangeTrackerDeviceState(DEVICE_ROW_IRISGO, DEVICE_STATE_DISABLE);
        int restarted = -1;
        for (int row = DEVICE_ROW_TOBII_HID; row <= DEVICE_ROW_EYETECH && restarted < 0; ++row) {
            if (!ChangeTrackerDeviceState(row, DEVICE_STATE_QUERY)) continue;
            restarted = ChangeTrackerDeviceState(row, DEVICE_STATE_DISABLE)
                            ? ChangeTrackerDeviceState(row, DEVICE_STATE_ENABLE)
                            : 0;
        }
        if (restarted < 0 && virtualOff) ChangeTrackerDeviceState(DEVICE_ROW_EYE_GAZE, DEVICE_STATE_ENABLE);
        if (irisGoOff) ChangeTrackerDeviceState(DEVICE_ROW_IRISGO, DEVICE_STATE_ENABLE);
        if (restarted == 1) return 1;
    } else {
        for (int row = DEVICE_ROW_TOBII_HID; row <= DEVICE_ROW_EYETECH; ++row)
            if (ChangeTrackerDeviceState(row, DEVICE_STATE_QUERY)) return 1;
    }
    // Linked through the service.
    g_ServiceGazeMapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kServiceGazeMapName);
    if (!g_ServiceGazeMapping) {
        StopEyeControlIntegration();
        return 0;
    }
    auto* view = static_cast<volatile ServiceGazeRecord*>(
        MapViewOfFile(g_ServiceGazeMapping, FILE_MAP_WRITE, 0, 0, sizeof(ServiceGazeRecord)));
    // Published under the lock the writer holds, as it is taken away.
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    g_ServiceGazeView = view;
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    if (!view) {
        CloseServiceGazeView();
        StopEyeControlIntegration();
        return 0;
    }
    ReadMonitorEdid();
    return 1;
}

int StopEyeControlIntegration() {
    CloseServiceGazeView();
    if (ChangeTrackerDeviceState(DEVICE_ROW_EYE_GAZE, DEVICE_STATE_QUERY))
        ChangeTrackerDeviceState(DEVICE_ROW_EYE_GAZE, DEVICE_STATE_DISABLE);
    if (!g_QuitFlag) {
        if (IsWindowsVersionAtLeast(10, 0)) WriteEyeControlEnabled(0);
        ControlEyeControlApp(1);
        return 1;
    }
    if (!g_EyeControlWatchThread) return 1;
    if (g_EyeControlWatchEvent) SetEvent(g_EyeControlWatchEvent);
    bool joined = WaitForSingleObject(g_EyeControlWatchThread, INFINITE) == WAIT_OBJECT_0;
    if (!joined) return 0;
    CloseHandle(g_EyeControlWatchThread);
    g_EyeControlWatchThread = nullptr;
    if (g_EyeControlWatchEvent) CloseHandle(g_EyeControlWatchEvent);
    g_EyeControlWatchEvent = nullptr;
    return 1;
}

int64_t GazePixelsToMicrometres(int pixels, int screenPixels, int32_t screenMicrometres) {
    if (screenPixels <= 0) return 0;
    return static_cast<int64_t>(pixels) * screenMicrometres / screenPixels;
}

void WriteServiceGazeRecord(int x, int y) {
    volatile ServiceGazeRecord* view = g_ServiceGazeView;
    if (!view) return;
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart ? frequency.QuadPart : 1);
    uint64_t stamp = ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
    // The service copies without a lock and sends a record once per time
    // stamp: the stamp goes in last, so a new stamp never meets old coordinates.
    view->x = static_cast<int32_t>(GazePixelsToMicrometres(x, g_ScreenWidth, g_MonitorConfiguration.screenWidth));
    view->y = static_cast<int32_t>(GazePixelsToMicrometres(y, g_ScreenHeight, g_MonitorConfiguration.screenHeight));
    for (uint8_t& b : const_cast<ServiceGazeRecord*>(view)->zero) *const_cast<volatile uint8_t*>(&b) = 0;
    std::atomic_thread_fence(std::memory_order_release);
    view->timestamp = stamp;
}
