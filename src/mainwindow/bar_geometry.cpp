// The bar's auto-hide, slide, move and fade arithmetic as functions of
// rectangles: where the user asks for the hidden bar, when it counts as
// hidden, and each step of its animations.
#include "mainwindow/mainwindow_internal.h"
#include <cstdlib>

// These functions keep no state: each works from the rectangles it is given, and an animation runs
// by moving the bar to the returned point and passing its new rectangle in again. Positions 0, 1,
// 2 are top left, middle and right, 3 and 4 the middles of the left and right sides, 5, 6, 7 the
// bottom row; a negative position is the free bar, placed by its free corner. At rest the bar's
// rectangle may pass the work area by inset at the left, right and bottom, but not at the top. The
// step functions differ in their result: SlideOutStep returns true while it still moves,
// SlideInStep and MoveBarStep return true on arrival.
int FreeCornerOf(int taskbarEdge, bool rtl) {
    // The free bar sits in the corner away from the taskbar.
    if (!rtl) return taskbarEdge == ABE_LEFT || taskbarEdge == ABE_TOP ? 7 : 0;
    return taskbarEdge == ABE_TOP || taskbarEdge == ABE_RIGHT ? 5 : 2;
}

// The point is measured from the screen's top left corner. Regions reach almost W / 12 pixels
// beyond the screen's edges, so slightly negative coordinates can still count.
bool IsInHotRegion(int position, int freeCorner, POINT p, int width, int height) {
    if (position < 0) position = freeCorner;
    const int W = width, H = height;
    // At 1920 x 1080, a is 160 and b is 43.
    const int a = W / 12, b = H / 25;
    const long x = p.x, y = p.y;
    // Columns and rows shared by several positions.
    const bool leftX = -a < x && x <= a;
    const bool middleX = (W - a - 1) / 2 <= x && x < (W + a - 1) / 2;
    const bool rightX = W - a - 1 <= x && x < W + a - 1;
    const bool topY = -a < y && y <= b;
    const bool middleY = (H - H / 12 - 1) / 2 <= y && y < (H + H / 12 - 1) / 2;
    const bool bottomY = H - b - 1 <= y && y < H + a - 1;
    switch (position) {
    // The sum cuts the rectangle down to a corner wedge: with a at 160, point (100, 40) gives 140
    // and is inside, while (150, 40) gives 190 and is not.
    case 0: return leftX && topY && x + y <= a;
    // Here the distance from the middle takes the place of the distance from the corner, so the
    // region narrows away from the edge when the sum limit bites, as on a 1080 x 1920 screen.
    case 1: return middleX && topY && std::labs(x - W / 2) + y <= a;
    case 2: return rightX && topY && (W - 1 - x) + y <= a;
    case 3: return -a < x && x <= W / 25 && middleY && x + std::labs(y - H / 2) <= a;
    case 4: return W - W / 25 - 1 <= x && x < W + a - 1 && middleY && (W - 1 - x) + std::labs(y - H / 2) <= a;
    case 5: return leftX && bottomY && x + (H - 1 - y) <= a;
    case 6: return middleX && bottomY && std::labs(x - W / 2) + (H - 1 - y) <= a;
    case 7: return rightX && bottomY && (W - 1 - x) + (H - 1 - y) <= a;
    default: return false;
    }
}

int HideEdgeOf(int position, int freeCorner, bool vertical) {
    // The free bar hides behind its corner's side across its own axis.
    if (position < 0) position = freeCorner;
    switch (position) {
    case 1: return ABE_TOP;
    case 6: return ABE_BOTTOM;
    case 3: return ABE_LEFT;
    case 4: return ABE_RIGHT;
    // A corner touches two edges, so the bar's axis chooses: a vertical bar leaves sideways, a
    // horizontal one up or down. Side middles have one edge whatever the axis.
    case 0: return vertical ? ABE_LEFT : ABE_TOP;
    case 2: return vertical ? ABE_RIGHT : ABE_TOP;
    case 5: return vertical ? ABE_LEFT : ABE_BOTTOM;
    default: return vertical ? ABE_RIGHT : ABE_BOTTOM;
    }
}

// The result tells IsBarHidden which side to measure: top or left when leading, bottom or right
// otherwise. For a free bar only the taskbar's edge counts, a negative one being treated like the
// bottom.
bool IsLeadingHideEdge(int position, int hideEdge, int taskbarEdge, bool rtl) {
    if (position < 0) return taskbarEdge < 0 || taskbarEdge == ABE_BOTTOM;
    return hideEdge == ABE_TOP || hideEdge == (rtl ? ABE_RIGHT : ABE_LEFT);
}

// One pixel past the limit is enough. With a work area from 0 to 1040 and inset 8, a leading
// horizontal bar is hidden at top -1, and a trailing one at bottom 1048 but not at 1047.
bool IsBarHidden(const RECT& bar, const RECT& work, bool vertical, bool leading, int inset) {
    if (leading) {
        if (!vertical) return bar.top < work.top || bar.top > work.bottom + 7;
        return bar.left < work.left - inset || bar.left > work.right - inset + 7;
    }
    if (!vertical) return !(work.top + inset - 8 <= bar.bottom && bar.bottom <= work.bottom + inset - 1);
    return !(work.left + inset - 8 <= bar.right && bar.right <= work.right + inset - 1);
}

// Measured against a screen that starts at 0,0, and one of the two opposite edges within range is
// enough. At height 1080 and inset 8, top may be -8 to 1087 or bottom 0 to 1095.
bool IsBarOnScreen(const RECT& bar, bool vertical, int width, int height, int inset) {
    if (!vertical)
        return (-8 <= bar.top && bar.top <= height + 7) || (inset - 8 <= bar.bottom && bar.bottom <= inset + height + 7);
    return (-8 - inset <= bar.left && bar.left <= width - inset + 7) ||
           (inset - 8 <= bar.right && bar.right <= inset + width + 7);
}

// Uses the same limits SlideInStep brings the bar back to, but only along the axis in which the
// bar hides.
bool BarSticksOut(const RECT& bar, const RECT& work, bool vertical, int inset) {
    if (!vertical) return bar.top < work.top || bar.bottom > work.bottom + inset - 1;
    return bar.left < work.left - inset || bar.right > work.right + inset - 1;
}

// Edges that merely touch share no pixel, so such a bar is outside.
bool IsBarOutside(const RECT& bar, const RECT& work) {
    return bar.right <= work.left || bar.left >= work.right || bar.bottom <= work.top || bar.top >= work.bottom;
}

bool SlideOutStep(const RECT& bar, const RECT& monitor, bool vertical, int inset, POINT* next) {
    *next = {bar.left, bar.top};
    if (vertical) {
        // The side is chosen anew at each call, but stays the same because every step leads
        // further from the middle.
        if (bar.left < (monitor.left + monitor.right) / 2 - inset) {
            // With monitor.left 0 and inset 8 the slide ends once right is below 0: from 60 it
            // takes 16 steps of 4, to -4, and the next call returns false with next unchanged.
            if (bar.right < monitor.left + inset - 8) return false;
            next->x -= 4;
        } else {
            if (bar.left > monitor.right - inset + 7) return false;
            next->x += 4;
        }
        return true;
    }
    // A horizontal bar leaves through the nearer of the top and bottom edges.
    if (bar.top < (monitor.top + monitor.bottom) / 2) {
        if (bar.bottom < monitor.top + inset - 8) return false;
        next->y -= 4;
    } else {
        if (bar.top > monitor.bottom + 7) return false;
        next->y += 4;
    }
    return true;
}

POINT SlideInStartPosition(int position, int freeCorner, const RECT& work, SIZE bar, bool vertical, int inset) {
    if (position < 0) position = freeCorner;
    const int width = bar.cx, height = bar.cy;
    POINT p = {0, 0};
    switch (position) {
    // A vertical bar starts with its right edge 8 pixels past work.left + inset; a horizontal one
    // already stands at its resting x, because it slides in along y.
    case 0: case 3: case 5: p.x = vertical ? work.left + inset - width + 8 : work.left - inset; break;
    case 1: case 6: p.x = work.left + (work.right - work.left - width) / 2 - inset; break;
    default: p.x = vertical ? work.right - inset - 9 : work.right + inset - width - 1; break;
    }
    switch (position) {
    // The roles are swapped here: the horizontal bar starts with its bottom 8 pixels inside the
    // work area, the vertical one at its resting y.
    case 0: case 1: case 2: p.y = vertical ? work.top : work.top - height + 8; break;
    case 3: case 4: p.y = work.top + (work.bottom - work.top - height) / 2; break;
    default: p.y = vertical ? work.bottom + inset - height - 1 : work.bottom - 9; break;
    }
    return p;
}

bool SlideInStep(const RECT& bar, const RECT& work, int inset, bool animate, POINT* next) {
    const int width = bar.right - bar.left, height = bar.bottom - bar.top;
    long left = bar.left, top = bar.top;
    // Stays true when no side sticks out, so a bar at rest gets its own position back and is done.
    // With both axes moving, both must arrive.
    bool done = true;
    // Each side that sticks out moves 8 pixels inward; the last step snaps.
    if (bar.left < work.left - inset) {
        left = bar.left + 8;
        // With work.left 0 and inset 8, a left of -20 goes to -12, then -4 would pass the limit
        // and becomes -8. Without animation the first call goes straight there.
        if (!animate || left >= work.left - inset) left = work.left - inset;
        else done = false;
    } else if (bar.right > work.right + inset - 1) {
        left = bar.left - 8;
        if (!animate || left + width <= work.right + inset - 1) left = work.right + inset - 1 - width;
        else done = false;
    }
    if (bar.top < work.top) {
        top = bar.top + 8;
        if (!animate || top >= work.top) top = work.top;
        else done = false;
    } else if (bar.bottom > work.bottom + inset - 1) {
        top = bar.top - 8;
        if (!animate || top + height <= work.bottom + inset - 1) top = work.bottom + inset - 1 - height;
        else done = false;
    }
    *next = {left, top};
    return done;
}

// The step grows as the bar travels, because d is its distance from the side it is leaving. Moving
// up in a 1920 x 1040 work area from 0,0, top 1000 gives 8, top 520 gives 39 and top 0 would give
// 80.
int MoveStepOf(int direction, const RECT& work, const RECT& bar, int inset) {
    const long rw = work.right - work.left, rh = work.bottom - work.top;
    long s, f, d;
    if (direction == MOVE_UP || direction == MOVE_DOWN) {
        s = rh;
        // The factor is the moving side as a percentage of the other, at least 80: that work area
        // gives 80 for vertical moves and 184 for horizontal ones. An empty other side also gives
        // 80, without a division by zero.
        f = rw > 0 && 100 * rh / rw > 80 ? 100 * rh / rw : 80;
        d = direction == MOVE_UP ? work.bottom - bar.top - 1 : bar.bottom - inset - work.top;
    } else {
        s = rw;
        f = rh > 0 && 100 * rw / rh > 80 ? 100 * rw / rh : 80;
        d = direction == MOVE_LEFT ? work.right - inset - bar.left - 1 : bar.right - inset - work.left;
    }
    long step = s > 1 ? f * d / (s - 1) : f;
    // The minimum keeps the bar moving at the start, where the computed step is near or below
    // zero.
    return step > 8 ? static_cast<int>(step) : 8;
}

bool MoveBarStep(int direction, const RECT& work, const RECT& bar, int inset, bool animate, POINT* next) {
    const int width = bar.right - bar.left, height = bar.bottom - bar.top;
    const int step = MoveStepOf(direction, work, bar, inset);
    *next = {bar.left, bar.top};
    switch (direction) {
    case MOVE_UP:
        next->y = bar.top - step;
        // The comma expression stores the exact resting place and then returns true, so the last
        // step cannot overshoot.
        if (!animate || next->y <= work.top) return next->y = work.top, true;
        return false;
    case MOVE_DOWN:
        next->y = bar.top + step;
        // With work.bottom 1040, inset 8 and height 60 the bar stops at y 987, its bottom at 1047.
        if (!animate || next->y + height >= work.bottom + inset - 1) return next->y = work.bottom + inset - 1 - height, true;
        return false;
    case MOVE_LEFT:
        next->x = bar.left - step;
        if (!animate || next->x <= work.left - inset) return next->x = work.left - inset, true;
        return false;
    default:
        next->x = bar.left + step;
        if (!animate || next->x + width >= work.right + inset - 1) return next->x = work.right + inset - 1 - width, true;
        return false;
    }
}

// Falls by 20 a step to 255 - transparentAlpha: with 55 it goes 255, 235, 215, 200 and stays
// there. A transparentAlpha of 255 ends at 1, as 0 is never returned.
int FadeOutAlpha(int alpha, int transparentAlpha) {
    int floor = 255 - transparentAlpha;
    int next = alpha - 20 > floor ? alpha - 20 : floor;
    return next < 1 ? 1 : next;
}

// From 216 on, adding 40 would pass 255, the highest alpha: 200 gives 240, then 255.
int FadeInAlpha(int alpha) { return alpha < 216 ? alpha + 40 : 255; }
