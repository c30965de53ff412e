// Pieces of the main window that its own files and the tests share.
#pragma once
#include "mainwindow/mainwindow.h"
#include "actions/actions.h"
#include <cstdint>

// The fixed buttons are this many 96-DPI pixels square.
constexpr int kMainButtonSide = 123;

// The next click type of one click list (the rule of GetNextClickType).
int NextClickTypeOf(const int32_t* list, int count, int current, bool subactionSelected, bool touch,
                    bool trackerRuns);
// Position and size of the n-th fixed button with side s.
void FixedButtonRect(int n, int s, bool vertical, int* x, int* y, int* width, int* height);
// How many of the present fixed buttons (slots 0-6) fit a screen of that size.
int CountFittingOf(const bool present[7], int side, int width, int height, bool vertical);

// What the paging of the bar depends on.
struct MainBarGeometry {
    int s;            // button side
    int fixedCount;   // fixed buttons that fit
    int clientTop;    // offset of the client area in the window
    int width;        // work rectangle
    int height;
    bool vertical;
    int limit;        // maximum extent along the bar, 0 none
};
// The page of the shortcuts: the count that fit (returned), the first shown
// and the page size (0 when none is shown).
int MainBarPageOf(const MainBarGeometry& geometry, int shortcutCount, int pageStep, int firstShown, int* first,
                  int* count);

// The least extent along the bar that is worth keeping expanded after the
// user resized it, with this many shortcuts fitting on the screen: smaller,
// the bar collapses.
int LeastUsefulBarExtent(const MainBarGeometry& geometry, int fittingShortcuts);

// The expand button's rectangle in the client area: after the fixed buttons
// while collapsed, else after the page's shortcuts and paging buttons.
RECT ExpandButtonRect(int side, int fixedCount, int shownShortcuts, bool paging, bool vertical, bool collapsed);

// The type of a built-in shortcut of the catalogue (a key or a program
// command); -1 for custom and profile shortcuts.
int BuiltinTypeOf(const ShortcutSlot* slot);
// The caption of a shortcut's button (main bar or separate window): the
// built-in name, the custom shortcut's name, or the profile's display name
// with "&" doubled.
void ShortcutButtonCaption(const ShortcutSlot* slot, wchar_t out[MAX_PATH]);
// Text fitting helpers: soft hyphens dropped and U+2010 as "-".
void CleanCaption(const wchar_t* source, wchar_t* out, size_t count);
// What DrawFittedText asks the system: the thread's UI language, the
// measuring of each try and the drawing of the text it ends with. Tests
// stand in for a language and see the tries and where the text lands.
struct FittedTextCalls {
    LANGID(WINAPI* uiLanguage)();
    int(WINAPI* measure)(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
    int(WINAPI* draw)(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
};
extern FittedTextCalls g_FittedTextCalls;
// The screen the glyph bitmaps are recoloured for: its bits per pixel and the
// colour it shows for a wanted one. Tests stand in for a palette screen.
struct GlyphScreenCalls {
    int (*bitsPerPixel)();
    COLORREF (*nearest)(COLORREF color);
};
extern GlyphScreenCalls g_GlyphScreenCalls;

// Whether the settings sheet opens at start and at which page: "/SETTINGS"
// as the first argument on a first start (page = the next argument, -1 when
// absent or not a page), page 12 after a restart from the Profile page;
// never while Windows eye control is on.
bool SettingsPageAtStart(int argc, const wchar_t* const* argv, int restartCode, bool eyeControlOn, int* page);
// The session's lock state from the system's answer: -1 when it could not be
// asked, else 0 locked and 1 unlocked (swapped before Windows 8), other
// values as reported.
int SessionLockStateOf(bool queried, LONG flags, bool windows8OrLater);
// A bar dragged by the user follows the drag rectangle itself (before
// Windows 8, a window that does not activate, full-window dragging on).
bool MovesWithTheDragRectangle(bool windows8, bool noActivate, bool dragFullWindows);
// At exit with the system cursors hidden: whether they are restored.
bool ShouldRestoreCursorsAtExit(bool ownInstance, bool profileHidesPointer);
// The Accessibility "Configuration" value names the tool (Windows starts it).
bool AccessibilityConfigurationHas(const wchar_t* configuration, const wchar_t* tool);
// After a display change: where the bar goes so that it stays on a screen
// that became narrower or lower.
POINT KeepBarOnScreen(const RECT& window, const RECT& monitor, SIZE oldScreen, SIZE newScreen, int inset);
// Cuts a window size to the monitor; false when it already fits.
bool ShrinkToMonitor(SIZE* size, const RECT& monitor);
// The remembered place of the bar (WINDOW_X, WINDOW_Y) kept on a monitor's
// rectangle: the frame inset may reach past the left and right edges, the
// top stays on the monitor.
POINT KeepRememberedPlaceOnMonitor(int windowX, int windowY, SIZE size, const RECT& monitor, int inset);
// A bar that starts collapsed draws its hidden shortcut buttons once, so that
// their target icons are built before the bar expands; the number drawn.
int PredrawShortcutButtons(HWND mainWindow);
// The tooltips of the settings pages' grouped list views take the dialogs'
// font; the test tells such a tooltip from the buttons' ones.
void SetSettingsListTooltipFonts();
bool IsSettingsListTooltip(HWND tooltip);
// The menu fonts that exist are made again (the text size changed).
void RecreateMenuFonts();
// The caption and tooltip fonts of a message font (1.45 times its height,
// weight given), and the smallest readable caption height it sets.
HFONT CreateButtonFontOf(LOGFONTW font, LONG weight);
void SetMinTextHeight(const LOGFONTW& font);
// The main window's procedure (the tests hand it single messages).
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Auto-hide, slides, moves and fades as functions of rectangles.
// Directions of the animated moves (timers 4-7 less 4).
enum BarMoveDirection : int { MOVE_UP = 0, MOVE_DOWN = 1, MOVE_LEFT = 2, MOVE_RIGHT = 3 };
// The corner (docking position 0, 2, 5 or 7) of the free bar by the taskbar's
// edge (ABE_*, -1 without a taskbar).
int FreeCornerOf(int taskbarEdge, bool rtl);
// Whether the point asks for the bar docked at the position (-1: free, in
// freeCorner) on a screen of that size.
bool IsInHotRegion(int position, int freeCorner, POINT p, int width, int height);
// The edge (ABE_*) the bar hides behind; the free bar uses its corner's side
// across the bar's axis.
int HideEdgeOf(int position, int freeCorner, bool vertical);
// The leading group (the top edge, the left edge, the right one under a
// right-to-left layout, and the free bar without a taskbar or with it at the
// bottom) looks at the bar's top or left, the trailing group at its bottom or right.
bool IsLeadingHideEdge(int position, int hideEdge, int taskbarEdge, bool rtl);
bool IsBarHidden(const RECT& bar, const RECT& work, bool vertical, bool leading, int inset);
// Still on a screen of that size (the watch then slides it out).
bool IsBarOnScreen(const RECT& bar, bool vertical, int width, int height, int inset);
// Reaches out of the work rectangle across its hide axis.
bool BarSticksOut(const RECT& bar, const RECT& work, bool vertical, int inset);
bool IsBarOutside(const RECT& bar, const RECT& work);
// One 4-pixel slide-out step; false when the edge is passed (park it).
bool SlideOutStep(const RECT& bar, const RECT& monitor, bool vertical, int inset, POINT* next);
// Where a parked bar reappears, just outside its docking edge.
POINT SlideInStartPosition(int position, int freeCorner, const RECT& work, SIZE bar, bool vertical, int inset);
// One 8-pixel slide-in step; true when the bar has reached the work rectangle.
bool SlideInStep(const RECT& bar, const RECT& work, int inset, bool animate, POINT* next);
// The accelerating step of a move and one move step; true when it snapped.
int MoveStepOf(int direction, const RECT& work, const RECT& bar, int inset);
bool MoveBarStep(int direction, const RECT& work, const RECT& bar, int inset, bool animate, POINT* next);
int FadeOutAlpha(int alpha, int transparentAlpha);
int FadeInAlpha(int alpha);

// ---- Placement rules as functions.
// The monitors a slide crosses, as the scale check sees them.
struct MonitorLayout {
    virtual int NearestTo(const RECT& rect) = 0;   // a monitor key, never 0
    virtual bool Rect(int monitor, RECT* out) = 0;
    virtual int Scale(int monitor) = 0;            // percent
    virtual bool HasScales() = 0;                  // the system tells scales
protected:
    ~MonitorLayout() = default;
};
bool SlideKeepsScaleIn(MonitorLayout& layout, const RECT& current, const RECT& next);
// The orientation (1 vertical) after a drop with the pointer at p.
int VerticalAfterDrop(bool vertical, POINT p, const RECT& work);
// The move command a move shortcut becomes on a bar of that orientation.
int SwappedMoveType(int type, bool vertical, bool rtl);
bool IsFullScreenShellWindowOf(bool windows10, const wchar_t* className, const RECT& window, const RECT& usable,
                               const wchar_t* imagePath, const wchar_t* explorerPath);

// ---- Pause indicator rules.
// The pause test of the indicator: a pause bit other than calibration's, and
// not only a mouse-control pause while Windows eye control is off.
bool CountsAsPaused(uint32_t flags, uint32_t pauseWhen, bool eyeControlOn);
// The window caption: the product, and "(Paused)" while paused; Korean and
// Simplified Chinese leave out the blank, a right-to-left layout starts with a mark.
void ComposePauseCaption(const wchar_t* product, const wchar_t* paused, bool isPaused, LANGID language, bool rtl,
                         wchar_t* out, size_t count);
// The drawn paused icon's picture: 64 x 64 colours (0x00RRGGBB), the
// background 0 (transparent).
void DrawPausedIconPixels(uint32_t* pixels, bool highContrast, bool rtl, int bitsPerPixel);

// A full-screen application in front: the walk over topmost windows from the
// foreground one, with the notification state given.
struct FullScreenContext {
    int notificationState;
    bool windows10;
    bool alwaysOnTop;
    bool uiAccess;
    int launcherVisible;   // 1, 0, or -1 when the object cannot be made
    DWORD ownProcess;
    DWORD (*processOf)(HWND);   // null: the window's own process
};
bool IsFullScreenAppInFrontOf(HWND foreground, const FullScreenContext& context);

// The place of a popup beside its anchor.
struct PopupPlacement {
    POINT reference;          // the pointer or the gaze point
    RECT anchor;              // the main window, or the separate window
    bool buttonAnchor;        // started at a button (a start position exists)
    POINT start;
    bool vertical;            // the anchor is a vertical bar (or a tall window)
    bool parked;              // the main window is parked
    RECT work;
    int inset;
    bool rtl;
    RECT popup;               // the popup's window rectangle
    const RECT* fixedButtons; // screen rectangles of the fixed buttons in order
    int fixedCount;
};
// The popup's new left and top; false when it stays.
bool PlacePopupBeside(const PopupPlacement& placement, POINT* out);

// ---- Raw input rules.
// Mapped keys and mouse buttons work while nothing pauses, or while only
// mouse control is paused (PAUSE_WHEN 0x8000) by bits 0x1, 0x2 and 0x8 with
// Windows eye control off.
bool MappedInputAllowed(uint32_t flags, uint32_t pauseWhen, bool eyeControlOn);
// The drag key's word (low byte the key, 0x100 held) after a record of it.
int32_t NextDragKeyState(int32_t dragKey, uint32_t flags, bool keyUp);
// One raw input record as WM_INPUT hands it over, with the message's
// pointer position.
void HandleRawInputRecord(HWND mainWindow, const RAWINPUT& record, POINT messagePos);
// Whether a mouse record with a device handle is the program's own input
// handed back: its signature, a movement of nothing, or a movement that ends
// where one of the program's recent pointer moves did.
bool IsOwnMouseRecord(const RAWMOUSE& mouse, POINT messagePos);
// Drops the held states of other sources that the released output covers.
void ReleasePadFanOut(const VirtualPadOutput& output);
// Test seams: how the process under a click is opened, and the notification
// state of the shell (null: the system's).
extern HANDLE(WINAPI* g_OpenProcessForPause)(DWORD, BOOL, DWORD);
extern int (*g_NotificationStateForTest)();
HICON GetPausedOverlayIcon();
void DestroyPausedOverlayIcon();
extern bool g_SnapToDefaultWasOn;

// ---- Commands, hot keys and menus (the rules the tests read).
extern bool g_KeyboardCues;
// Whether a move command (40004-40007) has a way to go.
bool EdgeMoveNeeded(int command, const RECT& window, const RECT& monitor, int inset);
// The click list (0-3) that holds a click command's action; 0 when none.
int ClickListOfCommand(int command);
// A speed setting one step further within -5..5; false at the end.
bool StepSpeedSetting(int32_t* value, int delta);
// Hot keys other than Alt+Shift pass their key on to the front application.
bool HotkeyPassesThrough(int id, int modifiers);
// Where and how a menu opens at the anchor on that monitor.
UINT MenuAlignment(POINT anchor, const RECT& monitor, bool rtl, POINT* out);
// The reduction of a button's menu (slots 0-6, 11-30).
bool ReduceButtonMenu(HMENU menu, int slot, bool settingsBusy);
// The loaded main menu fitted to the tracker, the mode and the state, with its
// hot-key texts and owner-drawn look, before it shows.
void PrepareMainMenu(HWND mainWindow, HMENU menu);
SIZE MeasuredMenuItemSize(int textWidth, int textHeight, int tabTextWidth, bool hasTab, int fontHeight, int inset);
extern HMENU g_ShownMenu;

// ---- Separate shortcut windows (the rules the tests read).
// Whether a separate window's fade-out looks at the gaze point rather than
// the pointer: its button stops or pauses the program, which is only
// stopped, and a tracker delivers the gaze.
bool FadeLooksAtGaze(uint32_t pauseFlags, bool trackerRuns, bool pauseButton);
// The delay of a gaze press for the click speed and the pointer speed.
unsigned GazePressDelayMs(int speed, int moveSpeed);
// A stored rectangle fitted to the area: at least the minimum size, at most
// the area's, and at most frame + 1 pixels outside it.
RECT PlaceStoredShortcutRect(const RECT& stored, const RECT& area, int minWidth, int minHeight, int frameX, int frameY);
// The first free spot of the grid (column by column); false: none, the
// screen's origin (its right end with rtl) in *out.
bool FindFreeGridSpot(int side, const RECT& screen, bool rtl, bool (*occupied)(POINT, void*), void* context,
                      POINT* out);
// The resize border of a shortcut window: an edge code, or HTCLIENT.
int ShortcutEdgeHitTest(const RECT& window, POINT point, int frameX, int frameY);
// The rectangle after dragging an edge (HTLEFT..HTBOTTOMRIGHT) to the point.
RECT ResizeShortcutRect(const RECT& start, int edge, POINT point, int minWidth, int minHeight, int maxWidth,
                        int maxHeight);
// Hover and leave of a main-window button (the shortcut windows' too).
void OnMainButtonHover(HWND button, int slotIndex, MainButtonSlot* slot);
void OnMainButtonLeave(HWND button, int slotIndex, MainButtonSlot* slot);

// A trace of the raw mouse records and of the program's own moves, written
// when the physical-input pause begins; on only where the environment
// variable TQ_PAUSE_TRACE names the file to append to.
void TraceMouseRecord(const RAWINPUT& record, POINT messagePos, bool own);
void TracePauseSet();
