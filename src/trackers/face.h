// The face-app back-end: face-capture apps that stream head pose, blinks and
// facial values over UDP (VMC protocol, OpenSeeFace, VTube Studio,
// iFacialMocap, Facemotion3d, Live Link Face).
#pragma once
#include <windows.h>
#include <cstdint>

// Source kinds (tracker kind values); HT_MSG_TYPE is the kind minus 2048.
enum FaceSourceKind : int32_t {
    FACE_KIND_BASE = 2048,
    FACE_KIND_VMC_TRA = 2048,
    FACE_KIND_VMC_BONE = 2049,
    FACE_KIND_OPENSEEFACE = 2064,
    FACE_KIND_VTUBE_STUDIO = 2065,
    FACE_KIND_IFACIALMOCAP = 2081,
    FACE_KIND_FACEMOTION3D = 2113,
    FACE_KIND_LIVE_LINK = 2177,
};

// Error codes this back-end reports.
constexpr DWORD kFaceErrorNoData = 0x80637005;
constexpr DWORD kFaceErrorBadPort = 10022;
constexpr DWORD kFaceErrorSocket = 59;

// "Unknown" for the mouth and eyebrow values.
constexpr float kFaceValueUnknown = -32768.0f;

extern volatile float g_MouthValue;
extern volatile float g_EyebrowValue;
extern volatile int32_t g_FaceTrackingError;
extern HANDLE g_FaceTrackerProcess;

// Start and stop under the tracker contract. report: 0 silent, 1 every
// failure, -1 every failure but the missing device.
int StartFaceTracking(bool waitForData, int report);
bool StopFaceTracking(bool withSupervisor);

// The side channel beside another back-end. Starts the supervisor thread when
// none runs; false when it could not be created.
bool StartFaceTrackingSupervisor();
bool IsFaceTrackingSupervisorRunning();
DWORD WINAPI FaceTrackingSupervisorThread(void* arg);

// HT_MSG_TYPE of the current settings file as a source kind.
int32_t ReadHeadTrackingMessageType();
// Writes VMC_PORT (normal instance, valid ports only) and HT_MSG_TYPE.
void WriteFaceTrackingSettings(int port, int kind);
// The mouth trigger's action type, or -1 when it does not fire.
int GetMouthExpressionAction();
