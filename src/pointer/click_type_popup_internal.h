// The click-type popup's placement as a function of what it depends on, and
// the system calls of its hit test, replaceable by the tests.
#pragma once
#include <windows.h>

struct ClickTypePopupPlacementInput {
    POINT point;            // where the user dwelt
    RECT area;              // the screen, or the point's monitor
    int width, height;      // of one popup
    bool taskbarFound;      // a taskbar on the point's monitor
    UINT taskbarEdge;       // ABE_LEFT, ABE_TOP, ABE_RIGHT, ABE_BOTTOM
    RECT taskbar;
    bool taskbarAbove;      // it lies above the program's windows
    bool keyboardFound;     // the touch keyboard shows
    RECT keyboard;
    bool keyboardAbove;
    int screenWidth, screenHeight;
};

struct ClickTypePopupPlacement {
    POINT block;            // top-left corner of the 2.5 x 2.5 block
    bool pointInTaskbar;
};

ClickTypePopupPlacement PlaceClickTypePopupBlock(const ClickTypePopupPlacementInput& in);
// Top-left corner of a slot's popup (7 to 10) within the block.
POINT ClickTypePopupCell(POINT block, int width, int height, int slot, bool swapped);

struct ClickTypePopupCalls {
    HWND(WINAPI* windowFromPoint)(POINT point);
    BOOL(WINAPI* getCursorPos)(POINT* point);
};
extern ClickTypePopupCalls g_ClickTypePopupCalls;

INT_PTR CALLBACK ClickTypePopupProc(HWND popup, UINT message, WPARAM wParam, LPARAM lParam);
void InitClickTypePopup(HWND popup, int slot);
