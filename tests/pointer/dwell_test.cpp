// The dwell-time rules: base time by element kind, the speed formula, the
// eye-close and gesture times and the threshold chosen by INPUT_METHOD.
#include "pointer/watcher_internal.h"
#include <gtest/gtest.h>

namespace {

// Pairs of inputs that differ in one flag show which condition changes the base time, and combined
// flags show which rule wins. Times are in milliseconds, before any speed setting is applied.
TEST(DwellTest, BaseTimeByElementKind) {
    struct Row {
        const char* name;
        BaseDwellInputs in;
        int expected;
    };
    // Starts with every flag off, so a row's result depends on the kind and the flags set by name
    // below.
    auto with = [](int kind) {
        BaseDwellInputs in = {};
        in.kind = kind;
        return in;
    };
    BaseDwellInputs closeOnMain = with(UIA_ButtonControlTypeId);
    closeOnMain.onMainWindowItself = true;
    closeOnMain.nameIsClose = true;
    BaseDwellInputs otherOnMain = closeOnMain;
    otherOnMain.nameIsClose = false;
    BaseDwellInputs shortcutDuringDrag = with(UIA_ButtonControlTypeId);
    shortcutDuringDrag.shortcutWindowButton = true;
    shortcutDuringDrag.primaryHeldByDrag = true;
    // Selecting the drag list cancels the longer time: 2000 drops back to the 1000 of a plain
    // button.
    BaseDwellInputs shortcutDragListSelected = shortcutDuringDrag;
    shortcutDragListSelected.clickListDragSelected = true;
    BaseDwellInputs ownTitleDuringDrag = with(UIA_TitleBarControlTypeId);
    ownTitleDuringDrag.ownWindow = true;
    ownTitleDuringDrag.primaryHeldByDrag = true;
    // Ownership is the one difference here; the drag lengthens the time on the program's own title
    // bar, not on a foreign one.
    BaseDwellInputs foreignTitleDuringDrag = ownTitleDuringDrag;
    foreignTitleDuringDrag.ownWindow = false;
    BaseDwellInputs edgeStrip = with(UIA_PaneControlTypeId);
    edgeStrip.atScreenEdgeStrip = true;
    // The strip raises a pane from 1000 to 2000 but must not shorten an edit's 3000.
    BaseDwellInputs editAtEdge = with(UIA_EditControlTypeId);
    editAtEdge.atScreenEdgeStrip = true;
    // An edit is used because its own time is 3000: results of 800 on the popup and 1000 beside it
    // prove that a shown popup overrides the element kind.
    BaseDwellInputs popupOn = with(UIA_EditControlTypeId);
    popupOn.popupShown = true;
    popupOn.pointOnPopup = true;
    BaseDwellInputs popupElsewhere = popupOn;
    popupElsewhere.pointOnPopup = false;
    // Again an edit, so that 1000 can come from the idle lens and not from the kind.
    BaseDwellInputs lensIdle = with(UIA_EditControlTypeId);
    lensIdle.magnifierIdleOn = true;

    const Row rows[] = {
        {"close button of the main window", closeOnMain, 2000},
        {"other button of the main window", otherOnMain, 1000},
        {"plain button", with(UIA_ButtonControlTypeId), 1000},
        {"shortcut window button during a drag", shortcutDuringDrag, 2000},
        {"same with the drag list selected", shortcutDragListSelected, 1000},
        {"edit", with(UIA_EditControlTypeId), 3000},
        {"list item", with(UIA_ListItemControlTypeId), 3000},
        {"group", with(UIA_GroupControlTypeId), 3000},
        {"menu item", with(UIA_MenuItemControlTypeId), 2000},
        {"own title bar during a drag", ownTitleDuringDrag, 2000},
        {"foreign title bar during a drag", foreignTitleDuringDrag, 1000},
        {"pane at the screen-edge strip", edgeStrip, 2000},
        {"edit at the strip keeps its own time", editAtEdge, 3000},
        {"pane", with(UIA_PaneControlTypeId), 1000},
        {"on a click-type popup", popupOn, 800},
        {"popup shown, point elsewhere", popupElsewhere, 1000},
        {"magnifier lens idle", lensIdle, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BaseDwellTime(row.in), row.expected);
    }
}

// The rows fit one calculation: add the lockout to the base, then subtract that sum times 2k/45,
// cut toward zero. k is s + 2c for positive c and 3c otherwise. With base 1000, c 5 and s 0, k is
// 10, 444 is taken off and 556 remains; with c -5, k is -15 and 666 is added, giving 1666. The
// floors come last: 334 rises to 800 on the own main window, and a sum of 4000 shrinks to 1334 but
// is lifted to the lockout of 3000 when the minimum flag is set.
TEST(DwellTest, SpeedFormulaAndFloors) {
    struct Row {
        int base, lockout;
        bool minimum;
        int c, s;
        bool ownMain, popupForeign;
        int expected;
    };
    const Row rows[] = {
        {1000, 0, false, 0, 0, false, false, 1000},
        {1000, 0, false, 5, 0, false, false, 556},
        {1000, 0, false, 5, 5, false, false, 334},
        {1000, 0, false, -5, 0, false, false, 1666},
        {1000, 0, false, -5, 5, false, false, 1666},
        {3000, 0, false, 0, 0, false, false, 3000},   // text box at speeds 0
        {3000, 0, false, 5, 0, false, false, 1667},
        {1000, 0, false, 5, 5, true, false, 800},     // own main window: never below 800
        {1000, 0, false, 5, 5, false, true, 800},     // popup over a foreign window
        {1000, 3000, true, 5, 5, false, false, 3000}, // "Start": at least the lockout
        {1000, 3000, false, 5, 5, false, false, 1334},
        {1000, 1000, false, 0, 0, false, false, 2000},
        {1000, 0, false, 0, 5, false, false, 1000},   // k = 3c = 0
        {1000, 0, false, 1, 0, false, false, 912},    // k = s + 2c = 2
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "D0 " << row.base << " L " << row.lockout << " c " << row.c << " s "
                                        << row.s);
        EXPECT_EQ(DwellTime(row.base, row.lockout, row.minimum, row.c, row.s, row.ownMain, row.popupForeign),
                  row.expected);
    }
}

TEST(DwellTest, EyeCloseAndGestureTimes) {
    // Speed 5 is a special case that means no wait at all; speed 4 still gives 100, the same as
    // speed 0.
    EXPECT_EQ(EyeCloseTime(1000, 5), 0);
    EXPECT_EQ(EyeCloseTime(1000, 0), 100);
    EXPECT_EQ(EyeCloseTime(1000, 4), 100);
    // The inner call gives 1400, since k is -9 and 400 is added. At a negative speed the eye-close
    // time is thus longer than the dwell time it is derived from.
    EXPECT_EQ(EyeCloseTime(DwellTime(1000, 0, false, -3, 0, false, false), -3), 1500);
    // A very long dwell time does not carry through: 30000 comes out as 3000.
    EXPECT_EQ(EyeCloseTime(30000, -1), 3000);
    EXPECT_EQ(GestureTime(1000, 5), 0);
    EXPECT_EQ(GestureTime(1000, 0), 250);
    EXPECT_EQ(GestureTime(1000, -5), 666);
    // Between speeds 0 and 4 the time falls just from 250 to 166, so the zero at speed 5 is a step
    // and not the end of that slope.
    EXPECT_EQ(GestureTime(1000, 4), 166);
}

// An input counts when its method bit is set, which is why an armed eye changes nothing under 0x2.
// An active controller, microphone or drag key gives 0, a gesture 250 and an armed eye 100, each
// ahead of the dwell time. With nothing active, the dwell bit 0x2 decides between 1000 and kNever.
TEST(DwellTest, ThresholdByInputMethod) {
    struct Row {
        const char* name;
        uint32_t method;
        bool eyeArmed, head, mouth, eyebrows, controller, microphone, dragKey;
        ULONGLONG expected;
    };
    // D = 1000, c0 = 0 (F = 250), c1 = 0 (E = 100).
    const Row rows[] = {
        {"eye close only, armed", 0x1, true, false, false, false, false, false, false, 100},
        {"eye close only, not armed", 0x1, false, false, false, false, false, false, false, kNever},
        {"dwell only", 0x2, false, false, false, false, false, false, false, 1000},
        {"dwell only ignores an armed eye", 0x2, true, false, false, false, false, false, false, 1000},
        {"controller only, on", 0x4, false, false, false, false, true, false, false, 0},
        {"controller only, off", 0x4, false, false, false, false, false, false, false, kNever},
        {"one head bit, gesture on", 0x20, false, true, false, false, false, false, false, 250},
        {"one head bit, gesture off", 0x20, false, false, false, false, false, false, false, kNever},
        {"microphone only, on", 0x200, false, false, false, false, false, true, false, 0},
        {"mouth open only, on", 0x400, false, false, true, false, false, false, false, 250},
        {"eyebrows only, off", 0x1000, false, false, false, false, false, false, false, kNever},
        {"eye close and dwell, armed eye wins", 0x3, true, false, false, false, false, false, false, 100},
        {"eye close and dwell, resting", 0x3, false, false, false, false, false, false, false, 1000},
        {"head and dwell, gesture", 0x12, false, true, false, false, false, false, false, 250},
        {"two head bits without dwell", 0x18, false, false, false, false, false, false, false, kNever},
        {"dwell and controller on", 0x6, false, false, false, false, true, false, false, 0},
        {"dwell and microphone on", 0x202, false, false, false, false, false, true, false, 0},
        {"dwell, drag key down", 0x2, false, false, false, false, false, false, true, 0},
        {"eye close only, drag key down", 0x1, false, false, false, false, false, false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Zeroing the inputs for each row also leaves the click speed at 0, which the expected 250
        // for gestures relies on.
        ThresholdInputs in = {};
        in.inputMethod = row.method;
        in.eyeCloseArmed = row.eyeArmed;
        in.headGestureOn = row.head;
        in.mouthOn = row.mouth;
        in.eyebrowsOn = row.eyebrows;
        in.controllerOn = row.controller;
        in.microphoneOn = row.microphone;
        in.dragKeyDownNoButton = row.dragKey;
        in.dwellTime = 1000;
        EXPECT_EQ(FireThreshold(in), row.expected);
    }
}

TEST(DwellTest, ShortcutSpeedFiveFiresGesturesAtOnce) {
    ThresholdInputs in = {};
    // These bits cover head, mouth and eyebrow gestures but not dwell, so the 0 below cannot come
    // from a dwell fallback.
    in.inputMethod = 0x1C00 | 0x1F8;
    in.dwellTime = 1000;
    in.clickSpeed = 5;
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        // All three flags are assigned on each pass, so exactly one gesture is on and each must
        // reach the zero time by itself.
        in.headGestureOn = which == 0;
        in.mouthOn = which == 1;
        in.eyebrowsOn = which == 2;
        EXPECT_EQ(FireThreshold(in), 0u);
    }
}

TEST(DwellTest, ThresholdPassesAcrossTickWrap) {
    EXPECT_FALSE(HasThresholdPassed(1999, 1000, 1000));
    EXPECT_TRUE(HasThresholdPassed(2000, 1000, 1000));
    EXPECT_TRUE(HasThresholdPassed(5, 1000, 0));
    // Plain unsigned subtraction would turn 999 - 2000 into a huge elapsed time and fire too
    // early. When the tick is below the start, the tick itself is compared with the threshold, so
    // 999 fails and 1000 passes.
    EXPECT_FALSE(HasThresholdPassed(999, 2000, 1000));   // wrapped: now below start, not yet T
    EXPECT_TRUE(HasThresholdPassed(1000, 2000, 1000));
    // Even a tick just short of the 64-bit maximum must not satisfy kNever.
    EXPECT_FALSE(HasThresholdPassed(~0ull - 1, 0, kNever));
}

// Each strip is 100 columns wide, from -99 to 0 on the left and from 1279 to 1378 on the right.
// For a height of 1024 the rows 342 to 681 count; 341 and 682 are just outside.
TEST(DwellTest, ScreenEdgeStripAndRestartRadius) {
    // A 1280 x 1024 screen at 0,0: the strips lie beyond and on the outer
    // columns, in the middle third of the height.
    struct Row {
        int x, y;
        bool expected;
    } rows[] = {{0, 500, true},     {-99, 500, true},  {-100, 500, false}, {1, 500, false},
                {1279, 500, true},  {1378, 500, true}, {1379, 500, false}, {1278, 500, false},
                {0, 341, false},    {0, 342, true},    {0, 682, false},    {0, 681, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
        EXPECT_EQ(IsAtScreenEdgeStrip(row.x, row.y, 0, 0, 1280, 1024), row.expected);
    }
    // The limit applies to each axis separately and includes 50: a point 50 away on both axes is
    // still near, although the straight distance is about 71. One pixel more on either axis ends
    // it.
    EXPECT_TRUE(IsNearDwellStart(POINT{150, 150}, POINT{100, 100}));
    EXPECT_FALSE(IsNearDwellStart(POINT{151, 100}, POINT{100, 100}));
    EXPECT_FALSE(IsNearDwellStart(POINT{100, 49}, POINT{100, 100}));
}

}  // namespace
