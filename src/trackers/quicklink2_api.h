// The calls of the EyeTech QuickLink2 library (QuickLink2.dll) that the
// program makes and the records they pass, as the program declares them: the
// library is an outside part loaded at run time from the program's own
// folder; nothing here links it.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

typedef int ql_result_t;   // 0 = success

enum : ql_result_t {
    QL_OK = 0,
    QL_CALIBRATION_INITIALIZE_FAILED = 1,
    QL_CALIBRATION_INVALID = 3,
    QL_TARGETS_FAILED = 11,
};

// One gaze point of the frame record, in percent of the screen.
struct ql_gaze_point_t {
    float x;
    float y;
};

// The library's frame record: 784 bytes, zeroed before each request. The
// program reads only the fields named below; their offsets are this program's
// reading of the record and have not been checked against a real device.
struct ql_frame_data_t {
    uint8_t imageHeader[16];       // 0: the image's pixel buffer and size
    double imageTimestampMs;       // 16: on the system tick clock
    uint8_t imageRest[40];         // 24
    uint8_t leftFound;             // 64
    uint8_t leftPad[3];
    ql_gaze_point_t leftGaze;      // 68
    uint8_t leftRest[204];         // 76
    uint8_t rightFound;            // 280
    uint8_t rightPad[3];
    ql_gaze_point_t rightGaze;     // 284
    uint8_t rightRest[204];        // 292
    uint8_t weightedValid;         // 496
    uint8_t weightedPad[3];
    ql_gaze_point_t weightedGaze;  // 500
    uint8_t rest[276];             // 508
};
static_assert(sizeof(ql_frame_data_t) == 784, "the library fills 784 bytes");
static_assert(offsetof(ql_frame_data_t, leftGaze) == 68 && offsetof(ql_frame_data_t, rightFound) == 280 &&
                  offsetof(ql_frame_data_t, weightedGaze) == 500,
              "field offsets");

struct ql_calibration_target_t {
    int32_t targetId;   // 0 ends the list
    float x;            // percent of the screen
    float y;
};

typedef ql_result_t (*ql_device_enumerate_t)(int32_t* count, int32_t* devices);
typedef ql_result_t (*ql_device_start_t)(int32_t device);
typedef ql_result_t (*ql_device_stop_t)(int32_t device);
typedef ql_result_t (*ql_device_get_frame_t)(int32_t device, int32_t waitMs, ql_frame_data_t* frame);
typedef ql_result_t (*ql_device_apply_calibration_t)(int32_t device, int32_t calibration);
typedef ql_result_t (*ql_device_import_settings_t)(int32_t device, int32_t settings);
typedef ql_result_t (*ql_api_import_settings_t)(int32_t settings);
typedef ql_result_t (*ql_settings_create_t)(int32_t source, int32_t* settings);
typedef ql_result_t (*ql_settings_set_value_int_t)(int32_t settings, const char* name, int32_t value);
typedef ql_result_t (*ql_calibration_load_t)(const char* path, int32_t* calibration);
typedef ql_result_t (*ql_calibration_save_t)(const char* path, int32_t calibration);
typedef ql_result_t (*ql_calibration_create_t)(int32_t source, int32_t* calibration);
typedef ql_result_t (*ql_calibration_initialize_t)(int32_t device, int32_t calibration, int32_t type);
typedef ql_result_t (*ql_calibration_get_targets_t)(int32_t calibration, int32_t* count,
                                                   ql_calibration_target_t* targets);
typedef ql_result_t (*ql_calibration_calibrate_t)(int32_t calibration, int32_t target, int32_t durationMs,
                                                 bool block);
typedef ql_result_t (*ql_calibration_get_status_t)(int32_t calibration, int32_t target, int32_t* status);
typedef ql_result_t (*ql_calibration_end_t)(int32_t calibration);

}  // extern "C"

// The exports by name, in the order the program binds them.
#define QUICKLINK_EXPORTS(X)                                            \
    X(QLDevice_Enumerate, ql_device_enumerate_t)                        \
    X(QLDevice_Start, ql_device_start_t)                                \
    X(QLDevice_Stop, ql_device_stop_t)                                  \
    X(QLDevice_GetFrame, ql_device_get_frame_t)                         \
    X(QLDevice_ApplyCalibration, ql_device_apply_calibration_t)         \
    X(QLDevice_ImportSettings, ql_device_import_settings_t)             \
    X(QLAPI_ImportSettings, ql_api_import_settings_t)                   \
    X(QLSettings_Create, ql_settings_create_t)                          \
    X(QLSettings_SetValueInt, ql_settings_set_value_int_t)              \
    X(QLCalibration_Load, ql_calibration_load_t)                        \
    X(QLCalibration_Save, ql_calibration_save_t)                        \
    X(QLCalibration_Create, ql_calibration_create_t)                    \
    X(QLCalibration_Initialize, ql_calibration_initialize_t)            \
    X(QLCalibration_GetTargets, ql_calibration_get_targets_t)           \
    X(QLCalibration_Calibrate, ql_calibration_calibrate_t)              \
    X(QLCalibration_GetStatus, ql_calibration_get_status_t)             \
    X(QLCalibration_Finalize, ql_calibration_end_t)                     \
    X(QLCalibration_Cancel, ql_calibration_end_t)
