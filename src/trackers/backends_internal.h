// The pieces of the Irisbond, QuickLink2 and camera back-ends and of the
// calibrations that their tests reach: decisions kept free of system calls,
// the sinks the samples go to, and the seams for what the test machine lacks.
#pragma once
#include <windows.h>
#include <cstdint>
#include "trackers/trackers.h"

// Where the back-ends hand their samples; the pointer engine's functions
// unless a test puts its own in.
struct BackendSampleSinks {
    void (*gaze)(float x, float y, bool movePointer, bool feedGazeTrace);
    void (*headAngles)(bool valid, double yaw, double pitch, double roll, double rangeX, double rangeY,
                       double offsetX, double offsetY, bool feedGazeTrace);
    bool (*eyeCloseActionHeld)();
};
extern BackendSampleSinks g_BackendSinks;

// ---- IrisbondAPI.
// The point count the library is asked for (2, 3, 5, 9 or 16).
int IrisbondPointCount(int points);
// The user is seen in a sample with these eyes found, by the eye selection.
bool IsEyeSelectionSeen(bool leftFound, bool rightFound, int32_t eyeToUse, bool eyeCloseHeld);
// The library's eye mode for an eye selection (2 both, 0 left, 1 right).
int IrisbondEyeMode(int32_t eyeToUse);
// A colour as the calibration screen takes it: red << 24 | green << 16 | blue << 8 | 255.
uint32_t IrisbondColour(COLORREF colour);
// The gaze callback as the library calls it.
void OnIrisbondGazeSample(int64_t timestampMs, float x, float y, float unused1, float unused2, int32_t width,
                          int32_t height, bool leftFound, bool rightFound);
// The current time in ms since 1970 for the staleness test; a test may replace it.
extern bool (*g_IrisbondNow)(int64_t* nowMs);
bool IsIrisbondCalibrationRunning();
// The Irisbond library folder, without a trailing backslash.
bool IrisbondLibraryFolder(wchar_t out[MAX_PATH]);
// Whether IrisbondAPI.dll is in the process now.
bool IsIrisbondLibraryLoaded();

// ---- QuickLink2.
struct QuickLinkFrameFields {
    double timestampMs;
    bool leftFound, rightFound, weightedValid;
    float leftX, leftY, rightX, rightY, weightedX, weightedY;
};
// The point of a frame in percent of the screen, by the eye selection; false
// when the user is not seen. Also whether one eye was missing.
bool ChooseQuickLinkPoint(const QuickLinkFrameFields& frame, int32_t eyeToUse, bool eyeCloseHeld, float* x, float* y);
// Calibration type for a point count (0: 5 points, 1: 9, 2: 16).
int QuickLinkCalibrationType(int points);
// DeviceImageProcessingEyesToUse for an eye selection; -1 for none.
int QuickLinkEyesToUse(int eyeMode);
// Size factor of the opening animation's step (-10..-1), per mille of the smaller client side.
int QuickLinkOpeningFactor(int step);
// The glide's divisor by MOVE_SPEED.
double QuickLinkGlideDivisor(int moveSpeed);
// One glide step from the current centre towards the destination; true when
// it arrived (the centre is then exactly on the destination).
bool QuickLinkGlideStep(double startX, double destX, double destY, double divisor, double* x, double* y);
bool IsQuickLinkLibraryLoaded();
bool IsQuickLinkCalibrationRunning();
// The calibration window's clock for the minute a target may take; a test may replace it.
extern ULONGLONG(WINAPI* g_QuickLinkTicks)();

// ---- Camera.
// The screen point of a marker at (x, y) in a w x h image (centre already
// taken off), mirrored with gain 12 horizontally and gain 18 vertically.
void MarkerToScreen(double x, double y, double w, double h, double screenW, double screenH, double* sx, double* sy);
// The image point relative to the stored marker centre (x and y of the
// centre; none stored: 0, 0), in image pixels again.
void CentreMarker(double x, double y, double w, double h, double centreX, double centreY, double* outX,
                  double* outY);
// The limits while the program is stopped: never further than 99 pixels off screen.
void ClampStoppedMarker(double screenW, double screenH, double* sx, double* sy);
int CameraVideoType(int revision);
// The track target from Settings.xml's text (the first line holding ObjectType).
int TrackTargetFromSettingsXml(const wchar_t* path);

// The device calls of ResetTrackIrDevice; the system's unless a test puts its own in.
struct TrackIrDeviceCalls {
    // The first present interface path of the class that contains the text; false when none.
    bool (*findInterface)(const GUID& classId, const wchar_t* contains, wchar_t* path, size_t capacity);
    HANDLE (*open)(const wchar_t* path);
    BOOL (*control)(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL (*write)(HANDLE device, const void* data, DWORD size, DWORD* written);
    BOOL (*close)(HANDLE device);
};
extern TrackIrDeviceCalls g_TrackIrDevice;
bool ResetTrackIrDevice();
// The OUT endpoint of a descriptor block: the first endpoint descriptor whose
// address has bit 0x80 clear; 1 when none.
BYTE FindOutEndpoint(const BYTE* bytes, DWORD length);

// ---- Head-centre calibration.
// The settings key of a tracker kind ("CALIBRATION_HT", "CALIBRATION_HT2.2", ...).
void HeadCalibrationKey(int32_t kind, bool markerMode, wchar_t key[32]);
// Parses a stored centre with the limits; out: vertical, roll, horizontal.
void ParseHeadCalibration(const wchar_t* text, bool markerMode, double out[3]);
// The raw pose lies within the limits.
bool HeadPoseInRange(double pitch, double yaw, double roll, bool markerMode);
bool IsCameraMarkerMode();
// The popup's bar after a tick: 3 further while the pose counts, else back to
// 0; -1 once the pose has not counted for 60 s (the popup closes).
int NextCentreBarPosition(int position, bool counts, ULONGLONG now, ULONGLONG* lastInRange);
