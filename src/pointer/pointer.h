// The pointer engine: sample hand-over, the pointer watcher, the click triggers
// and the injection primitives.
#pragma once
#include <windows.h>
#include <cstdint>

extern volatile uint8_t g_TrackerLost;
extern volatile uint8_t g_TrackingValid;

int PointerWatcher(bool trackerMode);
bool RefreshScreenMetrics();
bool WaitForLogonScreen();
HRESULT ReleaseUiAutomation();
void CloseJabMap();
bool UnloadGazeTraceLibrary(bool freeLibrary);
int GameControllerThread();

// ---- Settings values until the catalogue defines them.
extern uint32_t g_InputMethod;   // INPUT_METHOD (InputMethodFlags)
extern int32_t g_MoveSpeed;      // MOVE_SPEED, -5..5
extern uint32_t g_MoveMethod;    // MOVE_METHOD bits (0x8000 is the engine's run-time move block)
extern bool g_MovePointer;       // MOVE_POINTER
extern bool g_ClickJoy;          // VK_JOY CLICK_JOY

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
extern volatile uint32_t g_UiFlags;             // bit 0x2: the magnifier lens is shown
extern volatile int32_t g_MagnifierState;       // 13: the lens is zoomed
extern volatile bool g_ClickTypePopupShown;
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

// From other subsystems, until they are built.
void PlayClickSound();
extern bool g_WheelToWindowUnderPointer;
