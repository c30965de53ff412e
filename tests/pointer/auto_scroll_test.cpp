// The decisions of automatic scrolling: the browser kind, the walk up to the
// scrolling element, the scrolled area, the bands, the moved-view test and
// the pause of tree and list views.
#include "pointer/auto_scroll_internal.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

TEST(AutoScroll, BrowserKindFromRootClassAndTitle) {
    struct Case {
        const wchar_t* rootClass;
        const wchar_t* title;
        BrowserKind kind;
    } cases[] = {
        {L"Chrome_WidgetWin_1", L"News - Microsoft Edge", BROWSER_EDGE},
        {L"Chrome_WidgetWin_1", L"News - Microsoft\u200b Edge", BROWSER_EDGE},
        {L"Chrome_WidgetWin_1", L"Microsoft Edge", BROWSER_EDGE},
        {L"Chrome_WidgetWin_1", L"News - Google Chrome", BROWSER_CHROMIUM},
        {L"Chrome_WidgetWin_1", L"Edge", BROWSER_CHROMIUM},          // shorter than the ending
        {L"Chrome_WidgetWin_1", L"", BROWSER_CHROMIUM},
        {L"Chrome_WidgetWin_1", L"Microsoft Edge - draft", BROWSER_CHROMIUM},
        {L"MozillaWindowClass", L"News - Mozilla Firefox", BROWSER_FIREFOX},
        {L"Notepad", L"Microsoft Edge", BROWSER_NONE},
        {L"Chrome_WidgetWin_0", L"Microsoft Edge", BROWSER_NONE},
    };
    for (const Case& c : cases) {
        // The subtraction yields the row number, because c is a reference into the array. With a
        // copy the two pointers would be unrelated and the result undefined.
        SCOPED_TRACE(testing::Message() << static_cast<int>(&c - cases));
        // EXPECT rather than ASSERT lets the loop go on, so one run reports each failing row.
        EXPECT_EQ(ClassifyBrowser(c.rootClass, c.title), c.kind);
    }
}

// The rows fix an order of precedence: scroll properties first, vertical before horizontal, then
// the browser's page kinds. What no rule claims yields WALK_PARENT, so the walk goes on one level
// up, while WALK_NOTHING is a verdict of its own, given for combo boxes in Chromium and Firefox.
TEST(AutoScroll, WalkStepsByScrollPropertiesNameAndBrowserKinds) {
    const wchar_t* render = L"Chrome_RenderWidgetHostHWND";
    // A scroll property of -1 must act like 0, not like a true value: {-1, 1} is horizontal and
    // {-1, -1} goes on to the parent.
    struct Case {
        int vertical, horizontal;
        const wchar_t* name;
        int kind;
        BrowserKind browser;
        const wchar_t* className;
        ScrollWalkVerdict verdict;
    } cases[] = {
        {1, 1, L"", UIA_ListControlTypeId, BROWSER_NONE, L"ListBox", WALK_VERTICAL},
        {0, 1, L"", UIA_PaneControlTypeId, BROWSER_NONE, L"", WALK_HORIZONTAL},
        {-1, 1, L"", UIA_PaneControlTypeId, BROWSER_NONE, L"", WALK_HORIZONTAL},
        {0, 0, L"CPCategoryPanel", UIA_PaneControlTypeId, BROWSER_NONE, L"", WALK_SCROLL_BAR},
        {0, 0, L"", UIA_PaneControlTypeId, BROWSER_NONE, L"", WALK_PARENT},
        {-1, -1, L"", UIA_DocumentControlTypeId, BROWSER_NONE, L"", WALK_PARENT},
        // Only Chromium browsers other than Edge, and Firefox, know the page kinds.
        {0, 0, L"", UIA_DocumentControlTypeId, BROWSER_EDGE, L"", WALK_PARENT},
        {0, 0, L"", UIA_DocumentControlTypeId, BROWSER_CHROMIUM, L"", WALK_VERTICAL},
        {0, 0, L"", UIA_DocumentControlTypeId, BROWSER_FIREFOX, L"", WALK_VERTICAL},
        {0, 0, L"", UIA_ComboBoxControlTypeId, BROWSER_CHROMIUM, L"", WALK_NOTHING},
        {0, 0, L"", UIA_ComboBoxControlTypeId, BROWSER_FIREFOX, L"", WALK_NOTHING},
        {0, 0, L"", UIA_ComboBoxControlTypeId, BROWSER_EDGE, L"", WALK_PARENT},
        {0, 0, L"", UIA_ListControlTypeId, BROWSER_FIREFOX, L"", WALK_VERTICAL},
        {0, 0, L"", UIA_ListControlTypeId, BROWSER_CHROMIUM, L"", WALK_PARENT},
        {0, 0, L"", UIA_PaneControlTypeId, BROWSER_CHROMIUM, render, WALK_VERTICAL},
        {0, 0, L"", UIA_PaneControlTypeId, BROWSER_CHROMIUM, L"Chrome_WidgetWin_1", WALK_PARENT},
        {0, 0, L"", UIA_PaneControlTypeId, BROWSER_EDGE, render, WALK_PARENT},
        // A scroll property wins over every browser rule.
        {1, 0, L"", UIA_ComboBoxControlTypeId, BROWSER_CHROMIUM, L"", WALK_VERTICAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(&c - cases));
        // The class name is not part of the node but a separate argument. In these rows it changes
        // the verdict just for a Chromium pane, where the render host class turns WALK_PARENT into
        // WALK_VERTICAL.
        ScrollWalkNode node = {c.vertical, c.horizontal, c.name, c.kind};
        EXPECT_EQ(ScrollWalkStep(node, c.browser, c.className), c.verdict);
    }
}

// A shifted combo box area keeps its height. For the box at 20 to 40, three heights above and five
// below give -40 to 140, which moves down by 40 to 0 to 180. For the box at 560 to 580 the result
// 500 to 680 moves up by 80 to 420 to 600.
TEST(AutoScroll, AreaRectangle) {
    const RECT root = {0, 0, 800, 600};
    struct Case {
        RECT element;
        bool useElement, comboBox, tap;
        RECT expected;
    } cases[] = {
        {{10, 20, 300, 400}, true, false, false, {10, 20, 300, 400}},
        {{10, 20, 10, 400}, true, false, false, {0, 0, 800, 600}},      // empty: the root's
        {{0, 0, 0, 0}, false, false, false, {0, 0, 800, 600}},          // unreadable
        // A combo box of height 20 covers its list: 3h above, 5h below...
        {{10, 200, 200, 220}, true, true, false, {10, 140, 200, 320}},
        // ...6h and 6h while tap is the list's action.
        {{10, 200, 200, 220}, true, true, true, {10, 80, 200, 340}},
        // Shifted down to the root's top, or up to its bottom.
        {{10, 20, 200, 40}, true, true, false, {10, 0, 200, 180}},
        {{10, 560, 200, 580}, true, true, false, {10, 420, 200, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(&c - cases));
        // A null element stands for a rectangle that could not be read; it falls back to the
        // root's area just as an empty one does.
        RECT r = ScrollAreaRect(c.useElement ? &c.element : nullptr, root, c.comboBox, c.tap);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// Each band is a sixth of the area deep and includes its inner edge: the top one ends at 100 + 50
// = 150, the bottom one starts at 400 - 50 = 350, the left one ends at 100 + 100 = 200. Directions
// have the sign of Windows wheel deltas, so +1 is up or right and -1 is down or left.
TEST(AutoScroll, BandsGiveAxisAndDirection) {
    // 600 by 300: s is 100 horizontally and 50 vertically.
    const RECT r = {100, 100, 700, 400};
    // Axis 1 is vertical, 2 horizontal and 0 means no step. The reversed flag swaps the two side
    // bands.
    struct Case {
        POINT p;
        bool vertical, horizontal, reversed;
        int axis, direction;
    } cases[] = {
        {{400, 150}, true, true, false, 1, +1},   // top band, on its edge
        {{400, 151}, true, true, false, 0, 0},    // middle
        {{400, 350}, true, true, false, 1, -1},   // bottom band, on its edge
        {{400, 349}, true, true, false, 0, 0},
        {{650, 250}, true, true, false, 2, +1},   // right band
        {{200, 250}, true, true, false, 2, -1},   // left band
        {{201, 250}, true, true, false, 0, 0},
        {{650, 250}, true, true, true, 2, -1},    // candidate list: reversed
        {{200, 250}, true, true, true, 2, +1},
        {{400, 120}, false, true, false, 0, 0},   // vertically impossible
        {{650, 120}, false, true, false, 2, +1},  // the corner falls to the horizontal bands
        {{650, 120}, true, true, false, 1, +1},   // vertical first
        {{650, 250}, true, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(&c - cases));
        ScrollStepPlan plan = PlanScrollStep({r, c.p, c.vertical, c.horizontal, c.reversed});
        EXPECT_EQ(plan.axis, c.axis);
        // Without an axis the direction has no meaning, so its value is left open here.
        if (c.axis) {
            EXPECT_EQ(plan.direction, c.direction);
        }
    }
}

// A repeated step uses the remembered area and axis, with bands 100 deep here. A vertical state
// takes its direction from the band afresh: y = 50 gives +1 although -1 was remembered. Bands of
// the other axis give no step, as x = 550 shows for the vertical state and y = 590 for the
// horizontal one. A zeroed state never had a step, so there is nothing to repeat.
TEST(AutoScroll, RepeatFromTheRememberedArea) {
    ScrollState none = {};
    EXPECT_EQ(PlanRepeatStep(none, {5, 5}).axis, 0);
    ScrollState vertical = {nullptr, {0, 0, 600, 600}, true, -1};
    EXPECT_EQ(PlanRepeatStep(vertical, {300, 550}).axis, 1);
    EXPECT_EQ(PlanRepeatStep(vertical, {300, 550}).direction, -1);
    EXPECT_EQ(PlanRepeatStep(vertical, {300, 50}).direction, +1);
    EXPECT_EQ(PlanRepeatStep(vertical, {550, 300}).axis, 0);
    // A horizontal state repeats its own direction in either side band.
    ScrollState horizontal = {nullptr, {0, 0, 600, 600}, false, -1};
    for (POINT p : {POINT{10, 300}, POINT{590, 300}}) {
        ScrollStepPlan plan = PlanRepeatStep(horizontal, p);
        EXPECT_EQ(plan.axis, 2);
        EXPECT_EQ(plan.direction, -1);
    }
    EXPECT_EQ(PlanRepeatStep(horizontal, {300, 590}).axis, 0);
}

// NaN differs from itself in a plain comparison, so NaN before and after needs its own case, or a
// view without a usable position would count as moved for ever. NaN on one side is a move. A value
// that is no number on either side proves nothing and counts as not moved. There is no tolerance
// as wide as half a unit: 100 to 99.5 is a move.
TEST(AutoScroll, MovedViewAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        bool beforeNumber;
        double before;
        bool afterNumber;
        double after;
        bool moved;
    } cases[] = {
        {true, 10, true, 12, true},   {true, 12, true, 12, false}, {true, nan, true, nan, false},
        {true, nan, true, 3, true},   {true, 3, true, nan, true},  {false, 0, true, 5, false},
        {true, 5, false, 0, false},   {true, -1, true, -1, false}, {true, 100, true, 99.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(&c - cases));
        EXPECT_EQ(HasViewMoved(c.beforeNumber, c.before, c.afterNumber, c.after), c.moved);
    }
}

// A step pauses for one dwell when it moves the view by more than one line, and for none at one
// line. The line count is divided by three, rounding up, just for a tree view under CabinetWClass
// on Windows 10; a list view in the same window keeps the full count.
TEST(AutoScroll, TreeAndListViewsPauseOneDwellPerStep) {
    // When readable is false the lines value must be ignored: that row passes 0, which taken
    // literally would give no pause. WHEEL_PAGESCROLL is the largest unsigned value, so rounding
    // up by adding 2 before the division would wrap to 1 and give 0 lines; its row expects the
    // full pause.
    struct Case {
        const wchar_t* scrolling;
        const wchar_t* root;
        bool windows10, readable;
        unsigned lines;
        bool settings;
        int pause;
    } cases[] = {
        {L"SysListView32", L"Notepad", true, true, 3, false, 900},
        {L"SysListView32", L"Notepad", true, true, 3, true, 600},     // the settings sheet: two thirds
        {L"SysListView32", L"Notepad", true, true, 1, false, 0},
        {L"SysListView32", L"Notepad", true, false, 0, false, 900},   // unreadable: 3
        {L"SysTreeView32", L"CabinetWClass", true, true, 3, false, 0},  // ceil(3/3) = 1
        {L"SysTreeView32", L"CabinetWClass", true, true, 4, false, 900},  // ceil(4/3) = 2
        {L"SysTreeView32", L"CabinetWClass", false, true, 3, false, 900},
        {L"SysListView32", L"CabinetWClass", true, true, 3, false, 900},
        {L"SysTreeView32", L"CabinetWClass", true, true, WHEEL_PAGESCROLL, false, 900},
        {L"ListBox", L"Notepad", true, true, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(&c - cases));
        // The dwell is 900 in each row, and the settings flag cuts the pause to 900 * 2 / 3 = 600.
        EXPECT_EQ(ListViewStepPause(c.scrolling, c.root, c.windows10, c.readable, c.lines, 900, c.settings), c.pause);
    }
}

}  // namespace
