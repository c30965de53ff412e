// The camera library of the OptiTrack Camera SDK (lib\CameraLibrary2015x64S.dll)
// is a C++ class library; the program reaches it through the loader module
// tqcl2015_debug.dll, which brings the library into the process and offers
// one flat C export per library operation that the program uses. These are
// the program's declarations of those exports; the loader module is an outside
// part found with the SDK's lib folder as the extra DLL search folder.
#pragma once
#include <cstdint>

extern "C" {

// Declares the flat C interface between the program and the camera library: opaque handles, plain
// structures for the data and one function type per kind of call. A camera comes from the manager
// and yields frames; a frame yields objects, whose positions are undistorted and then used
// directly or pushed through the vector and processing modules. Frames must be released and
// modules destroyed by the program. The export list at the end ties each name to its type, and the
// C linkage fits a lookup by plain name.
typedef struct tqcl_camera tqcl_camera;
typedef struct tqcl_frame tqcl_frame;
typedef struct tqcl_vector tqcl_vector;
typedef struct tqcl_vector_processing tqcl_vector_processing;

// The camera's lens distortion model.
struct tqcl_distortion {
    // In sensor pixels; the frame loop divides it by the sensor's pixel width and multiplies by
    // the width in millimetres to get the focal length for the vector module.
    double horizontalFocalLength;
    double verticalFocalLength;
    double kc1, kc2, kc3;
    double tangential0, tangential1;
    double lensCenterX, lensCenterY;
    int32_t distort;
};

// The camera's imager geometry.
struct tqcl_imager {
    double physicalPixelWidth;    // of the imager, in pixels of the full sensor
    double physicalPixelHeight;
    double imagerWidth;           // in mm
    double imagerHeight;
    // Can differ from the physical size above when the camera delivers a reduced image; the two
    // are passed to the vector module separately.
    int32_t pixelWidth;           // of the image delivered
    int32_t pixelHeight;
};

// One object (marker) of a frame, in image pixels.
struct tqcl_object {
    // Positions as seen through the lens. They go through tqcl_undistort_point before they are
    // used.
    double x, y;
    // Decides which object is the marker when a single one is followed: the largest wins.
    double area;
    int32_t width, height;
};

// Filled once per run of the frame loop from the camera's distortion model and imager geometry,
// before the first frame is processed.
struct tqcl_vector_settings {
    tqcl_distortion distortion;
    double imagerFocalLength;
    double imagerWidth, imagerHeight;
    // The frame loop sets this to half the physical pixel size, the middle of the sensor, and not
    // to the lens centre of the distortion model.
    double principalX, principalY;
    int32_t pixelWidth, pixelHeight;
    int32_t arrangement;          // the module's first settings flag
};

// The frame loop chooses the clip model by the track target and leaves the two other settings at
// 0.
struct tqcl_processing_settings {
    int32_t clipModel;            // 0 TrackClip, 1 TrackClip Pro
    int32_t showPivotPoint;
    int32_t showProcessed;
};

// CameraManager
typedef void (*tqcl_manager_wait_for_initialization_t)();
// Null means that no camera is there (yet); callers try again or report the failure.
typedef tqcl_camera* (*tqcl_manager_get_camera_t)();
// Read on the same clock as the frames' time stamps, so the difference of the two is a frame's
// age.
typedef double (*tqcl_manager_time_stamp_t)();
typedef void (*tqcl_manager_shutdown_t)();
typedef void (*tqcl_manager_destroy_instance_t)();
// Camera
typedef int32_t (*tqcl_camera_int_t)(tqcl_camera* camera);
// Shared by the queries for disconnected and running. Both are asked only when no frame came,
// apart from one check right after the start.
typedef bool (*tqcl_camera_bool_t)(tqcl_camera* camera);
// One LED per call, named by its number; the program uses 1, 2 and the powers of two from 16 to
// 512.
typedef void (*tqcl_camera_set_led_t)(tqcl_camera* camera, int32_t led, bool on);
typedef void (*tqcl_camera_stop_t)(tqcl_camera* camera, bool turnNumericOff);
typedef void (*tqcl_camera_void_t)(tqcl_camera* camera);
typedef void (*tqcl_camera_set_flag_t)(tqcl_camera* camera, bool on);
// Null when no new frame is waiting, which is no error by itself. Each frame received has to go
// back through tqcl_frame_release.
typedef tqcl_frame* (*tqcl_camera_get_frame_t)(tqcl_camera* camera);
typedef void (*tqcl_camera_distortion_t)(tqcl_camera* camera, tqcl_distortion* model);
typedef void (*tqcl_camera_imager_t)(tqcl_camera* camera, tqcl_imager* imager);
typedef void (*tqcl_camera_set_video_type_t)(tqcl_camera* camera, int32_t type);
// Frame
typedef int32_t (*tqcl_frame_int_t)(tqcl_frame* frame);
// Valid indexes run from 0 to the object count less one. False means the object could not be read,
// and the caller skips it.
typedef bool (*tqcl_frame_object_t)(tqcl_frame* frame, int32_t index, tqcl_object* object);
typedef double (*tqcl_frame_time_stamp_t)(tqcl_frame* frame);
// The frame's size, objects and time stamp must be read before this call.
typedef void (*tqcl_frame_release_t)(tqcl_frame* frame);
// Core
typedef void (*tqcl_undistort_t)(const tqcl_distortion* model, double* x, double* y);
// cModuleVector and cModuleVectorProcessing
typedef tqcl_vector* (*tqcl_vector_create_t)();
// Takes the settings by pointer; the frame loop passes a local structure that lives as long as the
// loop runs.
typedef void (*tqcl_vector_set_settings_t)(tqcl_vector* vector, const tqcl_vector_settings* settings);
typedef void (*tqcl_vector_begin_frame_t)(tqcl_vector* vector);
// Called once per object between the begin and calculate calls, with the position already
// undistorted but area and size as the frame gave them.
typedef void (*tqcl_vector_push_marker_t)(tqcl_vector* vector, double x, double y, double area, int32_t width,
                                          int32_t height);
typedef void (*tqcl_vector_calculate_t)(tqcl_vector* vector);
typedef tqcl_vector_processing* (*tqcl_processing_create_t)();
typedef void (*tqcl_processing_set_settings_t)(tqcl_vector_processing* processing,
                                               const tqcl_processing_settings* settings);
typedef void (*tqcl_processing_push_t)(tqcl_vector_processing* processing, tqcl_vector* vector);
// The frame loop goes on to the orientation only when this is exactly 3.
typedef int32_t (*tqcl_processing_marker_count_t)(tqcl_vector_processing* processing);
// What the first two angles mean depends on the clip model: yaw and pitch for the plain clip,
// negated pitch and yaw for the Pro clip.
typedef void (*tqcl_processing_orientation_t)(tqcl_vector_processing* processing, double* first, double* second,
                                              double* third);
// Takes an untyped pointer because one export destroys both the vector and the processing module.
typedef void (*tqcl_destroy_t)(void* module);

}  // extern "C"

// The loader's exports by name, in the order the program binds them.
#define CAMERA_EXPORTS(X)                                                         \
    X(tqcl_manager_wait_for_initialization, tqcl_manager_wait_for_initialization_t) \
    X(tqcl_manager_get_camera, tqcl_manager_get_camera_t)                         \
    X(tqcl_manager_time_stamp, tqcl_manager_time_stamp_t)                         \
    X(tqcl_manager_shutdown, tqcl_manager_shutdown_t)                             \
    X(tqcl_manager_destroy_instance, tqcl_manager_destroy_instance_t)             \
    X(tqcl_camera_revision, tqcl_camera_int_t)                                    \
    X(tqcl_camera_state, tqcl_camera_int_t)                                       \
    X(tqcl_camera_set_led, tqcl_camera_set_led_t)                                 \
    X(tqcl_camera_stop, tqcl_camera_stop_t)                                       \
    X(tqcl_camera_start, tqcl_camera_void_t)                                      \
    X(tqcl_camera_is_disconnected, tqcl_camera_bool_t)                            \
    X(tqcl_camera_is_running, tqcl_camera_bool_t)                                 \
    X(tqcl_camera_set_text_overlay, tqcl_camera_set_flag_t)                       \
    X(tqcl_camera_get_frame, tqcl_camera_get_frame_t)                             \
    X(tqcl_camera_switch_state, tqcl_camera_int_t)                                \
    X(tqcl_camera_distortion_model, tqcl_camera_distortion_t)                     \
    X(tqcl_camera_imager, tqcl_camera_imager_t)                                   \
    X(tqcl_camera_set_video_type, tqcl_camera_set_video_type_t)                   \
    X(tqcl_camera_release, tqcl_camera_void_t)                                    \
    X(tqcl_frame_object_count, tqcl_frame_int_t)                                  \
    X(tqcl_frame_object, tqcl_frame_object_t)                                     \
    X(tqcl_frame_width, tqcl_frame_int_t)                                         \
    X(tqcl_frame_height, tqcl_frame_int_t)                                        \
    X(tqcl_frame_time_stamp, tqcl_frame_time_stamp_t)                             \
    X(tqcl_frame_release, tqcl_frame_release_t)                                   \
    X(tqcl_undistort_point, tqcl_undistort_t)                                     \
    X(tqcl_vector_create, tqcl_vector_create_t)                                   \
    X(tqcl_vector_set_settings, tqcl_vector_set_settings_t)                       \
    X(tqcl_vector_begin_frame, tqcl_vector_begin_frame_t)                         \
    X(tqcl_vector_push_marker, tqcl_vector_push_marker_t)                         \
    X(tqcl_vector_calculate, tqcl_vector_calculate_t)                             \
    X(tqcl_processing_create, tqcl_processing_create_t)                           \
    X(tqcl_processing_set_settings, tqcl_processing_set_settings_t)               \
    X(tqcl_processing_push, tqcl_processing_push_t)                               \
    X(tqcl_processing_marker_count, tqcl_processing_marker_count_t)               \
    X(tqcl_processing_orientation, tqcl_processing_orientation_t)                 \
    X(tqcl_module_destroy, tqcl_destroy_t)
