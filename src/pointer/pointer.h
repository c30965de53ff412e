// The pointer engine: sample hand-over, the pointer watcher, the click triggers
// and the injection primitives.
#pragma once
#include <windows.h>
#include "actions/actions.h"
#include "frame/store/settings.h"
#include <cstdint>

extern volatile uint8_t g_TrackerLost;
extern volatile uint8_t g_TrackingValid;

int PointerWatcher(bool trackerMode);

// Notices that the user interface under the point may have changed (a window
// or element appeared, went, was renamed or changed state, the focus
// or the foreground moved, a menu or dialog opened or closed, something
// scrolled): the pointer watcher looks again when the count changed. Started
// on the UI thread, whose message loop delivers them, once its main window
// exists (the number of event groups hooked, 0 when none could be), and
// stopped there when the main window has gone; a run after a restart inside
// the process starts them again.
int StartUiChangeNotices();
void StopUiChangeNotices();
uint32_t UiChangeNoticeCount();
// The calls of the notices' callback so far, those it passes over included:
// what the hooks cost the UI thread.
uint32_t UiChangeEventCount();
bool RefreshScreenMetrics();
bool WaitForLogonScreen();
HRESULT ReleaseUiAutomation();
void CloseJabMap();
bool UnloadGazeTraceLibrary(bool freeLibrary);
int GameControllerThread();

// Sample hand-over from the tracker back-ends. Angles in degrees; the ranges
// are the yaw and pitch that reach from the centre of the screen to its edge.
void HeadAnglesToPointer(bool valid, double yaw, double pitch, double roll, double rangeX, double rangeY,
                         double offsetX, double offsetY, bool feedGazeTrace);
void GazeSampleToPointer(float x, float y, bool movePointer, bool feedGazeTrace);
// Head gestures from angles in radians; whether any enabled gesture is active.
bool DetectHeadGestures(bool pitchValid, bool yawValid, bool rollValid, float pitch, float yaw, float roll);

bool IsEyeCloseActionHeld();

// The record of "Tavimo JAB Map", written by the Java Access Bridge module.
#pragma pack(push, 1)
struct JabSharedBlock {
    wchar_t name[1024];      // the element's name (or description)
    int32_t controlType;     // UI Automation control type id, 0 unknown
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    uint8_t enabled;
    uint8_t padding[3];
};
#pragma pack(pop)
static_assert(sizeof(JabSharedBlock) == 2072, "JabSharedBlock is 2072 bytes");
bool StartJabHelper(const wchar_t* javaHome);
bool QueryJabInfoAt(HWND window, POINT pt, JabSharedBlock* out);
void ClampRectToWindowMonitor(HWND window, RECT* rect);
bool IsEdgeGestureAvailable(int edge);
// Whether the window lies above the program's windows in the z-order.
bool IsAboveOwnWindows(HWND window);
bool PressEyeCloseAction(int eye);
bool ApplyExpressionAction(int record);

// The pointer engine never waits on the UI thread while it holds
// g_InputInjectionMutex: the UI thread takes that lock with a blocking wait
// (moving its window, stepping the magnifier) and would never serve the send.
// A caller that holds the lock (lockHeld) gives it up for the time of the
// send and takes it again afterwards; the command's own injection therefore
// takes the lock itself (the locked primitives).
LRESULT SendToUiFromEngine(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool lockHeld);
// ---- The pointer watcher: trigger latching, own-button hover and dwell timing.

// InputMethodFlags (g_InputMethod): the click triggers that are on.
enum : uint32_t {
    INPUT_EYE_CLOSE = 0x1,
    INPUT_DWELL = 0x2,
    INPUT_CONTROLLER = 0x4,
    INPUT_HEAD_GESTURES = 0x1F8,   // face up/down/left/right, head tilt left/right
    INPUT_MICROPHONE = 0x200,
    INPUT_MOUTH = 0xC00,           // mouth opened 0x400, closed 0x800
    INPUT_MOUTH_OPEN = 0x400,
    INPUT_MOUTH_CLOSED = 0x800,
    INPUT_EYEBROWS = 0x1000,
    INPUT_FACE_APP = 0x1C00,
};

// PauseFlags (g_PauseFlags): why the program is paused.
enum : uint32_t {
    PAUSE_BY_USER = 0x1,
    PAUSE_PHYSICAL_INPUT = 0x2,
    PAUSE_CALIBRATING = 0x4,
    PAUSE_STOPPED = 0x8,
    PAUSE_SECURE_DESKTOP = 0x20,
};

// State the pointer engine shares with the rest of the program.
extern volatile int32_t g_HoverButtonIndex;   // own button under the point, -1 none
extern volatile uint32_t g_ControllerButtons;
extern volatile uint8_t g_MicrophoneSoundOn;
extern volatile float g_EyebrowValue;
extern volatile uint32_t g_SmartNavButtons;
extern volatile int32_t g_TrackerKind;
extern volatile bool g_HoldDwell;
// The UI Automation object of the process (g_UIAutomation) is made here.
HRESULT CreateUiAutomation();

// Trigger sources of the eye-close, controller, expression and injection work.
bool IsGazePresent();
int GetClosedEye();                        // 0 left, 1 right, -1 none
bool IsEyeCloseActionHeld();
bool ReleaseEyeCloseActions(int eye, bool onlyReleaseWhenOpen);
// Both records, whatever the eye selection: before both are replaced, and at
// the exit.
bool ReleaseEveryEyeCloseAction();
int GetEyeCloseActionType(int eye);
int GetPressedControllerAction();
bool ReleaseExpressionActions(int record, bool onlyReleaseWhenOpen);
int GetExpressionActionType(int record);   // 0 mouth, 1 eyebrows
bool ShowClickTypePopups(POINT point, bool sound);
// Relabels the click-type popup for swapped mouse buttons.
void UpdateSecondaryClickPopupText();
void HighlightClickTypePopup(HWND window);

// Own buttons of the program under the point (main window and shortcut windows).
struct MainButtonSlot;
MainButtonSlot* FindOwnButtonAt(HWND root, HWND child, bool shortcutsOnly);
void StartButtonHover(HWND owner, MainButtonSlot* slot);
void PostButtonMouseLeave(int slot);
bool IsClickListActive();
// Lets go of every button the gaze holds: the pause, the end of the loop and a
// lost tracker before its box.
void ReleaseAllGazeHeldButtons();
int GetClickSpeed(int slot, bool forEyeClose);
bool IsNan(double value);

// What the test build learns when a click trigger fires. Null in the shipped
// program; the test build of the program sets it.
struct TriggerFiredInfo {
    ULONGLONG tick;          // when it fired (GetTickCount64)
    ULONGLONG dwellStart;    // when the dwell or the trigger began
    ULONGLONG dwellLook;     // the tick of the look at the point the dwell began on
    ULONGLONG threshold;     // the time it had to reach
    int dwellTime;           // D of this pass
    int elementKind;         // control type id of the element
    POINT point;
    RECT elementRect;
    uint32_t causes;         // InputMethodFlags of the triggers that caused it (0x2 the dwell)
    DWORD processId;         // of the window under the point
};
typedef void (*TriggerFiredHook)(const TriggerFiredInfo& info);
extern TriggerFiredHook g_TriggerFiredTestHook;
// What the pointer watcher leaves out when it decides whether to look at the
// point again; 0 in the shipped program. The test build turns the notices or
// the timeout off to show what each of them brings.
enum WatcherLookTestFlags : uint32_t {
    WATCHER_LOOK_NO_NOTICES = 0x1,   // notices of a changed interface are not taken
    WATCHER_LOOK_NO_TIMEOUT = 0x2,   // a look is trusted however old it is
};
extern volatile uint32_t g_WatcherLookTestFlags;
// One action bound to an eye (or to the mouth or the eyebrows), 140 bytes.
#pragma pack(push, 1)
struct GestureAction {
    int32_t type;          // ClickAction: -4 controller output, -3 keys, -2 current click, 0-9
    KeyCombo keys;
    VirtualPadOutput pad;
    uint8_t repeat;
    uint8_t hold;          // 0 at once, 1-254 tenths, 255 until released
    uint8_t releaseWhenOpen;
    uint8_t held;          // run time only
    uint8_t changeToNoClick;
    uint8_t reserved[3];
};
#pragma pack(pop)
static_assert(sizeof(GestureAction) == 140, "GestureAction is 140 bytes");

// Eye-close and facial-expression records (sections EYE_CLOSE, FACIAL_EXPRESSION).
extern GestureAction g_EyeCloseActions[2];   // EYE_CLOSE, 0 left, 1 right
extern GestureAction g_FacialActions[2];     // FACIAL_EXPRESSION, 0 mouth, 1 eyebrows
extern int32_t g_EyeCloseInputSpeed;         // EYE_CLOSE INPUT_SPEED + 256, 0 unset

bool ReadWaveDuration();
void StartClickSoundThread();
bool StopClickSoundThread();
void SaveEyeCloseSettings(const wchar_t* settingsPath);
// ---- Values the supervisor publishes, until it is built.
extern volatile int32_t g_PointerVisible;       // 0 while the foreground application hides the pointer
extern volatile float g_MagnifierZoom;          // full-screen zoom of the Windows Magnifier, 1 when off
extern volatile int32_t g_MagnifierOffsetX;
extern volatile int32_t g_MagnifierOffsetY;
extern volatile bool g_MagnifierFollowMouse;
extern volatile int32_t g_ForegroundCentreX;
extern volatile int32_t g_ForegroundCentreY;
extern volatile bool g_SystemCursorsHidden;

// ---- State of the pointer engine that the hand-over reads.
extern volatile bool g_ClickTypePopupShown;
// Set by the engine while the point rests on the program's own windows with
// the pointer hidden by an application and MOVE_POINTER off: no sample moves
// the pointer then. A value of its own, not a bit of g_MoveMethod: that is a
// setting, saved as it stands, which the UI thread also writes.
extern volatile bool g_PointerMovesHeld;
// Bounding box of the click-type popup's four windows; false when not shown.
bool GetClickTypePopupBounds(RECT* box);
extern volatile uint16_t g_ControllerStickX;    // physical left stick, 0x7FFF centre
extern volatile uint16_t g_ControllerStickY;
extern RECT g_TargetElementRect;                // element under the point, screen pixels
extern volatile bool g_GazeTraceShown;
typedef void(__stdcall* GazeNativeAddGazePointFn)(int x, int y);
typedef void(__stdcall* GazeNativeSetScreenBoundsFn)(int left, int top, int width, int height);
extern GazeNativeAddGazePointFn g_GazeNativeAddGazePoint;
extern GazeNativeSetScreenBoundsFn g_GazeNativeSetScreenBounds;
extern volatile bool g_HeadGestureActive;
extern volatile uint8_t g_RelatchTriggers;      // re-latch held triggers after the secure desktop

// ---- Sample hand-over (one call per tracker sample, on the back-end's thread).
extern int g_ScreenLeft;
extern int g_ScreenTop;
extern volatile int32_t g_GazePointX;           // latest target in the gaze-point modes
extern volatile int32_t g_GazePointY;
extern volatile double g_SmoothedPointerX;      // DBL_MAX: none, the next target counts as new
extern volatile double g_SmoothedPointerY;
extern volatile double g_HeadPitch;             // degrees from the head centre, DBL_MAX unknown
extern volatile double g_HeadYaw;
extern volatile double g_HeadRoll;

// x and y are fractions of the primary screen (values outside 0..1 allowed).
void GazeSampleToPointer(float x, float y, bool movePointer, bool feedGazeTrace);
// Angles in degrees before the centre is subtracted; range is the angle that
// moves the pointer from the centre of the screen to its edge.
void HeadAnglesToPointer(bool valid, double yaw, double pitch, double roll, double rangeX, double rangeY,
                         double offsetX, double offsetY, bool feedGazeTrace);
// Angles in radians; true when an enabled head gesture is active.
bool DetectHeadGestures(bool pitchValid, bool yawValid, bool rollValid, float pitch, float yaw, float roll);
// The absolute mouse coordinate (0..65535) that lands exactly on a pixel of a
// screen dimension of the given size.
DWORD PixelToAbsolute(double pixel, int size);
// A screen point in the click primitives' absolute coordinates (a point off
// the primary screen lies outside 0..65535).
void PointToInjectionCoordinates(POINT point, int* x, int* y);
// The mouse-only pause: samples go on feeding the gaze point, the pointer stays.
bool IsMouseOnlyPause();

// The system calls that move the pointer, replaceable so that tests and the
// benchmark can watch the hand-over without moving the real pointer.
struct PointerMoveCalls {
    BOOL(WINAPI* setCursorPos)(int x, int y);
    void(WINAPI* mouseEvent)(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extra);
    BOOL(WINAPI* getCursorPos)(POINT* point);
};
extern PointerMoveCalls g_PointerMoveCalls;

// ---- Injection primitives. x and y are absolute mouse coordinates 0..65535;
// button events carry them without the move flag. Every mouse, wheel and touch
// injection and every pointer move of the hand-over holds this lock, which is
// not recursive: a holder uses the unlocked forms.
extern SRWLOCK g_InputInjectionMutex;
extern volatile uint32_t g_HeldMouseButtons;    // 0x1 primary, 0x2 secondary held by a drag

void ClickMouseButtons(int x, int y, bool primary, bool secondary, bool lock, bool sound);
void ClickPrimary(int x, int y, bool sound);
void ClickPrimaryUnlocked(int x, int y);
void ClickSecondary(int x, int y, bool sound);
void ClickSecondaryUnlocked(int x, int y);
void ClickBothButtons(int x, int y, bool sound);
void DoubleClickMouseButtons(int x, int y, bool primary, bool secondary, bool lock, bool sound);
void DoubleClickPrimary(int x, int y, bool sound);
void DoubleClickPrimaryUnlocked(int x, int y);
void DoubleClickSecondary(int x, int y, bool sound);
void PostClickToWindow(POINT screenPoint, HWND window, bool sound);
void PressMouseButtons(int x, int y, bool primary, bool secondary, bool lock, bool sound);
void PressPrimary(int x, int y, bool sound);
void PressPrimaryUnlocked(int x, int y);
// A primary press that lands on the screen point whatever moved the pointer
// before it: the down event moves the pointer there in the same event. The
// caller holds the injection lock.
void PressPrimaryAtUnlocked(POINT screenPoint);
void PressSecondary(int x, int y, bool sound);
void PressBothButtons(int x, int y, bool sound);
void ReleaseMouseButtons(int x, int y, bool atPoint, bool lock, bool sound);
void ReleaseMouseButtonsAt(int x, int y, bool sound);
void ReleaseMouseButtonsUnlocked(int x, int y);
bool TouchTap(POINT screenPoint, int x, int y, bool sound);
bool TouchSwipe(POINT screenPoint, int x, int y, bool leftwards);
bool WheelScroll(bool up, bool lock);
bool HorizontalWheelScroll(bool right);
void CtrlWheelZoom(int x, int y, bool zoomOut);
bool ZoomOutAtWindow(HWND target, int x, int y, bool sound);
void SendKeyEvent(unsigned vk, bool keyUp);
// Scan code (low byte) and extended flag that SendKeyEvent uses for a key.
void GetKeyEventScanCode(unsigned vk, BYTE* scanCode, bool* extended);

// The extra information of every mouse button, wheel and key event the
// program injects: raw input that carries it is the program's own.
constexpr ULONG_PTR kOwnInputSignature = 0x5452A11E;
// Every move of the pointer the program makes is noted first, with where it
// began and the pixel it lands on, and injected with the extra information
// that NoteOwnPointerMove answers (SetCursorPos carries none: its landing
// alone is noted). Raw input confirms a move when its record comes back
// (ConfirmOwnPointerMove: true for the extra information of a move), and asks
// IsOwnPointerPosition whether a movement that ended on a point may be the
// system's later report of one of the program's moves: where one of the last
// moves, or one made within the last three seconds, landed, or began once the move
// came back (or before, where an earlier move had landed). Lock-free; any
// thread. IsOwnPointerMovement asks the same of a movement that came while
// the pointer stood on a point: where a move began also matches while the
// pointer stood on that move's landing.
ULONG_PTR NoteOwnPointerMove(POINT from, POINT landing);
void NoteOwnPointerPosition(POINT at);
bool ConfirmOwnPointerMove(ULONG_PTR extra);
bool IsOwnPointerPosition(POINT point);
bool IsOwnPointerMovement(POINT pointerAt, POINT ended);
// The newest notes, for a trace of what paused the program: their number,
// and the index of the newest start whose move came back (UINT32_MAX: none).
struct OwnPointerNote {
    uint32_t index;
    POINT at;
    DWORD tick;
    bool start;
};
uint32_t CopyOwnPointerNotes(OwnPointerNote* newestFirst, uint32_t capacity, uint32_t* confirmedStart);
// SetCursorPos, noted as the program's own move.
BOOL SetOwnCursorPos(int x, int y);
// A relative move of the pointer, noted and signed.
void MovePointerRelative(int dx, int dy);
// Lets the display driver take what it queued for this thread about the moves
// it injected, at most every 100 ms; called by threads that move the pointer
// but never read a message queue, outside the injection lock.
void TakeThreadDriverEvents();

// From other subsystems, until they are built.
int PlayClickSound();
extern bool g_WheelToWindowUnderPointer;

// Eye-close settings after the eye selection changed from old; system cursors
// hidden for a calibration of another program and restored after it.
void ApplyEyeCloseSettings(int32_t oldEyeToUse);
// For the main window's click-with-eyes-closed button and command 40038.
extern volatile uint8_t g_EyeCloseActionsSuspended;
void GetEyeCloseKeyActionState(int* hasKeyAction, int* suspended);
bool AreEyeCloseKeyActionsSuspended();
bool HideSystemCursors(HWND owner);
bool RestoreSystemCursors();
// The exit calls it before it restores the cursors: from then on nothing
// hides them again, whichever thread decided to.
void EndSystemCursorHiding();
// Each run of the program (an in-process restart too) calls it before its
// threads start: the end of hiding belongs to the run that ended, and a new
// run may hide the cursors again.
void BeginSystemCursorHiding();
// Scheme values that name the program's mirrored copies of Ease of Access
// files point at those files again (the scheme is not reloaded): at the end
// of the session, which sends no WM_DESTROY, and at the start, after a run
// that ended without putting them back. True when a value changed.
bool PointSchemeBackAtEaseOfAccessFiles();
// Hides the system cursors again while the program keeps them hidden
// (g_SystemCursorsHidden) and no physical input pauses it, so that another
// program's scheme change does not bring them back. The flag is read under
// the lock that hiding and restoring take: a restore that clears it first is
// never undone by a re-hide decided before it.
bool RehideSystemCursors(HWND owner);
// Reloads the user's scheme after the drag cursor or at the pointer engine's
// end: never while the cursors are hidden, and with the mirroring state kept
// true (a mirror made in memory is gone after the reload).
bool ReloadSchemeCursors();

// Services the main window calls at start, on device changes and at exit,
// until their full forms are built.
bool CreateClickTypePopups(HWND owner);
bool RecreateClickTypePopups(HWND owner);
// Hides an open click-type popup and tells the main window that nothing was
// chosen (command 1009); lockHeld when the caller holds the injection lock.
bool CancelClickTypePopups(bool lockHeld);
// The main window's work for the popup's commands 1005 to 1009.
bool PerformClickTypePopupCommand(HWND mainWindow, int command);
// Slot 10's text after the system's button swap changed.
void UpdateSecondaryClickPopupText();
bool ShowGazeTrace();
bool HideGazeTrace();
// Shows or hides the drawn gaze trace without closing it.
bool SetGazeTraceVisible(bool show);
bool StartMicrophoneThread();   // false while it runs
int StopMicrophoneThread();
int StopClickSound(HWND mainWindow);
bool UpdateXInputConnected();
// Called with g_ControllerLock held shared.
bool EnumerateJoysticks();
bool StartRumblePassThrough();
extern SRWLOCK g_ControllerLock;
bool StopRumblePassThrough();
// The largest button count among the WinMM joysticks, -1 when none.
int GetMaxJoystickButtons();
// Sends a copy of the output scaled to the stick's deflection (press only).
int ScaleAxisToPadOutput(const VirtualPadOutput* out, unsigned axisValue);
extern uint8_t g_XInputConnected[4];
extern uint8_t g_JoystickPresent[16];
// A program command bound as a key combination (mods 0x10000 with the
// command letter), until the command catalogue is built.
bool ExecuteBuiltinCommand(const KeyCombo* keys);
// With null: the normal (unmirrored) edge cursors come back. Paused or with
// FLIP_POINTER off, the cursors are always the unmirrored ones.
bool UpdateEdgeMirroredCursors(const POINT* point);
// Keeps the mirrored cursor files in step with the user's scheme while
// FLIP_POINTER is on. The caller clears g_FlipPointer or sets g_QuitFlag
// before the stop.
void StartCursorSchemeWatcher();
bool StopCursorSchemeWatcher();
