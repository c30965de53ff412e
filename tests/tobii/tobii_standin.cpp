// A stand-in tobii_stream_engine.dll: one scripted local device that plays the
// gaze point, eye validity and head pose of the test's control block, and a
// log of every call with the arguments that differ between library versions.
// TOBII_STANDIN_MAJOR selects which version's call forms it exports.
#include "tobii/tobii_standin.h"
#include "trackers/tobii_stream_api.h"
#include <cstdio>
#include <cstring>

namespace {

struct StandInDevice {
    tobii_gaze_point_callback_t gaze;
    tobii_gaze_origin_callback_t origin;
    tobii_head_pose_callback_t head;
    tobii_notifications_callback_t notifications;
    bool waitLogged;
    bool processLogged;
    bool clockLogged;
};

CRITICAL_SECTION g_Lock;
HANDLE g_Mapping = nullptr;
TobiiStandInControl* g_Control = nullptr;
TobiiStandInControl g_Defaults = {};
int g_ApiToken = 0;
StandInDevice g_Device = {};
bool g_DeviceLive = false;
volatile LONG g_QuestionsInside = 0;
volatile LONG g_Destroying = 0;

TobiiStandInControl* Control() {
    if (!g_Control) {
        g_Mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, TOBII_STANDIN_MAPPING);
        if (g_Mapping)
            g_Control = static_cast<TobiiStandInControl*>(
                MapViewOfFile(g_Mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(TobiiStandInControl)));
        if (!g_Control) {
            g_Defaults.deviceCount = 1;
            strcpy(g_Defaults.generation, "IS4");
            return &g_Defaults;
        }
    }
    return g_Control;
}

void Log(const char* format, ...) {
    TobiiStandInControl* control = Control();
    if (!control->logPath[0]) return;
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof(line) - 2, format, args);
    va_end(args);
    if (length < 0) return;
    if (length > static_cast<int>(sizeof(line)) - 3) length = sizeof(line) - 3;
    line[length++] = '\r';
    line[length++] = '\n';
    EnterCriticalSection(&g_Lock);
    HANDLE file = CreateFileW(control->logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(file);
    }
    LeaveCriticalSection(&g_Lock);
}

tobii_device_t* DeviceHandle() { return reinterpret_cast<tobii_device_t*>(&g_Device); }
bool IsOurDevice(tobii_device_t* device) { return device == DeviceHandle() && g_DeviceLive; }

int64_t NowUs() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<int64_t>(counter.QuadPart / frequency.QuadPart * 1000000 +
                                counter.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

// Kept in the process for good: a caller that misused the device may still
// return into this library after the program freed it.
void PinSelf() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PinSelf), &self);
}

void CountMisuse(const char* what) {
    InterlockedIncrement(&Control()->deviceMisuses);
    PinSelf();
    Log("misuse: %s", what);
}

// A question to the device: checks that the device lives and, while the test
// holds questions, waits inside the library.
void EnterQuestion(tobii_device_t* device) {
    InterlockedIncrement(&g_QuestionsInside);
    if (g_Destroying || !IsOurDevice(device)) CountMisuse("a question to a device that is being destroyed or gone");
    TobiiStandInControl* control = Control();
    if (control->holdCalls) {
        control->callWaiting = 1;
        while (control->holdCalls) Sleep(5);
    }
}

void LeaveQuestion() { InterlockedDecrement(&g_QuestionsInside); }

tobii_error_t WaitCommon(const char* form, int count, tobii_device_t* const* devices) {
    if (count != 1 || !devices || !IsOurDevice(devices[0])) {
        Log("tobii_wait_for_callbacks %s bad-arguments", form);
        return 1;
    }
    if (!g_Device.waitLogged) {
        g_Device.waitLogged = true;
        Log("tobii_wait_for_callbacks %s count=1", form);
    }
    Sleep(15);
    return TOBII_ERROR_NO_ERROR;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_Lock);
    return TRUE;
}

__declspec(dllexport) tobii_error_t tobii_api_create(tobii_api_t** api, const void* alloc, const void* log) {
    Log("tobii_api_create alloc=%s log=%s", alloc ? "set" : "null", log ? "set" : "null");
    if (!api) return 1;
    *api = reinterpret_cast<tobii_api_t*>(&g_ApiToken);
    return TOBII_ERROR_NO_ERROR;
}

__declspec(dllexport) tobii_error_t tobii_api_destroy(tobii_api_t*) {
    Log("tobii_api_destroy");
    return TOBII_ERROR_NO_ERROR;
}

__declspec(dllexport) tobii_error_t tobii_enumerate_local_device_urls(tobii_api_t*, tobii_device_url_receiver_t receiver,
                                                                       void* user) {
    TobiiStandInControl* control = Control();
    const int count = control->unplugged ? 0 : control->deviceCount;
    Log("tobii_enumerate_local_device_urls devices=%d", count);
    for (int i = 0; i < count; ++i) {
        char url[64];
        snprintf(url, sizeof(url), "tobii-prp://standin-%d", i + 1);
        receiver(url, user);
    }
    return TOBII_ERROR_NO_ERROR;
}

#if TOBII_STANDIN_MAJOR >= 4
__declspec(dllexport) tobii_error_t tobii_device_create(tobii_api_t*, const char* url, int fieldOfUse,
                                                        tobii_device_t** device) {
    Log("tobii_device_create url=%s field_of_use=%d", url ? url : "(null)", fieldOfUse);
#else
__declspec(dllexport) tobii_error_t tobii_device_create(tobii_api_t*, const char* url, tobii_device_t** device) {
    Log("tobii_device_create url=%s", url ? url : "(null)");
#endif
    if (!device) return 1;
    TobiiStandInControl* control = Control();
    if (control->holdCreate) {
        control->createWaiting = 1;
        while (control->holdCreate) Sleep(5);
    }
    if (control->unplugged) return TOBII_ERROR_CONNECTION_FAILED;
    g_Device = {};
    g_DeviceLive = true;
    *device = DeviceHandle();
    return TOBII_ERROR_NO_ERROR;
}

__declspec(dllexport) tobii_error_t tobii_device_destroy(tobii_device_t* device) {
    Log("tobii_device_destroy");
    if (!IsOurDevice(device)) return 1;
    g_Destroying = 1;
    if (g_QuestionsInside) CountMisuse("the device destroyed while a question runs");
    TobiiStandInControl* control = Control();
    if (control->holdDestroy) {
        control->destroyWaiting = 1;
        while (control->holdDestroy) Sleep(5);
    }
    g_DeviceLive = false;
    g_Destroying = 0;
    return TOBII_ERROR_NO_ERROR;
}

__declspec(dllexport) tobii_error_t tobii_get_device_info(tobii_device_t*, tobii_device_info_t* info) {
    Log("tobii_get_device_info");
    memset(info, 0, sizeof(*info));
    memcpy(info->generation, Control()->generation, sizeof(Control()->generation));
    info->generation[sizeof(Control()->generation) - 1] = 0;
    return TOBII_ERROR_NO_ERROR;
}

__declspec(dllexport) tobii_error_t tobii_gaze_point_subscribe(tobii_device_t*, tobii_gaze_point_callback_t callback,
                                                               void* user) {
    Log("tobii_gaze_point_subscribe user=%s", user ? "set" : "null");
    g_Device.gaze = callback;
    return TOBII_ERROR_NO_ERROR;
}
__declspec(dllexport) tobii_error_t tobii_gaze_point_unsubscribe(tobii_device_t*) {
    Log("tobii_gaze_point_unsubscribe");
    g_Device.gaze = nullptr;
    return TOBII_ERROR_NO_ERROR;
}
__declspec(dllexport) tobii_error_t tobii_gaze_origin_subscribe(tobii_device_t*, tobii_gaze_origin_callback_t callback,
                                                                void*) {
    Log("tobii_gaze_origin_subscribe");
    g_Device.origin = callback;
    return TOBII_ERROR_NO_ERROR;
}
__declspec(dllexport) tobii_error_t tobii_gaze_origin_unsubscribe(tobii_device_t*) {
    Log("tobii_gaze_origin_unsubscribe");
    g_Device.origin = nullptr;
    return TOBII_ERROR_NO_ERROR;
}
__declspec(dllexport) tobii_error_t tobii_head_pose_subscribe(tobii_device_t*, tobii_head_pose_callback_t callback,
                                                              void*) {
    Log("tobii_head_pose_subscribe");
    g_Device.head = callback;
    return TOBII_ERROR_NO_ERROR;
}
__declspec(dllexport) tobii_error_t tobii_head_pose_unsubscribe(tobii_device_t*) {
    Log("tobii_head_pose_unsubscribe");
    g_Device.head = nullptr;
    return TOBII_ERROR_NO_ERROR;
}
__declspec(dllexport) tobii_error_t tobii_notifications_subscribe(tobii_device_t*,
                                                                  tobii_notifications_callback_t callback, void*) {
    Log("tobii_notifications_subscribe");
    g_Device.notifications = callback;
    return TOBII_ERROR_NO_ERROR;
}
__declspec(dllexport) tobii_error_t tobii_notifications_unsubscribe(tobii_device_t*) {
    Log("tobii_notifications_unsubscribe");
    g_Device.notifications = nullptr;
    return TOBII_ERROR_NO_ERROR;
}

#if TOBII_STANDIN_MAJOR >= 3
__declspec(dllexport) tobii_error_t tobii_set_enabled_eye(tobii_device_t* device, int eye) {
    Log("tobii_set_enabled_eye eye=%d", eye);
    EnterQuestion(device);
    LeaveQuestion();
    return TOBII_ERROR_NO_ERROR;
}
#endif

__declspec(dllexport) tobii_error_t tobii_stream_supported(tobii_device_t* device, int stream, int* supported) {
    Log("tobii_stream_supported stream=%d", stream);
    EnterQuestion(device);
    *supported = stream == TOBII_STREAM_HEAD_POSE && Control()->headPoseSupported ? 1 : 0;
    LeaveQuestion();
    return TOBII_ERROR_NO_ERROR;
}

#if TOBII_STANDIN_MAJOR >= 3
__declspec(dllexport) tobii_error_t tobii_wait_for_callbacks(int count, tobii_device_t* const* devices) {
    return WaitCommon("devices-only", count, devices);
}
#else
__declspec(dllexport) tobii_error_t tobii_wait_for_callbacks(tobii_engine_t* engine, int count,
                                                             tobii_device_t* const* devices) {
    return WaitCommon(engine ? "engine=set" : "engine=null", count, devices);
}
#endif

__declspec(dllexport) tobii_error_t tobii_device_process_callbacks(tobii_device_t* device) {
    TobiiStandInControl* control = Control();
    if (!g_Device.processLogged) {
        g_Device.processLogged = true;
        Log("tobii_device_process_callbacks");
    }
    if (!IsOurDevice(device)) return 1;
    if (control->unplugged) {
        Log("tobii_device_process_callbacks connection-failed");
        return TOBII_ERROR_CONNECTION_FAILED;
    }
    const int64_t stamp = NowUs() - control->ageUs;
    if (g_Device.origin) {
        tobii_gaze_origin_t origin = {};
        origin.timestamp_us = stamp;
        origin.left_validity = control->leftValid;
        origin.right_validity = control->rightValid;
        g_Device.origin(&origin, nullptr);
    }
    if (g_Device.gaze) {
        tobii_gaze_point_t point = {};
        point.timestamp_us = stamp;
        point.validity = control->gazeValid;
        point.position_xy[0] = control->gazeX;
        point.position_xy[1] = control->gazeY;
        g_Device.gaze(&point, nullptr);
    }
    if (g_Device.head) {
        tobii_head_pose_t pose = {};
        pose.timestamp_us = stamp;
        for (int& validity : pose.rotation_validity_xyz) validity = control->headValid;
        pose.rotation_xyz[0] = control->pitch;
        pose.rotation_xyz[1] = control->yaw;
        pose.rotation_xyz[2] = control->roll;
        g_Device.head(&pose, nullptr);
    }
    return TOBII_ERROR_NO_ERROR;
}

__declspec(dllexport) tobii_error_t tobii_device_reconnect(tobii_device_t*) {
    TobiiStandInControl* control = Control();
    const tobii_error_t result = control->unplugged ? (control->reconnectResult ? control->reconnectResult : 5) : 0;
    Log("tobii_device_reconnect result=%d", result);
    return result;
}

__declspec(dllexport) tobii_error_t tobii_system_clock(tobii_api_t*, int64_t* timestamp) {
    if (!g_Device.clockLogged) {
        g_Device.clockLogged = true;
        Log("tobii_system_clock");
    }
    *timestamp = NowUs();
    return TOBII_ERROR_NO_ERROR;
}

__declspec(dllexport) const char* tobii_error_message(tobii_error_t error) {
    switch (error) {
        case TOBII_ERROR_CONNECTION_FAILED: return "TOBII_ERROR_CONNECTION_FAILED";
        case TOBII_ERROR_TIMED_OUT: return "TOBII_ERROR_TIMED_OUT";
        default: return "TOBII_ERROR_UNKNOWN";
    }
}

}  // extern "C"
