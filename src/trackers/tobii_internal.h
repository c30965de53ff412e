// The Tobii back-end's own pieces that its tests reach: the bound engine
// calls, the decisions kept free of system calls, and the callbacks.
#pragma once
#include <windows.h>
#include "trackers/tobii_stream_api.h"
#include "trackers/trackers.h"

// Every engine function the back-end calls, bound in one place when the
// library is loaded; a null entry is a function the library lacks.
struct TobiiEngineCalls {
    tobii_api_create_t apiCreate;
    tobii_api_destroy_t apiDestroy;
    tobii_enumerate_local_device_urls_t enumerateLocalDeviceUrls;
    void (*deviceCreate)();   // tobii_device_create_v4_t or _v2_t by the version
    tobii_device_destroy_t deviceDestroy;
    tobii_get_device_info_t getDeviceInfo;
    tobii_gaze_point_subscribe_t gazePointSubscribe;
    tobii_unsubscribe_t gazePointUnsubscribe;
    tobii_gaze_origin_subscribe_t gazeOriginSubscribe;
    tobii_unsubscribe_t gazeOriginUnsubscribe;
    tobii_head_pose_subscribe_t headPoseSubscribe;
    tobii_unsubscribe_t headPoseUnsubscribe;
    tobii_notifications_subscribe_t notificationsSubscribe;
    tobii_unsubscribe_t notificationsUnsubscribe;
    tobii_set_enabled_eye_t setEnabledEye;
    tobii_stream_supported_t streamSupported;
    void (*waitForCallbacks)();   // tobii_wait_for_callbacks_v3_t or _v2_t by the version
    tobii_device_process_callbacks_t deviceProcessCallbacks;
    tobii_device_reconnect_t deviceReconnect;
    tobii_system_clock_t systemClock;
    tobii_error_message_t errorMessage;
};
extern TobiiEngineCalls g_TobiiCalls;
extern HMODULE g_TobiiEngineModule;
extern double g_TobiiEngineVersion;
extern tobii_api_t* g_TobiiApi;
extern tobii_device_t* g_TobiiDevice;
extern HANDLE g_TobiiEyeSelectionThread;

// Where the callbacks hand their samples; the pointer engine's functions
// unless a test puts its own in.
struct TobiiSampleSinks {
    void (*gaze)(float x, float y, bool movePointer, bool feedGazeTrace);
    void (*headAngles)(bool valid, double yaw, double pitch, double roll, double rangeX, double rangeY,
                       double offsetX, double offsetY, bool feedGazeTrace);
    bool (*headGestures)(bool pitchValid, bool yawValid, bool rollValid, float pitch, float yaw, float roll);
    bool (*eyeCloseActionHeld)();
};
extern TobiiSampleSinks g_TobiiSinks;

// The tracker kind of a device generation text; queried false when the
// device information could not be read.
int32_t TobiiGenerationToKind(const char* generation, bool queried);
// Head pose from an IS4 device: by the Tobii software installed. bundleVersion
// is the EyeX bundle's Version text, null when missing.
bool Is4OffersHeadPose(bool configurationFound, const wchar_t* bundleVersion);
// Head pose by kind and the engine's answer (the IS4 rule apart).
bool TobiiKindOffersHeadPose(int32_t kind, bool streamSupported, bool configurationFound,
                             const wchar_t* bundleVersion);
// The user is seen in a gaze sample, by the eye selection; updates the eye
// flags for selection 0 as the back-end does.
bool IsTobiiUserSeen(bool valid, int32_t eyeToUse);
// The file version's major.minor as one number (4.1 for 4.1.x.y).
double TobiiVersionNumber(DWORD fileVersionMs);
// A sample at the timestamp is too old at the engine time now.
inline bool IsTobiiSampleStale(int64_t now, int64_t timestamp) { return now - timestamp >= 1000000; }

void OnTobiiGazePoint(const tobii_gaze_point_t* gazePoint, void* userData);
void OnTobiiGazeOrigin(const tobii_gaze_origin_t* gazeOrigin, void* userData);
void OnTobiiHeadPose(const tobii_head_pose_t* headPose, void* userData);
void OnTobiiNotification(const tobii_notification_t* notification, void* userData);
void OnTobiiDeviceUrl(const char* url, void* userData);

// The pump's reconnect: up to 40 attempts 250 ms apart while the engine says
// try again; the final result (0 reconnected, else 5). sleep is the wait.
tobii_error_t ReconnectTobiiDevice(void (*sleep)(DWORD));
