// Minimal forms of the frame's services that start-up needs, until their full
// forms are built: each does the least that lets the program start, show its
// window and end cleanly.
#include "actions/actions.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <shlobj.h>
#include <cwchar>

bool g_DarkMode = false;
bool g_HighContrast = false;



void JoinDownloadThread() {}

// Main-window handlers until profiles, downloads and the dark frame are built.
LRESULT OnDownloadFinished(HWND, WPARAM, LPARAM) {
    JoinDownloadThread();
    return 0;
}
volatile uint8_t g_QuitTobiiAppPending = 0;

// The update check and downloads, until they are built: never due, no network.
bool GetUpdateCheckSetting(int64_t* lastCheck) {
    if (lastCheck) *lastCheck = 0;
    return false;
}
int IsInternetConnected() { return -1; }
bool StartUpdateCheck(HWND, bool) { return false; }
bool DeleteTempFolder() { return true; }
bool SetUpdateCheckSetting(int, bool) { return false; }
HANDLE g_DownloadThread = nullptr;
BOOL EnableUpdateProgress(bool) { return FALSE; }
