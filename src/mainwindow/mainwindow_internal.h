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
