// Pieces of the main window that its own files and the tests share.
#pragma once
#include "mainwindow/mainwindow.h"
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

// The tests' view of the scheme: the colours a scheme gives.
struct ThemeInputs {
    bool highContrast;
    bool darkMode;
    bool windows10;
    int colorType;            // -1 accent, 0 light (gray), 1 dark (black)
    COLORREF colorization;    // the DWM colorization colour (accent scheme)
};
struct ThemeColors {
    COLORREF face, text, frame, background;
    int frameInset;
};
ThemeColors ComputeThemeColors(const ThemeInputs& inputs);
// Text fitting helpers: soft hyphens dropped and U+2010 as "-".
void CleanCaption(const wchar_t* source, wchar_t* out, size_t count);

// Whether the settings sheet opens at start and at which page: "/SETTINGS"
// as the first argument on a first start (page = the next argument, -1 when
// absent or not a page), page 12 after a restart from the Profile page;
// never while Windows eye control is on.
bool SettingsPageAtStart(int argc, const wchar_t* const* argv, int restartCode, bool eyeControlOn, int* page);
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
// The main window's procedure (the tests hand it single messages).
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
