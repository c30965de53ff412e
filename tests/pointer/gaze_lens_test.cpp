// Around the action: the magnifier lens zooms in and out again under the
// injection lock, buttons pressed by the gaze keep their held state until the
// gaze leaves them, and the hover of the program's button starts again.
#include "pointer/watcher_internal.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "actions/held_flag.h"
#include "mainwindow/mainwindow.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Tests what happens around a gaze action: steps of the magnifier lens, the dwell threshold and
// held state of press-on-gaze buttons, and the restart of a button's hover. The lens tests pass
// FakeStep to the zoom functions; it records its arguments in g_Step and returns the answer the
// test chose. The button tests fill a few slots of the global shortcut and button tables and call
// the functions by button index. Both work on the program's own globals, so the fixtures reset
// them, or one test's state would reach the next.
struct StepLog {
    int calls;
    bool lastZoomOut;
    bool lastSound;
    // Whether the injection lock was taken during the latest step; a later call overwrites it.
    bool lockHeld;
    // Set by the test before the call: false plays a step that failed.
    bool answer;
};
StepLog g_Step;

bool FakeStep(bool zoomOut, bool clickSound) {
    ++g_Step.calls;
    g_Step.lastZoomOut = zoomOut;
    g_Step.lastSound = clickSound;
    // The engine holds the lock exclusively: no second holder gets it.
    g_Step.lockHeld = !TryAcquireSRWLockShared(&g_InputInjectionMutex);
    // The try succeeded, so nobody held the lock exclusively. The shared hold has to be given
    // back, or the next exclusive acquire would block.
    if (!g_Step.lockHeld) ReleaseSRWLockShared(&g_InputInjectionMutex);
    return g_Step.answer;
}

class LensTest : public testing::Test {
protected:
    // Clearing the log also sets answer to false, so steps fail until a test asks for success.
    void SetUp() override { g_Step = {}; }
    void TearDown() override {
        g_UiFlags = 0;
        g_MagnifierState = -1;
        g_ClickTypePopupShown = false;
    }
    // A fire of 30 ms dwell; whether the click-type popups were shown when
    // its pass began.
    static FireContext Fire(bool popupShownAtStart = false) {
        FireContext fire = {};
        fire.dwellTime = 30;
        fire.popupShown = popupShownAtStart;
        return fire;
    }
};

TEST_F(LensTest, ZoomInAtTheActionThenOutAfterTheNext) {
    g_UiFlags = UI_MAGNIFIER;
    g_MagnifierState = 12;
    g_Step.answer = true;
    // A successful step in moves the state from 12, selected but not zoomed, to 13, zoomed.
    EXPECT_TRUE(ZoomLensIn(FakeStep, true, 30));
    EXPECT_EQ(g_Step.calls, 1);
    EXPECT_FALSE(g_Step.lastZoomOut);
    EXPECT_TRUE(g_Step.lastSound);
    EXPECT_TRUE(g_Step.lockHeld);
    EXPECT_EQ(g_MagnifierState, 13);

    // The zoom action itself leaves the lens zoomed.
    EXPECT_FALSE(ZoomLensOutAfterAction(FakeStep, 12, Fire(), -1));
    EXPECT_EQ(g_Step.calls, 1);
    // The click that follows returns it, silently.
    EXPECT_TRUE(ZoomLensOutAfterAction(FakeStep, 0, Fire(), -1));
    EXPECT_EQ(g_Step.calls, 2);
    EXPECT_TRUE(g_Step.lastZoomOut);
    EXPECT_FALSE(g_Step.lastSound);
    EXPECT_TRUE(g_Step.lockHeld);
    EXPECT_EQ(g_MagnifierState, 12);
}

TEST_F(LensTest, FailedStepsLeaveTheStateAndIdleLensesAreNotStepped) {
    g_UiFlags = UI_MAGNIFIER;
    g_MagnifierState = 12;
    g_Step.answer = false;
    EXPECT_FALSE(ZoomLensIn(FakeStep, false, 30));
    EXPECT_EQ(g_MagnifierState, 12);
    // The failed step in left the state at 12, so there is no zoom to take back and the call count
    // stays at 1.
    EXPECT_FALSE(ZoomLensOutAfterAction(FakeStep, 0, Fire(), -1));
    EXPECT_EQ(g_Step.calls, 1) << "an unzoomed lens takes no step out";

    // Set by hand, because only a zoomed lens gets as far as trying the step out.
    g_MagnifierState = 13;
    EXPECT_FALSE(ZoomLensOutAfterAction(FakeStep, 0, Fire(), -1));
    EXPECT_EQ(g_MagnifierState, 13) << "a failed step out keeps the zoom";

    struct Row {
        const char* name;
        int32_t flags;
        bool popup;
        int held;
    };
    const Row skipped[] = {
        {"lens not selected", 0, false, -1},
        {"popup shown", UI_MAGNIFIER, true, -1},
        {"a button held by the gaze", UI_MAGNIFIER, false, 11},
    };
    // With the state at 13 and steps succeeding, only the row's own condition can prevent the zoom
    // out.
    g_Step.answer = true;
    for (const Row& row : skipped) {
        SCOPED_TRACE(row.name);
        g_UiFlags = row.flags;
        g_ClickTypePopupShown = row.popup;
        int before = g_Step.calls;
        // The popup row has the popups shown both when the pass began and now, so no choice was
        // taken in it.
        EXPECT_FALSE(ZoomLensOutAfterAction(FakeStep, 0, Fire(row.popup), row.held));
        EXPECT_EQ(g_Step.calls, before);
        EXPECT_EQ(g_MagnifierState, 13);
    }
}

// The choose action opens its popups over the zoomed view: the view stays
// until the choice is taken from them, and returns after it.
TEST_F(LensTest, ChooseZoomsOutAfterTheChoiceOnly) {
    g_UiFlags = UI_MAGNIFIER;
    g_MagnifierState = 13;
    g_Step.answer = true;
    // The rows build on each other: the first must leave the state at 13, or the second would have
    // no zoom to return from.
    const struct Row {
        const char* name;
        bool shownAtStart, shownAfter;
        bool zoomsOut;
    } rows[] = {
        {"the pass shows the popups", false, true, false},
        {"the next takes the choice", true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The global tells what is shown after the action, while Fire carries what was shown when
        // the pass began. Shown before and gone after means the choice was taken.
        g_ClickTypePopupShown = row.shownAfter;
        EXPECT_EQ(ZoomLensOutAfterAction(FakeStep, 5, Fire(row.shownAtStart), -1), row.zoomsOut);
        EXPECT_EQ(g_MagnifierState, row.zoomsOut ? 12 : 13);
    }
}

TEST(GazePress, ThresholdOnAPressOnGazeButton) {
    GazePressInputs base = {};
    // The base meets the conditions for the short threshold: 1000 ms of dwell gives 1000 / 8 =
    // 125. A row changes it from there, and an expected 1000 means the ordinary threshold came
    // back unchanged.
    base.ownWindow = true;
    base.kind = UIA_ButtonControlTypeId;
    base.hoveredPressesOnGaze = true;
    base.dwellTime = 1000;
    struct Row {
        const char* name;
        void (*change)(GazePressInputs&);
        ULONGLONG expected;
    };
    const Row rows[] = {
        {"an eighth of the dwell", [](GazePressInputs&) {}, 125},
        {"at once at click speed 5", [](GazePressInputs& in) { in.clickSpeed = 5; }, 0},
        {"already held by the gaze", [](GazePressInputs& in) { in.gazeHolds = true; }, 1000},
        {"a mouse button held", [](GazePressInputs& in) { in.mouseButtonHeld = true; }, 1000},
        {"popup shown", [](GazePressInputs& in) { in.popupShown = true; }, 1000},
        {"another program", [](GazePressInputs& in) { in.ownWindow = false; }, 1000},
        {"not a button", [](GazePressInputs& in) { in.kind = UIA_PaneControlTypeId; }, 1000},
        {"lens idle", [](GazePressInputs& in) { in.lensIdle = true; }, 1000},
        {"not press-on-gaze", [](GazePressInputs& in) { in.hoveredPressesOnGaze = false; }, 1000},
        {"separate window while dragging is selected",
         [](GazePressInputs& in) { in.shortcutWindowButton = in.clickListDragSelected = true; }, 1000},
        {"main bar while dragging is selected", [](GazePressInputs& in) { in.clickListDragSelected = true; }, 125},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GazePressInputs in = base;
        row.change(in);
        EXPECT_EQ(GazePressThreshold(1000, in), row.expected);
    }
    EXPECT_EQ(GazePressThreshold(0, base), 0u) << "a trigger that fires at once stays so";
    // The 125 comes from base.dwellTime, 1000 / 8, and not from the threshold passed in, which
    // here is kNever.
    EXPECT_EQ(GazePressThreshold(kNever, base), 125u) << "the button presses even without dwell clicking";
}

// Button records bound to custom shortcuts of the table: slot 100 presses on
// gaze, slot 101 is a plain custom key, slot 0 a built-in one.
class GazeButtonTest : public testing::Test {
protected:
    void SetUp() override {
        main_ = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        button_ = CreateWindowExW(0, L"BUTTON", L"gaze", WS_CHILD, 0, 0, 50, 20, main_, nullptr, nullptr, nullptr);
        ASSERT_NE(button_, nullptr);
        g_ShortcutSlots[100] = {1010, -1, SHORTCUT_CUSTOM, 'A', 0, 0, 0, 0, 255, 0};
        g_ShortcutSlots[101] = {1011, -1, SHORTCUT_CUSTOM, 'B', 0, 0, 0, 0, 0, 0};
        g_ShortcutSlots[0] = {1012, 304, SHORTCUT_COMMAND, 0, 0, 0, 0, 0, 0, 0};
        GetCustomShortcut(100, true)->pressWhenGaze = 1;
        // The result is unused: the call is there so that slot 101 has a record, with
        // pressWhenGaze left unset.
        GetCustomShortcut(101, true);
        g_MainButtonSlots[11].button = button_;
        g_MainButtonSlots[11].shortcut = &g_ShortcutSlots[100];
        g_MainButtonSlots[12].shortcut = &g_ShortcutSlots[101];
        g_MainButtonSlots[13].shortcut = &g_ShortcutSlots[0];
        // Buttons 11 and 40 share slot 100, and so one record and one held state.
        g_MainButtonSlots[40].shortcut = &g_ShortcutSlots[100];
    }
    void TearDown() override {
        for (MainButtonSlot& slot : g_MainButtonSlots) slot = {};
        for (ShortcutSlot& slot : g_ShortcutSlots) slot = {};
        FreeCustomShortcuts();
        g_HoverButtonIndex = -1;
        g_PointerVisible = 1;
        // Destroying the parent destroys the child button_ too.
        DestroyWindow(main_);
    }
    HWND main_ = nullptr;
    HWND button_ = nullptr;
};

TEST_F(GazeButtonTest, HeldStateBelongsToPressOnGazeShortcuts) {
    struct Row {
        const char* name;
        int button;
        uint8_t value;
        bool accepted;
    };
    // Letting go is accepted for any custom record, but holding needs pressWhenGaze. Buttons
    // without a custom record refuse even the 0.
    const Row rows[] = {
        {"press on gaze: held", 11, 1, true},     {"press on gaze: let go", 11, 0, true},
        {"plain custom: never held", 12, 1, false}, {"plain custom: let go", 12, 0, true},
        {"built-in: no record", 13, 0, false},    {"a fixed button", 5, 0, false},
        {"past the last button", 134, 0, false},  {"no shortcut", 20, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SetGazeButtonHeldState(row.button, row.value), row.accepted);
    }
    // Held through button 40 and read through 11, which works because the state is kept in the
    // shared record.
    EXPECT_TRUE(SetGazeButtonHeldState(40, 1));
    EXPECT_EQ(GetGazeButtonHeldState(11), 1) << "one record behind two buttons";
    EXPECT_EQ(GetGazeButtonHeldState(12), 0);
    EXPECT_EQ(GetGazeButtonHeldState(200), 0);

    // The slot is marked active beforehand, so the refusal comes from that and not from the
    // shortcut.
    g_MainButtonSlots[11].active = 1;
    EXPECT_FALSE(PressGazeShortcutButton(11)) << "already pressed";
    EXPECT_FALSE(PressGazeShortcutButton(12)) << "not a press-on-gaze shortcut";
    EXPECT_FALSE(ReleaseGazeShortcutButton(12));
    EXPECT_FALSE(ReleaseGazeShortcutButton(3));
}

TEST_F(GazeButtonTest, ANewElementKeepsOnlyTheHoveredHeldButton) {
    CustomShortcut* record = GetCustomShortcutOfSlot(&g_ShortcutSlots[100]);
    record->releaseWhenLookAway = 0;   // nothing is sent when it is let go
    const POINT point = {10, 10};
    ASSERT_TRUE(SetGazeButtonHeldState(11, 1));
    // The arguments are the held button, the hovered one and the point. The result is the button
    // still held, or -1.
    EXPECT_EQ(HeldGazeButtonOnNewElement(11, 11, point), 11) << "still on it";
    EXPECT_EQ(record->heldState, 1);
    EXPECT_EQ(HeldGazeButtonOnNewElement(11, 12, point), -1) << "the gaze left it";
    EXPECT_EQ(record->heldState, 0);
    // Hovering alone starts no hold here; pressing is left to other functions.
    EXPECT_EQ(HeldGazeButtonOnNewElement(-1, 11, point), -1) << "hovered but not held";
    EXPECT_EQ(HeldGazeButtonOnNewElement(-1, -1, point), -1);
}

// A lost tracker lets go of the held buttons from its own thread while the
// watcher, or the button's own hover, presses one: a sweep that comes in the
// middle of the press waits for it, and then lets go of what it pressed, once.
std::vector<std::string> g_PadSent;
// Null until the first press of a row starts the sweep, which also limits a row to one sweep
// thread.
HANDLE g_Sweep = nullptr;
// Signalled by the hook when a sweep finds a press under way and has to wait its turn.
HANDLE g_SweepWaits = nullptr;
void SweepWaitsForTurn() { SetEvent(g_SweepWaits); }
DWORD WINAPI Sweep(void*) {
    ReleaseAllGazeHeldButtons();
    return 0;
}
bool SweepDuringThePress(const VirtualPadOutput*, bool press, bool release) {
    g_PadSent.push_back(std::string(press ? "press" : "") + (release ? "release" : ""));
    // The release arrives here from the sweep's own thread; it must return at once and not start
    // another sweep.
    if (!press || g_Sweep) return true;
    g_Sweep = CreateThread(nullptr, 0, Sweep, nullptr, 0, nullptr);
    if (!g_Sweep) return true;
    // Waiting for the thread alone would hang until the timeout: the sweep waits for the press,
    // and the press is still inside this call. The event ends the wait when the sweep queues up;
    // the thread handle ends it if the sweep ran straight through.
    const HANDLE doneOrWaiting[] = {g_Sweep, g_SweepWaits};
    EXPECT_NE(WAIT_TIMEOUT, WaitForMultipleObjects(2, doneOrWaiting, FALSE, 60000));
    return true;
}

bool PressThroughTheWatcher() {
    // Starts at -1, so 11 can only come from the press, which takes the button from
    // g_HoverButtonIndex.
    int held = -1;
    PressHoveredGazeButton(nullptr, false, &held);
    return held == 11;
}
// A separate window's button, the one button of the shortcut from then on.
bool PressThroughTheHover() {
    MainButtonSlot& slot = g_MainButtonSlots[40];
    // The window is copied before slot 11 is cleared. Since slot 11 is gone afterwards, this row
    // has to run after the watcher's.
    slot.button = g_MainButtonSlots[11].button;
    g_MainButtonSlots[11] = {};
    slot.hot = 1;
    const bool held = PressShortcutOnGaze(&slot);
    slot.hot = 0;
    return held;
}

TEST_F(GazeButtonTest, ALostTrackersSweepTakesTurnsWithTheGazePress) {
    g_ShortcutSlots[100].flags |= SHORTCUT_PAD;
    GetCustomShortcut(100, false)->pad.buttons = 1;
    bool (*const send)(const VirtualPadOutput*, bool, bool) = g_ShortcutPadSend;
    g_ShortcutPadSend = SweepDuringThePress;
    // Manual reset, so the signal stays set until the row loop resets it.
    g_SweepWaits = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_HeldOutputTurnWaits = SweepWaitsForTurn;
    g_HoverButtonIndex = 11;
    const struct {
        const char* what;
        bool (*press)();
        int button;
    } rows[] = {{"the watcher", PressThroughTheWatcher, 11}, {"the button's hover", PressThroughTheHover, 40}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g_PadSent.clear();
        // A signal left from the row before would let the press go on before the new sweep had
        // reached its wait.
        ResetEvent(g_SweepWaits);
        EXPECT_TRUE(row.press());
        ASSERT_NE(g_Sweep, nullptr);
        // The release is sent on the sweep's thread, so the log and the states are compared only
        // once it has ended.
        EXPECT_EQ(WaitForSingleObject(g_Sweep, 60000), WAIT_OBJECT_0);
        EXPECT_EQ(g_PadSent, (std::vector<std::string>{"press", "release"})) << "let go by the sweep";
        EXPECT_EQ(GetGazeButtonHeldState(row.button), 0);
        EXPECT_EQ(g_MainButtonSlots[row.button].active, 0);
        ReleaseAllGazeHeldButtons();
        EXPECT_EQ(g_PadSent.size(), 2u) << "a second sweep sends nothing";
        CloseHandle(g_Sweep);
        // Back to null, or the next row's press would skip starting its sweep.
        g_Sweep = nullptr;
        SetGazeButtonHeldState(row.button, 0);
        g_MainButtonSlots[row.button].active = 0;
    }
    // The hook goes before the event is closed, so that no later wait signals a closed handle.
    g_HeldOutputTurnWaits = nullptr;
    g_ShortcutPadSend = send;
    CloseHandle(g_SweepWaits);
}

TEST_F(GazeButtonTest, HoverStartsAgainWhenThePointIsNotThePointer) {
    MainButtonSlot& slot = g_MainButtonSlots[11];
    g_HoverButtonIndex = 11;
    RestartHoverAfterAction(false, false, POINT{1, 1});
    EXPECT_EQ(slot.hot, 0) << "the system pointer hovers by itself";
    RestartHoverAfterAction(true, false, POINT{1, 1});
    EXPECT_EQ(slot.hot, 1);
    // Cleared so that the next 1 comes from the second flag alone.
    slot.hot = 0;
    RestartHoverAfterAction(false, true, POINT{1, 1});
    EXPECT_EQ(slot.hot, 1) << "mouse-only pause";
    g_HoverButtonIndex = 12;   // no window
    RestartHoverAfterAction(true, false, POINT{1, 1});
    EXPECT_EQ(g_MainButtonSlots[12].hot, 0);
}

}  // namespace

namespace {

TEST_F(GazeButtonTest, ATransparentShortcutKeepsTheWindowTransparent) {
    g_Transparent = 1;
    StartButtonHover(main_, &g_MainButtonSlots[11]);
    // KillTimer succeeds only if the timer existed, so it serves as the check. It also removes the
    // timer, so the second hover starts without one.
    EXPECT_TRUE(KillTimer(main_, TIMER_FADE_IN)) << "the window fades in under the gaze";
    GetCustomShortcut(100, false)->transparent = 1;
    StartButtonHover(main_, &g_MainButtonSlots[11]);
    EXPECT_FALSE(KillTimer(main_, TIMER_FADE_IN)) << "unless the shortcut stays transparent";
    // TearDown does not reset this global.
    g_Transparent = 0;
}

}  // namespace
