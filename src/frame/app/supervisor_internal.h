// The supervisor thread's decisions, kept free of system calls so that tests
// can walk their tables, and the seams the test build fills.
#pragma once
#include <windows.h>
#include <cstdint>

// Why a pointer that the foreground application hid is or is not taken as
// hidden. The rows are checked in the order of the enumeration.
enum HideRow : int {
    HIDE_ROW_TYPING = 0,         // the system hides the pointer while typing into an edit
    HIDE_ROW_NO_FOREGROUND = 1,  // nothing in front
    HIDE_ROW_CHROME = 2,         // browsers hide it over videos on their own
    HIDE_ROW_IE_FULL_SCREEN = 3,
    HIDE_ROW_MEDIA_PLAYER = 4,
    HIDE_ROW_MEDIA_APP = 5,      // Groove, Films and Photos inside an app frame
    HIDE_ROW_POWERPOINT = 6,
    HIDE_ROW_CALIBRATION = 7,    // any other class: only a calibration window keeps it
};

struct HideVerdict {
    bool ignore;  // true: the pointer stays counted as visible
    HideRow row;  // the row that decided
};

// What the rows need to know. The costly answers are asked through the
// callbacks only when their row is reached.
struct HideProbes {
    bool mouseVanish;              // SPI_GETMOUSEVANISH
    const wchar_t* focusClass;     // class of the focus window, null when none
    const wchar_t* foregroundClass; // null when no window is in front
    bool windows10;
    void* context;
    bool (*fillsMonitor)(void* context);      // the window has exactly its screen's size
    bool (*isTopmost)(void* context);
    bool (*hostsMediaApp)(void* context);     // a core window of Groove, Films or Photos
    bool (*isPowerPoint)(void* context);      // the process image is POWERPNT.EXE
    bool (*calibrationOpen)(void* context);   // a Tobii or Irisbond calibration window
};
HideVerdict DecideHiddenPointer(const HideProbes& probes);

// Whether an image path names one of the media apps whose pointer hiding is
// ignored: programFiles\WindowsApps\Microsoft.ZuneMusic..., ZuneVideo or
// Windows.Photos, without regard to case.
bool IsMediaAppImage(const wchar_t* imagePath, const wchar_t* programFiles);

// The once-a-day update check is due; internet (asked only when the rest
// holds) answers 1 when connected.
bool IsDailyUpdateCheckDue(bool checkSetting, int64_t lastCheck, int64_t now, int (*internet)());

// A magnifier offset in physical pixels at 100 % scale.
int32_t ScaleMagnifierOffset(int32_t offset, int scalePercent);
// The zoom taken from the registry where the transform function is missing;
// the current zoom stays when the registry tells of no full-screen zoom.
float RegistryMagnifierZoom(DWORD mode, DWORD magnification, float current);

// Whether the next pass follows within a millisecond.
bool SupervisorNeedsFastPass(bool pointerVisible, float zoom, bool haveTransform, uint32_t pauseFlags,
                             bool mirroredCursors);

// The window the foreground goes to when an elevated window (whose process
// this one cannot open) is in front: the first window below it, in the
// z-order, that the user can type into; null when none or when the
// foreground must stay.
HWND FindForegroundFixTarget(HWND foreground);

// The re-hide of the cursors against another program's scheme change runs at
// most once a second: with the 1 ms passes of mirrored cursors, each of its
// sixteen loads and sets every millisecond would keep a core busy.
bool RehideIsDue(ULONGLONG now, ULONGLONG lastRehide);

// The jump list keeps a list that the user pruned, unless this first run was
// started with "/PROFILE" and at least one more argument.
bool JumpListKeepsRemovedItems(int32_t restartCode, int argc, const wchar_t* const* argv);
// The same for this process's command line and the run's restart code
// (g_RunRestartCode), as the supervisor's start-up tasks ask it.
bool CommandLineKeepsRemovedItems();

// Which active click list a hidden pointer reverts to the plain click, or -1.
int ClickListToRevert(int32_t uiFlags, const int32_t* clickListCurrent, bool movePointer,
                      bool clickTypeHotkeyBound);

// Seams: the test build replaces the cursor read (Wine misses a pointer that
// another process's thread hid) and the input-desktop probe (always
// reachable here). Null: the system's calls.
struct SupervisorSeams {
    BOOL (*getCursorInfo)(CURSORINFO* info);
    bool (*inputDesktopReachable)();
    // 0 when the window's process opens, else the error (Wine runs every
    // process elevated, so nothing is ever refused there); own for this
    // process's windows.
    DWORD (*openWindowProcess)(HWND window, bool* own);
    // Steps of 100 ms in one slow wait, read at every step; 0: ten (a second).
    volatile LONG slowWaitSteps;
};
extern SupervisorSeams g_SupervisorSeams;
