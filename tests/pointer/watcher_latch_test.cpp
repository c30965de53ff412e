// Trigger latching: the transitions of every latch, re-latching at start and
// the reading of the trigger sources, with the sources as fakes; what the end
// of the loop lets go.
#include "pointer/watcher_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/triggers_internal.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Drives the trigger latches with hand-made inputs, so no tracker, controller or key press is
// needed. Readings of the sources become TriggerInputs, a re-latch marks what is already on as
// fired, and each update turns latches and inputs into new latches plus effects that tell what to
// release and whether the pass ends. A latch is 0 when idle, negative when armed and 1 when fired.
// The loop-end tests work on the program's globals instead and must save or reset them. Base gives
// inputs with nothing on; its -1 values mean no closed eye and no action, because 0 is a real
// value for both.
TriggerInputs Base(uint32_t method) {
    TriggerInputs in = {};
    in.trackerMode = true;
    in.inputMethod = method;
    in.vmcPort = 39539;
    in.normalInstance = true;
    in.closedEye = -1;
    in.controllerAction = -1;
    in.mouthRecordAction = -1;
    in.eyebrowRecordAction = -1;
    return in;
}

// Each row is one call of UpdateTriggerLatches from a given state. All nine latches are compared,
// not just the one the row is about, so a row also proves that its trigger leaves the others
// alone.
TEST(WatcherLatchTest, Transitions) {
    struct Row {
        const char* name;
        TriggerLatches before;
        TriggerInputs in;
        TriggerLatches after;
        // The rows fill these flags by position, so a flag added in the middle would shift the
        // meaning of every row after it.
        bool endPass, restartDwell, releaseEyeClose, releaseButtons, dropElement;
    };
    const TriggerLatches idle = {};
    // The arguments follow the member order of TriggerLatches, which the aggregate initialiser
    // relies on. Swapping two members there could still compile and would make the rows test the
    // wrong latch.
    auto latches = [](int eye, int controller, int head, int mic, int mouth, int brows, int drag, int nav1, int nav2) {
        return TriggerLatches{eye, controller, head, mic, mouth, brows, drag, nav1, nav2};
    };

    TriggerInputs leftClosed = Base(0x1);
    leftClosed.eyeCloseUsable = true;
    // The eye's index decides the armed value: 0, the left eye, arms at -2, and 1, the right eye,
    // arms at -1.
    leftClosed.closedEye = 0;
    TriggerInputs rightClosed = leftClosed;
    rightClosed.closedEye = 1;
    TriggerInputs eyesOpen = Base(0x1);
    eyesOpen.eyeCloseUsable = true;
    // With the gaze present, a closedEye of -1 means open eyes and frees the latch. Without it the
    // same -1 means eyes that are not seen, and a fired latch stays fired.
    eyesOpen.gazePresent = true;
    TriggerInputs eyesOpenHeld = eyesOpen;
    // A held action keeps the latch from going idle: an armed eye stays at -1, and a fired one
    // stays at 1 and goes on ending the pass.
    eyesOpenHeld.eyeCloseActionHeld = true;
    TriggerInputs gazeAbsent = Base(0x1);
    gazeAbsent.eyeCloseUsable = true;
    TriggerInputs gazeAbsentMouseOnly = gazeAbsent;
    // The one difference from gazeAbsent, so the two fired-eye rows show that this pause alone
    // lets the pass go on, with the latch still at 1.
    gazeAbsentMouseOnly.mouseOnlyPause = true;

    // The controller has no armed state: an idle latch stays 0 while the button is on and no dwell
    // restarts. The 1 comes later, from LatchCausingTriggers, and only then does a button still
    // held end the pass.
    TriggerInputs controllerOn = Base(0x4);
    controllerOn.controllerOn = true;
    controllerOn.controllerAction = 0;
    TriggerInputs controllerOff = Base(0x4);

    // A fired head gesture that is still on keeps its latch at 1 but lets the pass go on, whereas
    // a fired controller or microphone in the same state ends it.
    TriggerInputs headOn = Base(0x20);
    headOn.headGestureOn = true;
    TriggerInputs headOff = Base(0x20);
    TriggerInputs headOnTrackerless = headOn;
    // The same gesture without a tracker must neither arm the latch nor restart the dwell.
    headOnTrackerless.trackerMode = false;

    TriggerInputs micOn = Base(0x200);
    micOn.microphoneOn = true;
    TriggerInputs micOff = Base(0x200);

    TriggerInputs mouthOn = Base(0x400);
    mouthOn.mouthOn = true;
    mouthOn.mouthRecordAction = 2;
    // Record action 2 with a button held is a drag, so closing the mouth must release the button,
    // drop the element and end the pass. The click record below, action 0 with nothing held, only
    // goes back to idle.
    TriggerInputs mouthOffDragHeld = Base(0x400);
    mouthOffDragHeld.mouthRecordAction = 2;
    mouthOffDragHeld.heldMouseButtons = 0x1;
    TriggerInputs mouthOffClick = Base(0x400);
    mouthOffClick.mouthRecordAction = 0;

    // While the key is down a fired drag latch ends each pass. Once it is up the buttons are
    // released and the element dropped, but the pass goes on, unlike at the end of a mouth drag.
    TriggerInputs dragDown = Base(0x2);
    dragDown.dragKeyDown = true;
    TriggerInputs dragUp = Base(0x2);

    // The first switch has fired and holds button 0x1. When the switch is up the latch clears and
    // the pass ends, but releaseMouseButtons stays false: this release has its own flag,
    // releasePrimary, checked after the table.
    TriggerInputs navFirstUp = Base(0x2);
    navFirstUp.smartNavCamera = true;
    navFirstUp.heldMouseButtons = 0x1;
    TriggerInputs navFirstDown = navFirstUp;
    navFirstDown.smartNavFirstDown = true;

    const Row rows[] = {
        {"left eye closes: armed -2, dwell from now", idle, leftClosed, latches(-2, 0, 0, 0, 0, 0, 0, 0, 0), false,
         true, false, false, false},
        {"right eye closes: armed -1", idle, rightClosed, latches(-1, 0, 0, 0, 0, 0, 0, 0, 0), false, true, false,
         false, false},
        {"armed eye stays armed while closed", latches(-2, 0, 0, 0, 0, 0, 0, 0, 0), leftClosed,
         latches(-2, 0, 0, 0, 0, 0, 0, 0, 0), false, false, false, false, false},
        {"armed eye opens: idle", latches(-2, 0, 0, 0, 0, 0, 0, 0, 0), eyesOpen, idle, false, false, false, false,
         false},
        {"armed eye opens with an action held: stays", latches(-1, 0, 0, 0, 0, 0, 0, 0, 0), eyesOpenHeld,
         latches(-1, 0, 0, 0, 0, 0, 0, 0, 0), false, false, false, false, false},
        {"fired eye still closed ends the pass", latches(1, 0, 0, 0, 0, 0, 0, 0, 0), gazeAbsent,
         latches(1, 0, 0, 0, 0, 0, 0, 0, 0), true, false, false, false, false},
        {"fired eye in the mouse-only pause goes on", latches(1, 0, 0, 0, 0, 0, 0, 0, 0), gazeAbsentMouseOnly,
         latches(1, 0, 0, 0, 0, 0, 0, 0, 0), false, false, false, false, false},
        {"fired eye opens: idle, actions released", latches(1, 0, 0, 0, 0, 0, 0, 0, 0), eyesOpen, idle, false, false,
         true, false, false},
        {"fired eye opens, action held: ends the pass", latches(1, 0, 0, 0, 0, 0, 0, 0, 0), eyesOpenHeld,
         latches(1, 0, 0, 0, 0, 0, 0, 0, 0), true, false, false, false, false},
        {"controller on fires without arming", idle, controllerOn, idle, false, false, false, false, false},
        {"fired controller still on ends the pass", latches(0, 1, 0, 0, 0, 0, 0, 0, 0), controllerOn,
         latches(0, 1, 0, 0, 0, 0, 0, 0, 0), true, false, false, false, false},
        {"fired controller released: idle", latches(0, 1, 0, 0, 0, 0, 0, 0, 0), controllerOff, idle, false, false,
         false, false, false},
        {"head gesture arms", idle, headOn, latches(0, 0, -1, 0, 0, 0, 0, 0, 0), false, true, false, false, false},
        {"armed head gesture stays armed", latches(0, 0, -1, 0, 0, 0, 0, 0, 0), headOn,
         latches(0, 0, -1, 0, 0, 0, 0, 0, 0), false, false, false, false, false},
        {"armed head gesture off: idle", latches(0, 0, -1, 0, 0, 0, 0, 0, 0), headOff, idle, false, false, false,
         false, false},
        {"fired head gesture on counts as off", latches(0, 0, 1, 0, 0, 0, 0, 0, 0), headOn,
         latches(0, 0, 1, 0, 0, 0, 0, 0, 0), false, false, false, false, false},
        {"fired head gesture off: idle", latches(0, 0, 1, 0, 0, 0, 0, 0, 0), headOff, idle, false, false, false,
         false, false},
        {"head gesture ignored trackerless", idle, headOnTrackerless, idle, false, false, false, false, false},
        {"fired microphone on ends the pass", latches(0, 0, 0, 1, 0, 0, 0, 0, 0), micOn,
         latches(0, 0, 0, 1, 0, 0, 0, 0, 0), true, false, false, false, false},
        {"fired microphone off: idle", latches(0, 0, 0, 1, 0, 0, 0, 0, 0), micOff, idle, false, false, false, false,
         false},
        {"mouth arms", idle, mouthOn, latches(0, 0, 0, 0, -1, 0, 0, 0, 0), false, true, false, false, false},
        {"mouth drag ends when the mouth closes", latches(0, 0, 0, 0, 1, 0, 0, 0, 0), mouthOffDragHeld, idle, true,
         false, false, true, true},
        {"mouth click record released on close", latches(0, 0, 0, 0, 1, 0, 0, 0, 0), mouthOffClick, idle, false,
         false, false, false, false},
        {"fired drag key still down ends the pass", latches(0, 0, 0, 0, 0, 0, 1, 0, 0), dragDown,
         latches(0, 0, 0, 0, 0, 0, 1, 0, 0), true, false, false, false, false},
        {"drag key released: buttons released, element dropped", latches(0, 0, 0, 0, 0, 0, 1, 0, 0), dragUp, idle,
         false, false, false, true, true},
        {"SmartNav first switch still down ends the pass", latches(0, 0, 0, 0, 0, 0, 0, 1, 0), navFirstDown,
         latches(0, 0, 0, 0, 0, 0, 0, 1, 0), true, false, false, false, false},
        {"SmartNav first switch up releases the primary", latches(0, 0, 0, 0, 0, 0, 0, 1, 0), navFirstUp, idle, true,
         false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The update changes the latches in place, so it works on a copy and the result is read
        // from there.
        TriggerLatches l = row.before;
        LatchEffects fx = UpdateTriggerLatches(l, row.in);
        EXPECT_EQ(l.eyeClose, row.after.eyeClose);
        EXPECT_EQ(l.controller, row.after.controller);
        EXPECT_EQ(l.headGesture, row.after.headGesture);
        EXPECT_EQ(l.microphone, row.after.microphone);
        EXPECT_EQ(l.mouth, row.after.mouth);
        EXPECT_EQ(l.eyebrows, row.after.eyebrows);
        EXPECT_EQ(l.dragKey, row.after.dragKey);
        EXPECT_EQ(l.smartNavFirst, row.after.smartNavFirst);
        EXPECT_EQ(l.smartNavSecond, row.after.smartNavSecond);
        EXPECT_EQ(fx.endPass, row.endPass);
        EXPECT_EQ(fx.restartDwellNow, row.restartDwell);
        EXPECT_EQ(fx.releaseEyeCloseActions, row.releaseEyeClose);
        EXPECT_EQ(fx.releaseMouseButtons, row.releaseButtons);
        EXPECT_EQ(fx.dropElement, row.dropElement);
    }
    // Closing the mouth after a click record releases that record's actions.
    TriggerLatches l = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(UpdateTriggerLatches(l, mouthOffClick).releaseExpression[0]);
    // The table has no column for releasePrimary, so the row with the first switch up is run again
    // from the same state.
    l = {0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_TRUE(UpdateTriggerLatches(l, navFirstUp).releasePrimary);
}

// Everything is on before the latches are first used, and none of it may act for that reason: a
// latch of 1 makes the trigger wait until it has been off. Left at 0, the next update would arm
// the head gesture or the mouth and start a dwell.
TEST(WatcherLatchTest, RelatchMarksWhatIsAlreadyOnAsFired) {
    TriggerInputs in = Base(0x1 | 0x4 | 0x20 | 0x200 | 0x400 | 0x1000);
    in.eyeCloseUsable = true;   // gaze absent: closed eyes at start
    in.controllerOn = true;
    in.headGestureOn = true;
    in.microphoneOn = true;
    in.mouthOn = true;
    in.eyebrowsOn = true;
    // The method bits above leave out 0x2, the bit the drag key is read with elsewhere, and the
    // latch must follow the key all the same.
    in.dragKeyDown = true;
    in.smartNavCamera = true;
    in.smartNavSecondDown = true;
    TriggerLatches l = {};
    // Fired, though its switch is up. The re-latch must therefore also clear: the first SmartNav
    // latch goes from 1 to 0 and the second from 0 to 1, each matching its switch.
    l.smartNavFirst = 1;
    RelatchTriggers(l, in);
    EXPECT_EQ(l.eyeClose, 1);
    EXPECT_EQ(l.controller, 1);
    EXPECT_EQ(l.headGesture, 1);
    EXPECT_EQ(l.microphone, 1);
    EXPECT_EQ(l.mouth, 1);
    EXPECT_EQ(l.eyebrows, 1);
    EXPECT_EQ(l.dragKey, 1);
    EXPECT_EQ(l.smartNavFirst, 0);
    EXPECT_EQ(l.smartNavSecond, 1);

    // With the gaze present and nothing on, nothing is latched.
    TriggerInputs quiet = Base(0x1 | 0x4);
    // The eyes are usable here too, so it is the missing gaze, not usability, that marked eye
    // close as fired above.
    quiet.eyeCloseUsable = true;
    quiet.gazePresent = true;
    TriggerLatches none = {};
    RelatchTriggers(none, quiet);
    EXPECT_EQ(none.eyeClose, 0);
    EXPECT_EQ(none.controller, 0);

    // Closing the eyes while absent at start then does not click: the fired
    // latch ends every pass until the gaze returns.
    TriggerLatches eyes = {};
    TriggerInputs closedAtStart = Base(0x1);
    closedAtStart.eyeCloseUsable = true;
    // From an idle latch this input would arm the left eye at -2, as in the transition table.
    // After the re-latch it meets a 1 instead, and the pass ends.
    closedAtStart.closedEye = 0;
    RelatchTriggers(eyes, closedAtStart);
    EXPECT_TRUE(UpdateTriggerLatches(eyes, closedAtStart).endPass);
}

// The previous pass's element stays, with no new hit test, while a trigger
// acts at once, and while an eye-close, mouth or eyebrow trigger armed with a
// key (-3) or controller output (-4) waits over a dwell that has its element:
// such an action goes to no point.
TEST(WatcherLatchTest, ElementKeptWhileATriggerActsAtOnceOrNeedsNoPoint) {
    struct Row {
        const char* name;
        TriggerLatches latches;
        int eyeCloseType;
        int mouthAction, eyebrowAction;
        bool mouthOn;
        // The rows give clickSpeed first, while the call below takes eyeCloseSpeed first. The eye
        // goes by its own speed and the mouth by the click speed: with 0 an armed click gets a new
        // hit test, with 5 it keeps the element.
        int clickSpeed, eyeCloseSpeed;
        bool savedRuntimeId;
        // The two results are independent. An armed key with no saved element is point-free but
        // has nothing to keep (false, true), while a click at speed 5 keeps its element although
        // it does need a point (true, false).
        bool keep;
        bool pointFree;
    } rows[] = {
        {"nothing armed", {}, 0, -1, -1, false, 0, 0, true, false, false},
        {"left eye armed, key", {-2, 0, 0, 0, 0, 0, 0, 0, 0}, -3, -1, -1, false, 0, 0, true, true, true},
        {"right eye armed, controller output", {-1, 0, 0, 0, 0, 0, 0, 0, 0}, -4, -1, -1, false, 0, 0, true, true,
         true},
        {"eye armed, key, no element yet", {-2, 0, 0, 0, 0, 0, 0, 0, 0}, -3, -1, -1, false, 0, 0, false, false, true},
        {"eye armed, a click", {-2, 0, 0, 0, 0, 0, 0, 0, 0}, 0, -1, -1, false, 0, 0, true, false, false},
        {"eye armed, a click at eye speed 5", {-2, 0, 0, 0, 0, 0, 0, 0, 0}, 0, -1, -1, false, 0, 5, true, true,
         false},
        {"eye fired, key", {1, 0, 0, 0, 0, 0, 0, 0, 0}, -3, -1, -1, false, 0, 0, true, false, false},
        {"mouth armed, key", {0, 0, 0, 0, -1, 0, 0, 0, 0}, 0, -3, -1, true, 0, 0, true, true, true},
        {"mouth armed, a click", {0, 0, 0, 0, -1, 0, 0, 0, 0}, 0, 0, -1, true, 0, 0, true, false, false},
        {"mouth armed, a click at speed 5", {0, 0, 0, 0, -1, 0, 0, 0, 0}, 0, 0, -1, true, 5, 0, true, true, false},
        {"mouth fired, key", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0, -3, -1, false, 0, 0, true, false, false},
        {"eyebrows armed, controller output", {0, 0, 0, 0, 0, -1, 0, 0, 0}, 0, -1, -4, false, 0, 0, true, true,
         true},
        {"eyebrows idle, controller output", {}, 0, -1, -4, false, 0, 0, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Eye close, mouth and eyebrows are selected in every row, so only the row's latches,
        // actions and speeds decide the result.
        TriggerInputs in = Base(0x1 | 0x400 | 0x1000);
        in.mouthRecordAction = row.mouthAction;
        in.eyebrowRecordAction = row.eyebrowAction;
        LatchEffects fx = {};
        // The effects are filled by hand rather than by an update, which could change the latches
        // before the two functions see them.
        fx.mouthCountsOn = row.mouthOn;
        EXPECT_EQ(IsPointFreeTriggerArmed(row.latches, in, row.eyeCloseType), row.pointFree);
        EXPECT_EQ(KeepsPreviousElement(row.latches, in, fx, row.eyeCloseSpeed, row.clickSpeed, row.eyeCloseType,
                                       row.savedRuntimeId),
                  row.keep);
    }
}

// Follows one press through the order of calls that prevents a repeat: update, threshold, causes,
// latching, update. The first update lets the press through because the latch is 0; the second
// stops it because the latch has become 1.
TEST(WatcherLatchTest, ControllerButtonHeldAfterItsClickDoesNotClickAgain) {
    TriggerLatches l = {};
    TriggerInputs on = Base(0x4);
    on.controllerOn = true;
    on.controllerAction = 0;
    // The threshold functions take their own inputs, so the method and the button have to be set
    // here as well to describe the same press.
    ThresholdInputs t = {};
    t.inputMethod = 0x4;
    t.controllerOn = true;
    t.dwellTime = 1000;
    EXPECT_FALSE(UpdateTriggerLatches(l, on).endPass);
    // The threshold is 0 in spite of the dwell time of 1000: a controller press does not wait for
    // the dwell.
    EXPECT_EQ(FireThreshold(t), 0u);
    // The causes are worked out while the latch is still 0 and then handed to
    // LatchCausingTriggers, which marks just those triggers as fired.
    uint32_t causes = FiringCauses(t, l);
    EXPECT_EQ(causes, static_cast<uint32_t>(INPUT_CONTROLLER));
    LatchCausingTriggers(l, on, causes);
    EXPECT_TRUE(UpdateTriggerLatches(l, on).endPass) << "still pressed: no second click";
    // Letting go does not end the pass and brings the latch back to 0, so the next press can click
    // again.
    TriggerInputs off = Base(0x4);
    EXPECT_FALSE(UpdateTriggerLatches(l, off).endPass);
    EXPECT_EQ(l.controller, 0);
}

// Fakes for the trigger sources.
namespace fake {
// The functions below return these values. They outlast a test, so each test has to set the
// sources its expectations depend on.
bool gaze = false;
int closedEye = -1;
int controllerAction = -1;
uint32_t buttons = 0;
float eyebrows = 0.0f;
int expressionAction = 0;
uint32_t smartNav = 0;
uint32_t dragKey = 0;
bool Gaze() { return gaze; }
int ClosedEye() { return closedEye; }
bool Held() { return false; }
int ControllerAction() { return controllerAction; }
uint32_t Buttons() { return buttons; }
// Head and microphone report on at all times, so only the conditions in ReadTriggerInputs can turn
// their triggers off.
bool Head() { return true; }
bool Microphone() { return true; }
int Mouth() { return 0; }
float Eyebrows() { return eyebrows; }
// The argument is ignored, so mouth and eyebrows are given the same action.
int ExpressionAction(int) { return expressionAction; }
uint32_t DragKey() { return dragKey; }
uint32_t SmartNav() { return smartNav; }
uint32_t HeldButtons() { return 0; }
// Filled by position. Gaze, Held, Head and Microphone share one signature, so two of them swapped
// would still compile.
const TriggerSources kSources = {Gaze,      ClosedEye,   Held,        ControllerAction, Buttons,
                                 Head,      Microphone,  Mouth,       Eyebrows,         ExpressionAction,
                                 DragKey,   SmartNav,    HeldButtons};
}  // namespace fake

// The readings come in pairs that differ in one argument or one fake value, which shows each
// condition on its own.
TEST(WatcherLatchTest, ReadingTheSources) {
    // Controller: needs a button down and an action; -6 only in a normal instance.
    fake::buttons = 1;
    fake::controllerAction = -6;
    EXPECT_TRUE(ReadTriggerInputs(fake::kSources, false, 0x4, -1, 0, true, false).controllerOn);
    EXPECT_FALSE(ReadTriggerInputs(fake::kSources, false, 0x4, -1, 0, false, false).controllerOn);
    fake::buttons = 0;
    EXPECT_FALSE(ReadTriggerInputs(fake::kSources, false, 0x4, -1, 0, true, false).controllerOn);
    fake::buttons = 1;
    EXPECT_FALSE(ReadTriggerInputs(fake::kSources, false, 0x2, -1, 0, true, false).controllerOn) << "bit 0x4 off";

    // Eye close: a head tracker without a face app sees no eyes.
    fake::closedEye = 1;
    EXPECT_TRUE(ReadTriggerInputs(fake::kSources, true, 0x1, -1, 0, true, false).eyeCloseUsable);
    // Kind 0x200 without a port makes eye close unusable; the next line keeps the kind and adds
    // port 39539, which makes it usable again.
    EXPECT_FALSE(ReadTriggerInputs(fake::kSources, true, 0x1, -1, 0x200, true, false).eyeCloseUsable);
    EXPECT_TRUE(ReadTriggerInputs(fake::kSources, true, 0x1, 39539, 0x200, true, false).eyeCloseUsable);
    EXPECT_EQ(ReadTriggerInputs(fake::kSources, true, 0x1, -1, 0, true, false).closedEye, 1);

    // Head, mouth and eyebrows: tracker mode only; face triggers need a port.
    EXPECT_TRUE(ReadTriggerInputs(fake::kSources, true, 0x40, -1, 0, true, false).headGestureOn);
    EXPECT_FALSE(ReadTriggerInputs(fake::kSources, false, 0x40, -1, 0, true, false).headGestureOn);
    EXPECT_TRUE(ReadTriggerInputs(fake::kSources, true, 0x400, 1024, 0, true, false).mouthOn);
    // 1024 is the lowest port that counts; 1023 leaves the mouth off although its source and
    // action are unchanged.
    EXPECT_FALSE(ReadTriggerInputs(fake::kSources, true, 0x400, 1023, 0, true, false).mouthOn);
    fake::eyebrows = 0.79f;
    EXPECT_FALSE(ReadTriggerInputs(fake::kSources, true, 0x1000, 1024, 0, true, false).eyebrowsOn);
    // The limit is inclusive: 0.79 is not enough, 0.8 itself is.
    fake::eyebrows = 0.8f;
    EXPECT_TRUE(ReadTriggerInputs(fake::kSources, true, 0x1000, 1024, 0, true, false).eyebrowsOn);
    // The eyebrows stay at 0.8, so the missing action alone turns the trigger off.
    fake::expressionAction = -1;
    EXPECT_FALSE(ReadTriggerInputs(fake::kSources, true, 0x1000, 1024, 0, true, false).eyebrowsOn);

    // Drag key: the key and its down byte.
    fake::dragKey = 0x0011;
    EXPECT_FALSE(ReadTriggerInputs(fake::kSources, false, 0x2, -1, 0, true, false).dragKeyDown);
    fake::dragKey = 0x0111;
    EXPECT_TRUE(ReadTriggerInputs(fake::kSources, false, 0x2, -1, 0, true, false).dragKeyDown);

    // SmartNav switches by the second byte.
    struct Row {
        uint32_t buttons;
        uint32_t kind;
        bool first, second;
    } rows[] = {{0x0001, 512, true, true}, {0x0401, 512, true, false}, {0x0801, 512, false, true},
                {0x0C01, 512, false, false}, {0x0401, 528, false, false}, {0x0400, 512, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.buttons << " kind " << std::dec << row.kind);
        fake::smartNav = row.buttons;
        TriggerInputs in = ReadTriggerInputs(fake::kSources, true, 0x2, -1, row.kind, true, false);
        EXPECT_EQ(in.smartNavFirstDown, row.first);
        EXPECT_EQ(in.smartNavSecondDown, row.second);
    }
}

// Without a tracker no eye is ever seen: eye close does not apply and the user
// counts as present, as head gestures, mouth and eyebrows do not apply, so
// the other triggers go on. With a tracker, a gaze absent at the start still
// marks eye close as fired until the gaze returns.
TEST(WatcherLatchTest, EyeCloseAppliesOnlyWithATracker) {
    struct Row {
        const char* name;
        bool trackerMode;
        int closedEye;
        // The drag latch as it stands before the first pass; eyeLatch, at the end of the row, is
        // the eye latch expected after it.
        int dragLatch;
        bool endPass, restartDwell, releaseButtons;
        int eyeLatch;
    } rows[] = {
        {"trackerless: the pass goes on", false, -1, 0, false, false, false, 0},
        {"trackerless: the drag key let go ends the drag", false, -1, 1, false, false, true, 0},
        {"trackerless: what the eye source says arms nothing", false, 0, 0, false, false, false, 0},
        {"tracker, gaze absent at the start: the pass ends", true, -1, 0, true, false, false, 1},
    };
    fake::gaze = false;
    fake::dragKey = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::closedEye = row.closedEye;
        TriggerInputs in = ReadTriggerInputs(fake::kSources, row.trackerMode, 0x1 | 0x2, -1, 0, true, false);
        // The gaze source says false in every row, so a true here can only come from the missing
        // tracker.
        EXPECT_EQ(in.gazePresent, !row.trackerMode);
        // The loop's first pass re-latches what is already on.
        TriggerLatches l = {};
        l.dragKey = row.dragLatch;
        // With the drag latch at 1 and the key up, the re-latch must leave the 1 in place: the
        // update after it needs that latch to release the button.
        RelatchTriggers(l, in);
        LatchEffects fx = UpdateTriggerLatches(l, in);
        EXPECT_EQ(fx.endPass, row.endPass);
        EXPECT_EQ(fx.restartDwellNow, row.restartDwell);
        EXPECT_EQ(fx.releaseMouseButtons, row.releaseButtons);
        EXPECT_EQ(l.eyeClose, row.eyeLatch);
        // Every later pass alike.
        EXPECT_EQ(UpdateTriggerLatches(l, in).endPass, row.endPass);
    }
    fake::closedEye = -1;
}

// A drag's mouse button goes with the program: the loop's end lets it go at
// the exit, where no idle pass may come between the exit's pause and the
// quit flag. Between two loops of a running program the drag goes on.
TEST(WatcherLoopEnd, LetsADragGoAtTheExitOnly) {
    const uint32_t savedMethod = g_InputMethod;
    // No input method is selected, so the release cannot depend on one.
    g_InputMethod = 0;
    struct Row {
        const char* name;
        uint8_t quit;
        uint32_t heldAfter;
    };
    const Row rows[] = {{"a tracker comes or goes: the drag goes on", 0, 0x1}, {"the exit", 1, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Set again for each row, because the exit row clears it.
        g_HeldMouseButtons = 0x1;
        g_QuitFlag = r.quit;
        ReleaseHeldAtLoopEnd();
        EXPECT_EQ(g_HeldMouseButtons, r.heldAfter);
    }
    // Tests that run later in the same process would otherwise find the quit flag raised.
    g_QuitFlag = 0;
    g_HeldMouseButtons = 0;
    g_InputMethod = savedMethod;
}

int g_KeyReleases = 0;
// Counts only a release without a press, which is how a held key ends; a call that does both is a
// complete key stroke and is left out.
int CountKeys(const KeyCombo*, bool press, bool release) {
    if (release && !press) ++g_KeyReleases;
    return 1;
}

// Keys the eyes hold go with the program, whatever the eye selection or the
// input method became after they were pressed.
TEST(WatcherLoopEnd, LetsEveryEyeCloseKeyGoAtTheExit) {
    const GestureActionCalls savedCalls = g_GestureActionCalls;
    // Both calls are replaced so that the test sends no real keys and cancels no real timer.
    g_GestureActionCalls.runKeys = CountKeys;
    g_GestureActionCalls.cancel = [](ActionTimerKind, int) { return true; };
    const uint32_t savedMethod = g_InputMethod;
    const int32_t savedEye = g_EyeToUse;
    GestureAction saved[2];
    memcpy(saved, g_EyeCloseActions, sizeof saved);
    struct Row {
        const char* name;
        int32_t eyeToUse;
        uint32_t method;
    };
    const Row rows[] = {{"left eye chosen, right record held", 1, INPUT_EYE_CLOSE},
                        {"right eye chosen, left record held", 2, INPUT_EYE_CLOSE},
                        {"eye-close input off", 3, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both records hold a key in every row, whatever eye is chosen. Two releases are therefore
        // expected each time; going by the eye selection would give 1 and leave the other key
        // down.
        for (GestureAction& a : g_EyeCloseActions) a = {}, a.type = -3, a.hold = 255, a.held = 1;
        g_EyeToUse = r.eyeToUse;
        g_InputMethod = r.method;
        g_KeyReleases = 0;
        // Raised around the call only, so the check that follows and the next row do not run with
        // the program marked as ending.
        g_QuitFlag = 1;
        ReleaseHeldAtLoopEnd();
        g_QuitFlag = 0;
        EXPECT_EQ(g_KeyReleases, 2);
        EXPECT_EQ(g_EyeCloseActions[0].held, 0);
        EXPECT_EQ(g_EyeCloseActions[1].held, 0);
    }
    memcpy(g_EyeCloseActions, saved, sizeof saved);
    g_EyeToUse = savedEye;
    g_InputMethod = savedMethod;
    g_GestureActionCalls = savedCalls;
}

}  // namespace
