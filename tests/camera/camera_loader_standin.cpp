// A stand-in tqcl2015_debug.dll: one scripted camera that plays the objects
// of the test's control block, vector modules that report the scripted
// orientation, counts of the frames handed out and released, and a log of
// the calls (the per-frame calls only once each). It imports the stand-in
// camera library, as the real loader brings the real one in.
#include "camera/camera_standin.h"
#include "support/standin_script.h"
#include "trackers/camera_library_api.h"
#include <cstdarg>
#include <cstdio>

// Answers the loader's exported calls from a block of settings shared with the test. Control()
// finds that block anew in each call that needs it, so the test can change the answers while the
// program runs. Cameras and modules are mere tokens, while a frame is a heap object that lives
// from tqcl_camera_get_frame to tqcl_frame_release. Most calls that change something only write a
// log line and leave the answers as they were.
extern "C" __declspec(dllimport) int standin_camera_library_revision();

namespace {

// Log hands this lock on with each line, so it must be initialised before the first Log call.
CRITICAL_SECTION g_Lock;
CameraStandInControl* g_Control = nullptr;
CameraStandInControl g_Defaults = {};
// Only the addresses matter: they serve as non-null handles, and nothing here reads through them
// or frees them.
int g_CameraToken = 0, g_VectorToken = 0, g_ProcessingToken = 0;
// Never set back, so "GetFrame" is logged once for as long as the DLL stays loaded.
bool g_FrameLogged = false;

// Holds only the time. Object count, objects and size are read from the control block when asked
// for, so a change there also shows in a frame already handed out.
struct StandInFrame {
    double stamp;
};

CameraStandInControl* Control() { return OpenStandInScript(CAMERA_STANDIN_MAPPING, &g_Control, &g_Defaults); }

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendStandInLine(Control()->logPath, &g_Lock, format, args);
    va_end(args);
}

// The manager's clock and the frame stamps both come from here, so their difference is a frame's
// age: 12500 ms gives 12.5.
double NowSeconds() { return static_cast<double>(GetTickCount64()) / 1000.0; }

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Must come before the Log below, which already uses the lock.
        InitializeCriticalSection(&g_Lock);
        Log("loaded with camera library %d", standin_camera_library_revision());
    }
    if (reason == DLL_PROCESS_DETACH) Log("unloaded");
    return TRUE;
}

__declspec(dllexport) void tqcl_manager_wait_for_initialization() {}
__declspec(dllexport) tqcl_camera* tqcl_manager_get_camera() {
    // Read once, so that the log line and the returned pointer agree even if the test changes the
    // block in between.
    const bool present = Control()->present != 0;
    Log("GetCamera %s", present ? "found" : "none");
    return present ? reinterpret_cast<tqcl_camera*>(&g_CameraToken) : nullptr;
}
__declspec(dllexport) double tqcl_manager_time_stamp() { return NowSeconds(); }
__declspec(dllexport) void tqcl_manager_shutdown() { Log("Shutdown"); }
__declspec(dllexport) void tqcl_manager_destroy_instance() { Log("DestroyInstance"); }

__declspec(dllexport) int32_t tqcl_camera_revision(tqcl_camera*) { return Control()->revision; }
__declspec(dllexport) int32_t tqcl_camera_state(tqcl_camera*) { return Control()->state; }
__declspec(dllexport) void tqcl_camera_set_led(tqcl_camera*, int32_t led, bool on) {
    Log("SetLED %d %s", led, on ? "on" : "off");
}
// Stop and Start are only logged. tqcl_camera_is_running follows the control block, so it still
// answers true after a Stop until the test sets stopped.
__declspec(dllexport) void tqcl_camera_stop(tqcl_camera*, bool flag) { Log("Stop %s", flag ? "true" : "false"); }
__declspec(dllexport) void tqcl_camera_start(tqcl_camera*) { Log("Start"); }
__declspec(dllexport) bool tqcl_camera_is_disconnected(tqcl_camera*) { return Control()->disconnected != 0; }
__declspec(dllexport) bool tqcl_camera_is_running(tqcl_camera*) {
    return !Control()->disconnected && !Control()->stopped;
}
__declspec(dllexport) void tqcl_camera_set_text_overlay(tqcl_camera*, bool on) {
    Log("SetTextOverlay %s", on ? "on" : "off");
}
__declspec(dllexport) tqcl_frame* tqcl_camera_get_frame(tqcl_camera*) {
    CameraStandInControl* control = Control();
    // Slows a caller that polls in a loop, also when no frame follows.
    Sleep(5);
    if (control->noFrames || control->disconnected) return nullptr;
    if (!g_FrameLogged) {
        g_FrameLogged = true;
        Log("GetFrame");
    }
    // The caller owns the frame and gives it back through tqcl_frame_release. With staleFrames
    // set, a frame made at 100.0 s is stamped 98.0.
    auto* frame = new StandInFrame{NowSeconds() - (control->staleFrames ? 2.0 : 0.0)};
    // Counted only when a frame is really handed out, so a test can compare this with
    // framesReleased to find frames that were kept.
    InterlockedIncrement(&control->framesHandedOut);
    return reinterpret_cast<tqcl_frame*>(frame);
}
__declspec(dllexport) int32_t tqcl_camera_switch_state(tqcl_camera*) { return Control()->switchState; }
__declspec(dllexport) void tqcl_camera_distortion_model(tqcl_camera*, tqcl_distortion* model) {
    *model = {};
    model->horizontalFocalLength = 500.0;
    model->verticalFocalLength = 500.0;
}
__declspec(dllexport) void tqcl_camera_imager(tqcl_camera*, tqcl_imager* imager) {
    *imager = {640.0, 480.0, 4.0, 3.0, 640, 480};
}
__declspec(dllexport) void tqcl_camera_set_video_type(tqcl_camera*, int32_t type) { Log("SetVideoType %d", type); }
__declspec(dllexport) void tqcl_camera_release(tqcl_camera*) { Log("Release"); }

__declspec(dllexport) int32_t tqcl_frame_object_count(tqcl_frame*) { return Control()->objectCount; }
__declspec(dllexport) bool tqcl_frame_object(tqcl_frame*, int32_t index, tqcl_object* object) {
    CameraStandInControl* control = Control();
    // The block has room for four objects. With objectCount 6, tqcl_frame_object_count still says
    // 6, but indexes 4 and 5 give false and leave the output untouched.
    if (index < 0 || index >= control->objectCount || index >= 4) return false;
    const CameraStandInObject& source = control->objects[index];
    *object = {source.x, source.y, source.area, source.width, source.height};
    return true;
}
__declspec(dllexport) int32_t tqcl_frame_width(tqcl_frame*) { return Control()->frameWidth; }
__declspec(dllexport) int32_t tqcl_frame_height(tqcl_frame*) { return Control()->frameHeight; }
__declspec(dllexport) double tqcl_frame_time_stamp(tqcl_frame* frame) {
    return reinterpret_cast<StandInFrame*>(frame)->stamp;
}
__declspec(dllexport) void tqcl_frame_release(tqcl_frame* frame) {
    delete reinterpret_cast<StandInFrame*>(frame);
    InterlockedIncrement(&Control()->framesReleased);
}

// Leaves the point as it is, so the undistorted position equals the scripted one.
__declspec(dllexport) void tqcl_undistort_point(const tqcl_distortion*, double*, double*) {}

__declspec(dllexport) tqcl_vector* tqcl_vector_create() {
    Log("cModuleVector::Create");
    if (Control()->failModules) {
        // Set after the log line and right before returning, so that writing the log cannot
        // replace the error the caller reads.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<tqcl_vector*>(&g_VectorToken);
}
__declspec(dllexport) void tqcl_vector_set_settings(tqcl_vector*, const tqcl_vector_settings* settings) {
    Log("cModuleVector::SetSettings focal=%.1f principal=%.0f,%.0f pixels=%dx%d", settings->imagerFocalLength,
        settings->principalX, settings->principalY, settings->pixelWidth, settings->pixelHeight);
}
__declspec(dllexport) void tqcl_vector_begin_frame(tqcl_vector*) {}
// Markers are dropped: the orientation reported later comes from the script, whatever was pushed.
__declspec(dllexport) void tqcl_vector_push_marker(tqcl_vector*, double, double, double, int32_t, int32_t) {}
__declspec(dllexport) void tqcl_vector_calculate(tqcl_vector*) {}
__declspec(dllexport) tqcl_vector_processing* tqcl_processing_create() {
    // Does not look at failModules, so only the vector module can be made to fail.
    Log("cModuleVectorProcessing::Create");
    return reinterpret_cast<tqcl_vector_processing*>(&g_ProcessingToken);
}
__declspec(dllexport) void tqcl_processing_set_settings(tqcl_vector_processing*,
                                                        const tqcl_processing_settings* settings) {
    Log("cModuleVectorProcessing::SetSettings clip=%d", settings->clipModel);
}
__declspec(dllexport) void tqcl_processing_push(tqcl_vector_processing*, tqcl_vector*) {}
__declspec(dllexport) int32_t tqcl_processing_marker_count(tqcl_vector_processing*) { return Control()->markerCount; }
__declspec(dllexport) void tqcl_processing_orientation(tqcl_vector_processing*, double* first, double* second,
                                                       double* third) {
    CameraStandInControl* control = Control();
    *first = control->orientation[0];
    *second = control->orientation[1];
    *third = control->orientation[2];
}
// Takes either kind of module; both are static tokens, so there is nothing to free.
__declspec(dllexport) void tqcl_module_destroy(void*) {}

}  // extern "C"
