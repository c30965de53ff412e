// The lifetime, at the top of the program: instance modes, the thread set,
// start-up, restart and shutdown, the assistive-technology mode, the jump list,
// the update check and downloads. It may include every other layer. The
// process-wide values that every layer reads are the store's
// (frame/store/process_values.h); the lifetime fills them.
#pragma once
#include <windows.h>
#include <cstdint>
#include "frame/store/process_values.h"

// Test seam: called with the name of each step of the shutdown as it ends
// (null in the shipped program). The test build times the steps with it.
typedef void (*ShutdownStepHook)(const char* step);
extern ShutdownStepHook g_ShutdownStepTestHook;
// Test seam: the same for each step of the start-up up to the tracker connect
// loop, on whichever thread ends it.
extern ShutdownStepHook g_StartupStepTestHook;
void StartupStep(const char* step);
// The start-up thread's last starts before its tracker connect loop: the
// Eye Control watch (normal instance) and speech recognition, when still on.
void RunLateStartUpStarts();
// After a run has ended: when a restart in the process was asked (a normal
// instance only), the quit flag and event are cleared, the pauses lifted and
// the restart code negated for the next run, and the result is true.
bool TakeInProcessRestart();
// Under Wine a thread that makes or shows a window while another thread of
// the process does the same can stop both for good: each waits on the display
// connection they share (one holds it for an answer that the other, held up in
// an error report from the display server, never hands over). A thread of its
// own that opens a window at start calls this first: true once the UI thread
// has made and shown its start-up windows, false when the program closes
// before (the window is then not wanted).
bool WaitForUiStartupWindows();
extern HANDLE g_InstanceMutex;

DWORD CreateInstanceMutex(const wchar_t* suffix);
void CloseInstanceMutex();
// "Tavimo" (null suffix) or "Tavimo <suffix>" exists: some process holds it.
bool InstanceMutexExists(const wchar_t* suffix);
// Starts this program elevated ("runas") while this instance, running without
// elevation, keeps "Tavimo": "Tavimo UAP" is taken beside it for the time of
// the launch, so that a start while the elevation prompt is open ends as a
// second start does, and the elevated copy waits for "Tavimo". Launched
// (above 32): letGo (when given) runs, then "Tavimo" is let go and
// g_InstanceMutex holds "Tavimo UAP" from then on. Otherwise this instance
// holds "Tavimo" as before and letGo never runs.
INT_PTR HandOverToElevatedCopy(const wchar_t* parameters, bool inOwnFolder, void (*letGo)() = nullptr);
bool IsSecureDesktopInstanceRunning();
// Saves and starts the program anew as a new process; the ShellExecute result
// (above 32: started). parameters may be null.
INT_PTR RestartSelf(const wchar_t* parameters);
int RunAtMode(HINSTANCE instance);
LRESULT CALLBACK AtWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool SetAtConfigured(bool add);
// A value of the Accessibility keys. The machine's (HKLM) lie in the 64-bit
// view of the registry, which the x86 build would not reach by name under
// WOW64: the key is opened with KEY_WOW64_64KEY, which every Windows the
// program runs on takes (RegGetValueW's RRF_SUBKEY_WOW6464KEY only Windows 10
// and later). RegGetValueW's flags and result.
LSTATUS ReadAccessibilityValue(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD flags, void* out,
                               DWORD* bytes);
// StartParams of our AT registration; "/AT" when missing or empty.
void ReadStartParams(wchar_t* out, DWORD capacity);
// The Configuration list of the root's Accessibility key; false when it
// cannot be read.
bool ReadAtConfiguration(HKEY root, wchar_t* out, DWORD capacity);
// TerminateOnDesktopSwitch of our AT registration (missing: true).
bool AtModeEndsOnDesktopSwitch();
// A secure-desktop instance's settings: the mirror, with the mirror's paused
// state taken by a companion only. Returns LoadSettings' result.
int LoadSecureDesktopSettings();
int InitializeProcess();
void ShutdownProcess();

// Thread procedures of the thread set.
struct UiThreadArgs {
    HINSTANCE instance;
    int showCommand;
    int* exitCode;
};
DWORD WINAPI UiThreadMain(void* args);
DWORD WINAPI SupervisorThreadMain(void* args);
DWORD WINAPI GameControllerThreadMain(void* args);
DWORD WINAPI TrackerlessPointerThreadMain(void* args);

// Starts the trackerless pointer thread when it is not running yet; the
// connect loop calls it whenever no tracker could be started.
bool StartTrackerlessPointerThread();
void JoinTrackerlessPointerThread();
// Waits at most timeoutMs; true when the thread has ended (or none runs).
bool JoinTrackerlessPointerThreadFor(DWORD timeoutMs);

// ---- Decisions of start-up, kept free of system calls so they can be tested.

// What the command line asks for on a desktop with a taskbar.
struct CommandLineRequest {
    bool atMode;        // the StartParams switch (unless /hardwarebuttonlaunch follows)
    bool calibrate;     // "eyegaze:calibrate:"
    int profile;        // "/PROFILE N" on a first run; -1 when not asked
};
CommandLineRequest WalkCommandLine(int argc, const wchar_t* const* argv, const wchar_t* startParams,
                                   int32_t restartCode);

// What a start on a desktop without a taskbar turns into.
enum NoTaskbarOutcome { NO_TASKBAR_COMPANION, NO_TASKBAR_ALONE, NO_TASKBAR_AT_PLACEHOLDER };
struct NoTaskbarProbes {
    bool normalInstanceExists;      // "Tavimo" or "Tavimo UAP" could be opened
    bool hardwareButtonLaunch;      // "/hardwarebuttonlaunch" on the command line
    bool configurationReadable;     // HKLM Accessibility Configuration could be read
    bool configurationListsUs;      // ... and lists our AT name
    bool (*waitForLogonScreen)();   // asked only when it matters
};
NoTaskbarOutcome DecideNoTaskbarMode(const NoTaskbarProbes& probes);

// Adds or removes our AT name in a comma-separated AT list, in place.
// Returns false when the result would not fit.
bool EditAtList(wchar_t* list, size_t capacity, bool add);

extern const wchar_t kAtName[];           // "kelmar-j_tavimo"
extern const wchar_t kAppUserModelId[];   // "kelmar-J.Tavimo"
extern const wchar_t kAtKey[];            // HKLM key of our AT registration
extern const wchar_t kAccessibilityKey[]; // the Accessibility key (HKLM and HKCU)

// Main-window message handlers of the frame.
// WM_SWITCH_PROFILE: 0 switching, 1 refused or failed.
LRESULT SwitchProfile(HWND mainWindow, WPARAM wParam, LPARAM profile);
// WM_RESTART_SELF: RestartSelf on the UI thread for another thread.
LRESULT OnRestartSelfMessage(HWND mainWindow, WPARAM wParam, LPARAM parameters);
// WM_DOWNLOAD_STATUS: the next step of the speech downloads. A starter that could not start its download
// marks its status with kDownloadStartFailure: then the download thread, if one runs, is another's (the
// daily check's) and is left to its own status; waiting for it here would freeze the UI thread, and the
// thread may be sending to it.
constexpr WPARAM kDownloadStartFailure = 0x10000;
LRESULT OnDownloadFinished(HWND mainWindow, WPARAM kind, LPARAM error);

// Update check and downloads.
// UPDATE_CHECK is on; lastCheck (when given) receives the time of the last check.
bool GetUpdateCheckSetting(int64_t* lastCheck);
// 1 connected, 2 connected on a metered connection, 0 not connected, -1 unknown.
int IsInternetConnected();
// Rewrites UPDATE_CHECK: enable 0, 1 or -1 to keep; stampNow stores the time.
bool SetUpdateCheckSetting(int enable, bool stampNow);
// The running download (or update check) thread; both zero when none.
struct DownloadThreadSlot {
    HANDLE handle;
    DWORD id;
};
extern DownloadThreadSlot g_DownloadThread;
// A download (or update check) runs: the slot holds a thread that has not
// ended. A thread that ended without its status being read frees the slot,
// as it does for the starters.
bool DownloadSlotBusy();
// Shows or hides the progress bars of the running download.
LRESULT EnableUpdateProgress(bool on);
// One progress bar of a download: with on (and client-area animation) a
// marquee, enabled and shown, else disabled and hidden; the result of
// EnableWindow. Callable from the download thread.
LRESULT ShowDownloadProgressBar(HWND bar, bool on);
// Starts the update check thread unless a download runs.
bool StartUpdateCheck(HWND owner, bool manual);
// Removes the program's temporary download folder (true when nothing is
// left of it).
bool DeleteTempFolder();
// The same, tried again a while on another thread when something there is
// still in use.
void DeleteTempFolderOnceFree();
// Elevated, removes the folder the last update's installer was started from
// (see InstallUpdate), once nothing runs from it; true when none is left.
bool RemoveUpdateInstallerCopy();

// Rebuilds the taskbar jump list; keepRemoved leaves alone a list from which
// the user removed items.
void UpdateJumpList(bool keepRemoved);
