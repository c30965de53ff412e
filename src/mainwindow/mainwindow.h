// The main window: its creation, its private messages and what other threads
// hand to it.
#pragma once
#include <windows.h>

// Private messages of the main window.
#define WM_TRAY_NOTIFY     0x8064
#define WM_SHOW_MAIN_MENU  0x8065
#define WM_SWITCH_PROFILE  0x8066
#define WM_DOWNLOAD_STATUS 0x8067
#define WM_VJOY_REMOVED    0x8068

extern HWND g_MainWindow;
extern HWND g_SettingsSheet;
extern bool g_QuietErrors;

BOOL CreateMainWindow(HINSTANCE instance, int showCommand);
BOOL UpdatePauseState(HWND mainWindow);
// A full-screen application has the foreground (boxes then only flash).
bool IsFullScreenAppInFront();

// A seam for the test build of the program: when set, the main window offers
// every message to it first. The shipped program never sets it.
typedef bool (*MainWindowMessageHook)(HWND, UINT, WPARAM, LPARAM, LRESULT*);
extern MainWindowMessageHook g_MainWindowTestHook;
