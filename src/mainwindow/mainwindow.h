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

// ---- Button records and the values the pointer engine reads, in their
// minimal forms until the main window's buttons are built.
#include <cstdint>
struct ShortcutSlot;
struct MainButtonSlot {
    HWND button;
    HWND tooltip;
    HICON icon;
    uint8_t hot;                  // the pointer or the gaze rests on it
    uint8_t active;               // selected or held: drawn pressed
    uint8_t phase;                // hover animation phase 0..3; 1: a transition is due
    ULONGLONG transitionTick;     // tick of the last transition
    ShortcutSlot* shortcut;       // null for fixed buttons
};
const int kMainButtonSlotCount = 134;
extern MainButtonSlot g_MainButtonSlots[kMainButtonSlotCount];
extern bool g_InMenuLoop;
extern bool g_ClientAreaAnimation;
#define TIMER_FADE_OUT 15
#define TIMER_FADE_IN 16

void CancelMenuMode();
MainButtonSlot* FindShortcutWindowSlot(HWND root);
void TrackShortcutWindowHover(MainButtonSlot* slot, const POINT* point);
void ClearShortcutWindowHover();

// The window the program is moving (its frame menu's Move), null otherwise.
extern HWND g_MovingWindow;
// The frame inset of the main window.
extern int g_FrameInset;
// A button (control id 2001 to 2100) of a separate shortcut window.
bool IsShortcutWindowButton(HWND root, HWND child);
// A full-screen shell window of Windows 10 and later (Start, search).
bool IsFullScreenShellWindow(HWND window, const wchar_t* className);
