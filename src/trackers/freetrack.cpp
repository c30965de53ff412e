// The FreeTrack back-end: head trackers of other makers (opentrack, FreeTrack,
// the Beam Eye Tracker) publish the head pose in the shared memory
// "FT_SharedMem"; a reader thread turns each new pose into a pointer target.
#include "trackers/trackers.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include <shlobj.h>
#include <cfloat>
#include <cstring>

namespace {

// Opens a named shared-memory record, checks that its frame counter moves, then runs a thread that
// turns each new pose from radians into degrees and passes it to the pointer code. The mapping
// handle is shared between the start, the thread and the stop, so the thread has to end before the
// stop closes it. A counter that stands still for ten seconds ends the loop through the
// tracker-lost sequence. Separate checks look for installed publishers and for an open Beam
// calibration window.
constexpr wchar_t kMappingName[] = L"FT_SharedMem";
constexpr SIZE_T kMappedBytes = 108;
constexpr ULONGLONG kSourceGoneMs = 10000;
constexpr double kPi = 3.14159265358979323846;

HANDLE g_FreeTrackMapping = nullptr;

// The part of the shared record that is read (little-endian, fixed layout).
struct FreeTrackPose {
    uint32_t frame;
    float yaw, pitch, roll;   // radians
    float raw[6];             // all 0: no face tracked
};

// The fields are picked out by byte offset, and the last one ends at byte 60 (36 + 24), so the
// caller's copy must hold at least that much; the loop passes 64 bytes.
FreeTrackPose ParsePose(const BYTE* copy) {
    FreeTrackPose pose;
    memcpy(&pose.frame, copy, 4);
    memcpy(&pose.yaw, copy + 12, 4);
    memcpy(&pose.pitch, copy + 16, 4);
    memcpy(&pose.roll, copy + 20, 4);
    memcpy(pose.raw, copy + 36, sizeof(pose.raw));
    return pose;
}

// Volatile forces a fresh load on each call; without it, repeated polls of the counter could be
// folded into one read.
uint32_t ReadFrameCounter(const void* view) { return *static_cast<const volatile uint32_t*>(view); }

// Sleeps in 100 ms steps (the last one shorter); false when the flag was seen.
bool SleepWatching(DWORD ms, const volatile uint8_t* quit, const volatile LONG* stop) {
    // The flags are checked before each step, so a stop is noticed within about 100 ms. A wait of
    // 250 runs as 100, 100 and 50.
    while (ms > 0) {
        if ((quit && *quit) || (stop && *stop)) return false;
        const DWORD step = ms < 100 ? ms : 100;
        Sleep(step);
        ms -= step;
    }
    // Catches a flag that was raised during the last sleep.
    return !((quit && *quit) || (stop && *stop));
}

bool ElapsedAtLeast(ULONGLONG now, ULONGLONG since, ULONGLONG span) {
    // If now lies before since, the subtraction would wrap to a huge span, so now alone is
    // compared instead.
    return now >= since ? now - since >= span : now >= span;
}


// folder + name, bounded; false when it does not fit.
bool JoinPath(wchar_t out[MAX_PATH], const wchar_t* folder, const wchar_t* name) {
    const size_t length = wcslen(folder);
    // Callers pass folders with and without a trailing backslash, and a second one must not be
    // added. An empty folder yields the bare name.
    const bool slash = length > 0 && folder[length - 1] != L'\\';
    return swprintf(out, MAX_PATH, slash ? L"%ls\\%ls" : L"%ls%ls", folder, name) > 0;
}

bool ProgramInFolder(const wchar_t* folder, const wchar_t* exeName) {
    wchar_t path[MAX_PATH];
    return JoinPath(path, folder, exeName) && FileExists(path);
}

// The uninstall entry's folder, else the usual folder under Program Files (x86).
bool IsInstalledUnder(const wchar_t* uninstallPattern, const wchar_t* defaultFolder, const wchar_t* exeName) {
    wchar_t folder[MAX_PATH];
    // An uninstall entry whose folder lacks the program does not settle the matter; the default
    // folder is still tried.
    if (FindInstallFolder(uninstallPattern, folder) && ProgramInFolder(folder, exeName)) return true;
    wchar_t programFiles[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, programFiles)))
        return false;
    wchar_t fallback[MAX_PATH];
    return JoinPath(fallback, programFiles, defaultFolder) && ProgramInFolder(fallback, exeName);
}

DWORD WINAPI FreeTrackReaderLoop(void*) {
    const void* view = nullptr;
    // Wider than the 32-bit counter, so -1 equals no real frame number and the first sample always
    // counts as new.
    int64_t lastFrame = -1;
    ULONGLONG lastChange = GetTickCount64();
    while (!g_TrackerThreadStop) {
        if (!g_FreeTrackMapping) {
            g_TrackingValid = 0;
            // Reached with no mapping, for instance after a failed view closed it. Ten tries one
            // second apart follow; a stop request or ten misses leave the handle null and end the
            // loop.
            for (int attempt = 0; attempt < 10 && !g_FreeTrackMapping; ++attempt) {
                if (!SleepWatching(1000, nullptr, &g_TrackerThreadStop)) break;
                g_FreeTrackMapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
            }
            if (!g_FreeTrackMapping) break;
        }
        if (!view) {
            view = MapViewOfFile(g_FreeTrackMapping, FILE_MAP_READ, 0, 0, kMappedBytes);
            if (!view) {
                CloseHandle(g_FreeTrackMapping);
                g_FreeTrackMapping = nullptr;
                continue;
            }
        }
        // The publisher writes at any time: read the counter first, then copy.
        BYTE copy[64];
        memcpy(copy, view, sizeof(copy));
        const ULONGLONG now = GetTickCount64();
        const FreeTrackPose pose = ParsePose(copy);
        if (static_cast<int64_t>(pose.frame) == lastFrame) {
            // Windows keeps a named mapping alive while any process holds a handle or view, so the
            // record can outlive its publisher. The still counter is therefore the sign that the
            // source is gone, and both view and handle are released here.
            if (ElapsedAtLeast(now, lastChange, kSourceGoneMs)) {
                g_SmoothedPointerX = DBL_MAX;
                g_SmoothedPointerY = DBL_MAX;
                g_TrackingValid = 0;
                UnmapViewOfFile(view);
                view = nullptr;
                CloseHandle(g_FreeTrackMapping);
                g_FreeTrackMapping = nullptr;
                break;
            }
            // Nothing new: give the core back instead of spinning.
            Sleep(1);
            continue;
        }
        lastFrame = pose.frame;
        lastChange = now;
        bool faceSeen = false;
        // One nonzero raw value is enough to count as a face.
        for (float value : pose.raw) faceSeen = faceSeen || value != 0.0f;
        if (!faceSeen) {
            g_TrackingValid = 0;
            g_SmoothedPointerX = DBL_MAX;
            g_SmoothedPointerY = DBL_MAX;
        } else if (!SamplePassesPauseGate()) {
            // The face is still tracked, so g_TrackingValid stays 1, but this sample does not move
            // the pointer.
            g_SmoothedPointerX = DBL_MAX;
            g_SmoothedPointerY = DBL_MAX;
            g_TrackingValid = 1;
        } else {
            g_TrackingValid = 1;
            // Pitch changes sign on the way: 0.1 rad of yaw becomes about 5.73 degrees, 0.1 rad of
            // pitch about -5.73.
            HeadAnglesToPointer(true, pose.yaw * 180.0 / kPi, -pose.pitch * 180.0 / kPi, pose.roll * 180.0 / kPi,
                                15.0, 5.625, 0.0, 0.0, g_GazeTraceShown);
        }
    }
    // The source is gone: hand control back to the connect loop (the window
    // of the slow probes stays as it is).
    if (!g_TrackerThreadStop) RunTrackerLostSequence(&g_FreeTrackError, 0, nullptr, false, false);
    // Covers the stop request, where the view is still mapped; the stale-source path has already
    // cleared it. After a stop request the mapping handle stays open for StopFreeTrackReader to
    // close.
    if (view) UnmapViewOfFile(view);
    return 0;
}

}  // namespace

// Returns 1 only once the reader thread runs. With wait set it retries the open for about ten
// seconds; without it a missing mapping fails at once. A quit request returns 0 without reporting
// a failure.
int StartFreeTrackReader(bool wait, int32_t report) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
    for (int attempt = 0; !mapping && wait && attempt < 10; ++attempt) {
        if (!SleepWatching(1000, &g_QuitFlag, nullptr)) {
            StopFreeTrackReader();
            return 0;
        }
        mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
    }
    if (mapping) {
        if (g_FreeTrackMapping) CloseHandle(g_FreeTrackMapping);
        g_FreeTrackMapping = mapping;
        // Only a counter that moves tells that a program is tracking.
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kMappedBytes);
        uint32_t first = view ? ReadFrameCounter(view) : 0;
        bool changed = false;
        // Up to four checks, 250 ms apart, so a silent source costs about one second. If the view
        // could not be mapped at first, a later check maps it and takes the reference count then,
        // leaving the comparison to the checks that remain.
        for (int check = 0; check < 4 && !changed; ++check) {
            if (!SleepWatching(100, &g_QuitFlag, nullptr) || !SleepWatching(100, &g_QuitFlag, nullptr) ||
                !SleepWatching(50, &g_QuitFlag, nullptr)) {
                if (view) UnmapViewOfFile(view);
                StopFreeTrackReader();
                return 0;
            }
            if (!view) {
                view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kMappedBytes);
                if (view) first = ReadFrameCounter(view);
                continue;
            }
            changed = ReadFrameCounter(view) != first;
        }
        if (view) UnmapViewOfFile(view);
        if (changed && !g_TrackerThread) {
            g_TrackerKind = TRACKER_FREETRACK;
            // Clears the two lowest bits and keeps the rest: 7 becomes 4.
            g_MoveMethod = g_MoveMethod & ~0x3u;
            const uint8_t eyesFromFace = (g_InputMethod & 0x1) && g_VmcPort >= 1024;
            g_LeftEyeFound = eyesFromFace;
            g_RightEyeFound = eyesFromFace;
            g_TrackTarget = 0;
            // Must follow the assignment of g_TrackerKind, because the settings key is built from
            // it, and precede the thread so that the centre is loaded before the first pose.
            LoadHeadCalibration();
            if (StartTrackerThread(FreeTrackReaderLoop, nullptr)) {
                g_FreeTrackError.code = 0;
                g_FreeTrackError.detail = 0;
                return 1;
            }
        }
        // Reached when the counter did not move, a tracker thread already exists or the new thread
        // failed to start.
        CloseHandle(g_FreeTrackMapping);
        g_FreeTrackMapping = nullptr;
    }
    ReportTrackerFailure(&g_FreeTrackError, 20, 0, report, false, nullptr);
    StopFreeTrackReader();
    return 0;
}

int StopFreeTrackReader() {
    // The thread uses the mapping handle without a lock, so it is stopped before the handle is
    // closed. The handle is closed even if another kind of tracker is active, which lets the
    // start's failure paths call this too.
    if (g_TrackerKind == TRACKER_FREETRACK) {
        StopTrackerThread();
        g_TrackTarget = ReadTrackTarget(4);
    }
    if (g_FreeTrackMapping) {
        CloseHandle(g_FreeTrackMapping);
        g_FreeTrackMapping = nullptr;
    }
    return 1;
}

bool IsOpentrackInstalled() { return IsInstalledUnder(L"opentrack version *", L"opentrack\\", L"opentrack.exe"); }

bool IsFreeTrackInstalled() { return IsInstalledUnder(L"FreeTrack *", L"FreeTrack\\", L"FreeTrack.exe"); }

bool IsBeamTrackerInstalled() {
    wchar_t folder[MAX_PATH];
    // An uninstall entry is enough here; the two other places must also contain the program file.
    if (FindInstallFolder(L"Beam Eye Tracker", folder)) return true;
    wchar_t programFiles[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles)) &&
        ProgramInFolder(programFiles, L"Eyeware\\BeamEyeTracker\\BeamEyeTracker.exe"))
        return true;
    return FindInstallFolder(L"Steam", folder) &&
           ProgramInFolder(folder, L"steamapps\\common\\Beam Eye Tracker\\BeamEyeTracker.exe");
}

namespace {

// Returning TRUE continues the enumeration and FALSE ends it. The title must match exactly and the
// class must start with "Qt" and end with "QWindowIcon". A length above 12 leaves room for both
// the 2-character prefix and the 11-character suffix without overlap.
BOOL CALLBACK FindBeamCalibration(HWND window, LPARAM lParam) {
    wchar_t title[64];
    if (GetWindowTextW(window, title, 64) <= 0 || wcscmp(title, L"Beam Eye Tracker - Gaze Calibration") != 0)
        return TRUE;
    wchar_t className[256];
    const int length = GetClassNameW(window, className, 256);
    const int suffix = static_cast<int>(wcslen(L"QWindowIcon"));
    if (length > 12 && wcsncmp(className, L"Qt", 2) == 0 &&
        wcscmp(className + length - suffix, L"QWindowIcon") == 0) {
        *reinterpret_cast<bool*>(lParam) = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool IsBeamCalibrationWindowOpen() {
    bool found = false;
    // The return value is not needed: the callback's early end makes it FALSE, and found carries
    // the answer.
    EnumWindows(FindBeamCalibration, reinterpret_cast<LPARAM>(&found));
    return found;
}
