// Tracker back-ends behind one start/stop contract, and the links to the
// tracker makers' applications and to Windows eye control.
#pragma once
#include <windows.h>
#include "frame/store/settings.h"
#include "shared/shared.h"
#include "trackers/face.h"
#include <atomic>
#include <cstdint>
#include "pointer/pointer.h"
#include <cstdint>

// Runs on the start-up thread until the quit flag is set.
void RunTrackerConnectLoop();

// ---- The Tobii software around the Tobii back-end. Folders end with a
// backslash; the folder functions always give a path (their fallback).
bool GetTobiiEngineFolder(wchar_t path[MAX_PATH]);
bool GetTobiiInteractionFolder(wchar_t path[MAX_PATH]);
bool GetEyeAssistFolder(wchar_t path[MAX_PATH]);
bool FindTobiiEyeXConfiguration(wchar_t path[MAX_PATH]);
bool FindTobiiConfiguration(wchar_t path[MAX_PATH]);
bool HasTobiiCalibration();
bool StartTobiiCalibration(bool recalibrate, bool useEyeAssist);
bool IsTobiiCalibrationWindowOpen();
int StartTobiiEngine();          // -1 already running, 1 started, 0 failed
int StopStartedTobiiEngine();    // 1 nothing to do, else whether the engine was ended
bool CloseTobiiInteractionWindow(bool close);
bool IsEyeAssistInstalled();
bool EnableTobiiEyeTracking();
bool IsEyeAssistGazeActivationOn();
void SaveEyeToUse(int eyeMode);
bool SaveMoveMethod(int value);
// This program started the Tobii engine and must end it again.
extern volatile uint8_t g_TobiiEngineStarted;

// ---- The Tobii stream engine back-end.
bool IsHeadPoseAvailable();
// What the running Tobii device says of head pose: 1 it gives it, 0 it does
// not (or no Tobii tracker was started), -1 no device to ask now (a start or
// stop is under way).
int HeadPoseAnswer();
int32_t ReadTobiiTrackedEyes();
bool SetTobiiTrackedEyes(int eyeMode);
// The eye selection (0-3) to the IrisbondAPI library when it is loaded, and
// saved; false for a value out of range.
bool SetIrisbondEyeControl(int eyeToUse);
void HandleEyeGazeCalibrateLaunch();
void StartEyeControlWatch();
int StopEyeControlIntegration();

// Tracker state shared by every back-end.
// The tracking status window while it is shown, null otherwise.
extern HWND g_TrackingStatusWindow;
extern volatile int32_t g_TrackerKind;     // the running back-end; 2 before the first start

// The tracking status window: created beside the main window when none is
// open, then shown; 0 without a main window or when it could not be made.
int ShowTrackingStatus();
INT_PTR CALLBACK TrackingStatusDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The facial-expression records while the head-tracking dialog edits them;
// the mouth record's held byte carries the mouth direction (1 open, 0 closed).
extern GestureAction g_FacialActionsEditCopy[2];

// EYE_TO_USE of the current settings file, 0..3.
int ReadEyeToUse();
// The stops a start may meet on its way: the face back-end's stop counter
// and what it read when the start began.
struct FaceStartStops {
    volatile LONG* count;
    LONG atStart;
};
// Starts the OpenSeeFace facetracker: 1 started, -1 already running, 0 none
// (also when a stop came meanwhile: the camera list it waited for is ended).
int StartFaceTrackerProcess(const FaceStartStops* stops = nullptr);

// ---- Windows eye control link.

extern EyeGazeConfiguration g_MonitorConfiguration;   // the monitor, for the gaze record's scale
extern HANDLE g_ServiceGazeMapping;
extern volatile ServiceGazeRecord* g_ServiceGazeView;   // null while the link is off
extern std::atomic<int32_t> g_EyeControlState;   // -1 not read yet, 1 on, else off
extern HANDLE g_EyeControlWatchThread;
extern HANDLE g_EyeControlWatchEvent;

int ReadMonitorEdid();
void EyeControlWatchLoop();
bool IsWindowsEyeControlOn();
int ControlEyeControlApp(int op);
int QueryEyeControlApp();
int StartEyeControlIntegration();
// A gaze coordinate in pixels of the screen as micrometres on the monitor.
int64_t GazePixelsToMicrometres(int pixels, int screenPixels, int32_t screenMicrometres);
// Writes the gaze point (screen pixels) into the service's shared memory when
// the link is on; the pointer engine calls it for every sample.
void WriteServiceGazeRecord(int x, int y);
// The action type of the mouth record while the face app reports the mouth
// open (or closed, by the trigger chosen); -1 when none.
int GetMouthExpressionAction();
// Facial-expression actions: 0 mouth, 1 eyebrows (section FACIAL_EXPRESSION).
extern GestureAction g_FacialActions[2];
void SaveFacialExpressionSettings(const wchar_t* settingsPath);
// Windows eye control uses the gaze.
bool IsWindowsEyeControlOn();

// ---- The running back-end.
enum TrackerKind : int32_t {
    TRACKER_TOBII_G = 0,
    TRACKER_TOBII_IS3 = 1,
    TRACKER_TOBII_IS4 = 2,
    TRACKER_TOBII_IS5 = 3,
    TRACKER_IRISBOND = 256,
    TRACKER_CAMERA = 512,
    TRACKER_FREETRACK = 528,
    TRACKER_QUICKLINK = 1024,
    TRACKER_FACE_APP = 2048,
};
inline bool IsTobiiKind(int32_t kind) { return kind < 256; }
inline bool IsEyeTrackerKind(int32_t kind) { return kind < 256 || (kind & 0x500) != 0; }
inline bool IsHeadTrackerKind(int32_t kind) { return (kind & 0x200) != 0; }
inline bool IsFaceAppWithHeadPose(int32_t kind) { return (kind & 0x801) == 0x801; }
inline bool IsOpenSeeFaceKind(int32_t kind) { return (kind & 0x810) == 0x810; }

// Second argument of every start: which failures are shown.
enum TrackerReportMode : int32_t {
    REPORT_NONE = 0,
    REPORT_ALL = 1,                  // the missing device (error 20) included
    REPORT_ALL_BUT_MISSING = -1,
};

// The last failure a back-end reported or recorded; code 0: none since the
// last successful start.
struct ReportedTrackerError {
    int32_t code;
    int32_t detail;
};

extern volatile int32_t g_TrackerKind;
extern HANDLE g_TrackerThread;                  // the running back-end's worker, null when none
extern volatile LONG g_TrackerThreadStop;       // exchanged atomically
extern volatile uint64_t g_TrackerRetryStart;   // start of the 60 s window of slow probes, 0: open anew
extern volatile uint8_t g_LeftEyeFound;
extern volatile uint8_t g_RightEyeFound;
extern ReportedTrackerError g_TobiiError;
extern ReportedTrackerError g_IrisbondError;
extern ReportedTrackerError g_QuickLinkError;
extern ReportedTrackerError g_CameraError;
extern ReportedTrackerError g_FreeTrackError;   // code only

// Reports a failure by the once-only rules; true when a box was shown.
// libraryLoad compares the code alone; detailLine (may be null) is the line
// added to the system's text.
bool ReportTrackerFailure(ReportedTrackerError* recorded, int32_t code, int32_t detail, int32_t mode,
                          bool libraryLoad, const wchar_t* detailLine);
// Every loss is raised through here: the connect loop counts the raises so
// that a loss raised while a start is still running survives the reset that
// follows the start.
void RaiseTrackerLost();
extern volatile LONG g_TrackerLostRaises;
// The loss of a back-end that started but cannot deliver at all (its worker
// could not make what it needs): the connect loop waits a second before it
// starts anything again, as it does when nothing started, instead of loading
// and unloading the device's library without pause.
void RaiseTrackerLostPausingRetry();
// Eye-close click held off while a tracker-lost box is up: clears bit 0x1 of
// g_InputMethod for the moment (true when it was on) and gives it back. The
// suspension is never saved (InputMethodToSave).
bool SuspendEyeCloseClick();
void ResumeEyeCloseClick(bool wasOn);
// The lost sequence of a worker whose device is gone: error 31 once whatever
// the start's report mode, then g_TrackerLost. clearEyeClose keeps the
// eye-close click from firing while the box is up; resetRetryWindow reopens
// the 60 s window of the slow probes.
void RunTrackerLostSequence(ReportedTrackerError* recorded, int32_t detail, const wchar_t* detailLine,
                            bool clearEyeClose, bool resetRetryWindow);
// The supervisor's pass over the input desktop: stops the back-ends that
// cannot run while another desktop has the input, and restarts them when it
// comes back. True when the supervisor must leave its loop (the program
// restarts as a new process).
bool UpdateTrackersForInputDesktop(bool inputDesktopReachable);
// Pause gate of every sample callback: true when the sample may move the pointer.
bool SamplePassesPauseGate();
// Starts the worker into g_TrackerThread (which must be empty).
bool StartTrackerThread(LPTHREAD_START_ROUTINE body, void* argument);
// Sets the stop flag and joins g_TrackerThread; false when called from the worker itself.
bool StopTrackerThread();

// ---- The start/stop contract of every back-end: 1 started, 0 not.
int StartTobiiTracker(bool wait, int32_t report);
bool StopTobiiTracker(bool unload);
int StartIrisbondTracker(bool wait, int32_t report);
bool StopIrisbondTracker(bool unload);
bool IsIrisbondInstalled();
// Runs the Irisbond library's calibration on a thread of its own, joined
// unless detach; 1 when it ran or was started.
int StartIrisbondCalibration(int points, bool detach);
bool IsIrisbondCalibrationWindowOpen();
int StartQuickLinkTracker(bool wait, int32_t report);
bool StopQuickLinkTracker(bool unload);
// Sets the device's eye selection (and saves it with save).
bool SetQuickLinkEyesToUse(int eyeMode, bool save);
// Shows the program's calibration window for the QuickLink2 tracker: modal
// without a main window; 1 when it was shown.
int StartQuickLinkCalibration(int points);
// One of the program's own calibration windows is open.
bool IsCalibrationWindowOpen();
int StartCameraTracker(bool wait, int32_t report);
bool StopCameraTracker(bool unload);
int FindCameraLibrary();   // 0 none, 2 present and loadable
// The tracking target (0 TrackClip, 1 TrackClip Pro, 2 reflective marker) for a camera revision.
int ReadTrackTarget(int cameraRevision);
void WriteTrackTarget(int target);
int StopWrapperCamera(bool unload);
int StartFaceTracking(bool wait, int32_t report);
bool StopFaceTracking(bool withSupervisor);
int StartFreeTrackReader(bool wait, int32_t report);
int StopFreeTrackReader();
bool IsOpentrackInstalled();
bool IsFreeTrackInstalled();
bool IsBeamTrackerInstalled();
bool IsBeamCalibrationWindowOpen();

// The connect loop reaches every back-end and the services around it through
// this table, so that the probe order can be exercised with stand-ins.
struct TrackerBackendTable {
    bool (*tobiiEngineExists)();
    int (*startTobii)(bool, int32_t);
    bool (*stopTobii)(bool);
    bool (*irisbondInstalled)();
    int (*startIrisbond)(bool, int32_t);
    bool (*stopIrisbond)(bool);
    int (*findCameraLibrary)();
    int (*startCamera)(bool, int32_t);
    bool (*stopCamera)(bool);
    bool (*freeTrackSourceInstalled)();
    int (*startFreeTrack)(bool, int32_t);
    int (*stopFreeTrack)();
    int (*startFace)(bool, int32_t);
    bool (*stopFace)(bool);
    int (*startQuickLink)(bool, int32_t);
    bool (*stopQuickLink)(bool);
    int (*pointerWatcher)(bool);
    bool (*startTrackerlessThread)();
    bool (*joinTrackerlessThread)(DWORD timeoutMs);   // true when the thread has ended
    bool (*startFaceSupervisor)();
    ULONGLONG (*tickCount)();
    void (*sleep)(DWORD);
    int (*showError)(const wchar_t* detailLine, DWORD code);
    bool (*secureDesktopInstanceRunning)();
    INT_PTR (*restartSelf)();
};
extern TrackerBackendTable g_TrackerBackends;
// One pass of the connect loop; false once the quit flag is seen.
bool RunTrackerConnectPass();

// ---- Head-centre calibration, Windows eye control link (built elsewhere).
extern double g_HeadCalibrationCentre[3];   // pitch, roll, yaw centre in degrees (marker: x, 0, y)
// Reads (writes) the centre of the running kind of tracker from (into) tq.ini.
void LoadHeadCalibration();
void SaveHeadCalibration();
// The popup in which the user holds the head still in the centre: 1 when shown.
int ShowHeadCenterCalibration();

// Eye Assist activates by gaze itself (its keyboard then needs no click).
bool IsEyeAssistGazeActivationOn();
