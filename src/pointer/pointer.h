// The pointer engine: sample hand-over, the pointer watcher and the click triggers.
#pragma once
#include <windows.h>
#include "actions/actions.h"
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
extern int32_t g_EyeCloseInputSpeed;         // EYE_CLOSE INPUT_SPEED + 256, 0 unset
extern int32_t g_UiFlags;                    // selected main-window action (INPUT_TYPE, MAGNIFIER)

int ReadWaveDuration();
void StartClickSoundThread();
bool StopClickSoundThread();
void SaveEyeCloseSettings(const wchar_t* settingsPath);
