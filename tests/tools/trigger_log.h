// The record that the test build of the program writes for every click trigger
// that fires, into the named mapping a test creates.
#pragma once
#include <windows.h>
#include <cstdint>

#define TQ_TRIGGER_LOG_NAME L"TavimoTestTriggerLog"
#define TQ_TEST_SETTING_MESSAGE L"TavimoTestSetting"

// wParam of the test-setting message; lParam is the value.
enum TestSetting : WPARAM {
    TEST_SETTING_INPUT_SPEED = 1,
    TEST_SETTING_INPUT_METHOD = 2,
    TEST_SETTING_MOVE_SPEED = 3,
    TEST_SETTING_PAUSE_FLAGS = 4,
    TEST_SETTING_HIGH_CONTRAST = 5,   // -1 the system's, 0 off, 1 on; send WM_SYSCOLORCHANGE after
    TEST_SETTING_CLICK_ACTION = 6,   // the current action of the first click list
    TEST_SETTING_ERROR_BOX = 7,      // post it: shows the error box for code lParam
    TEST_SETTING_SHOW_SETTINGS = 8,  // post it: opens the settings sheet at page lParam
    TEST_SETTING_HOTKEY_DIALOG = 9,  // post it: opens the hot-key dialog of table entry lParam
    TEST_SETTING_KEY_DIALOG = 10,    // post it: opens the key dialog of controller input lParam
    TEST_SETTING_EYE_CLOSE_SHEET = 11,   // post it: opens the eye-close "Advanced" sheet
    TEST_SETTING_EYE_TO_USE = 12,        // the eye selection (0..3)
    TEST_SETTING_UPDATE_CHECK = 13,     // post it: a manual update check owned by the main window
    TEST_SETTING_RESTART_FAILS = 14, // 1: every restart's launch fails (as a refused elevation), 2: the same
                                     // after another thread set the secure-desktop pause (0x20), gave the
                                     // eye-close click back (input method 0x1) and chose the mouse-only
                                     // pause (pause kind 0x8000), 0: real
    TEST_SETTING_RESTART_OFF_THREAD = 15,  // post it: a new thread calls RestartSelf without parameters
    TEST_SETTING_READ = 16,          // send it: the value named by lParam (TestReading)
    TEST_SETTING_SWAP_BUTTONS = 17,  // SwapMouseButton(lParam) inside the program (Wine keeps the
                                     // setting per process)
    TEST_SETTING_TRACKER_KIND = 18,  // g_TrackerKind (a tracker kind without starting it)
    TEST_SETTING_VOICE_DIALOG = 19,  // post it: opens the voice-command list over the sheet's Input page
    TEST_SETTING_RTL_LAYOUT = 20,    // the right-to-left layout of windows made from now on (Wine
                                     // gives a process no other UI language than the one it started with)
    TEST_SETTING_POPUP_POINTER_OFFSET = 21,  // the click-type popup reads the pointer this many pixels
                                             // further right (0: where it is), as after a hand's move
    TEST_SETTING_INTERNET = 22,      // post it: the internet test answers lParam (1 online, 0 offline) from now
                                     // on, and a network change is notified as the system would
    TEST_SETTING_RESTART_LOGGED = 490,   // 1: every restart's launch succeeds without starting anything and
                                         // is logged as the shutdown step "launch PROFILE=<tq.ini's PROFILE>"
    TEST_SETTING_DOWNLOAD_PROGRESS = 491,   // post it: a new thread calls EnableUpdateProgress(lParam != 0),
                                            // as a download thread does
    TEST_SETTING_COMMAND_OFF_THREAD = 23,  // a new thread performs the program command of built-in type
                                           // lParam, as a voice command or a controller button does
    TEST_SETTING_SLOW_WAIT_STEPS = 24,  // the supervisor's slow wait lasts lParam steps of 100 ms (0: ten)
    TEST_SETTING_MESSAGE_FONT_SCALE = 25,  // the message and menu fonts the program reads from now on are
                                           // lParam percent of the session's (Wine keeps them per process)
    TEST_SETTING_MAGNIFIER_ZOOM = 26,      // one zoom step of the Magnifier, out when lParam is 1, in when 0,
                                           // as a click zoom steps it
    TEST_SETTING_WATCHER_LOOK = 27,        // g_WatcherLookTestFlags: what the pointer watcher leaves out when it
                                           // decides to look at the point again (0: nothing)
    TEST_SETTING_MENU_TEXTS = 28,          // send it while one of the program's menus is open: its items, each
                                           // "<command> <text>" ended by a line break (a submenu's command is 0),
                                           // go into the mapping TQ_MENU_TEXTS_NAME
                                           // the test created; the result is the number of items (-1: no menu)
    TEST_SETTING_HOLD_UI_THREAD = 29,      // post it: the UI thread sets TQ_UI_HELD_EVENT and handles nothing
                                           // until the test sets TQ_UI_RELEASE_EVENT (both made by the test), as
                                           // a thread that lags behind the hand would
};

#define TQ_UI_HELD_EVENT L"TavimoTestUiHeld"
#define TQ_UI_RELEASE_EVENT L"TavimoTestUiRelease"

// kMenuTextsLength characters, made by the test (TEST_SETTING_MENU_TEXTS).
#define TQ_MENU_TEXTS_NAME L"TavimoTestMenuTexts"
const DWORD kMenuTextsLength = 8192;

// lParam of TEST_SETTING_READ.
enum TestReading : LPARAM {
    TEST_READ_PAUSE_FLAGS = 0,
    TEST_READ_INPUT_METHOD = 1,
    TEST_READ_LAUNCHES_ON_UI_THREAD = 2,   // launches so far that ran on the UI thread
    TEST_READ_LAUNCHES = 3,                // launches so far
    TEST_READ_POPUP_COMMANDS = 4,          // click-type popup commands (1005-1009) the main window got
    TEST_READ_LAST_POPUP_COMMAND = 5,      // and the last of them (0: none yet)
    TEST_READ_OFF_THREAD_COMMANDS = 6,     // commands of TEST_SETTING_COMMAND_OFF_THREAD performed so far
    TEST_READ_EYE_CONTROL_STATE = 7,       // g_EyeControlState: -1 until the eye-control watch, asked to be
                                           // told of the switches' changes, has read them
    TEST_READ_SYSTEM_CURSOR_SETS = 8,      // system cursors set so far (SetSystemCursor calls)
    TEST_READ_STARTUP_PAGE_FONTS = 9,      // 1 when the Startup page's Check now button (1111) and mode
                                           // label (1124) have the font of its first check box (1108), 0 when
                                           // not, -1 without the page
    TEST_READ_FONT_HEIGHTS = 10,           // the font heights in pixels of the click button, of the menus and
                                           // of the click button's tooltip: bits 0-9, 10-19 and 20-29
    TEST_READ_PAUSE_WHEN = 11,             // g_PauseWhen
    TEST_READ_UI_CHANGE_NOTICES = 12,      // notices of a changed interface under the point so far
    TEST_READ_YES_SHIELDS = 13,            // elevation shields put on the Yes buttons of the UI thread's boxes
    TEST_READ_UI_CHANGE_EVENTS = 14,       // calls of the notices' callback so far, those passed over included
};

// With this environment variable set to 1 every launch of the program anew
// (the elevated start, a restart as a new process) sets the event
// TQ_LAUNCH_ASKED_EVENT and waits, as ShellExecute waits on an open elevation
// prompt, until the test sets TQ_LAUNCH_STARTS_EVENT (it started; nothing
// is started) or TQ_LAUNCH_DECLINED_EVENT (the prompt was declined). The test
// creates the three events (auto-reset) before the launch.
#define TQ_LAUNCH_GATE_VARIABLE L"TAVIMO_TEST_LAUNCH_GATE"
#define TQ_LAUNCH_ASKED_EVENT L"TavimoTestLaunchAsked"
#define TQ_LAUNCH_STARTS_EVENT L"TavimoTestLaunchStarts"
#define TQ_LAUNCH_DECLINED_EVENT L"TavimoTestLaunchDeclined"

// The environment variable that sets TEST_SETTING_POPUP_POINTER_OFFSET from
// the start, before the first dwell can open the popup.
#define TQ_POPUP_POINTER_OFFSET_VARIABLE L"TAVIMO_TEST_POPUP_POINTER_OFFSET"

struct TriggerLogEntry {
    ULONGLONG tick;
    ULONGLONG dwellStart;
    ULONGLONG dwellLook;  // the look the dwell began on
    ULONGLONG threshold;
    int32_t dwellTime;
    int32_t elementKind;
    int32_t x;
    int32_t y;
    RECT elementRect;
    uint32_t causes;
    DWORD processId;
};

const LONG kTriggerLogCapacity = 512;
struct TriggerLog {
    volatile LONG count;   // entries written; entries past the capacity are dropped
    LONG reserved;
    TriggerLogEntry entries[kTriggerLogCapacity];
};

// The steps of the start-up and of the shutdown that the test build stamps
// into the mapping a test or benchmark creates: each step's name and
// performance counter, in the order they ended.
#define TQ_SHUTDOWN_LOG_NAME L"TavimoTestShutdownLog"
#define TQ_STARTUP_LOG_NAME L"TavimoTestStartupLog"
const LONG kStepLogCapacity = 64;
struct StepLogEntry {
    char step[48];
    LONGLONG counter;
};
struct StepLog {
    volatile LONG count;
    LONG reserved;
    StepLogEntry entries[kStepLogCapacity];
};
using ShutdownLog = StepLog;
// The test build holds the thread that ends the start-up step named by
// TQ_STEP_HOLD_VARIABLE, after stamping it, until the test sets the event
// TQ_STEP_RELEASE_EVENT: a test puts the threads of the start in the order it
// needs.
#define TQ_STEP_HOLD_VARIABLE L"TAVIMO_TEST_HOLD_STEP"
#define TQ_STEP_RELEASE_EVENT L"TavimoTestStepRelease"
// TQ_FAIL_SUPERVISOR_START_VARIABLE set to 1 makes the test build's start of
// the supervisor thread fail as a system out of threads makes it fail.
#define TQ_FAIL_SUPERVISOR_START_VARIABLE L"TAVIMO_TEST_FAIL_SUPERVISOR_START"
const LONG kShutdownLogCapacity = kStepLogCapacity;

// The memory report of the test build: post the registered message
// TQ_MEMORY_REPORT_MESSAGE to the main window after creating the mapping of
// that name; the program writes its figures there as text lines and sets
// done last.
#define TQ_MEMORY_REPORT_MESSAGE L"TavimoTestMemoryReport"
const DWORD kMemoryReportChars = 32768;
struct MemoryReport {
    volatile LONG done;
    LONG reserved;
    wchar_t text[kMemoryReportChars];
};
