// The NaturalPoint camera back-end (TrackIR 5, SmartNav 4 and their kin):
// the frame loop follows one reflective marker and maps its image position
// straight onto the screen, or lets the camera library's vector module turn a
// three-point clip into head angles. The camera's LEDs tell whether the
// target is seen; an unplugged camera is acquired again; a SmartNav's USB
// device is brought back to a defined state after use.
#include "trackers/backends_internal.h"
#include "trackers/camera_library_api.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include <setupapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <share.h>

// Runs a NaturalPoint camera as a pointer source. StartCameraTracker loads the loader module,
// binds its exports into one call table, picks a camera and starts the frame loop on the tracker
// thread. For each usable frame the loop follows either the largest marker or a three-point clip
// and hands the result to g_BackendSinks. The thread, the call table and g_Camera are shared
// state, so stopping has to join the loop before the camera is released and the module freed. The
// USB reset works apart from the library, through its own table of device calls.
volatile uint32_t g_SmartNavButtons = 0;
HMODULE g_CameraLoaderModule = nullptr;
tqcl_camera* volatile g_Camera = nullptr;

namespace {

// One function pointer per entry of CAMERA_EXPORTS, each member named like its export. BindAll
// relies on that: it uses the same name for the member and for the lookup, so a new entry in the
// list extends both.
struct CameraCalls {
#define CAMERA_SLOT(name, type) type name;
    CAMERA_EXPORTS(CAMERA_SLOT)
#undef CAMERA_SLOT
};
// Filled in one assignment after a complete bind and emptied again when the module is unloaded.
// Calls through it need g_CameraLoaderModule to be set.
CameraCalls g_Cl = {};

constexpr int kRevisionSmartNav4 = 8;

// The last failure to make the frame loop's modules that was shown (the
// frame loops run one after another, never at once).
DWORD g_ModuleErrorShown = 0;

// A missing export leaves a null member and makes the result false, but the binding goes on to the
// end. The caller then drops the whole module instead of working with half a table.
bool BindAll(HMODULE module, CameraCalls* calls) {
    bool all = true;
#define CAMERA_BIND(name, type)           \
    BindProc(module, calls->name, #name); \
    if (!calls->name) all = false;
    CAMERA_EXPORTS(CAMERA_BIND)
#undef CAMERA_BIND
    return all;
}


// The Camera SDK's lib folder, ending with a backslash.
bool CameraLibFolder(wchar_t out[MAX_PATH]) {
    wchar_t folder[MAX_PATH];
    // An installation that FindInstallFolder knows comes first; the usual folder under the 32-bit
    // Program Files is the fallback.
    if (!FindInstallFolder(L"OptiTrack Camera SDK", folder)) {
        wchar_t programFiles[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, programFiles)))
            return false;
        if (swprintf(folder, MAX_PATH, L"%ls\\OptiTrack\\Camera SDK", programFiles) < 0) return false;
    }
    // Trailing backslashes are cut so that the format below adds exactly one: "D:\SDK\" and
    // "D:\SDK" both give "D:\SDK\lib\".
    size_t length = wcslen(folder);
    while (length > 0 && folder[length - 1] == L'\\') folder[--length] = 0;
    return swprintf(out, MAX_PATH, L"%ls\\lib\\", folder) > 0;
}

// DBL_MAX cannot be a screen position, so it marks that there is no previous point. The frame loop
// sets it whenever the target is lost or a frame is held back or too old.
void ResetSmoothedPoint() {
    g_SmoothedPointerX = DBL_MAX;
    g_SmoothedPointerY = DBL_MAX;
}

// Ten naps of 100 ms with both flags looked at before each one and once more at the end, so a
// request is noticed after about a tenth of a second. False means interrupted; either pointer may
// be null.
bool SleepSecondWatching(const volatile uint8_t* quit, const volatile LONG* stop) {
    for (int step = 0; step < 10; ++step) {
        if ((quit && *quit) || (stop && *stop)) return false;
        Sleep(100);
    }
    return !((quit && *quit) || (stop && *stop));
}

// Releases the camera in use and the manager with it.
void ReleaseCamera() {
    tqcl_camera* camera = g_Camera;
    // The library is called only while its module is loaded. The camera is stopped and released
    // before the manager it came from is shut down, and g_Camera is cleared in between.
    if (camera && g_CameraLoaderModule) {
        g_Cl.tqcl_camera_stop(camera, true);
        g_Cl.tqcl_camera_release(camera);
        g_Camera = nullptr;
        g_Cl.tqcl_manager_shutdown();
        g_Cl.tqcl_manager_destroy_instance();
    }
    g_Camera = nullptr;
}

// Each attempt gives up the old camera together with the manager and asks a fresh manager for one.
// Ten attempts have nine pauses of a second between them. False stands for both a requested stop
// and a final loss, which the frame loop tells apart by g_TrackerThreadStop. A camera found here
// is not started; the loop does that when it sees that it is not running.
bool ReacquireCamera() {
    constexpr int kAttempts = 10;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ReleaseCamera();
        if (g_CameraLoaderModule) {
            g_Cl.tqcl_manager_wait_for_initialization();
            g_Camera = g_Cl.tqcl_manager_get_camera();
            if (g_Camera) return true;
        }
        // A second between attempts; after the last one the loss is told at once.
        if (attempt + 1 < kAttempts && !SleepSecondWatching(nullptr, &g_TrackerThreadStop)) return false;
    }
    return false;
}

// LED 32 follows the tracking state on every revision, LED 2 as well on the three listed ones.
void SetTrackingLeds(tqcl_camera* camera, int revision, bool valid) {
    if (revision == 9 || revision == 18 || revision == 35) g_Cl.tqcl_camera_set_led(camera, 2, valid);
    g_Cl.tqcl_camera_set_led(camera, 32, valid);
}

// The marker's screen point, or false when no marker is seen.
void FollowMarker(tqcl_frame* frame, const tqcl_distortion& model) {
    const int count = g_Cl.tqcl_frame_object_count(frame);
    tqcl_object best = {};
    double bestArea = 0.0;
    bool found = false;
    // The object with the largest area wins. The comparison is strict and starts at 0, so objects
    // without area never count and the first of equals stays: areas 12, 40, 40 pick the second
    // object.
    for (int i = 0; i < count; ++i) {
        tqcl_object object = {};
        if (!g_Cl.tqcl_frame_object(frame, i, &object)) continue;
        if (object.area > bestArea) {
            bestArea = object.area;
            best = object;
            found = true;
        }
    }
    if (!found) {
        // Takes back the 1 the frame loop set just before the call, so the loop sees the change
        // and switches the LEDs off.
        g_TrackingValid = 0;
        ResetSmoothedPoint();
        return;
    }
    const double w = g_Cl.tqcl_frame_width(frame), h = g_Cl.tqcl_frame_height(frame);
    const double screenW = g_ScreenWidth, screenH = g_ScreenHeight;
    // These sizes are divisors in MarkerToScreen and in the shares computed at the end.
    if (w <= 0 || h <= 0 || screenW <= 0 || screenH <= 0) return;
    double x = best.x, y = best.y;
    g_Cl.tqcl_undistort_point(&model, &x, &y);
    if (g_PauseFlags & PAUSE_CALIBRATING) {
        // The raw image position, for the centre calibration.
        g_HeadPitch = x;
        // The horizontal position goes into the pitch and the vertical one into the yaw. The
        // stored centre pairs up the same way when it is applied below: element 0 with x, element
        // 2 with y.
        g_HeadYaw = y;
        g_HeadRoll = 0.0;
    } else {
        CentreMarker(x, y, w, h, g_HeadCalibrationCentre[0], g_HeadCalibrationCentre[2], &x, &y);
    }
    double sx = 0.0, sy = 0.0;
    MarkerToScreen(x, y, w, h, screenW, screenH, &sx, &sy);
    RECT popups;
    // An open click type popup confines the point to its own bounds, and this takes precedence
    // over the looser limits of the stopped state.
    if (g_ClickTypePopupShown && GetClickTypePopupBounds(&popups)) {
        if (sx < popups.left) sx = popups.left;
        if (sx > popups.right) sx = popups.right;
        if (sy < popups.top) sy = popups.top;
        if (sy > popups.bottom) sy = popups.bottom;
    } else if (g_PauseFlags & PAUSE_STOPPED) {
        ClampStoppedMarker(screenW, screenH, &sx, &sy);
    }
    // The sink takes shares of the screen, not pixels: 480 on a screen 1920 wide becomes 0.25.
    // Outside the two limits above, the share can be below 0 or above 1.
    g_BackendSinks.gaze(static_cast<float>(sx / screenW), static_cast<float>(sy / screenH), true, g_GazeTraceShown);
}

void FollowClip(tqcl_frame* frame, const tqcl_distortion& model, tqcl_vector* vector,
                tqcl_vector_processing* processing, bool pro) {
    // The order matters: begin the frame, push every undistorted object, calculate, and only then
    // pass the vector on to the processing module, whose marker count and orientation are read
    // last.
    g_Cl.tqcl_vector_begin_frame(vector);
    const int count = g_Cl.tqcl_frame_object_count(frame);
    for (int i = 0; i < count; ++i) {
        tqcl_object object = {};
        if (!g_Cl.tqcl_frame_object(frame, i, &object)) continue;
        double x = object.x, y = object.y;
        g_Cl.tqcl_undistort_point(&model, &x, &y);
        g_Cl.tqcl_vector_push_marker(vector, x, y, object.area, object.width, object.height);
    }
    g_Cl.tqcl_vector_calculate(vector);
    g_Cl.tqcl_processing_push(processing, vector);
    // A pose needs exactly three markers. Two, or a fourth from a stray reflection, count as not
    // seen.
    if (g_Cl.tqcl_processing_marker_count(processing) != 3) {
        g_TrackingValid = 0;
        ResetSmoothedPoint();
        return;
    }
    double first = 0.0, second = 0.0, third = 0.0;
    g_Cl.tqcl_processing_orientation(processing, &first, &second, &third);
    // The two clips deliver their first two angles in different roles. With first 10 and second 4,
    // the Pro clip gives yaw 4 and pitch -10, the plain clip yaw 10 and pitch 4. The third angle
    // is the roll for both.
    const double yaw = pro ? second : first;
    const double pitch = pro ? -first : second;
    g_BackendSinks.headAngles(true, yaw, pitch, third, 15.0, 22.5, pro ? -50.0 : 0.0, 0.0, g_GazeTraceShown);
}

DWORD WINAPI CameraFrameLoop(void*) {
    tqcl_vector* vector = g_Cl.tqcl_vector_create();
    // Saved at once, because the second create call may overwrite the thread's last error.
    const DWORD vectorError = vector ? 0 : GetLastError();
    tqcl_vector_processing* processing = g_Cl.tqcl_processing_create();
    if (!vector || !processing) {
        // When both modules fail, the error of the first one is told.
        const DWORD error = vector ? GetLastError() : vectorError;
        if (vector) g_Cl.tqcl_module_destroy(vector);
        if (processing) g_Cl.tqcl_module_destroy(processing);
        // The same failure is told once, not at every new start.
        if (error != g_ModuleErrorShown) {
            g_ModuleErrorShown = error;
            ShowErrorMessage(nullptr, nullptr, error);
        }
        // Nothing delivers: the connect loop must search again, or the
        // pointer would stay dead, but not at once, since the next start
        // most likely fails alike.
        if (!g_TrackerThreadStop) {
            g_TrackingValid = 0;
            RaiseTrackerLostPausingRetry();
        }
        return 0;
    }
    // Both modules exist, so a later failure is shown again even if it has the same code.
    g_ModuleErrorShown = 0;
    tqcl_camera* camera = g_Camera;
    tqcl_distortion model = {};
    // The lens model and the imager geometry are read once per run of the loop, before the first
    // frame, and serve all frames after it.
    g_Cl.tqcl_camera_distortion_model(camera, &model);
    tqcl_imager imager = {};
    g_Cl.tqcl_camera_imager(camera, &imager);
    tqcl_vector_settings vectorSettings = {};
    vectorSettings.distortion = model;
    // Turns the focal length from sensor pixels into millimetres: 800 pixels on a sensor 640
    // pixels and 4.8 mm wide give 800 / 640 * 4.8 = 6 mm. A width of 0 gives 0 instead of a
    // division by zero.
    vectorSettings.imagerFocalLength =
        imager.physicalPixelWidth > 0 ? model.horizontalFocalLength / imager.physicalPixelWidth * imager.imagerWidth
                                      : 0.0;
    vectorSettings.imagerWidth = imager.imagerWidth;
    vectorSettings.imagerHeight = imager.imagerHeight;
    vectorSettings.principalX = imager.physicalPixelWidth / 2;
    vectorSettings.principalY = imager.physicalPixelHeight / 2;
    vectorSettings.pixelWidth = imager.pixelWidth;
    vectorSettings.pixelHeight = imager.pixelHeight;
    vectorSettings.arrangement = 1;
    g_Cl.tqcl_vector_set_settings(vector, &vectorSettings);
    // Target 1 is the Pro clip and 2 the single marker; what remains is treated as the plain clip.
    const bool pro = g_TrackTarget == 1;
    tqcl_processing_settings processingSettings = {pro ? 1 : 0, 0, 0};
    g_Cl.tqcl_processing_set_settings(processing, &processingSettings);
    const int revision = camera ? g_Cl.tqcl_camera_revision(camera) : 0;

    bool lost = false;
    while (!g_TrackerThreadStop) {
        // Taken before the frame is handled, so that the comparison at the end of the pass finds a
        // change.
        const uint8_t validBefore = g_TrackingValid;
        // Read anew on each pass, since ReacquireCamera puts another camera in its place.
        camera = g_Camera;
        if (!camera) {
            g_TrackingValid = 0;
            ResetSmoothedPoint();
            Sleep(1);
            continue;
        }
        tqcl_frame* frame = g_Cl.tqcl_camera_get_frame(camera);
        // No frame is the normal case between two images. Only a disconnected or stopped camera
        // needs action; otherwise the loop naps for a millisecond and asks again.
        if (!frame) {
            if (g_Cl.tqcl_camera_is_disconnected(camera)) {
                g_TrackingValid = 0;
                // A SmartNav 4 is not acquired again here; its loss goes straight to the sequence
                // after the loop.
                if (revision == kRevisionSmartNav4 || !ReacquireCamera()) {
                    lost = true;
                    break;
                }
            } else if (!g_Cl.tqcl_camera_is_running(camera)) {
                // A SmartNav 4 that has stopped is reported as lost, while other cameras are
                // simply stopped and started again in place.
                if (revision == kRevisionSmartNav4) {
                    g_TrackerRetryStart = 0;
                    RaiseTrackerLost();
                } else {
                    g_Cl.tqcl_camera_stop(camera, true);
                    g_Cl.tqcl_camera_start(camera);
                }
            }
            Sleep(1);
            continue;
        }
        // The low byte 1 marks a SmartNav in use and the next byte holds its switches: state 0x0C
        // gives 0x0C01. StopCamera tests the low byte to decide on the USB reset.
        if (revision == kRevisionSmartNav4)
            g_SmartNavButtons = ((static_cast<uint32_t>(g_Cl.tqcl_camera_switch_state(camera)) & 0xFF) << 8) + 1;
        if (!SamplePassesPauseGate()) {
            // Held by the pause: the frame is seen but moves nothing.
            g_TrackingValid = 1;
            ResetSmoothedPoint();
        } else if (g_Cl.tqcl_manager_time_stamp() - g_Cl.tqcl_frame_time_stamp(frame) >= 1.0) {
            // A frame that is 1.0 or more behind the manager's clock moves nothing and leaves the
            // tracking state as it was.
            ResetSmoothedPoint();
        } else {
            // Assumed seen until FollowMarker or FollowClip finds otherwise and sets it back to 0.
            g_TrackingValid = 1;
            if (g_TrackTarget == 2)
                FollowMarker(frame, model);
            else
                FollowClip(frame, model, vector, processing, pro);
        }
        // The LEDs are touched only on a change, which spares the camera a command for each frame.
        if (g_TrackingValid != validBefore) SetTrackingLeds(camera, revision, g_TrackingValid != 0);
        // Every frame goes back, or the library runs out of them.
        g_Cl.tqcl_frame_release(frame);
    }
    g_Cl.tqcl_module_destroy(vector);
    g_Cl.tqcl_module_destroy(processing);
    // A loop that ends because a stop was asked for is no loss. After failed attempts to get the
    // camera back there is none to ask, and state 7 is passed instead.
    if (lost && !g_TrackerThreadStop) {
        camera = g_Camera;
        const int32_t state = camera ? g_Cl.tqcl_camera_state(camera) : 7;
        RunTrackerLostSequence(&g_CameraError, state, nullptr, false, true);
    }
    return 0;
}

bool FindFirstInterface(const GUID& classId, const wchar_t* contains, wchar_t* path, size_t capacity) {
    HDEVINFO set = SetupDiGetClassDevsW(&classId, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    SP_DEVICE_INTERFACE_DATA data = {};
    // The size must be set before the enumeration, or Windows refuses the structure.
    data.cbSize = sizeof(data);
    alignas(8) BYTE buffer[sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1024 * sizeof(wchar_t)];
    for (DWORD index = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &classId, index, &data); ++index) {
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer);
        // Here Windows expects the size of the fixed structure, not of the buffer; the buffer's
        // size goes into the call. A path too long for it makes the call fail and the device is
        // passed over.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, sizeof(buffer), nullptr, nullptr)) continue;
        // The comparison ignores case, as device paths come in varying case. A path that would be
        // cut off on copying does not count as found, and the search goes on.
        if (StrStrIW(detail->DevicePath, contains)) {
            found = wcsncpy_s(path, capacity, detail->DevicePath, _TRUNCATE) == 0;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

HANDLE OpenDevice(const wchar_t* path) {
    // Opened without the overlapped flag, which is why the control and write calls below can pass
    // no OVERLAPPED and return when they are done.
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

BOOL ControlDevice(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    return DeviceIoControl(device, code, in, inSize, out, outSize, returned, nullptr);
}

BOOL WriteDevice(HANDLE device, const void* data, DWORD size, DWORD* written) {
    return WriteFile(device, data, size, written, nullptr);
}

// The settings file of this instance: the mirror on a secure desktop.
bool CurrentSettingsFile(wchar_t out[MAX_PATH]) {
    if (g_InstanceMode != INSTANCE_NORMAL) return GetSettingsFilePath(true, 0, false, out);
    // The path may not have been resolved yet when a tracker is the first to ask for it.
    if (!g_SettingsPath[0]) ResolveSettingsPath();
    return g_SettingsPath[0] && wcsncpy_s(out, MAX_PATH, g_SettingsPath, _TRUNCATE) == 0;
}

}  // namespace

// The order must match the members of TrackIrDeviceCalls.
TrackIrDeviceCalls g_TrackIrDevice = {FindFirstInterface, OpenDevice, ControlDevice, WriteDevice, CloseHandle};

// Example with a 640 x 480 image and a 1920 x 1080 screen: a marker at (330, 250) gives x = (320 -
// 10 * 12) * 3 = 600 and y = (10 * 18 + 240) * 2.25 = 945. Nothing is limited here, so the result
// may lie far off the screen.
void MarkerToScreen(double x, double y, double w, double h, double screenW, double screenH, double* sx, double* sy) {
    *sx = (w / 2 - (x - w / 2) * 12) * screenW / w;
    *sy = ((y - h / 2) * 18 + h / 2) * screenH / h;
}

void CentreMarker(double x, double y, double w, double h, double centreX, double centreY, double* outX,
                  double* outY) {
    // A stored centre is where the marker sat while the user held still for
    // the screen's centre: it takes the place of the image's centre. (Taking
    // it off alone would put that pose five screens to the side.) None stored
    // reads as 0, 0.
    if (centreX != 0.0 || centreY != 0.0) {
        // With the centre (300, 200) in a 640 x 480 image, a marker at (310, 205) becomes (330,
        // 245), ten right of and five below the image's centre. A single coordinate of 0 still
        // counts as a stored centre.
        x = x - centreX + w / 2;
        y = y - centreY + h / 2;
    }
    *outX = x;
    *outY = y;
}

// On a screen 1920 wide, 2019 and more become 2018, and -100 and less become -99. Values in
// between pass unchanged.
void ClampStoppedMarker(double screenW, double screenH, double* sx, double* sy) {
    if (*sx <= -100) *sx = -99;
    if (*sx >= screenW + 99) *sx = screenW + 98;
    if (*sy <= -100) *sy = -99;
    if (*sy >= screenH + 99) *sy = screenH + 98;
}

// Revisions not listed, SmartNav 4 among them, get type 0.
int CameraVideoType(int revision) {
    switch (revision) {
        case 7: case 11: case 12: case 14: case 16: case 17: return 4;
        case 9: case 18: case 35: return 5;
        default: return 0;
    }
}

int TrackTargetFromSettingsXml(const wchar_t* path) {
    // Opened without denying others access, so that another program can keep using the file
    // meanwhile.
    FILE* file = _wfsopen(path, L"r, ccs=UTF-8", _SH_DENYNO);
    if (!file) return 0;
    wchar_t line[260];
    int answer = 0;
    while (fgetws(line, 260, file)) {
        const wchar_t* tag = wcsstr(line, L"<ObjectType>");
        if (!tag) continue;
        // The conversion stops at the first character that is no digit, so
        // "<ObjectType>1</ObjectType>" gives 1. Text without a number gives 0, as does a value
        // outside 0 to 2.
        const int value = _wtoi(tag + wcslen(L"<ObjectType>"));
        answer = value >= 0 && value <= 2 ? value : 0;
        break;
    }
    fclose(file);
    return answer;
}

BYTE FindOutEndpoint(const BYTE* bytes, DWORD length) {
    // The caller's buffer holds 260 bytes, so a larger reported length is not followed.
    if (length > 260) length = 260;
    DWORD at = 0;
    while (at + 1 < length) {
        const BYTE size = bytes[at];
        // A length of 0 would keep the walk on the same descriptor for ever.
        if (size == 0) break;
        // Type 5 is an endpoint descriptor and the low four bits of its address are the number.
        // With addresses 0x81 and then 0x02, the first is an IN endpoint and is stepped over, and
        // the answer is 2.
        if (bytes[at + 1] == 5 && at + 2 < length && !(bytes[at + 2] & 0x80)) return bytes[at + 2] & 0x0F;
        at += size;
    }
    return 1;
}

bool ResetTrackIrDevice() {
    static const GUID kClass = {0xA43C7161, 0xA181, 0x43E2, {0xA8, 0xAC, 0xE1, 0x16, 0xB3, 0x07, 0x0D, 0xAA}};
    wchar_t path[1024];
    if (!g_TrackIrDevice.findInterface(kClass, L"usb#vid_131d&pid_0106", path, 1024)) return false;
    HANDLE device = g_TrackIrDevice.open(path);
    if (device == INVALID_HANDLE_VALUE || !device) return false;
    BYTE configure[260] = {};
    const uint32_t words[3] = {0x00010000, 0, 0x1000};
    memcpy(configure, words, sizeof(words));
    DWORD returned = 0;
    g_TrackIrDevice.control(device, 0x80942024, configure, sizeof(configure), nullptr, 0, &returned);
    BYTE request[8] = {0, 0, 0, 0, 2, 0, 0, 0};
    BYTE descriptors[260] = {};
    returned = 0;
    // Stays 1 when the descriptors cannot be read, the same fallback FindOutEndpoint uses.
    BYTE endpoint = 1;
    if (g_TrackIrDevice.control(device, 0x80942006, request, sizeof(request), descriptors, sizeof(descriptors),
                                &returned))
        endpoint = FindOutEndpoint(descriptors, returned);
    g_TrackIrDevice.control(device, 0x80942078, &endpoint, 1, nullptr, 0, &returned);
    const BYTE reset[3] = {0x10, 0x00, 0x20};
    DWORD written = 0;
    g_TrackIrDevice.write(device, reset, sizeof(reset), &written);
    // The same three bytes go out twice and only the second write decides the result. The outcome
    // of the configuring calls before it is not looked at.
    const bool ok = g_TrackIrDevice.write(device, reset, sizeof(reset), &written) != FALSE;
    g_TrackIrDevice.close(device);
    return ok;
}

// Returns 3 for the 2019 library, 2 for the 2015 one and 0 for none; with both installed the newer
// one is reported.
int FindCameraLibrary() {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    if (!CameraLibFolder(folder)) return 0;
    if (swprintf(path, MAX_PATH, L"%lsCameraLibrary2019x64S.dll", folder) > 0 && FileExists(path)) return 3;
    if (swprintf(path, MAX_PATH, L"%lsCameraLibrary2015x64S.dll", folder) > 0 && FileExists(path)) return 2;
    return 0;
}

int ReadTrackTarget(int revision) {
    wchar_t file[MAX_PATH];
    if (CurrentSettingsFile(file)) {
        // The default -1 tells a missing entry from a stored 0. A missing or out-of-range value
        // falls through to the choice by revision.
        const int stored = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"TRACK_TARGET", -1, file));
        if (stored >= 0 && stored <= 2) return stored;
    }
    // For these revisions the target set in the TrackIR 5 software applies; the others follow a
    // single marker.
    if (revision == 4 || revision == 5 || revision == 9 || revision == 18 || revision == 35) {
        wchar_t appData[MAX_PATH], xml[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return 0;
        if (swprintf(xml, MAX_PATH, L"%ls\\NaturalPoint\\TrackIR 5\\Settings.xml", appData) < 0) return 0;
        return TrackTargetFromSettingsXml(xml);
    }
    return 2;
}

void WriteTrackTarget(int target) {
    if (target < 0 || target > 2 || g_InstanceMode != INSTANCE_NORMAL) return;
    wchar_t text[520], file[MAX_PATH];
    if (FormatValueString(text, L"%d", target) < 0) return;
    // Written to the user's file and to the mirror, which CurrentSettingsFile reads in the other
    // instance modes. Those modes never write themselves.
    if (GetSettingsFilePath(false, -1, true, file)) WriteIniValueIfChanged(L"SETTINGS", L"TRACK_TARGET", text, file);
    if (GetSettingsFilePath(true, 0, true, file)) WriteIniValueIfChanged(L"SETTINGS", L"TRACK_TARGET", text, file);
}

// The kind is tested too, because StopCamera leaves g_TrackTarget at its last value.
bool IsCameraMarkerMode() { return g_TrackerKind == TRACKER_CAMERA && g_TrackTarget == 2; }

namespace {

// The stop's steps; false when the frame loop could not be joined (a stop
// asked for from the loop itself) or the loader module would not go.
bool StopCamera(bool unload) {
    bool ok = true;
    // The loop must be joined first: it uses the camera and the call table that the next steps
    // take away.
    if (g_TrackerKind == TRACKER_CAMERA && !StopTrackerThread()) ok = false;
    ReleaseCamera();
    // A frame loop that was not joined still runs in the library: it stays.
    if (unload && ok && g_CameraLoaderModule) {
        if (!FreeLibrary(g_CameraLoaderModule)) ok = false;
        g_CameraLoaderModule = nullptr;
        g_Cl = {};
    }
    if (g_SmartNavButtons & 0xFF) ResetTrackIrDevice();
    // No SmartNav runs any more: the pointer engine must not go on reading
    // its last switch state (a switch held when the camera was lost would
    // stay latched for every pass without a tracker).
    g_SmartNavButtons = 0;
    return ok;
}

}  // namespace

// Reports success whatever happened; StopCameraTracker is the variant that passes the result on.
int StopWrapperCamera(bool unload) {
    StopCamera(unload);
    return 1;
}

bool StopCameraTracker(bool unload) { return StopCamera(unload); }

int StartCameraTracker(bool wait, int32_t report) {
    if (!g_CameraLoaderModule) {
        // The loader only from the SDK's lib folder: the camera library it
        // brings in lies beside it there, and its dependencies are looked
        // for in its own folder, so a loader anywhere else would find none.
        wchar_t folder[MAX_PATH];
        // Stands when no SDK folder is found and no load is even tried.
        DWORD error = ERROR_MOD_NOT_FOUND;
        HMODULE module = CameraLibFolder(folder)
                             ? LoadOutsideLibrary(folder, L"tqcl2015_debug.dll", nullptr, nullptr, &error)
                             : nullptr;
        // Bound into a local table first, so g_Cl never holds a partial set.
        CameraCalls calls = {};
        if (module && !BindAll(module, &calls)) {
            FreeLibrary(module);
            module = nullptr;
            error = ERROR_PROC_NOT_FOUND;
        }
        if (!module) {
            // The same failure as last time ends quietly, so repeated connection attempts do not
            // show the message over and over.
            if (g_CameraError.code == static_cast<int32_t>(error)) return 0;
            if (report) {
                char detail[64];
                snprintf(detail, sizeof(detail), "\n%s", "tqcl2015_debug.dll");
                ShowErrorMessageWithDetail(error, detail);
            }
            g_CameraError = {static_cast<int32_t>(error), 7};
            return 0;
        }
        g_CameraLoaderModule = module;
        g_Cl = calls;
    }
    g_Cl.tqcl_manager_wait_for_initialization();
    g_Camera = g_Cl.tqcl_manager_get_camera();
    // With wait set, up to ten more tries a second apart follow the first, cut short when the
    // program quits.
    for (int attempt = 0; wait && !g_Camera && attempt < 10; ++attempt) {
        if (!SleepSecondWatching(&g_QuitFlag, nullptr)) {
            StopWrapperCamera(true);
            return 0;
        }
        g_Camera = g_Cl.tqcl_manager_get_camera();
    }
    tqcl_camera* camera = g_Camera;
    if (!camera) {
        ReportTrackerFailure(&g_CameraError, 20, 7, report, false, nullptr);
        // A waiting start keeps the loader module in the process for the next attempt; the other
        // kind unloads it.
        StopWrapperCamera(!wait);
        return 0;
    }
    // From here on StopCamera also joins the tracker thread, which it does only for this kind.
    g_TrackerKind = TRACKER_CAMERA;
    g_MoveMethod = g_MoveMethod & ~0x3u;
    // The camera sees no eyes. Both flags are set when eye-close input is on and g_VmcPort is at
    // least 1024, else cleared.
    const uint8_t eyes = (g_InputMethod & INPUT_EYE_CLOSE) && g_VmcPort >= 1024 ? 1 : 0;
    g_LeftEyeFound = eyes;
    g_RightEyeFound = eyes;
    const int revision = g_Cl.tqcl_camera_revision(camera);
    // With kind and target both set, IsCameraMarkerMode is right for this camera before the stored
    // centre is loaded.
    g_TrackTarget = ReadTrackTarget(revision);
    LoadHeadCalibration();
    g_SmartNavButtons = 0;
    // A SmartNav in use with switch byte 0x0C, until the first frame brings the real state.
    if (revision == kRevisionSmartNav4) g_SmartNavButtons = 0xC01;
    g_Cl.tqcl_camera_set_video_type(camera, CameraVideoType(revision));
    const int leds[] = {1, 2, 16, 32, 64, 128, 256, 512};
    // All LEDs start dark; SetTrackingLeds lights its own once the target is seen.
    for (int led : leds) g_Cl.tqcl_camera_set_led(camera, led, false);
    g_Cl.tqcl_camera_stop(camera, true);
    g_Cl.tqcl_camera_start(camera);
    Sleep(1);
    if (g_Cl.tqcl_camera_is_disconnected(camera)) {
        StopWrapperCamera(!wait);
        return 0;
    }
    g_Cl.tqcl_camera_set_text_overlay(camera, false);
    if (!StartTrackerThread(CameraFrameLoop, nullptr)) {
        StopWrapperCamera(!wait);
        return 0;
    }
    // Code 0 forgets the last failure, so the next one is reported again.
    g_CameraError = {0, g_Cl.tqcl_camera_state(camera)};
    return 1;
}
