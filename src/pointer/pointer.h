// The pointer engine: sample hand-over, the pointer watcher and the click triggers.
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

// One eye-close or facial-expression action (140 bytes, copied whole).
struct GestureAction {
    int32_t type;            // ClickAction
    uint8_t keys[20];        // KeyCombo
    uint8_t pad[108];        // VirtualPadOutput
    uint8_t repeat;
    uint8_t hold;
    uint8_t releaseWhenOpen;
    uint8_t held;
    uint8_t changeToNoClick;
    uint8_t reserved[3];
};
static_assert(sizeof(GestureAction) == 140, "GestureAction is a 140-byte record");
extern GestureAction g_FacialActions[2];   // 0 mouth, 1 eyebrows
bool IsEyeCloseActionHeld();
