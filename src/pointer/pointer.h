// The pointer engine: sample hand-over, the pointer watcher and the click triggers.
#pragma once
#include <windows.h>
#include "actions/actions.h"
#include "frame/settings.h"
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

// Sample hand-over from the tracker back-ends. Angles in degrees; the ranges
// are the yaw and pitch that reach from the centre of the screen to its edge.
void HeadAnglesToPointer(bool valid, double yaw, double pitch, double roll, double rangeX, double rangeY,
                         double offsetX, double offsetY, bool feedGazeTrace);
void GazeSampleToPointer(float x, float y, bool movePointer, bool feedGazeTrace);
// Head gestures from angles in radians; whether any enabled gesture is active.
bool DetectHeadGestures(bool pitchValid, bool yawValid, bool rollValid, float pitch, float yaw, float roll);

// The smoothed pointer; the largest double means "start afresh".
extern volatile double g_SmoothedPointerX;
extern volatile double g_SmoothedPointerY;
extern volatile uint8_t g_GazeTraceShown;

bool IsEyeCloseActionHeld();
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

// UiFlags (g_UiFlags): the selected action button of the main window.
enum : int32_t {
    UI_SUBACTION = 0x1,
    UI_MAGNIFIER = 0x2,
    UI_CLICK_LIST_2 = 0x4,
    UI_CLICK_LIST_3 = 0x8,
    UI_CLICK_LIST_4 = 0x10,
};

// State the pointer engine shares with the rest of the program.
extern int32_t g_UiFlags;
extern volatile uint8_t g_RelatchTriggers;    // the next pass re-latches the triggers
extern volatile int32_t g_HoverButtonIndex;   // own button under the point, -1 none
extern RECT g_TargetElementRect;              // the element under the point, clamped to its monitor
extern volatile int32_t g_GazePointX;
extern volatile int32_t g_GazePointY;
extern volatile uint8_t g_PointerVisible;     // 0 while an application hides the pointer
extern volatile uint8_t g_ClickTypePopupShown;
extern volatile uint32_t g_HeldMouseButtons;  // 0x1 primary, 0x2 secondary held by a drag
extern volatile uint8_t g_HeadGestureActive;
extern volatile uint32_t g_ControllerButtons;
extern volatile uint8_t g_MicrophoneSoundOn;
extern volatile float g_EyebrowValue;
extern volatile uint32_t g_SmartNavButtons;
extern volatile int32_t g_TrackerKind;
extern volatile bool g_HoldDwell;
extern int g_ScreenLeft;
extern int g_ScreenTop;

// The UI Automation object of the process (g_UIAutomation) is made here.
HRESULT CreateUiAutomation();

// Trigger sources of the eye-close, controller, expression and injection work.
bool IsGazePresent();
int GetClosedEye();                        // 0 left, 1 right, -1 none
bool IsEyeCloseActionHeld();
bool ReleaseEyeCloseActions(int eye, bool onlyReleaseWhenOpen);
int GetEyeCloseActionType(int eye);
int GetPressedControllerAction();
bool ReleaseExpressionActions(int record, bool onlyReleaseWhenOpen);
int GetExpressionActionType(int record);   // 0 mouth, 1 eyebrows
bool ReleaseMouseButtons();
bool ShowClickTypePopups(POINT point, bool sound);
void HighlightClickTypePopup(HWND window);

// Own buttons of the program under the point (main window and shortcut windows).
struct MainButtonSlot;
MainButtonSlot* FindOwnButtonAt(HWND root, HWND child, bool shortcutsOnly);
void StartButtonHover(HWND owner, MainButtonSlot* slot);
void PostButtonMouseLeave(int slot);
bool IsClickListActive();
int GetClickSpeed(int slot, bool forEyeClose);
bool IsNan(double value);

// What the test build learns when a click trigger fires. Null in the shipped
// program; the test build of the program sets it.
struct TriggerFiredInfo {
    ULONGLONG tick;          // when it fired (GetTickCount64)
    ULONGLONG dwellStart;    // when the dwell or the trigger began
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

// settings values until the catalogue defines them
extern GestureAction g_EyeCloseActions[2];   // EYE_CLOSE, 0 left, 1 right
extern GestureAction g_FacialActions[2];     // FACIAL_EXPRESSION, 0 mouth, 1 eyebrows
extern int32_t g_EyeCloseInputSpeed;         // EYE_CLOSE INPUT_SPEED + 256, 0 unset
extern int32_t g_UiFlags;                    // selected main-window action (INPUT_TYPE, MAGNIFIER)

int ReadWaveDuration();
void StartClickSoundThread();
bool StopClickSoundThread();
void SaveEyeCloseSettings(const wchar_t* settingsPath);
