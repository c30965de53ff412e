// The calls of the Irisbond library (IrisbondAPI.dll) that the program makes,
// as the program declares them: the library is an outside part loaded at run
// time from the program's own folder; nothing here links it.
#pragma once
#include <cstdint>

extern "C" {

// Called by the library on its own thread for every sample: the time in ms
// since 1 January 1970 (UTC), the gaze point in pixels of the screen, two
// further values the program does not use, the screen size the point refers
// to, and whether each eye was found.
typedef void (*irisbond_data_callback_t)(int64_t timestampMs, float x, float y, float unused1, float unused2,
                                         int32_t screenWidth, int32_t screenHeight, bool leftFound, bool rightFound);

typedef int (*irisbond_start_t)();   // 0 started, 1 no tracker, other: failure
typedef void (*irisbond_stop_t)();
typedef bool (*irisbond_tracker_is_present_t)();
typedef void (*irisbond_set_data_callback_t)(irisbond_data_callback_t callback);
typedef void (*irisbond_set_smooth_value_t)(int value);
typedef void (*irisbond_set_user_eye_control_mode_t)(int mode);   // 2 both, 0 left, 1 right
typedef bool (*irisbond_load_calibration_char_t)(const char* calibration);
typedef const char* (*irisbond_get_calibration_char_t)();
// Colours as red << 24 | green << 16 | blue << 8 | 255.
typedef void (*irisbond_set_calibration_colors_t)(uint32_t foreground, uint32_t background);
typedef void (*irisbond_start_calibration_t)(int points);
typedef int (*irisbond_wait_for_calibration_to_end_t)(int value);   // 3: completed

}  // extern "C"

// The exports by name, in the order the program binds them.
#define IRISBOND_EXPORTS(X)                                                                          \
    X(start, irisbond_start_t)                                                                       \
    X(stop, irisbond_stop_t)                                                                         \
    X(trackerIsPresent, irisbond_tracker_is_present_t)                                               \
    X(setDataCallback, irisbond_set_data_callback_t)                                                 \
    X(setSmoothValue, irisbond_set_smooth_value_t)                                                   \
    X(setUserEyeControlMode, irisbond_set_user_eye_control_mode_t)                                   \
    X(loadCalibrationChar, irisbond_load_calibration_char_t)                                         \
    X(getCalibrationChar, irisbond_get_calibration_char_t)                                           \
    X(setCalibrationColors, irisbond_set_calibration_colors_t)                                       \
    X(startCalibration, irisbond_start_calibration_t)                                                \
    X(waitForCalibrationToEnd, irisbond_wait_for_calibration_to_end_t)
