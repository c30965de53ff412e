// The Tobii back-end: connects to the first local device through the Tobii
// stream engine, pumps its callbacks on the tracker thread and hands gaze
// points and head poses to the pointer engine. A second thread follows the
// eye selection of the current Tobii user profile.
#include "frame/store/outside_code.h"
#include "trackers/tobii_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

// Loads the Tobii stream engine, opens the first device it lists and turns the device's callbacks
// into pointer, head and eye state. StartTobiiTracker goes through loading, API, device, pump
// thread, subscriptions and the eye-selection watcher in that order, and StopTobiiTracker takes
// them down with the threads ended before the device is destroyed. The pump thread waits for data
// and runs the OnTobii callbacks, which pass samples on through g_TobiiSinks. When a device is
// lost the pump reports it and ends. g_TobiiError remembers the last failure so that the same one
// does not bring up a box again and again.
HMODULE g_TobiiEngineModule = nullptr;
// Decides which signatures are used: from 3.0 on the newer wait call, from 4.0 on the newer device
// creation. It is 0.0 when the file version cannot be read, and the oldest signatures are used
// then.
double g_TobiiEngineVersion = 0.0;
tobii_api_t* g_TobiiApi = nullptr;
// Set and cleared here under the exclusive library lock, and null while no device is open. The
// pump uses it without the lock, which works because the pump is stopped before the device is
// destroyed.
tobii_device_t* g_TobiiDevice = nullptr;
HANDLE g_TobiiEyeSelectionThread = nullptr;
// Optional calls may be null and are tested before use; the ones listed in CoreCallsBound are
// called without a test.
TobiiEngineCalls g_TobiiCalls = {};

namespace {

bool EyeCloseActionHeldSink() { return IsEyeCloseActionHeld(); }

const wchar_t kEyeXConfigKey[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig";
const wchar_t kEyeXBundleKey[] = L"Software\\WOW6432Node\\Tobii\\TobiiUpdater\\EyeXBundle";

// The pump thread's own handle for the eye-selection watcher, which must
// notice the pump's end even after the stop has closed g_TrackerThread.
HANDLE g_PumpHandleForWatcher = nullptr;

// The UI thread asks the device questions (head pose, the eye to use) while
// the start-up thread may be destroying that device and freeing the library
// after a loss. Those callers hold this lock shared; publishing a device and
// destroying it or freeing the library hold it exclusively.
SRWLOCK g_TobiiLibraryLock = SRWLOCK_INIT;

void BindTobiiEngineCalls(HMODULE module) {
    TobiiEngineCalls& c = g_TobiiCalls;
    BindProc(module, c.apiCreate, "tobii_api_create");
    BindProc(module, c.apiDestroy, "tobii_api_destroy");
    BindProc(module, c.enumerateLocalDeviceUrls, "tobii_enumerate_local_device_urls");
    // Kept without a real type, like waitForCallbacks below, because the parameters differ between
    // engine versions. CreateDevice and WaitForCallbacks cast them to the form that fits
    // g_TobiiEngineVersion.
    c.deviceCreate = reinterpret_cast<void (*)()>(GetProcAddress(module, "tobii_device_create"));
    BindProc(module, c.deviceDestroy, "tobii_device_destroy");
    BindProc(module, c.getDeviceInfo, "tobii_get_device_info");
    BindProc(module, c.gazePointSubscribe, "tobii_gaze_point_subscribe");
    BindProc(module, c.gazePointUnsubscribe, "tobii_gaze_point_unsubscribe");
    BindProc(module, c.gazeOriginSubscribe, "tobii_gaze_origin_subscribe");
    BindProc(module, c.gazeOriginUnsubscribe, "tobii_gaze_origin_unsubscribe");
    BindProc(module, c.headPoseSubscribe, "tobii_head_pose_subscribe");
    BindProc(module, c.headPoseUnsubscribe, "tobii_head_pose_unsubscribe");
    BindProc(module, c.notificationsSubscribe, "tobii_notifications_subscribe");
    BindProc(module, c.notificationsUnsubscribe, "tobii_notifications_unsubscribe");
    BindProc(module, c.setEnabledEye, "tobii_set_enabled_eye");
    BindProc(module, c.streamSupported, "tobii_stream_supported");
    c.waitForCallbacks = reinterpret_cast<void (*)()>(GetProcAddress(module, "tobii_wait_for_callbacks"));
    BindProc(module, c.deviceProcessCallbacks, "tobii_device_process_callbacks");
    BindProc(module, c.deviceReconnect, "tobii_device_reconnect");
    BindProc(module, c.systemClock, "tobii_system_clock");
    BindProc(module, c.errorMessage, "tobii_error_message");
}

// The functions without which no device can be followed.
bool CoreCallsBound() {
    const TobiiEngineCalls& c = g_TobiiCalls;
    return c.apiCreate && c.apiDestroy && c.enumerateLocalDeviceUrls && c.deviceCreate && c.deviceDestroy &&
           c.gazePointSubscribe && c.waitForCallbacks && c.deviceProcessCallbacks && c.deviceReconnect;
}

// Gives an empty string when the library has no text call or no text, so callers can format the
// result without a test. It calls into the library, so it has to run before the library is freed.
const char* EngineText(tobii_error_t result) {
    const char* text = g_TobiiCalls.errorMessage ? g_TobiiCalls.errorMessage(result) : nullptr;
    return text ? text : "";
}

// The engine's text as the detail line of a box.
void EngineDetail(tobii_error_t result, char out[MAX_PATH]) {
    _snprintf_s(out, MAX_PATH, _TRUNCATE, "\n%s", EngineText(result));
}

// Both numbers must match: the same message with a different engine code counts as a new failure
// and is reported again.
bool SameRecorded(int32_t code, int32_t detail) {
    return g_TobiiError.code == code && g_TobiiError.detail == detail;
}

// API or device creation failed: system message 575 with the engine's code.
void ReportCreateFailure(tobii_error_t result, int32_t report) {
    if (SameRecorded(575, result)) return;
    // Recorded even when no box is wanted, since StartTobiiTracker uses the record to see that a
    // failure came before the present success.
    g_TobiiError = {575, result};
    if (!report) return;
    char detail[MAX_PATH];
    EngineDetail(result, detail);
    ShowAppInitFailure(static_cast<DWORD>(result), detail);
}

void ReportSubscribeFailure(tobii_error_t result, int32_t report) {
    if (SameRecorded(30, result)) return;
    g_TobiiError = {30, result};
    if (!report) return;
    char detail[MAX_PATH];
    EngineDetail(result, detail);
    ShowErrorMessageWithDetail(30, detail);
}

// DBL_MAX marks that there is no smoothed point, so the next sample is not blended with an old
// position.
void ResetSmoothedPoint() {
    g_SmoothedPointerX = DBL_MAX;
    g_SmoothedPointerY = DBL_MAX;
}

// A stale answer needs the engine's clock; without it the sample counts as new.
bool SampleIsStale(int64_t timestamp) {
    int64_t now = 0;
    if (!g_TobiiCalls.systemClock || !g_TobiiApi) return false;
    if (g_TobiiCalls.systemClock(g_TobiiApi, &now) != TOBII_ERROR_NO_ERROR) return false;
    return IsTobiiSampleStale(now, timestamp);
}

// The device is created outside the lock, so that callers holding it shared are not kept waiting
// meanwhile. Only the publishing of the pointer is locked, and a failed creation publishes null.
tobii_error_t CreateDevice(const char* url) {
    tobii_device_t* device = nullptr;
    tobii_error_t result;
    if (g_TobiiEngineVersion >= 4.0)
        result = reinterpret_cast<tobii_device_create_v4_t>(g_TobiiCalls.deviceCreate)(
            g_TobiiApi, url, TOBII_FIELD_OF_USE_INTERACTIVE, &device);
    else
        result = reinterpret_cast<tobii_device_create_v2_t>(g_TobiiCalls.deviceCreate)(g_TobiiApi, url, &device);
    AcquireSRWLockExclusive(&g_TobiiLibraryLock);
    g_TobiiDevice = result == TOBII_ERROR_NO_ERROR ? device : nullptr;
    ReleaseSRWLockExclusive(&g_TobiiLibraryLock);
    return result;
}

tobii_error_t WaitForCallbacks() {
    tobii_device_t* const devices[1] = {g_TobiiDevice};
    if (g_TobiiEngineVersion >= 3.0)
        return reinterpret_cast<tobii_wait_for_callbacks_v3_t>(g_TobiiCalls.waitForCallbacks)(1, devices);
    // The older form takes an additional first argument, passed as null here; calling with the
    // wrong form would shift the remaining arguments.
    return reinterpret_cast<tobii_wait_for_callbacks_v2_t>(g_TobiiCalls.waitForCallbacks)(nullptr, 1, devices);
}

int EnabledEyeFor(int32_t eyeToUse) {
    if (eyeToUse == 1) return TOBII_ENABLED_EYE_LEFT;
    if (eyeToUse == 2) return TOBII_ENABLED_EYE_RIGHT;
    return TOBII_ENABLED_EYE_BOTH;
}

// MOVE_METHOD of the current settings file (the mirror on a secure desktop).
uint32_t ReadTobiiMoveMethod() {
    wchar_t file[MAX_PATH] = L"";
    if (g_InstanceMode != INSTANCE_NORMAL) {
        GetSettingsFilePath(true, 0, false, file);
    } else {
        if (!g_SettingsPath[0]) ResolveSettingsPath();
        wcsncpy_s(file, g_SettingsPath, _TRUNCATE);
    }
    uint32_t value = file[0] ? GetPrivateProfileIntW(L"SETTINGS", L"MOVE_METHOD", 0, file) : 0;
    if (value > 6) value = 0;
    if ((value & 0x3) && !IsHeadPoseAvailable()) value &= ~0x3u;
    return value;
}

bool ReadFileVersion(HMODULE module, double* version) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A result as long as the buffer means that the path was cut off, and a cut path would name
    // the wrong file.
    if (!length || length >= MAX_PATH) return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (!size || size > 65536) return false;
    static BYTE block[65536];   // loaded once per start, on the start-up thread
    if (!GetFileVersionInfoW(path, 0, size, block)) return false;
    // Points into block, so the values must be taken before the block is filled again.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoLength = 0;
    if (!VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&info), &infoLength) || !info ||
        infoLength < sizeof(VS_FIXEDFILEINFO))
        return false;
    *version = TobiiVersionNumber(info->dwFileVersionMS);
    return true;
}

// Skips the pause once a stop is requested. It does not break off a pause already running, which
// is why ReconnectTobiiDevice sleeps in short pieces.
void SleepWatchingStop(DWORD ms) {
    if (!g_TrackerThreadStop) Sleep(ms);
}

// Runs until a stop is requested or the device is lost. A timeout only leads to another look at
// the stop flag. A lost connection found while processing callbacks is first retried through
// ReconnectTobiiDevice; other errors, and a failed wait, go straight to the loss handling below.
DWORD WINAPI TobiiCallbackPump(void*) {
    while (!g_TrackerThreadStop) {
        tobii_error_t result = WaitForCallbacks();
        if (result == TOBII_ERROR_TIMED_OUT) continue;
        if (result == TOBII_ERROR_NO_ERROR) {
            result = g_TobiiCalls.deviceProcessCallbacks(g_TobiiDevice);
            if (result == TOBII_ERROR_CONNECTION_FAILED) {
                // Cleared before reconnecting, which may take 10 seconds or more, so that the last
                // sample does not pass as current during that time.
                g_TrackingValid = 0;
                result = ReconnectTobiiDevice(SleepWatchingStop);
                if (result == TOBII_ERROR_NO_ERROR) continue;
            }
            if (result == TOBII_ERROR_NO_ERROR) continue;
        }
        // A stop can also end the wait or the reconnection with an error. That is no loss of the
        // device, so no message is shown.
        if (g_TrackerThreadStop) break;
        // The device is gone: tell it once and let the connect loop search again.
        char detail[MAX_PATH];
        EngineDetail(result, detail);
        // Eye-close clicking is suspended while the loss is handled and the box may be open, and
        // put back to its former state at the end.
        const bool eyeCloseWasOn = SuspendEyeCloseClick();
        g_TrackingValid = 0;
        StopEyeControlIntegration();
        // Let go before the box, as every lost sequence does.
        ReleaseAllGazeHeldButtons();
        if (!SameRecorded(31, result)) {
            g_TobiiError = {31, result};
            ShowErrorMessageWithDetail(31, detail);
        }
        // Comes after the box has been closed, so the new search does not start behind it. The
        // thread then ends, which also wakes the eye-selection watcher through its handle.
        RaiseTrackerLost();
        ResumeEyeCloseClick(eyeCloseWasOn);
        break;
    }
    return 0;
}

// Pauses for about a second in steps of 100 ms, so a stop is noticed within one step. True means
// that the full pause passed without a stop.
bool SleepSecondWatchingStop() {
    for (int step = 0; step < 10 && !g_TrackerThreadStop; ++step) Sleep(100);
    return !g_TrackerThreadStop;
}

// Follows two registry keys: EyeXConfig, which names the current profile, and that profile's own
// key, which holds TrackedEyes. A registry notification fires once, so each round reads the
// profile name afresh, opens both keys and registers again; this also follows a change of profile.
// If a step fails, for example because no profile exists yet, it tries again after a second. The
// thread owns the pump handle it is given and closes it at the end.
DWORD WINAPI WatchTobiiEyeSelection(void* pumpHandle) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    HANDLE pump = static_cast<HANDLE>(pumpHandle);
    HANDLE events[2] = {nullptr, nullptr};
    while (!g_TrackerThreadStop) {
        // Manual-reset events: they stay signalled until the end of the round resets them.
        // Creation is tried again each round while one is missing.
        if (!events[0]) events[0] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!events[1]) events[1] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!events[0] || !events[1]) {
            SleepSecondWatchingStop();
            continue;
        }
        HKEY keys[2] = {nullptr, nullptr};
        wchar_t profile[MAX_PATH];
        DWORD size = sizeof(profile);
        bool ready = RegGetValueW(HKEY_LOCAL_MACHINE, kEyeXConfigKey, L"CurrentUserProfile", RRF_RT_REG_SZ, nullptr,
                                  profile, &size) == ERROR_SUCCESS;
        wchar_t profileKey[520];
        ready = ready && swprintf(profileKey, 520, L"%ls\\UserProfiles\\%ls", kEyeXConfigKey, profile) > 0;
        ready = ready && RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEyeXConfigKey, 0, KEY_NOTIFY, &keys[0]) == ERROR_SUCCESS;
        ready = ready && RegOpenKeyExW(HKEY_LOCAL_MACHINE, profileKey, 0, KEY_NOTIFY, &keys[1]) == ERROR_SUCCESS;
        const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
        ready = ready && RegNotifyChangeKeyValue(keys[0], FALSE, filter, events[0], TRUE) == ERROR_SUCCESS;
        ready = ready && RegNotifyChangeKeyValue(keys[1], FALSE, filter, events[1], TRUE) == ERROR_SUCCESS;
        if (!ready) {
            for (HKEY key : keys)
                if (key) RegCloseKey(key);
            SleepSecondWatchingStop();
            continue;
        }
        // The pump comes last so that its place in the array can be left out when there is no
        // handle; index 2 then cannot be returned.
        HANDLE waits[3] = {events[0], events[1], pump};
        const DWORD woke = WaitForMultipleObjects(pump ? 3 : 2, waits, FALSE, INFINITE);
        // Closing a key with a pending notification signals its event too, so the events must be
        // reset after this point and not before.
        for (HKEY key : keys) RegCloseKey(key);
        // The pump has ended: there is no device left whose eye could change.
        if (woke == WAIT_OBJECT_0 + 2 || woke == WAIT_FAILED) break;
        if (g_TrackerThreadStop) break;
        // ReadTobiiTrackedEyes looks at g_EyeToUse, so the old value is kept aside and the new one
        // written only after the decision. Mode 3 has no value of its own in the registry, where
        // it appears as 0; a reading of 0 therefore does not end mode 3, while 1 or 2 does.
        const int32_t old = g_EyeToUse;
        const int32_t tracked = ReadTobiiTrackedEyes();
        int32_t now = old;
        if (tracked == 1 || tracked == 2)
            now = tracked;
        else if (tracked == 0 && old != 3)
            now = 0;
        g_EyeToUse = now;
        ApplyEyeCloseSettings(old);
        // The gaze-origin subscription depends on whether one eye is chosen.
        if ((old == 0) != (now == 0)) RaiseTrackerLost();
        ResetEvent(events[0]);
        ResetEvent(events[1]);
    }
    for (HANDLE event : events)
        if (event) CloseHandle(event);
    if (pump) CloseHandle(pump);
    return 0;
}

// Reports before stopping, because the engine's message text comes from the library that the stop
// unloads. Returns 0 so that StartTobiiTracker can pass it on directly.
int FailSubscription(tobii_error_t result, int32_t report) {
    ReportSubscribeFailure(result, report);
    StopTobiiTracker(true);
    return 0;
}

bool FileInFolder(bool (*folder)(wchar_t[MAX_PATH]), const wchar_t* name, wchar_t out[MAX_PATH]) {
    wchar_t base[MAX_PATH];
    if (!folder(base)) return false;
    if (swprintf(out, MAX_PATH, L"%ls%ls", base, name) < 0) return false;
    return GetFileAttributesW(out) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// The callbacks reach the pointer engine through this table instead of calling it directly, so the
// receivers can be exchanged without touching the callbacks.
TobiiSampleSinks g_TobiiSinks = {GazeSampleToPointer, HeadAnglesToPointer, DetectHeadGestures,
                                 EyeCloseActionHeldSink};

// A G followed by exactly one character, such as G5, gives the G kind; G10 does not match. A
// failed query or an unknown name is treated as IS4.
int32_t TobiiGenerationToKind(const char* generation, bool queried) {
    if (!queried || !generation) return TRACKER_TOBII_IS4;
    if (generation[0] == 'G' && generation[1] && !generation[2]) return TRACKER_TOBII_G;
    if (strcmp(generation, "IS3") == 0) return TRACKER_TOBII_IS3;
    if (strcmp(generation, "IS4") == 0) return TRACKER_TOBII_IS4;
    if (strcmp(generation, "IS5") == 0) return TRACKER_TOBII_IS5;
    return TRACKER_TOBII_IS4;
}

// With the configuration program present or no readable version the answer is yes. Otherwise only
// bundle versions from 2.13.2 up to the end of major version 2 say no: 2.12.9, 2.13.1 and 3.0 give
// true, 2.13.2 and 2.14 give false. A bare 2.13 has no patch number and gives true.
bool Is4OffersHeadPose(bool configurationFound, const wchar_t* bundleVersion) {
    if (configurationFound) return true;
    if (!bundleVersion) return true;
    unsigned major = 0, minor = 0, patch = 0;
    const int fields = swscanf_s(bundleVersion, L"%u.%u.%u", &major, &minor, &patch);
    if (fields < 1 || major != 2) return true;
    if (fields < 2) return true;
    if (minor > 13) return false;
    if (minor == 13) return !(fields >= 3 && patch >= 2);
    return true;
}

// For IS3 and G the engine's own answer decides and for IS5 it is yes in any case. The remaining
// kinds follow the installed software, and streamSupported is ignored for them.
bool TobiiKindOffersHeadPose(int32_t kind, bool streamSupported, bool configurationFound,
                             const wchar_t* bundleVersion) {
    if (kind == TRACKER_TOBII_IS3 || kind == TRACKER_TOBII_G) return streamSupported;
    if (kind == TRACKER_TOBII_IS5) return true;
    return Is4OffersHeadPose(configurationFound, bundleVersion);
}

// With both eyes in use (0) there is no gaze-origin subscription, so the two eye flags are set
// here from the gaze sample. In modes 1 to 3 the flags come from OnTobiiGazeOrigin and are only
// read, even when the sample is invalid.
bool IsTobiiUserSeen(bool valid, int32_t eyeToUse) {
    if (!valid) {
        if (eyeToUse == 0) {
            g_LeftEyeFound = 0;
            g_RightEyeFound = 0;
        }
        return false;
    }
    switch (eyeToUse) {
        case 0:
            g_LeftEyeFound = 1;
            g_RightEyeFound = 1;
            return true;
        case 1:
            return g_LeftEyeFound != 0;
        case 2:
            return g_RightEyeFound != 0;
        case 3:
            // Mode 3 wants both eyes, except while an eye-close action is held: an eye is then
            // closed on purpose and must not end the tracking.
            return (g_LeftEyeFound && g_RightEyeFound) || g_TobiiSinks.eyeCloseActionHeld();
        default:
            return false;
    }
}

double TobiiVersionNumber(DWORD fileVersionMs) {
    wchar_t text[32];
    swprintf(text, 32, L"%u.%u", static_cast<unsigned>(HIWORD(fileVersionMs)),
             static_cast<unsigned>(LOWORD(fileVersionMs)));
    // The C locale keeps the point as the decimal sign; under a locale with a decimal comma the
    // part after the point would be lost.
    return g_CLocale ? _wtof_l(text, g_CLocale) : _wtof(text);
}

// Runs on the pump thread. Bit 0x1 of the move method means that the head moves the pointer; the
// gaze sample is then still delivered, but with the flag for moving the pointer off, and the
// smoothed point is left alone.
void OnTobiiGazePoint(const tobii_gaze_point_t* gazePoint, void*) {
    if (!gazePoint) return;
    // Read once, so a change by another thread during the call cannot mix two methods within one
    // sample.
    const uint32_t moveMethod = g_MoveMethod;
    const bool seen = IsTobiiUserSeen(gazePoint->validity == TOBII_VALIDITY_VALID, g_EyeToUse);
    // A user who is seen while the pause gate is closed falls through to the end: no sample is
    // delivered, but tracking can still be marked as valid.
    if (seen && SamplePassesPauseGate()) {
        if (SampleIsStale(gazePoint->timestamp_us)) {
            if (!(moveMethod & 0x1)) ResetSmoothedPoint();
            return;
        }
        g_TrackingValid = 1;
        g_TobiiSinks.gaze(gazePoint->position_xy[0], gazePoint->position_xy[1], !(moveMethod & 0x1),
                          g_GazeTraceShown);
        return;
    }
    // The head owns the pointer and the eyes are no trigger: nothing to tell.
    if ((moveMethod & 0x1) && !(g_InputMethod & INPUT_EYE_CLOSE)) return;
    g_TrackingValid = seen ? 1 : 0;
    if (!(moveMethod & 0x1)) ResetSmoothedPoint();
}

void OnTobiiGazeOrigin(const tobii_gaze_origin_t* gazeOrigin, void*) {
    // Stale samples are dropped, and the eye flags keep what the last fresh one said.
    if (!gazeOrigin || SampleIsStale(gazeOrigin->timestamp_us)) return;
    g_LeftEyeFound = gazeOrigin->left_validity == TOBII_VALIDITY_VALID;
    g_RightEyeFound = gazeOrigin->right_validity == TOBII_VALIDITY_VALID;
}

// Serves three receivers with one sample: head gestures, the pointer or other users of the head
// angles, and the values gathered during calibration. Each axis has its own validity and is judged
// separately.
void OnTobiiHeadPose(const tobii_head_pose_t* headPose, void*) {
    if (!headPose || !SamplePassesPauseGate()) return;
    const uint32_t moveMethod = g_MoveMethod;
    if (SampleIsStale(headPose->timestamp_us)) {
        if (moveMethod & 0x1) ResetSmoothedPoint();
        return;
    }
    const bool pitchValid = headPose->rotation_validity_xyz[0] == TOBII_VALIDITY_VALID;
    const bool yawValid = headPose->rotation_validity_xyz[1] == TOBII_VALIDITY_VALID;
    const bool rollValid = headPose->rotation_validity_xyz[2] == TOBII_VALIDITY_VALID;
    const float pitch = headPose->rotation_xyz[0], yaw = headPose->rotation_xyz[1], roll = headPose->rotation_xyz[2];
    g_HeadGestureActive = g_TobiiSinks.headGestures(pitchValid, yawValid, rollValid, pitch, yaw, roll);
    // The engine gives radians: 0.5 becomes about 28.65 degrees. The gesture detection above still
    // receives radians.
    const double toDegrees = 180.0 / 3.14159265358979323846;
    if (moveMethod & 0x3) {
        const bool valid = pitchValid || yawValid || rollValid;
        // OnTobiiGazePoint leaves the flag alone for an unseen user in exactly this case, so a
        // lost head has to be noticed here.
        if ((moveMethod & 0x1) && !(g_InputMethod & INPUT_EYE_CLOSE)) g_TrackingValid = valid ? 1 : 0;
        g_TobiiSinks.headAngles(valid, yawValid ? yaw * toDegrees : 0.0, pitchValid ? pitch * toDegrees : 0.0,
                                rollValid ? roll * toDegrees : 0.0, 15.0, 5.625, 0.0, 0.0, false);
    }
    // DBL_MAX marks an axis without a value, which a plain 0 could not do because 0 is a real
    // angle.
    if (g_PauseFlags & PAUSE_CALIBRATING) {
        g_HeadPitch = pitchValid ? pitch * toDegrees : DBL_MAX;
        g_HeadYaw = yawValid ? yaw * toDegrees : DBL_MAX;
        g_HeadRoll = rollValid ? roll * toDegrees : DBL_MAX;
    }
}

void OnTobiiNotification(const tobii_notification_t* notification, void*) {
    if (!notification || notification->type != TOBII_NOTIFICATION_TYPE_CALIBRATION_STATE_CHANGED ||
        notification->value_type != TOBII_NOTIFICATION_VALUE_TYPE_STATE)
        return;
    if (!g_CalibrationFlag || g_SystemCursorsHidden) return;
    if (notification->value.state == 1)
        HideSystemCursors(g_MainWindow);
    else if (notification->value.state == 0)
        RestoreSystemCursors();
}

// The list given as user data holds up to four URLs of 260 bytes each.
struct TobiiUrlList {
    char urls[4][MAX_PATH];
    int count;
};

void OnTobiiDeviceUrl(const char* url, void* userData) {
    auto* list = static_cast<TobiiUrlList*>(userData);
    // Further devices are ignored once four are stored. StartTobiiTracker opens the first entry.
    if (!list || !url || list->count >= 4) return;
    strncpy_s(list->urls[list->count], url, _TRUNCATE);
    ++list->count;
}

// Tries up to 40 times with 250 ms between tries, about 10 seconds plus the time of the calls. Any
// result other than a connection failure, success included, is returned at once. The pause is
// split into 100, 100 and 50 ms because the pump's sleep function checks for a stop only before
// each piece.
tobii_error_t ReconnectTobiiDevice(void (*sleep)(DWORD)) {
    tobii_error_t result = TOBII_ERROR_CONNECTION_FAILED;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (g_TrackerThreadStop) return TOBII_ERROR_CONNECTION_FAILED;
        result = g_TobiiCalls.deviceReconnect(g_TobiiDevice);
        if (result != TOBII_ERROR_CONNECTION_FAILED && result != TOBII_ERROR_CONNECTION_FAILED_DRIVER) return result;
        sleep(100);
        sleep(100);
        sleep(50);
    }
    return TOBII_ERROR_CONNECTION_FAILED;
}

// Returns 1 once the device is followed and 0 otherwise. Each failure after the library is loaded
// goes through StopTobiiTracker(true), so a failed start leaves nothing behind and the next one
// begins with loading again. The engine's text is fetched before that stop, while the library is
// still there.
int StartTobiiTracker(bool, int32_t report) {
    if (!g_TobiiEngineModule) {
        // Without the engine's folder there is nothing to load: never the
        // program's own folder in its place.
        wchar_t folder[MAX_PATH];
        DWORD error = ERROR_MOD_NOT_FOUND;
        HMODULE module = GetTobiiEngineFolder(folder) && folder[0]
                             ? LoadOutsideLibrary(folder, L"tobii_stream_engine.dll", nullptr, nullptr, &error)
                             : nullptr;
        if (module) {
            BindTobiiEngineCalls(module);
            // A library without the calls the device needs is as good as none.
            if (!CoreCallsBound()) {
                FreeLibrary(module);
                module = nullptr;
                error = ERROR_PROC_NOT_FOUND;
            }
        }
        if (!module) {
            // The same load error brings up one box, not one at each attempt. The record is made
            // with or without a box.
            if (g_TobiiError.code != static_cast<int32_t>(error)) {
                if (report) ShowErrorMessageWithDetail(error, "\ntobii_stream_engine.dll");
                g_TobiiError = {static_cast<int32_t>(error), 5};
            }
            // The pointers were bound before the check and would lead into a library that has just
            // been freed.
            g_TobiiCalls = {};
            return 0;
        }
        AcquireSRWLockExclusive(&g_TobiiLibraryLock);
        g_TobiiEngineModule = module;
        ReleaseSRWLockExclusive(&g_TobiiLibraryLock);
        double version = 0.0;
        g_TobiiEngineVersion = ReadFileVersion(module, &version) ? version : 0.0;
    }

    tobii_error_t result = g_TobiiCalls.apiCreate(&g_TobiiApi, nullptr, nullptr);
    if (result != TOBII_ERROR_NO_ERROR) {
        g_TobiiApi = nullptr;
        ReportCreateFailure(result, report);
        StopTobiiTracker(true);
        return 0;
    }
    TobiiUrlList urls = {};
    g_TobiiCalls.enumerateLocalDeviceUrls(g_TobiiApi, OnTobiiDeviceUrl, &urls);
    if (urls.count == 0) {
        // The missing device is only recorded: the search goes on quietly.
        if (g_TobiiError.code == 0) g_TobiiError = {20, 5};
        StopTobiiTracker(true);
        return 0;
    }
    result = CreateDevice(urls.urls[0]);
    if (result != TOBII_ERROR_NO_ERROR) {
        ReportCreateFailure(result, report);
        StopTobiiTracker(true);
        return 0;
    }

    static tobii_device_info_t info;   // 2 KB: kept off the start-up thread's stack
    memset(&info, 0, sizeof(info));
    const bool queried = g_TobiiCalls.getDeviceInfo && g_TobiiCalls.getDeviceInfo(g_TobiiDevice, &info) == 0;
    // The name comes from outside and is compared as a C string, so its end is made certain first.
    info.generation[sizeof(info.generation) - 1] = 0;
    // Must come before the move method is read: HeadPoseAnswer answers no for anything but a Tobii
    // kind, and the head bits would be dropped.
    g_TrackerKind = TobiiGenerationToKind(info.generation, queried);
    g_MoveMethod = ReadTobiiMoveMethod();

    // There is no engine code for a thread that fails to start, so the report carries the success
    // code. From here on the pump runs, and failures have to stop it as well.
    if (!StartTrackerThread(TobiiCallbackPump, nullptr)) return FailSubscription(TOBII_ERROR_NO_ERROR, report);
    result = g_TobiiCalls.gazePointSubscribe(g_TobiiDevice, OnTobiiGazePoint, nullptr);
    if (result != TOBII_ERROR_NO_ERROR) return FailSubscription(result, report);

    g_LeftEyeFound = 0;
    g_RightEyeFound = 0;
    g_EyeToUse = ReadTobiiTrackedEyes();
    if (g_TobiiEngineVersion >= 3.0 && g_TobiiCalls.setEnabledEye)
        g_TobiiCalls.setEnabledEye(g_TobiiDevice, EnabledEyeFor(g_EyeToUse));
    // Only modes 1 to 3 need to know about each eye; mode 0 takes the flags from the gaze samples.
    if (g_EyeToUse >= 1 && g_EyeToUse <= 3 && g_TobiiCalls.gazeOriginSubscribe)
        g_TobiiCalls.gazeOriginSubscribe(g_TobiiDevice, OnTobiiGazeOrigin, nullptr);

    HANDLE pump = nullptr;
    // The watcher gets a handle of its own, good for waiting and nothing else, which stays valid
    // when g_TrackerThread is closed. On success the watcher closes it; if the watcher cannot be
    // created, it is closed here.
    if (g_TrackerThread)
        DuplicateHandle(GetCurrentProcess(), g_TrackerThread, GetCurrentProcess(), &pump, SYNCHRONIZE, FALSE, 0);
    g_PumpHandleForWatcher = pump;
    g_TobiiEyeSelectionThread = CreateThread(nullptr, 0, WatchTobiiEyeSelection, pump, 0, nullptr);
    if (!g_TobiiEyeSelectionThread && pump) CloseHandle(pump);

    wchar_t path[MAX_PATH];
    if (FileInFolder(GetEyeAssistFolder, L"TobiiDynavox.EyeAssist.Engine.exe", path) &&
        g_TobiiCalls.notificationsSubscribe)
        g_TobiiCalls.notificationsSubscribe(g_TobiiDevice, OnTobiiNotification, nullptr);

    if (((g_InputMethod & INPUT_HEAD_GESTURES) || (g_MoveMethod & 0x3)) && IsHeadPoseAvailable()) {
        // The values and the head calibration are prepared before subscribing, because the pump is
        // already running and the first sample may arrive at once.
        g_HeadPitch = DBL_MAX;
        g_HeadYaw = DBL_MAX;
        g_HeadRoll = DBL_MAX;
        LoadHeadCalibration();
        result = g_TobiiCalls.headPoseSubscribe ? g_TobiiCalls.headPoseSubscribe(g_TobiiDevice, OnTobiiHeadPose, nullptr)
                                                : static_cast<tobii_error_t>(ERROR_PROC_NOT_FOUND);
        if (result != TOBII_ERROR_NO_ERROR) return FailSubscription(result, report);
    }

    if (g_TobiiError.code != 0) {
        // The device came back after a failure: the Tobii software may have
        // been stopped with it, so start what this program needs of it.
        const int engine = StartTobiiEngine();
        // Both 1, started now, and -1, already running, are good enough to go on with the
        // interaction program.
        if (engine != 0) {
            bool interactionStarted = false;
            if (FileInFolder(GetTobiiInteractionFolder, L"Tobii.EyeX.Interaction.exe", path) &&
                !IsProcessRunning(path, false))
                interactionStarted = StartOutsideProgram(path, nullptr) > 32;
            if (engine == 1 || interactionStarted) {
                Sleep(1000);
                if (interactionStarted)
                    g_QuitTobiiAppPending = 1;
                else
                    g_TobiiEngineStarted = 1;
            }
        }
    }
    // Cleared only after a complete start and after the check above has used it. From now on the
    // same failure is reported again.
    g_TobiiError = {0, 0};
    return 1;
}

// The order matters: unsubscribe, end the pump, end the watcher, then destroy device and API, and
// free the library last. Steps whose object is missing are skipped, so it can be called after a
// start that got only part of the way. It must not run on the watcher's thread, which would then
// wait for itself.
bool StopTobiiTracker(bool unload) {
    bool ok = true;
    const TobiiEngineCalls& c = g_TobiiCalls;
    if (g_TobiiDevice && g_TobiiEngineModule) {
        if (c.gazePointUnsubscribe) c.gazePointUnsubscribe(g_TobiiDevice);
        if (c.notificationsUnsubscribe) c.notificationsUnsubscribe(g_TobiiDevice);
        if (c.gazeOriginUnsubscribe) c.gazeOriginUnsubscribe(g_TobiiDevice);
        if (c.headPoseUnsubscribe) c.headPoseUnsubscribe(g_TobiiDevice);
    }
    if (IsTobiiKind(g_TrackerKind)) {
        if (!StopTrackerThread()) ok = false;
    }
    if (g_TobiiEyeSelectionThread) {
        // The flag alone does not wake a watcher waiting for a registry change; the end of the
        // pump does that through the duplicated handle. The pump therefore has to be stopped
        // first, as above.
        InterlockedExchange(&g_TrackerThreadStop, 1);
        WaitForSingleObject(g_TobiiEyeSelectionThread, INFINITE);
        CloseHandle(g_TobiiEyeSelectionThread);
        g_TobiiEyeSelectionThread = nullptr;
        g_PumpHandleForWatcher = nullptr;
    }
    // No UI-thread question runs in the device or the library while they go.
    AcquireSRWLockExclusive(&g_TobiiLibraryLock);
    if (g_TobiiEngineModule) {
        if (g_TobiiDevice) {
            // The call stands left of the && so that the device is destroyed even when an earlier
            // step has failed; the same holds for the API below.
            ok = c.deviceDestroy(g_TobiiDevice) == TOBII_ERROR_NO_ERROR && ok;
            g_TobiiDevice = nullptr;
        }
        if (g_TobiiApi) {
            ok = c.apiDestroy(g_TobiiApi) == TOBII_ERROR_NO_ERROR && ok;
            g_TobiiApi = nullptr;
        }
    }
    // Device and API are gone by now, as their code lives in this library. Clearing the table
    // keeps later tests for optional calls from finding pointers into the freed module.
    if (unload && g_TobiiEngineModule) {
        FreeLibrary(g_TobiiEngineModule);
        g_TobiiEngineModule = nullptr;
        g_TobiiCalls = {};
    }
    ReleaseSRWLockExclusive(&g_TobiiLibraryLock);
    return ok;
}

// An unknown answer counts as not available here. SaveMoveMethod uses HeadPoseAnswer directly
// because it has to tell the two apart.
bool IsHeadPoseAvailable() { return HeadPoseAnswer() == 1; }

// Returns 1 for yes, 0 for no and -1 when there is no device to ask at the moment, for instance
// during a restart.
int HeadPoseAnswer() {
    const int32_t kind = g_TrackerKind;
    if (!IsTobiiKind(kind)) return 0;
    // Asked three times a second by the status window: it never waits for a
    // start or a stop. While one holds the lock there is no device to ask.
    if (!TryAcquireSRWLockShared(&g_TobiiLibraryLock)) return -1;
    int supported = 0;
    const bool device = g_TobiiDevice && g_TobiiEngineModule;
    const bool asked = device && g_TobiiCalls.streamSupported &&
                       g_TobiiCalls.streamSupported(g_TobiiDevice, TOBII_STREAM_HEAD_POSE, &supported) ==
                           TOBII_ERROR_NO_ERROR;
    // Released before the registry and file lookups below, which need neither device nor library
    // and would only hold up a start or stop.
    ReleaseSRWLockShared(&g_TobiiLibraryLock);
    if (!device) return -1;
    if (!asked) return 0;
    // For an IS4 the stream answer is not used; the installed software decides.
    if (kind != TRACKER_TOBII_IS4) return TobiiKindOffersHeadPose(kind, supported == 1, false, nullptr) ? 1 : 0;
    wchar_t configuration[MAX_PATH];
    const bool found = FindTobiiConfiguration(configuration);
    wchar_t version[MAX_PATH];
    DWORD size = sizeof(version);
    const bool haveVersion = !found && RegGetValueW(HKEY_LOCAL_MACHINE, kEyeXBundleKey, L"Version", RRF_RT_REG_SZ,
                                                    nullptr, version, &size) == ERROR_SUCCESS;
    return Is4OffersHeadPose(found, haveVersion ? version : nullptr) ? 1 : 0;
}

// Gives 0 for both eyes, 1 or 2 for a single one, and 3 when the registry says both while
// g_EyeToUse is already 3. Any stored number other than 0 and 1 is read as 2, and a missing value
// as 0.
int32_t ReadTobiiTrackedEyes() {
    wchar_t profile[MAX_PATH];
    DWORD size = sizeof(profile);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kEyeXConfigKey, L"CurrentUserProfile", RRF_RT_REG_SZ, nullptr, profile,
                     &size) != ERROR_SUCCESS)
        return 0;
    wchar_t key[520];
    if (swprintf(key, 520, L"%ls\\UserProfiles\\%ls", kEyeXConfigKey, profile) < 0) return 0;
    DWORD tracked = 0;
    size = sizeof(tracked);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"TrackedEyes", RRF_RT_REG_DWORD, nullptr, &tracked, &size) !=
        ERROR_SUCCESS)
        tracked = 0;
    if (tracked == 1) return 1;
    if (tracked != 0) return 2;
    return g_EyeToUse == 3 ? 3 : 0;
}

// Applies the choice in three places: on the connected device at once, in the Tobii profile, and
// in the program's settings. The result speaks for the profile part; on the way through the
// service it tells only that eyeMode was in range.
bool SetTobiiTrackedEyes(int eyeMode) {
    // Waits for a start or stop in progress, unlike HeadPoseAnswer, so that the device cannot
    // disappear during the call.
    AcquireSRWLockShared(&g_TobiiLibraryLock);
    if (g_TobiiDevice && g_TobiiEngineModule && g_TobiiEngineVersion >= 3.0 && g_TobiiCalls.setEnabledEye &&
        eyeMode >= 0 && eyeMode <= 3)
        g_TobiiCalls.setEnabledEye(g_TobiiDevice, EnabledEyeFor(eyeMode));
    ReleaseSRWLockShared(&g_TobiiLibraryLock);
    bool result = false;
    if (!IsUserAdministrator() || EnsureServiceRunning(true) != 0) {
        // The service copies the choice from the mirror into the Tobii profile.
        result = eyeMode >= 0 && eyeMode < 4;
    } else if (eyeMode >= 0 && eyeMode <= 3) {
        wchar_t profile[MAX_PATH];
        DWORD size = sizeof(profile);
        wchar_t key[520];
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kEyeXConfigKey, L"CurrentUserProfile", RRF_RT_REG_SZ, nullptr, profile,
                         &size) == ERROR_SUCCESS &&
            swprintf(key, 520, L"%ls\\UserProfiles\\%ls", kEyeXConfigKey, profile) > 0) {
            // Mode 3 is stored as 0 like mode 0, which is why ReadTobiiTrackedEyes needs
            // g_EyeToUse to tell them apart.
            const DWORD tracked = eyeMode == 1 ? 1 : eyeMode == 2 ? 2 : 0;
            result = RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"TrackedEyes", REG_DWORD, &tracked,
                                     sizeof(tracked)) == ERROR_SUCCESS;
        }
    }
    SaveEyeToUse(eyeMode);
    const int32_t current = g_EyeToUse;
    // The gaze-origin subscription is made at the start and depends on whether the mode is 0, so
    // crossing that border in either direction restarts the tracker: 0 to 2 does, 1 to 3 does not.
    if ((current == 0 && eyeMode >= 1 && eyeMode <= 3) || (current >= 1 && current <= 3 && eyeMode == 0))
        RaiseTrackerLost();
    return result;
}
