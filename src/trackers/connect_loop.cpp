// The tracker contract's shared state, the once-only failure reports and the
// connect loop that the start-up thread runs for the life of the process: it
// starts one back-end at a time, runs the pointer watcher while it delivers,
// and searches again when the back-end is lost.
#include "trackers/trackers.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"

// No back-end runs until the connect loop starts one.
volatile uint8_t g_TrackerLost = 1;
volatile LONG g_TrackerLostRaises = 0;
// Set with a loss that asks the next pass to wait first; the pass that ends
// after it takes it back.
volatile LONG g_TrackerRetryPause = 0;
volatile uint8_t g_TrackingValid = 0;
volatile int32_t g_TrackerKind = TRACKER_TOBII_IS4;
HANDLE g_TrackerThread = nullptr;
volatile LONG g_TrackerThreadStop = 0;
volatile uint64_t g_TrackerRetryStart = 0;
volatile uint8_t g_LeftEyeFound = 0;
volatile uint8_t g_RightEyeFound = 0;
ReportedTrackerError g_TobiiError = {0, 0};
ReportedTrackerError g_IrisbondError = {0, 0};
ReportedTrackerError g_QuickLinkError = {0, 0};
ReportedTrackerError g_CameraError = {0, 0};
ReportedTrackerError g_FreeTrackError = {0, 0};

namespace {

constexpr ULONGLONG kSlowProbeWindowMs = 60000;

// Two threads start and stop back-ends: the connect loop (its probes and its
// stops after a loss) and the supervisor (for the secure desktop). A start
// needs an empty g_TrackerThread, so they must never overlap: each holds
// this lock while it starts or stops. The loop waits for it; the supervisor
// only tries, and leaves the desktop to a later pass while the loop probes
// (a probe may wait ten seconds for a device, or for the user to close an
// error box).
SRWLOCK g_BackendStartLock = SRWLOCK_INIT;
// Back-ends the loop started, counted under the lock.
LONG g_BackendStarts = 0;
// What the secure desktop's entry stopped, for its return to restart: the
// kind (0 none) and the loop's start count then. A back-end that the loop
// has started again since (after a loss while away) is left to the loop.
int32_t g_KindStoppedForDesktop = 0;
LONG g_StartsWhenStoppedForDesktop = 0;

bool TobiiEngineExists() {
    wchar_t folder[MAX_PATH];
    if (!GetTobiiEngineFolder(folder)) return false;
    wchar_t path[MAX_PATH];
    if (swprintf(path, MAX_PATH, L"%lsTobii.EyeX.Engine.exe", folder) < 0) return false;
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool FreeTrackSourceInstalled() { return IsOpentrackInstalled() || IsFreeTrackInstalled() || IsBeamTrackerInstalled(); }

// Starts the trackerless pointer thread unless it runs already.
bool StartTrackerlessThread() { return StartTrackerlessPointerThread(); }
bool JoinTrackerlessThread(DWORD timeoutMs) { return JoinTrackerlessPointerThreadFor(timeoutMs); }
ULONGLONG TickCount() { return GetTickCount64(); }
void SleepMs(DWORD ms) { Sleep(ms); }
int ShowTrackerErrorBox(const wchar_t* detailLine, DWORD code) { return ShowErrorMessage(nullptr, detailLine, code); }
INT_PTR RestartWithoutParameters() { return RestartSelf(nullptr); }

// One second in ten steps; false when the quit flag ended it.
bool SleepSecondWatchingQuit() {
    for (int step = 0; step < 10; ++step) {
        if (g_QuitFlag) return false;
        g_TrackerBackends.sleep(100);
    }
    return !g_QuitFlag;
}

// The trackerless loop ends once it sees the tracker connected. A loss raised
// before it looked keeps it running, rightly: then stop waiting for it.
void JoinTrackerlessWhileConnected() {
    while (!g_TrackerBackends.joinTrackerlessThread(100)) {
        if (g_TrackerLost || g_QuitFlag) return;
    }
}

}  // namespace

void RaiseTrackerLost() {
    InterlockedIncrement(&g_TrackerLostRaises);
    g_TrackerLost = 1;
}

void RaiseTrackerLostPausingRetry() {
    InterlockedExchange(&g_TrackerRetryPause, 1);
    RaiseTrackerLost();
}

bool SuspendEyeCloseClick() {
    if (!(g_InputMethod & 0x1)) return false;
    // Marked first: a save in between still writes the click as on.
    g_InputMethodSuspended.fetch_or(0x1);
    g_InputMethod = g_InputMethod & ~0x1u;
    return true;
}

void ResumeEyeCloseClick(bool wasOn) {
    if (!wasOn) return;
    g_InputMethod = g_InputMethod | 0x1u;
    g_InputMethodSuspended.fetch_and(~0x1u);
}

TrackerBackendTable g_TrackerBackends = {
    TobiiEngineExists,
    StartTobiiTracker,
    StopTobiiTracker,
    IsIrisbondInstalled,
    StartIrisbondTracker,
    StopIrisbondTracker,
    FindCameraLibrary,
    StartCameraTracker,
    StopCameraTracker,
    FreeTrackSourceInstalled,
    StartFreeTrackReader,
    StopFreeTrackReader,
    StartFaceTracking,
    StopFaceTracking,
    StartQuickLinkTracker,
    StopQuickLinkTracker,
    PointerWatcher,
    StartTrackerlessThread,
    JoinTrackerlessThread,
    StartFaceTrackingSupervisor,
    TickCount,
    SleepMs,
    ShowTrackerErrorBox,
    IsSecureDesktopInstanceRunning,
    RestartWithoutParameters,
};

bool ReportTrackerFailure(ReportedTrackerError* recorded, int32_t code, int32_t detail, int32_t mode,
                          bool libraryLoad, const wchar_t* detailLine) {
    if (code == 20) {
        // A missing device is told once, and only when the user asked for it.
        if (recorded->code != 0) return false;
        recorded->code = 20;
        recorded->detail = detail;
        if (mode != REPORT_ALL) return false;
        g_TrackerBackends.showError(detailLine, 20);
        return true;
    }
    const bool same = libraryLoad ? recorded->code == code : recorded->code == code && recorded->detail == detail;
    if (same) return false;
    recorded->code = code;
    recorded->detail = detail;
    if (mode == REPORT_NONE) return false;
    g_TrackerBackends.showError(detailLine, static_cast<DWORD>(code));
    return true;
}

void RunTrackerLostSequence(ReportedTrackerError* recorded, int32_t detail, const wchar_t* detailLine,
                            bool clearEyeClose, bool resetRetryWindow) {
    const bool eyeCloseWasOn = clearEyeClose && SuspendEyeCloseClick();
    g_TrackingValid = 0;
    StopEyeControlIntegration();
    // Let go before the box: it takes the foreground and may wait long for
    // the user, and a key still held then stays down meanwhile and comes up
    // in whatever window is in front after it closes.
    ReleaseAllGazeHeldButtons();
    ReportTrackerFailure(recorded, 31, detail, REPORT_ALL, false, detailLine);
    if (resetRetryWindow) g_TrackerRetryStart = 0;
    RaiseTrackerLost();
    ResumeEyeCloseClick(eyeCloseWasOn);
}

namespace {

// Entry: stops the back-ends that cannot run on another desktop. True when
// the program restarts as a new process.
bool StopTrackersForSecureDesktop() {
    const TrackerBackendTable& b = g_TrackerBackends;
    const int32_t kind = g_TrackerKind;
    g_PauseFlags |= 0x20u;
    // The bit counts as paused: the caption and the tray tip say so.
    UpdatePauseState(g_MainWindow);
    g_KindStoppedForDesktop = 0;
    g_StartsWhenStoppedForDesktop = g_BackendStarts;
    // Tobii and FreeTrack go on running: they need no desktop.
    if (kind & TRACKER_IRISBOND) {
        b.stopIrisbond(false);
        g_KindStoppedForDesktop = kind;
    } else if (kind == TRACKER_CAMERA) {
        b.stopCamera(false);
        g_KindStoppedForDesktop = kind;
    } else if (kind & TRACKER_QUICKLINK) {
        b.stopQuickLink(true);
        g_KindStoppedForDesktop = kind;
        // The secure-desktop instance owns a running EyeTech tracker there:
        // start afresh. A lost one has nothing to hand over.
        if (!g_TrackerLost && b.secureDesktopInstanceRunning() && b.restartSelf() > 32) return true;
    } else if (kind & TRACKER_FACE_APP) {
        b.stopFace(false);
        g_KindStoppedForDesktop = kind;
    }
    if (!(kind & TRACKER_FACE_APP) && (g_InputMethod & 0x1C00) && g_VmcPort >= 1024) b.stopFace(false);
    return false;
}

// Return: restarts what the entry stopped, unless the connect loop has it:
// the back-end was lost (before or while away; the loop stops it and searches
// again) or the loop has started a back-end since.
void RestartTrackersAfterSecureDesktop() {
    const TrackerBackendTable& b = g_TrackerBackends;
    const int32_t kind = g_KindStoppedForDesktop;
    g_KindStoppedForDesktop = 0;
    if (kind && !g_TrackerLost && g_BackendStarts == g_StartsWhenStoppedForDesktop) {
        bool slowFailed = false, faceFailed = false;
        if (kind & TRACKER_IRISBOND) {
            slowFailed = !b.startIrisbond(true, REPORT_ALL);
        } else if (kind == TRACKER_CAMERA) {
            // A camera library gone meanwhile is a lost camera: search again.
            slowFailed = b.findCameraLibrary() != 2 || !b.startCamera(true, REPORT_ALL);
        } else if (kind & TRACKER_QUICKLINK) {
            slowFailed = !b.startQuickLink(true, REPORT_ALL);
        } else if (kind & TRACKER_FACE_APP) {
            faceFailed = !b.startFace(true, REPORT_ALL);
        }
        if (slowFailed) g_TrackerRetryStart = 0;
        if (slowFailed || faceFailed) {
            RaiseTrackerLost();
            UpdatePauseState(g_MainWindow);
        }
    }
    g_RelatchTriggers = 1;
    g_PauseFlags &= ~0x20u;
    // Shown after the bit is gone: a failed restart above showed the state
    // while the bit was still set, which would stay "Paused" for good.
    UpdatePauseState(g_MainWindow);
}

}  // namespace

bool UpdateTrackersForInputDesktop(bool inputDesktopReachable) {
    const bool away = (g_PauseFlags & 0x20) != 0;
    if (inputDesktopReachable == !away) return false;
    // The connect loop is starting or stopping a back-end: the next pass.
    if (!TryAcquireSRWLockExclusive(&g_BackendStartLock)) return false;
    bool leave = false;
    if (away)
        RestartTrackersAfterSecureDesktop();
    else
        leave = StopTrackersForSecureDesktop();
    ReleaseSRWLockExclusive(&g_BackendStartLock);
    return leave;
}

bool SamplePassesPauseGate() {
    const uint32_t pause = g_PauseFlags;
    if ((pause & ~0xCu) == 0) return true;
    return (g_PauseWhen & 0x8000) && (pause & 0xB) != 0 && (pause & ~0xBu) == 0 && !IsWindowsEyeControlOn();
}

bool StartTrackerThread(LPTHREAD_START_ROUTINE body, void* argument) {
    if (g_TrackerThread) return false;
    InterlockedExchange(&g_TrackerThreadStop, 0);
    g_TrackerThread = CreateThread(nullptr, 0, body, argument, 0, nullptr);
    return g_TrackerThread != nullptr;
}

bool StopTrackerThread() {
    InterlockedExchange(&g_TrackerThreadStop, 1);
    HANDLE thread = g_TrackerThread;
    if (!thread) return true;
    // The worker cannot wait for its own end.
    if (GetThreadId(thread) == GetCurrentThreadId()) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    g_TrackerThread = nullptr;
    return true;
}

namespace {

// The back-ends one pass probed, for the stops after the watcher.
struct ProbedBackEnds {
    bool tobii, irisbond, camera, freeTrack;
};

// The preferred device, then the fixed order; 1 when a back-end started,
// 0 when none did, -1 when the quit flag ended the probing.
int ProbeBackEnds(bool window, ProbedBackEnds* probed) {
    const TrackerBackendTable& b = g_TrackerBackends;
    int started = 0;
    switch (g_PreferredDevice) {
    case TRACKER_CAMERA:
        if (window && b.findCameraLibrary() != 0) {
            probed->camera = true;
            if (b.findCameraLibrary() == 2) started = b.startCamera(true, REPORT_ALL);
        }
        break;
    case TRACKER_FREETRACK:
        if (b.freeTrackSourceInstalled()) {
            probed->freeTrack = true;
            started = b.startFreeTrack(true, REPORT_ALL);
        }
        break;
    case TRACKER_FACE_APP:
        if (g_VmcPort >= 1024) started = b.startFace(true, REPORT_ALL);
        break;
    default:
        break;
    }

    if (!started) {
        if (g_QuitFlag) return -1;
        if (b.tobiiEngineExists()) {
            probed->tobii = true;
            started = b.startTobii(false, REPORT_ALL_BUT_MISSING);
        }
    }
    if (!started && window) {
        if (g_QuitFlag) return -1;
        if (b.irisbondInstalled()) {
            probed->irisbond = true;
            started = b.startIrisbond(false, REPORT_ALL_BUT_MISSING);
        }
        if (!started) {
            if (g_QuitFlag) return -1;
            if (b.findCameraLibrary() != 0) {
                probed->camera = true;
                if (b.findCameraLibrary() == 2) started = b.startCamera(false, REPORT_ALL_BUT_MISSING);
            }
        }
    }
    if (!started) {
        if (g_QuitFlag) return -1;
        if (b.freeTrackSourceInstalled()) {
            probed->freeTrack = true;
            started = b.startFreeTrack(false, REPORT_ALL_BUT_MISSING);
        }
    }
    if (!started && g_VmcPort >= 1024) {
        if (g_QuitFlag) return -1;
        started = b.startFace(false, REPORT_ALL_BUT_MISSING);
    }
    if (!started && window) {
        if (g_QuitFlag) return -1;
        started = b.startQuickLink(false, REPORT_ALL_BUT_MISSING);
    }
    return started ? 1 : 0;
}

}  // namespace

bool RunTrackerConnectPass() {
    const TrackerBackendTable& b = g_TrackerBackends;
    if (g_QuitFlag) return false;
    // Losses raised from here on may come from the back-end being started.
    const LONG raisesBefore = InterlockedCompareExchange(&g_TrackerLostRaises, 0, 0);

    // Paused by the hot key before any tracker was found: probe nothing.
    if ((g_PauseFlags & 0x1) && g_TrackerLost && !(g_PauseWhen & 0x8000)) return SleepSecondWatchingQuit();

    // The slow probes run only within 60 s of the window's start; a start in
    // the future means the tick count wrapped or was reset.
    const ULONGLONG now = b.tickCount();
    if (g_TrackerRetryStart == 0 || g_TrackerRetryStart > now) g_TrackerRetryStart = now;
    const bool window = now - g_TrackerRetryStart < kSlowProbeWindowMs;

    ProbedBackEnds probed = {};
    AcquireSRWLockExclusive(&g_BackendStartLock);
    const int started = ProbeBackEnds(window, &probed);
    if (started > 0) {
        ++g_BackendStarts;
        g_TrackerLost = 0;
        MemoryBarrier();
        // A loss raised during the start (or just now) was wiped out by the
        // reset: raise it again, or the program would stay with a dead
        // tracker for good.
        if (InterlockedCompareExchange(&g_TrackerLostRaises, 0, 0) != raisesBefore) g_TrackerLost = 1;
    }
    ReleaseSRWLockExclusive(&g_BackendStartLock);
    if (started < 0) return false;

    if (!started) {
        g_TrackerLost = 1;
        UpdatePauseState(g_MainWindow);
        b.startTrackerlessThread();
        return SleepSecondWatchingQuit();
    }

    UpdatePauseState(g_MainWindow);
    const int32_t kind = g_TrackerKind;
    const uint32_t inputMethod = g_InputMethod;
    // Blinks, mouth and eyebrows from a face app beside the main tracker.
    if (g_VmcPort >= 1024 && !IsFaceTrackingSupervisorRunning() &&
        ((!(kind & TRACKER_FACE_APP) && (inputMethod & 0x1C00)) || ((kind & 0x200) && (inputMethod & 0x1))))
        b.startFaceSupervisor();
    JoinTrackerlessWhileConnected();
    b.pointerWatcher(true);

    AcquireSRWLockExclusive(&g_BackendStartLock);
    if (probed.tobii) b.stopTobii(true);
    if (probed.irisbond) b.stopIrisbond(true);
    if (probed.camera) b.stopCamera(true);
    if (probed.freeTrack) b.stopFreeTrack();
    b.stopQuickLink(true);
    b.stopFace(true);
    ReleaseSRWLockExclusive(&g_BackendStartLock);
    // A back-end that could not deliver at all would fail the same way at
    // once: the device's lights and, for a SmartNav, its USB reset would
    // switch without pause for the whole window of the slow probes.
    if (InterlockedExchange(&g_TrackerRetryPause, 0)) return SleepSecondWatchingQuit();
    return !g_QuitFlag;
}

void RunTrackerConnectLoop() {
    while (RunTrackerConnectPass()) {
    }
}
