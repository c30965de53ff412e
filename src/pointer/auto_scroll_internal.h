// Automatic scrolling of the area under a resting point: the decisions the
// tests reach without a window, and the step the watcher runs when the dwell
// has not fired yet.
#pragma once
#include "pointer/watcher_internal.h"

// What the loop remembers of the area it scrolled last. Cleared when the
// dwell restarts on an element of another root window and after an action.
// quiet: the last pass that looked at the element under the point found
// nothing to step for it; while the point and the element stay, the passes
// in between need not walk the tree again to learn the same.
struct ScrollState {
    HWND root;
    RECT rect;
    bool vertical;
    int direction;   // +1 up or right, -1 down or left
    bool quiet;
};
void ClearScrollState(ScrollState* state);

enum BrowserKind { BROWSER_NONE, BROWSER_EDGE, BROWSER_CHROMIUM, BROWSER_FIREFOX };
BrowserKind ClassifyBrowser(const wchar_t* rootClass, const wchar_t* rootTitle);

// One element of the walk up from the element under the point.
struct ScrollWalkNode {
    int verticallyScrollable;     // cached value: 1 true, 0 false, -1 unreadable
    int horizontallyScrollable;
    const wchar_t* name;
    int kind;
};
enum ScrollWalkVerdict {
    WALK_PARENT,         // look at the parent
    WALK_VERTICAL,       // this element scrolls vertically
    WALK_HORIZONTAL,     // this element scrolls horizontally
    WALK_SCROLL_BAR,     // the Control Panel's category panel: its first scroll bar scrolls vertically
    WALK_NOTHING,        // the walk ends without an element
};
// className is the class of the element under the point.
ScrollWalkVerdict ScrollWalkStep(const ScrollWalkNode& node, BrowserKind browser, const wchar_t* className);

// The scrolled area: the element's rectangle (or the root's when it has none),
// a combo box widened over its drop-down list and kept inside the root.
RECT ScrollAreaRect(const RECT* elementRect, const RECT& rootRect, bool comboBox, bool tapSelected);

// The step the point asks for in a band of the area.
struct ScrollBandInputs {
    RECT rect;
    POINT point;
    bool verticalPossible;
    bool horizontalPossible;
    bool reversed;           // an IME candidate list: the horizontal bands swap
};
struct ScrollStepPlan {
    int axis;                // 0 none, 1 vertical, 2 horizontal
    int direction;           // +1 up or right, -1 down or left
};
ScrollStepPlan PlanScrollStep(const ScrollBandInputs& in);
// The repeat from the remembered state when no element was found this pass.
ScrollStepPlan PlanRepeatStep(const ScrollState& state, POINT point);

// Whether the scroll percentages before and after a step show a moved view.
bool HasViewMoved(bool beforeIsNumber, double before, bool afterIsNumber, double after);
// The pause after a vertical step that moved a tree or list view: 0 for none.
int ListViewStepPause(const wchar_t* scrollingClass, const wchar_t* rootClass, bool windows10OrLater,
                      bool linesReadable, unsigned wheelLines, int dwellTime, bool inSettingsSheet);

// The injection and waiting the step uses; tests count the calls.
struct ScrollCalls {
    bool (*wheelScroll)(bool up, bool lock);
    bool (*horizontalWheelScroll)(bool right);
    bool (*touchSwipe)(POINT screenPoint, int x, int y, bool leftwards);
    void (*sleep)(DWORD ms);
};
extern ScrollCalls g_ScrollCalls;

struct AutoScrollPass {
    POINT point;
    HWND window;
    HWND root;
    const ElementUnderPoint* element;
    const WatcherAutomation* uia;
    int dwellTime;
    bool popupShown;
    bool lookedUp;   // the element was looked up in this pass, not kept from an earlier one
};
enum ScrollOutcome {
    SCROLL_NONE,        // no step moved the view
    SCROLL_MOVED,       // a step moved the view: the dwell restarts
    SCROLL_LOOK_FIRST,  // a step may be due on an element an earlier pass found: look again first
};
// Run by the watcher in each pass while the dwell has not fired yet: scrolls
// the area under the point. A pass whose element was not looked up steps
// nothing: it ends at once while the state is quiet, else asks for a look.
ScrollOutcome RunAutoScroll(ScrollState* state, const AutoScrollPass& pass);
