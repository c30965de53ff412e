// The parts of the Tobii stream engine (tobii_stream_engine.dll) that the
// program calls: result codes, the records its callbacks receive and the
// function types, including the forms that changed between library versions.
// The engine is an outside library loaded at run time; nothing here links it.
#pragma once
#include <cstdint>

extern "C" {

// These three types stay incomplete, so the program can hold only pointers to them, and the
// objects are made and released by the engine's own calls. The api handle goes into enumeration,
// device creation and the clock; the device handle goes into the subscribe, pump and reconnect
// calls.
typedef struct tobii_api_t tobii_api_t;
typedef struct tobii_device_t tobii_device_t;
typedef struct tobii_engine_t tobii_engine_t;
typedef int tobii_error_t;

// The fixed underlying type is the same int that the calls return, so a result compares directly
// with these names. A returned code need not be among them.
enum : tobii_error_t {
    TOBII_ERROR_NO_ERROR = 0,
    TOBII_ERROR_CONNECTION_FAILED = 5,
    TOBII_ERROR_TIMED_OUT = 6,
    TOBII_ERROR_CONNECTION_FAILED_DRIVER = 20,
};

enum : int {
    TOBII_VALIDITY_INVALID = 0,
    TOBII_VALIDITY_VALID = 1,
};

// Values from separate engine enumerations share this list, so numbers repeat: 1 is both the
// interactive field of use and the right eye. The compiler cannot catch one passed in place of the
// other.
enum : int {
    TOBII_STREAM_HEAD_POSE = 4,
    TOBII_FIELD_OF_USE_INTERACTIVE = 1,
    TOBII_ENABLED_EYE_LEFT = 0,
    TOBII_ENABLED_EYE_RIGHT = 1,
    TOBII_ENABLED_EYE_BOTH = 2,
    TOBII_NOTIFICATION_TYPE_CALIBRATION_STATE_CHANGED = 0,
    TOBII_NOTIFICATION_VALUE_TYPE_STATE = 2,
};

struct tobii_gaze_point_t {
    // Microseconds. IsTobiiSampleStale measures age against it: at engine time 5000000 a sample
    // stamped 4000000 is stale, one stamped 4000001 is not.
    int64_t timestamp_us;
    int validity;
    float position_xy[2];
};

struct tobii_gaze_origin_t {
    int64_t timestamp_us;
    // Each eye has its own flag, so one eye's origin can be valid while the other's is not.
    int left_validity;
    float left_xyz[3];
    int right_validity;
    float right_xyz[3];
};

struct tobii_head_pose_t {
    int64_t timestamp_us;
    int position_validity;
    float position_xyz[3];
    // One flag per axis, unlike the single flag for position: a rotation can be valid on one axis
    // and invalid on another.
    int rotation_validity_xyz[3];
    float rotation_xyz[3];
};

struct tobii_notification_t {
    int type;
    int value_type;
    // The members overlap, so check value_type before reading: state holds the value only for
    // TOBII_NOTIFICATION_VALUE_TYPE_STATE.
    union {
        float float_;
        int state;
        char text[64];
    } value;
};

// The device information record: 2048 bytes, the generation text among them.
struct tobii_device_info_t {
    char serial_number[256];
    char model[256];
    char generation[256];
    char firmware_version[256];
    char integration_id[128];
    char hw_calibration_version[128];
    char hw_calibration_date[128];
    char lot_id[128];
    char integration_type[256];
    char runtime_build_version[256];
};
// Six fields of 256 bytes and four of 128 give 1536 + 512 = 2048. The check covers the total only;
// swapping two fields of equal size would still pass.
static_assert(sizeof(tobii_device_info_t) == 2048, "the engine fills 2048 bytes");

typedef void (*tobii_gaze_point_callback_t)(const tobii_gaze_point_t* gaze_point, void* user_data);
typedef void (*tobii_gaze_origin_callback_t)(const tobii_gaze_origin_t* gaze_origin, void* user_data);
typedef void (*tobii_head_pose_callback_t)(const tobii_head_pose_t* head_pose, void* user_data);
typedef void (*tobii_notifications_callback_t)(const tobii_notification_t* notification, void* user_data);
typedef void (*tobii_device_url_receiver_t)(const char* url, void* user_data);

typedef tobii_error_t (*tobii_api_create_t)(tobii_api_t** api, const void* custom_alloc, const void* custom_log);
typedef tobii_error_t (*tobii_api_destroy_t)(tobii_api_t* api);
typedef tobii_error_t (*tobii_enumerate_local_device_urls_t)(tobii_api_t* api, tobii_device_url_receiver_t receiver,
                                                            void* user_data);
// Version 4 and later take the field of use; earlier versions do not.
typedef tobii_error_t (*tobii_device_create_v4_t)(tobii_api_t* api, const char* url, int field_of_use,
                                                 tobii_device_t** device);
// TobiiEngineCalls keeps either creation form as an untyped function pointer, so it must be cast
// back to the form matching the loaded version before the call; the wrong one would shift the
// device argument.
typedef tobii_error_t (*tobii_device_create_v2_t)(tobii_api_t* api, const char* url, tobii_device_t** device);
typedef tobii_error_t (*tobii_device_destroy_t)(tobii_device_t* device);
typedef tobii_error_t (*tobii_get_device_info_t)(tobii_device_t* device, tobii_device_info_t* info);
typedef tobii_error_t (*tobii_gaze_point_subscribe_t)(tobii_device_t* device, tobii_gaze_point_callback_t callback,
                                                     void* user_data);
typedef tobii_error_t (*tobii_gaze_origin_subscribe_t)(tobii_device_t* device, tobii_gaze_origin_callback_t callback,
                                                      void* user_data);
typedef tobii_error_t (*tobii_head_pose_subscribe_t)(tobii_device_t* device, tobii_head_pose_callback_t callback,
                                                    void* user_data);
typedef tobii_error_t (*tobii_notifications_subscribe_t)(tobii_device_t* device,
                                                        tobii_notifications_callback_t callback, void* user_data);
// One type serves the gaze point, gaze origin, head pose and notification streams. It takes no
// callback, so the device alone identifies what is ended.
typedef tobii_error_t (*tobii_unsubscribe_t)(tobii_device_t* device);
typedef tobii_error_t (*tobii_set_enabled_eye_t)(tobii_device_t* device, int enabled_eye);
// Two results come back: the error code tells whether the question was answered, and supported
// holds the answer only when it was.
typedef tobii_error_t (*tobii_stream_supported_t)(tobii_device_t* device, int stream, int* supported);
// Version 3 and later wait on the device list alone; version 2 took an engine first.
typedef tobii_error_t (*tobii_wait_for_callbacks_v3_t)(int device_count, tobii_device_t* const* devices);
typedef tobii_error_t (*tobii_wait_for_callbacks_v2_t)(tobii_engine_t* engine, int device_count,
                                                      tobii_device_t* const* devices);
// Waiting only blocks until data arrives; this call is what runs the subscribed callbacks, on the
// calling thread.
typedef tobii_error_t (*tobii_device_process_callbacks_t)(tobii_device_t* device);
typedef tobii_error_t (*tobii_device_reconnect_t)(tobii_device_t* device);
// Reads the clock that sample timestamps are measured on, so ages must be computed from it and not
// from a Windows tick count.
typedef tobii_error_t (*tobii_system_clock_t)(tobii_api_t* api, int64_t* timestamp_us);
typedef const char* (*tobii_error_message_t)(tobii_error_t error);

}  // extern "C"
