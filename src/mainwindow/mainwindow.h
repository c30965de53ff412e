// The main window: its creation, its private messages and what other threads
// hand to it.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include "frame/look/ui.h"

// Private messages of the main window.
#define WM_TRAY_NOTIFY     0x8064
#define WM_SHOW_MAIN_MENU  0x8065
#define WM_SWITCH_PROFILE  0x8066
#define WM_DOWNLOAD_STATUS 0x8067
#define WM_VJOY_REMOVED    0x8068
// Posted by the eye-control watch after Windows eye control was switched: the
// Pause button follows the new state (it cannot resume while eye control has
// the gaze).
#define WM_EYE_CONTROL_SWITCHED 0x8069
// Sent by a thread other than the UI thread that restarts the program: the
// restart's window and save steps run on the UI thread (lParam: parameters).
#define WM_RESTART_SELF 0x806A
// Posted by the game-controller thread for each move of the right thumbstick
// while PAUSE_WHEN asks for it: the physical-input pause starts or goes on,
// and its resume timer starts over.
#define WM_CONTROLLER_PAUSE 0x806B
// Posted by UpdatePauseState called on a thread other than the main window's:
// the caption, tray tip, buttons and snap-to-default are brought to the pause
// flags on the UI thread, which reads them when it handles this message.
#define WM_UPDATE_PAUSE_STATE 0x806C
// Posted by UpdatePauseButtonType called on a thread other than the main
// window's (recognition, the game controller): the dialog open over the
// Shortcuts page is closed and the page's lists refilled on the UI thread,
// the only thread that can end that dialog and own those lists' refill.
#define WM_PAUSE_TYPE_CHANGED 0x806D

extern HWND g_MainWindow;

BOOL CreateMainWindow(HINSTANCE instance, int showCommand);
// Brings the caption, tray tip, overlay, buttons and snap-to-default to the
// pause flags. Called on another thread it posts WM_UPDATE_PAUSE_STATE and
// answers whether the post went out: two threads applying flags they read at
// different times could leave the older state shown.
BOOL UpdatePauseState(HWND mainWindow);
// A full-screen application has the foreground (boxes then only flash).
bool IsFullScreenAppInFront();
// Places a dialog beside the main window, inside its monitor.
bool PlaceBesideMainWindow(HWND window);

// A seam for the test build of the program: when set, the main window offers
// every message to it first. The shipped program never sets it.
typedef bool (*MainWindowMessageHook)(HWND, UINT, WPARAM, LPARAM, LRESULT*);
extern MainWindowMessageHook g_MainWindowTestHook;

// ---- The button bar.
#include <cstdint>
struct ShortcutSlot;
// One owner-drawn button of the main window, a click-type popup or a separate
// shortcut window. The pointer engine reads hot, active, phase and the handles
// from its own thread: every field is written whole on the UI thread.
struct MainButtonSlot {
    HWND button;                  // null: the slot is free
    HWND tooltip;
    HICON icon;                   // the shortcut's target icon, built on first draw
    uint8_t hot;                  // the pointer or the gaze rests on it
    uint8_t active;               // selected or held: drawn pressed
    uint8_t phase;                // hover hop phase 0..3
    ULONGLONG transitionTick;     // tick of the last hop
    ShortcutSlot* shortcut;       // null for fixed, paging and expand buttons
};
const int kMainButtonSlotCount = 134;
extern MainButtonSlot g_MainButtonSlots[kMainButtonSlotCount];

// Slot indices and control ids of the main window's buttons.
enum : int {
    SLOT_CLICK = 0,            // slots 1-3: click lists 2-4
    SLOT_SUBACTION = 4,
    SLOT_MAGNIFIER = 5,
    SLOT_KEYBOARD = 6,
    SLOT_FIRST_POPUP = 7,      // 7-10
    SLOT_FIRST_SHORTCUT = 11,  // 11-30
    SLOT_EXPAND = 31,
    SLOT_PREVIOUS = 32,
    SLOT_NEXT = 33,
    SLOT_FIRST_SEPARATE = 34,  // 34-133
};
enum : int {
    IDC_CLICK_BUTTON = 1001,
    IDC_SUBACTION_BUTTON = 1002,
    IDC_MAGNIFIER_BUTTON = 1003,
    IDC_KEYBOARD_BUTTON = 1004,
    IDC_MAIN_SHORTCUT_FIRST = 1010,
    IDC_EXPAND_BUTTON = 1030,
    IDC_PREVIOUS_SHORTCUTS = 1031,
    IDC_NEXT_SHORTCUTS = 1032,
    IDC_CLICK_BUTTON_2 = 1171,
    IDC_CLICK_BUTTON_3 = 1172,
    IDC_CLICK_BUTTON_4 = 1173,
};
// Command ids of the main window (WM_COMMAND; menu resource 153).
enum : int {
    IDM_SETTINGS = 40001, IDM_CALIBRATION, IDM_MOVE, IDM_MOVE_UP, IDM_MOVE_DOWN, IDM_MOVE_LEFT, IDM_MOVE_RIGHT,
    IDM_HIDE, IDM_STOP, IDM_HIDE_POINTER,
    IDM_CLICK = 40011,   // 40011-40020: click actions 0-9
    IDM_NO_CLICK = 40021, IDM_STRETCH, IDM_SHRINK, IDM_MAGNIFIER, IDM_KEYBOARD, IDM_EXIT,
    IDM_CALIBRATE_NORMAL, IDM_CALIBRATE_GAZE_POINT, IDM_CALIBRATE_5, IDM_CALIBRATE_9, IDM_CALIBRATE_16,
    IDM_HEAD_TRACKING, IDM_SCROLL,
    IDM_CLICK_EYES_CLOSED = 40038,
};
constexpr int IDR_MAIN_MENU = 153;
// 40011..40020 give click actions 0..9, anything else -1.
int ClickCommandToClickType(int command);
// The first command of 40011..40021 for the action; 0 when none.
int ClickTypeToClickCommand(int clickType);
// Makes the command's click type the selected action of its click list.
void SelectClickTypeCommand(HWND mainWindow, int commandId);
LRESULT OnMainCommand(HWND mainWindow, WPARAM wParam, LPARAM lParam);
LRESULT OnMainHotkey(HWND mainWindow, WPARAM id);
// The pause and speed hot keys, and in a normal instance the command keys.
void RegisterCommandHotkeys(HWND mainWindow, bool normalInstance);

// ---- Notification icon and the owner-drawn menus.
extern HMENU g_TrayMenu;
extern uint8_t g_MenuFromTray;
extern uint8_t g_MenuKeyboardNavigation;
extern HFONT g_MenuFont;
extern HFONT g_MenuSymbolFont;
extern HFONT g_MenuGlyphFont;
extern HHOOK g_MenuHook;
LRESULT OnTrayNotify(HWND mainWindow, WPARAM wParam, LPARAM lParam);
LRESULT OnShowMainMenu(HWND mainWindow);
int PrepareClickTypeMenu(HWND owner, HMENU menu, int checkedCommand);
BOOL MarkMenuOwnerDrawn(HMENU menu);
BOOL DrawOwnerMenuItem(HWND owner, int id, const DRAWITEMSTRUCT* item);
BOOL MeasureOwnerMenuItem(HWND owner, MEASUREITEMSTRUCT* item);
// Shows a popup menu of any window of the program in the one menu look: its
// items become owner-drawn and the owner answers them through
// AnswerOwnerMenuItem. Flags and result are TrackPopupMenu's.
int TrackOwnerDrawnMenu(HMENU menu, UINT flags, POINT at, HWND owner);
// WM_MEASUREITEM and WM_DRAWITEM of an owner-drawn menu item, measured and
// painted as the main menu's, and WM_MENUCHAR, which finds the item whose
// access key was typed; false for any other message or item.
bool AnswerOwnerMenuItem(HWND owner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// WM_MENUCHAR's answer for an owner-drawn menu: the system leaves the items'
// "&" keys to the owner. The only enabled item with the key is chosen; with
// several, the next one after the highlighted item is selected; 0 for none.
LRESULT MenuAccessKeyAnswer(HMENU menu, wchar_t key);
// The menu fonts and the hook of rounded menus (WM_CREATE), and their end.
void CreateMenuResources(HWND mainWindow);
void DestroyMenuResources();
// Context menu of a main-window button (slots 0-6 and 11-30).
bool ShowMainButtonMenu(HWND button, int slot);

// Window timers of the main window.
enum MainWindowTimerId : UINT_PTR {
    TIMER_AUTO_HIDE_WATCH = 1,
    TIMER_SLIDE_OUT = 2,
    TIMER_SLIDE_IN = 3,
    TIMER_MOVE_UP = 4,
    TIMER_MOVE_DOWN = 5,
    TIMER_MOVE_LEFT = 6,
    TIMER_MOVE_RIGHT = 7,
    TIMER_KEYBOARD = 10,
    TIMER_RESUME_AFTER_INPUT = 11,
    TIMER_START_CALIBRATION = 12,
    TIMER_CALIBRATION_WATCH = 13,
    TIMER_REFRESH_SIZE = 14,
    TIMER_FADE_OUT = 15,
    TIMER_FADE_IN = 16,
    TIMER_REBUILD_MAIN_BAR = 19,
    TIMER_SHOW_SUBACTION_BUTTON = 20,
    TIMER_HIDE_SUBACTION_BUTTON = 21,
    TIMER_SHOW_MAGNIFIER_BUTTON = 22,
    TIMER_HIDE_MAGNIFIER_BUTTON = 23,
    TIMER_SHOW_KEYBOARD_BUTTON = 24,
    TIMER_HIDE_KEYBOARD_BUTTON = 25,
    TIMER_PREVIOUS_SHORTCUTS = 26,
    TIMER_NEXT_SHORTCUTS = 27,
    TIMER_APPLY_THEME = 28,
    TIMER_SHOW_CLICK_BUTTON_2 = 30,
    TIMER_HIDE_CLICK_BUTTON_2 = 31,
    TIMER_SHOW_CLICK_BUTTON_3 = 32,
    TIMER_HIDE_CLICK_BUTTON_3 = 33,
    TIMER_SHOW_CLICK_BUTTON_4 = 34,
    TIMER_HIDE_CLICK_BUTTON_4 = 35,
    TIMER_HOLD_REFRESH = 36,
    TIMER_STARTUP_WORK = 37,
    TIMER_REOPEN_SETTINGS = 38,
    TIMER_BUTTON_BLINK_BASE = 50,     // + slot index
    TIMER_MAIN_SHORTCUT_FIRST = 200,  // + main-bar shortcut n
};

extern bool g_InMenuLoop;
extern bool g_WindowAnimation;
extern uint8_t g_MainBarHovered;
extern int g_FirstShownShortcut;
extern int g_ShownShortcutCount;
// Takes the input-injection lock on the UI thread, serving sends from other
// threads meanwhile (the engine may hold the lock while it sends here).
bool AcquireInjectionLockServingSends();
// Written and read on the UI thread only.
extern int g_MenuSourceSlot;
// lParam of an IDM_EXIT or IDM_SETTINGS command that comes from no menu (a
// program command of a hot key, a voice command, a controller button): the
// main window acts for itself, whichever button's menu was open last. Other
// threads say so with the command instead of clearing g_MenuSourceSlot,
// which a menu still open on the UI thread may yet need.
constexpr LPARAM kCommandFromNoMenu = -1;
// 1 while the main window handles a minimise request (SC_MINIMIZE).
extern uint8_t g_Minimizing;
extern RECT g_WorkArea;
extern int g_TextScaleFactor;
extern int g_MinTextHeight;
extern HFONT g_ButtonFont;
extern HFONT g_TooltipFont;
extern HFONT g_KeyboardGlyphFont;
extern HFONT g_ExpandGlyphFont;
extern HFONT g_ShortcutGlyphFont;
extern NOTIFYICONDATAW g_TrayIconData;
extern UINT g_TaskbarCreatedMessage;
extern uint8_t g_SystemSuspending;

bool CreateMainButton(HWND parent, MainButtonSlot* slot, const wchar_t* caption, DWORD style, int x, int y, int width,
                      int height, int controlId, HFONT font, SUBCLASSPROC subclass, const wchar_t* tooltip);
void PlaceFixedMainButton(HWND mainWindow, int slot, int controlId, int labelId, int tooltipId, bool visible,
                          bool enabled);
void CreateClickButton(HWND mainWindow, bool visible, int list);
void CreateMagnifierButton(HWND mainWindow, bool visible);
void CreateKeyboardButton(HWND mainWindow, bool visible);
bool DestroyMainButton(int slot, bool repaintParent);
// While held, CreateMainButton keeps each tooltip's text; the release makes
// the tooltips of the buttons that still exist and returns how many.
void HoldMainButtonTooltips();
int ReleaseMainButtonTooltips();
LRESULT CALLBACK MainButtonSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data);
bool StartButtonTransition(MainButtonSlot* slot, DWORD throttleMs);
int ClickTypeLabelId(int clickType);
int SubactionLabelId(int subType);
bool SetClickButtonLabel(HWND window, int controlId, int type);
int SetButtonsOfTypeState(int builtinAction, int enable, int active);
int GetNextClickType(int controlId);
void SetStopped(bool stopped);
int CountFittingButtons(int side);
int LayoutMainBar(HWND mainWindow, bool rebuild, int pageStep, bool fitToWindow);
int RefreshMainWindowSize(HWND mainWindow, bool collapsed, int step, bool keepOnScreen);
bool UpdateContextHelpButton(HWND mainWindow);
int ClickButtonControlId(int list);
int SlotOfControlId(int controlId);
// Whether touch injection can be used (tap is offered only then).
bool IsTouchInjectionAvailable();
// Whether a tracker runs (choose is offered only then).
bool IsTrackerRunning();

// ---- Drawing, in the colour scheme of frame/look/ui.h.
bool DrawMainButton(HWND owner, int controlId, const DRAWITEMSTRUCT* item);
// The selection frame that follows the window's rounded corners.
void DrawSelectionBorder(HWND window, HDC dc, HWND button, const RECT* rect, int radius);
int DrawFittedText(HDC dc, const wchar_t* text, RECT* rect, UINT format, int margin, HFONT font, bool secondTry,
                   int* outWidth);

// ---- Placement services (session lock, parking).
// 1 unlocked, 0 locked, -1 unknown (the system cannot tell).
int GetSessionLockState();
// Minimise and restore act when the lock state allows: an unknown state counts
// as unlocked, since a locked session sends no input that could ask for them.
bool IsSessionUnlockedForWindowCommands(int lockState);
BOOL HideMainBar();
BOOL ShowMainBar();
BOOL RememberMainWindowPosition();
// Writes every separate shortcut window's rectangle into g_SeparateRects.
int RememberSeparateWindowPositions();
// The WM_ENDSESSION work: positions recorded, then the settings saved.
void SaveAtSessionEnd(HWND mainWindow);

void CancelMenuMode();
// The window that had the user's attention before the program's own (with
// wantFocus its thread's focus window); null without a taskbar or when none.
HWND FindPreviousForegroundWindow(bool wantFocus);
// Gives the foreground back to that window; false when there is none.
bool RestorePreviousForegroundWindow();
// The next separate shortcut window's button under the point below a
// transparent one; null when none.
MainButtonSlot* NextOverlappingShortcutButton(MainButtonSlot* slot, const POINT* point);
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

// ---- Separate shortcut windows.
bool CreateShortcutWindow(HWND parent, bool autoPlace, int shortcutIndex, bool asyncShow);
bool RebuildShortcutWindows(HWND parent, bool asyncShow);
// The gaze press of a press-on-gaze button; true when it holds it now.
bool PressShortcutOnGaze(MainButtonSlot* slot);
// One drag or resize of a shortcut window at a time.
extern int g_ShortcutDragMode;
extern int g_ShortcutDragState;
extern POINT g_ShortcutDragPoint;
extern HWND g_DraggedShortcutWindow;

// ---- Timers of the main window: auto-hide, slide and fade.
extern int g_AutoHideTicks;
extern uint8_t g_HideCommandActive;   // IDM_HIDE's slide-out runs
extern uint8_t g_SlideInRunning;
extern uint8_t g_SlideOutRunning;
extern HMONITOR g_SlideMonitor;
extern int g_CalibrationWatchCount;   // 0..60 waiting, -1 while the calibration window is open
LRESULT OnMainWindowTimer(HWND mainWindow, UINT_PTR id);
// Stops the watch and both slides; true when all three timers were running.
bool StopSlideTimers(HWND mainWindow);
void StopSlideIn(HWND mainWindow);
void StopSlideOut(HWND mainWindow);
void StartAutoHideWatch(HWND mainWindow);
void StartSlideIn(HWND mainWindow);
void StartSlideOut(HWND mainWindow);
// Timer 15 on the window after 3 s, or 30 ms while the pointer is hidden.
void StartFadeOut(HWND window, bool pointerHidden);
// One fade step of a window (the main window or a separate shortcut window):
// out toward the inactive transparency, unless the point rests on it and
// fadeWhileHovered is off; in toward opaque, dropping WS_EX_LAYERED at the end.
bool FadeOutStep(HWND window, bool fadeWhileHovered, bool useGazePoint);
bool FadeInStep(HWND window);

// ---- Pause indicator and popups.
HRESULT SetPausedOverlayIcon(HWND mainWindow);
// After a theme change: the drawn icon is made again in the new colours.
void RefreshPausedOverlayIcon(HWND mainWindow);

// ---- Raw input and the physical-input pause.
// Registers (or removes) the mouse with the digitizers and the keyboard as
// the settings ask; the settings pages call it again after a change.
bool RegisterRawInput(HWND mainWindow);
LRESULT OnRawInput(HWND mainWindow, WPARAM wParam, LPARAM lParam);
void PauseOnPhysicalMouse(HWND mainWindow, bool buttonDown);

// ---- Monitors, placement and always-on-top.
bool GetMonitorArea(HMONITOR monitor, RECT* out, bool wholeMonitor);
bool GetMonitorAreaAtPoint(POINT point, DWORD flag, RECT* out, bool wholeMonitor);
bool GetMonitorAreaOfWindow(HWND window, DWORD flag, RECT* out, bool wholeMonitor);
BOOL GetMainWindowRect(RECT* out);
void SetAlwaysOnTop(HWND mainWindow, bool onTop, bool async);
void ApplyBarOrientation(HWND mainWindow, const POINT* pointer);
// After a move of the bar by the user: the orientation follows the drop point.
void FollowDropPoint(HWND mainWindow);
bool SlideKeepsScale(const RECT* current, const RECT* next);
