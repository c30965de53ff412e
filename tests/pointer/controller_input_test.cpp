// Game-controller input: the reading of pads and joysticks (dead zone, D-pad,
// point of view), the inputs' presses, the stick as pointer, the analog
// pass-through and what the bindings do on a fake executor.
#include "pointer/triggers_internal.h"
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include <shlobj.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Builds the reading of a pad with the left stick at the given position. The value initialisation
// leaves everything not passed in at zero, so a row tests the stick and the buttons alone.
PadState Pad(int16_t lx, int16_t ly, uint16_t buttons = 0) {
    PadState p = {};
    p.buttons = buttons;
    p.thumbLX = lx;
    p.thumbLY = ly;
    return p;
}

TEST(ControllerInput, PadReadingAndDeadZone) {
    // The expected axes are unsigned with the centre at 0x7FFF: x is 0x7FFF + lx and y is 0x7FFF -
    // ly once the deflection reaches 7850, and exactly the centre below that. Full left would be
    // 0x7FFF - 32768 = -1 and has to come out as 0 instead of wrapping round to 0xFFFF. Full right
    // ends at 0xFFFE, one short of the 0xFFFF that the D-pad gives.
    struct Row {
        const char* name;
        PadState pad;
        uint32_t buttons;
        uint16_t x, y;
    };
    // The D-pad wins over the stick on its axis, unless two opposite directions are down, which
    // cancel each other and let the stick through. The buttons are renumbered in groups: 0xF000
    // becomes bits 0 to 3, the shoulders bits 4 and 5, Back and Start bits 6 and 7, the thumbs
    // bits 8 and 9. The bindings are indexed by these new bits, not by XInput's.
    const Row rows[] = {
        {"a pad at rest is centred, not input", Pad(0, 0), 0, 0x7FFF, 0x7FFF},
        {"+7849 right is within the dead zone", Pad(7849, 0), 0, 0x7FFF, 0x7FFF},
        {"-7849 left likewise", Pad(-7849, 0), 0, 0x7FFF, 0x7FFF},
        {"+7850 right passes", Pad(7850, 0), 0, 0x7FFF + 7850, 0x7FFF},
        {"-7850 left passes", Pad(-7850, 0), 0, 0x7FFF - 7850, 0x7FFF},
        {"+7849 up centred", Pad(0, 7849), 0, 0x7FFF, 0x7FFF},
        {"-7849 down centred", Pad(0, -7849), 0, 0x7FFF, 0x7FFF},
        {"+7850 up passes (y grows downwards)", Pad(0, 7850), 0, 0x7FFF, 0x7FFF - 7850},
        {"-7850 down passes", Pad(0, -7850), 0, 0x7FFF, 0x7FFF + 7850},
        {"full right", Pad(32767, 0), 0, 0xFFFE, 0x7FFF},
        {"full left", Pad(-32768, 0), 0, 0, 0x7FFF},
        {"full down", Pad(0, -32768), 0, 0x7FFF, 0xFFFF},
        {"D-pad left", Pad(20000, 0, 0x4), 0, 0, 0x7FFF},
        {"D-pad right", Pad(0, 0, 0x8), 0, 0xFFFF, 0x7FFF},
        {"D-pad left and right: the stick's x", Pad(20000, 0, 0xC), 0, 0x7FFF + 20000, 0x7FFF},
        {"D-pad up", Pad(0, 0, 0x1), 0, 0x7FFF, 0},
        {"D-pad down", Pad(0, 0, 0x2), 0, 0x7FFF, 0xFFFF},
        {"A B X Y", Pad(0, 0, 0xF000), 0xF, 0x7FFF, 0x7FFF},
        {"shoulders", Pad(0, 0, 0x300), 0x30, 0x7FFF, 0x7FFF},
        {"Back, Start", Pad(0, 0, 0x30), 0xC0, 0x7FFF, 0x7FFF},
        {"thumbs", Pad(0, 0, 0xC0), 0x300, 0x7FFF, 0x7FFF},
    };
    for (const Row& r : rows) {
        ControllerReading got = ReadPadState(r.pad);
        EXPECT_EQ(got.buttons, r.buttons) << r.name;
        EXPECT_EQ(got.x, r.x) << r.name;
        EXPECT_EQ(got.y, r.y) << r.name;
    }
    // Input is judged after the dead zone, so a stick that is off centre by up to 7849 on both
    // axes still counts as idle.
    EXPECT_FALSE(HasControllerInput(ReadPadState(Pad(0, 0)))) << "an idle pad lets the next be read";
    EXPECT_FALSE(HasControllerInput(ReadPadState(Pad(-7849, 7849))));
    EXPECT_TRUE(HasControllerInput(ReadPadState(Pad(-7850, 0))));
}

TEST(ControllerInput, JoystickReadingAndPointOfView) {
    // Here x and y are already in the 0 to 0xFFFF range, unlike the signed values of a pad. ex and
    // ey are the axes expected after the dead zone and the point of view.
    struct Row {
        const char* name;
        uint32_t x, y, buttons;
        bool hasPov;
        uint32_t pov;
        uint16_t ex, ey;
    };
    // The point of view is an angle in hundredths of a degree, clockwise from up, and 0xFFFF means
    // centred. The rows with a direction put the stick itself at 0, 0, so an axis expected at
    // 0x7FFF or 0xFFFF can come from the point of view alone. An angle strictly between two main
    // directions is a diagonal: 8999 is still up-right, 9000 is right.
    const Row rows[] = {
        {"joystick at rest", 0x7FFF, 0x7FFF, 0, false, 0xFFFF, 0x7FFF, 0x7FFF},
        {"a joystick resting at 0x8000 is centred", 0x8000, 0x8000, 0, false, 0xFFFF, 0x7FFF, 0x7FFF},
        {"+7849", 0x7FFF + 7849, 0x7FFF - 7849, 0, false, 0xFFFF, 0x7FFF, 0x7FFF},
        {"+7850", 0x7FFF + 7850, 0x7FFF - 7850, 0, false, 0xFFFF, 0x7FFF + 7850, 0x7FFF - 7850},
        {"pov centred: own stick", 0, 0xFFFF, 0, true, 0xFFFF, 0, 0xFFFF},
        {"pov up", 0, 0, 0, true, 0, 0x7FFF, 0},
        {"pov up-right", 0, 0, 0, true, 4500, 0xFFFF, 0},
        {"pov right", 0, 0, 0, true, 9000, 0xFFFF, 0x7FFF},
        {"pov down-right", 0, 0, 0, true, 13500, 0xFFFF, 0xFFFF},
        {"pov down", 0, 0, 0, true, 18000, 0x7FFF, 0xFFFF},
        {"pov down-left", 0, 0, 0, true, 22500, 0, 0xFFFF},
        {"pov left", 0, 0, 0, true, 27000, 0, 0x7FFF},
        {"pov up-left", 0, 0, 0, true, 31500, 0, 0},
        {"pov continuous 8999 is up-right", 0, 0, 0, true, 8999, 0xFFFF, 0},
        {"pov beyond the octants: centred", 0, 0, 0, true, 36000, 0x7FFF, 0x7FFF},
    };
    for (const Row& r : rows) {
        ControllerReading got = ReadJoystickState(r.x, r.y, r.buttons, r.hasPov, r.pov);
        EXPECT_EQ(got.x, r.ex) << r.name;
        EXPECT_EQ(got.y, r.ey) << r.name;
    }
    // A joystick's buttons go through with their bits unchanged, up to bit 31; the renumbering
    // applies to pads alone.
    EXPECT_EQ(ReadJoystickState(0x7FFF, 0x7FFF, 0x80000001u, false, 0).buttons, 0x80000001u);
}

TEST(ControllerInput, InputsPressed) {
    // The readings are written as buttons, x, y. Inputs 0 to 31 are the button bits; 32, 33, 34
    // and 35 are the stick's left, right, up and down.
    const ControllerReading left = {0, 0, 0x7FFF}, right = {0, 0xFFFF, 0x7FFF}, up = {0, 0x7FFF, 0},
                            down = {0, 0x7FFF, 0xFFFF}, idle = {0, 0x7FFF, 0x7FFF}, b32 = {0x80000000u, 0x7FFF, 0x7FFF};
    EXPECT_TRUE(IsControllerInputPressed(32, left, 0));
    EXPECT_FALSE(IsControllerInputPressed(33, left, 0));
    EXPECT_TRUE(IsControllerInputPressed(33, right, 0));
    EXPECT_TRUE(IsControllerInputPressed(34, up, 0));
    EXPECT_TRUE(IsControllerInputPressed(35, down, 0));
    for (int i = 0; i < 36; ++i) EXPECT_FALSE(IsControllerInputPressed(i, idle, 0)) << "idle pad, input " << i;
    // Bit 0x4 of the move method takes the four stick sides away from the bindings, but a button
    // still counts as pressed with it set.
    EXPECT_TRUE(IsControllerInputPressed(31, b32, 0x4));
    for (int i = 32; i < 36; ++i)
        EXPECT_FALSE(IsControllerInputPressed(i, i == 32 ? left : i == 33 ? right : i == 34 ? up : down, 0x4))
            << "the stick moves the pointer: input " << i;
}

TEST(ControllerInput, StickAsPointer) {
    // At full deflection the step is speed + 6 pixels: 6 at speed 0, 11 at 5 and 1 at -5. A
    // smaller deflection gets its share of that, but an axis outside the dead zone moves at least
    // one pixel: 7850 of about 32767 at speed -5 would be 0.24 and gives 1.
    struct Row {
        const char* name;
        uint16_t x, y;
        int speed;
        bool moves;
        int dx, dy;
    };
    const Row rows[] = {
        {"centred: no move (an idle pad never creeps)", 0x7FFF, 0x7FFF, 0, false, 0, 0},
        {"full right at speed 0", 0xFFFF, 0x7FFF, 0, true, 6, 0},
        {"full left at speed 0", 0, 0x7FFF, 0, true, -6, 0},
        {"full up at speed 5", 0x7FFF, 0, 5, true, 0, -11},
        {"full down at -5", 0x7FFF, 0xFFFF, -5, true, 0, 1},
        {"slight right at the smallest speed: one pixel", 0x7FFF + 7850, 0x7FFF, -5, true, 1, 0},
        {"slight up-left at the smallest speed", 0x7FFF - 7850, 0x7FFF - 7850, -5, true, -1, -1},
        {"half right at speed 0 (halves away from zero)", 0x8000 + 16384, 0x7FFF, 0, true, 3, 0},
    };
    for (const Row& r : rows) {
        // 99 is a step that no row expects, so an axis left unwritten fails the comparison, also
        // where the expected step is 0.
        int dx = 99, dy = 99;
        EXPECT_EQ(StickToPointerDelta(r.x, r.y, r.speed, &dx, &dy), r.moves) << r.name;
        // Without a movement the two steps are not looked at; the return value alone says that the
        // pointer stays.
        if (!r.moves) continue;
        EXPECT_EQ(dx, r.dx) << r.name;
        EXPECT_EQ(dy, r.dy) << r.name;
    }
    // The full right of a real pad (0xFFFE) moves right only.
    ControllerReading full = ReadPadState(Pad(32767, 0));
    int dx = 0, dy = 0;
    ASSERT_TRUE(StickToPointerDelta(full.x, full.y, 0, &dx, &dy));
    EXPECT_GT(dx, 0);
    EXPECT_EQ(dy, 0);
}

TEST(ControllerInput, PassThroughScaling) {
    // An output axis runs from 1 to 32768 with its centre at 16385, and 0 marks an axis the
    // binding does not use. A target above the centre is approached upwards, one below it
    // downwards.
    VirtualPadOutput out = {};
    out.axes[PAD_X] = 32768;    // upper half, full
    out.axes[PAD_Y] = 1;        // lower half, full
    out.axes[PAD_Z] = 24576;    // upper half, half way
    out.buttons = 0x5;
    struct Row {
        unsigned value;
        int x, y, z;
    };
    // With d as the distance of the value from 0x7FFF, each axis is moved by its own span times d
    // / 32767, in whole numbers. In the last row d is 16384: X gets 16385 + 8191 = 24576, Y 16385
    // - 8192 = 8193 and Z 16385 + 4095 = 20480. The side does not matter, so 0 and 0xFFFF give the
    // same output.
    const Row rows[] = {
        {0x7FFF, 16385, 16385, 16385},
        {0xFFFF, 32768, 1, 24576},
        {0, 32768, 1, 24576},                 // d = 0x7FFF
        {0x7FFF + 16384, 16385 + 16383 * 16384 / 32767, 16385 - 16384 * 16384 / 32767, 16385 + 8191 * 16384 / 32767},
    };
    for (const Row& r : rows) {
        VirtualPadOutput got;
        ScaleAxisToPadOutputValues(&out, r.value, &got);
        EXPECT_EQ(got.axes[PAD_X], r.x) << r.value;
        EXPECT_EQ(got.axes[PAD_Y], r.y) << r.value;
        EXPECT_EQ(got.axes[PAD_Z], r.z) << r.value;
        EXPECT_EQ(got.axes[PAD_RX], 0) << "an unused axis stays unused";
        EXPECT_EQ(got.buttons, 0x5u);
    }
}

// The program's own virtual pad is never read as input. vGen hands its slot
// the next free XInput index: behind a physical pad, slot 1 lights LED 2.
TEST(ControllerInput, OwnVirtualPad) {
    // slot counts from 1 and pad from 0. For ViGEm the own pad is slot - 1; for vGen the slot says
    // nothing about the XInput index, so the LED decides, as led - 1. An unknown LED (-1) or a
    // slot outside 1 to 4 makes no pad the own one.
    struct Row {
        const char* name;
        int pad, slot;
        bool viGEm;
        int led;
        bool own;
    };
    const Row rows[] = {
        {"no virtual pad", 0, 0, false, -1, false},
        {"ViGEm's pad in slot 2 is pad 1", 1, 2, true, -1, true},
        {"ViGEm's pad in slot 2: pad 0 is another", 0, 2, true, -1, false},
        {"vGen slot 1 behind a physical pad: pad 1 is the own", 1, 1, false, 2, true},
        {"vGen slot 1 behind a physical pad: pad 0 is the physical one", 0, 1, false, 2, false},
        {"vGen slot 2 on LED 2", 1, 2, false, 2, true},
        {"vGen's LED unknown", 1, 2, false, -1, false},
        {"a slot outside 1..4", 1, 5, true, 2, false},
    };
    for (const Row& r : rows) EXPECT_EQ(IsOwnPadIndex(r.pad, r.slot, r.viGEm, r.led), r.own) << r.name;
}

// ---- The bindings on a fake executor.
std::vector<std::string> g_Log;
// The fakes write down each call as text, and the tests compare the order of these lines. The
// modifiers are not logged: Shift+K shows as "keys 75", the code of K.
int FakeKeys(const KeyCombo* keys, bool press, bool release) {
    g_Log.push_back(std::string("keys ") + std::to_string(keys->vk) + (press ? " press" : "") + (release ? " release" : ""));
    return 1;
}
bool FakePad(const VirtualPadOutput* output, bool press, bool release) {
    g_Log.push_back(std::string("pad ") + std::to_string(output->buttons) + (press ? " press" : "") +
                    (release ? " release" : ""));
    return true;
}
// The expected logs have this call directly after the release of an output. The false answer lets
// the test go on without any further call for it.
bool FakeOverlap(const VirtualPadOutput* output, const void*) {
    g_Log.push_back("overlap " + std::to_string(output->buttons));
    return false;
}
bool FakeCommand(const KeyCombo* keys) {
    g_Log.push_back("command " + std::to_string(keys->vk));
    return true;
}
// Logs the raw axis value as it was handed over, before any scaling, so a test can tell one stick
// position from the next.
bool FakeScale(const VirtualPadOutput* output, unsigned value) {
    g_Log.push_back("scale " + std::to_string(output->axes[PAD_X]) + " " + std::to_string(value));
    return true;
}

// Runs ApplyControllerInputs against the fakes by swapping the global table of calls, and puts the
// real table back afterwards. The table and the bindings are globals, so a test has to set its
// bindings after SetUp.
struct BindingFixture : ::testing::Test {
    ControllerActionCalls saved;
    // Remembers what was pressed from one Apply to the next. A press and its release have to go
    // through the same object, since the release is taken from here and not from the current
    // binding.
    ControllerHolds holds = {};
    void SetUp() override {
        saved = g_ControllerActionCalls;
        g_ControllerActionCalls = {FakeKeys, FakePad, FakeOverlap, FakeCommand, FakeScale};
        // Type -1 leaves an input unbound. The tests use -3 for keys, -4 for a controller output
        // and -5 for a command.
        for (int i = 0; i < kControllerInputCount; ++i) {
            g_JoyInputTypes[i] = -1;
            g_JoyKeys[i] = {};
            g_JoyPadOutputs[i] = {};
        }
        g_Log.clear();
    }
    void TearDown() override {
        g_ControllerActionCalls = saved;
        for (int i = 0; i < kControllerInputCount; ++i) g_JoyInputTypes[i] = -1;
    }
    // The defaults mean not paused, with the stick free for bindings. A step acts on the
    // difference between before and now, so a sequence has to pass the last reading on as the next
    // before.
    void Apply(const ControllerReading& before, const ControllerReading& now, uint32_t moveMethod = 0,
               uint32_t pauseFlags = 0, uint32_t pauseWhen = 0, bool eyeControlOn = false) {
        ApplyControllerInputs(&holds, before, now, moveMethod, pauseFlags, pauseWhen, eyeControlOn);
    }
    // Empties the log while returning it, so that the next check sees the calls of its own step
    // alone.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> log;
        log.swap(g_Log);
        return log;
    }
};

const ControllerReading kIdle = {0, 0x7FFF, 0x7FFF};

TEST_F(BindingFixture, KeysHeldWhileDownOutputsReleasedWithCoverage) {
    g_JoyInputTypes[0] = -3;                       // A: Shift+K
    g_JoyKeys[0] = {SHORTCUT_SHIFT, 'K', 0, 0, 0};
    g_JoyInputTypes[1] = -4;                       // B: pad button 2
    g_JoyPadOutputs[1].buttons = 2;
    g_JoyInputTypes[2] = 1;                        // X: a click type, left to the engine
    const ControllerReading a = {0x1, 0x7FFF, 0x7FFF}, ab = {0x3, 0x7FFF, 0x7FFF}, x = {0x4, 0x7FFF, 0x7FFF};
    // A goes down, B joins it, both are let go, then X is pressed. While B joins, A is in both
    // readings and is not pressed a second time. Both releases come from one step, in the order of
    // the inputs, and X logs nothing.
    Apply(kIdle, a);
    Apply(a, ab);
    Apply(ab, kIdle);
    Apply(kIdle, x);
    const std::vector<std::string> expected = {"keys 75 press", "pad 2 press", "keys 75 release", "pad 2 release",
                                               "overlap 2"};
    EXPECT_EQ(g_Log, expected);
}

// The gate holds back presses while paused (only a pause command passes, and
// nothing with Windows eye control); what a press while paused never pressed
// is not released either.
TEST_F(BindingFixture, PauseGate) {
    g_JoyInputTypes[0] = -3;
    g_JoyKeys[0] = {0, 'K', 0, 0, 0};
    // A command acts once, at the press, so no row has a release for it. 'P' shows in the log as
    // 80.
    g_JoyInputTypes[1] = -5;
    g_JoyKeys[1] = {static_cast<int32_t>(SHORTCUT_COMMAND), 'P', 0, 0, 0};   // pause
    const ControllerReading ab = {0x3, 0x7FFF, 0x7FFF};
    struct Row {
        // press and release are the logs expected from A and B going down and coming up together
        // under the same pause. The flag 0x8000 in pauseWhen limits a pause to mouse control.
        const char* name;
        uint32_t pauseFlags, pauseWhen;
        bool eyeControl;
        std::vector<std::string> press, release;
    };
    const Row rows[] = {
        {"not paused: everything acts", 0, 0, false, {"keys 75 press", "command 80"}, {"keys 75 release"}},
        {"paused: only the pause command acts", PAUSE_BY_USER, 0, false, {"command 80"}, {}},
        {"stopped: likewise", PAUSE_STOPPED, 0, false, {"command 80"}, {}},
        {"with Windows eye control nothing acts", PAUSE_BY_USER, 0, true, {}, {}},
        {"pause of mouse control only: the bindings act", PAUSE_BY_USER, 0x8000, false,
         {"keys 75 press", "command 80"}, {"keys 75 release"}},
        {"mouse control only, but on another desktop", PAUSE_SECURE_DESKTOP, 0x8000, false, {"command 80"}, {}},
        {"mouse control only, but with Windows eye control", PAUSE_BY_USER, 0x8000, true, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The first pair of steps keeps the pause for both. The second pair presses under the
        // pause and lets go without it, which would show a release that goes by the current state
        // instead of by what was really pressed.
        Apply(kIdle, ab, 0, r.pauseFlags, r.pauseWhen, r.eyeControl);
        EXPECT_EQ(TakeLog(), r.press);
        Apply(ab, kIdle, 0, r.pauseFlags, r.pauseWhen, r.eyeControl);
        EXPECT_EQ(TakeLog(), r.release);
        // Pressed while paused and let go once the pause is over: still
        // nothing to release.
        Apply(kIdle, ab, 0, r.pauseFlags, r.pauseWhen, r.eyeControl);
        // This press was checked above; its lines are dropped so that they do not mix with the
        // release.
        TakeLog();
        Apply(ab, kIdle);
        EXPECT_EQ(TakeLog(), r.release);
    }
}

// A key or output pressed before a pause is released when its input is let
// go during the pause, whatever the pause: it would otherwise stay down
// system-wide, after the exit too.
TEST_F(BindingFixture, ReleasesPassThePauseGate) {
    g_JoyInputTypes[0] = -3;                       // A: Shift+K
    g_JoyKeys[0] = {SHORTCUT_SHIFT, 'K', 0, 0, 0};
    g_JoyInputTypes[1] = -4;                       // B: pad button 2
    g_JoyPadOutputs[1].buttons = 2;
    g_JoyInputTypes[32] = -3;                      // stick left: the left arrow
    g_JoyKeys[32] = {0, VK_LEFT, 0, 0, 0};
    // Each input is combined with each pause below. An output is expected to log two lines at its
    // release, the release itself and the overlap call.
    struct Input {
        const char* name;
        ControllerReading pressed;
        std::vector<std::string> press, release;
    };
    const Input inputs[] = {
        {"button with keys", {0x1, 0x7FFF, 0x7FFF}, {"keys 75 press"}, {"keys 75 release"}},
        {"button with a controller output", {0x2, 0x7FFF, 0x7FFF}, {"pad 2 press"}, {"pad 2 release", "overlap 2"}},
        {"stick side with keys", {0, 0, 0x7FFF}, {"keys 37 press"}, {"keys 37 release"}},
    };
    struct Pause {
        const char* name;
        uint32_t flags, pauseWhen;
        bool eyeControl;
    };
    const Pause pauses[] = {
        {"pause hot key", PAUSE_BY_USER, 0, false},
        {"physical input", PAUSE_PHYSICAL_INPUT, 0, false},
        {"stopped", PAUSE_STOPPED, 0, false},
        {"another desktop", PAUSE_SECURE_DESKTOP, 0, false},
        {"mouse control only with Windows eye control", PAUSE_BY_USER, 0x8000, true},
    };
    for (const Input& input : inputs) {
        for (const Pause& pause : pauses) {
            SCOPED_TRACE(std::string(input.name) + ", " + pause.name);
            // The press uses the default arguments and so happens before the pause; the pause
            // first appears in the step that lets go.
            Apply(kIdle, input.pressed);
            EXPECT_EQ(TakeLog(), input.press);
            Apply(input.pressed, kIdle, 0, pause.flags, pause.pauseWhen, pause.eyeControl);
            EXPECT_EQ(TakeLog(), input.release) << "let go while paused";
            // The release has to clear its entry in holds. Otherwise this call, which releases
            // whatever is still held, would send the same key up a second time.
            ReleaseControllerHolds(&holds);
            EXPECT_TRUE(TakeLog().empty()) << "released once only";
        }
        SCOPED_TRACE(std::string(input.name) + ", the thread ends while it is held");
        Apply(kIdle, input.pressed);
        EXPECT_EQ(TakeLog(), input.press);
        // Without a reading that shows the input let go, the holds alone have to supply the same
        // lines as a normal release.
        ReleaseControllerHolds(&holds);
        EXPECT_EQ(TakeLog(), input.release);
    }
    // Held, then the binding changes: what was pressed is what is released.
    Apply(kIdle, inputs[0].pressed);
    // A release that read the binding again would log 81 for Q and leave K down.
    g_JoyKeys[0] = {0, 'Q', 0, 0, 0};
    Apply(inputs[0].pressed, kIdle, 0, PAUSE_BY_USER);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"keys 75 press", "keys 75 release"}));
}

TEST_F(BindingFixture, StickSidesAndPassThrough) {
    g_JoyInputTypes[33] = -4;                      // right: analog pass-through
    g_JoyPadOutputs[33].axes[PAD_X] = 32768;
    g_JoyPadOutputs[33].buttons = 0;
    g_JoyInputTypes[32] = -3;                      // left: a key
    g_JoyKeys[32] = {0, VK_LEFT, 0, 0, 0};
    // r1 and r2 are two positions on the right side, 40960 and 65535. A pass-through has to follow
    // the stick, so moving from r1 to r2 calls the scaling again, while a key on a side is pressed
    // once and held.
    const ControllerReading r1 = {0, 0xA000, 0x7FFF}, r2 = {0, 0xFFFF, 0x7FFF}, l = {0, 0, 0x7FFF};
    Apply(kIdle, r1);
    Apply(r1, r2);
    Apply(r2, kIdle);
    Apply(kIdle, l);
    Apply(l, kIdle);
    const std::vector<std::string> expected = {"scale 32768 40960", "scale 32768 65535", "pad 0 release", "overlap 0",
                                               "keys 37 press", "keys 37 release"};
    EXPECT_EQ(TakeLog(), expected);
    // The same step logged "keys 37 press" above; 0x4 as the move method is the one difference.
    Apply(kIdle, l, 0x4);
    EXPECT_TRUE(g_Log.empty()) << "the stick moves the pointer: its sides bind nothing";
    // The pass-through while paused presses nothing and so releases nothing;
    // begun before the pause, its output is released at the centre.
    Apply(kIdle, r1, 0, PAUSE_BY_USER);
    Apply(r1, kIdle, 0, PAUSE_BY_USER);
    EXPECT_TRUE(TakeLog().empty());
    Apply(kIdle, r1);
    // The move to r2 during the pause sends no new scaled value, yet the output stays held, so
    // reaching the centre still releases it.
    Apply(r1, r2, 0, PAUSE_BY_USER);
    Apply(r2, kIdle, 0, PAUSE_BY_USER);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"scale 32768 40960", "pad 0 release", "overlap 0"}));
}

}  // namespace

// ---- Rumble pass-through: the own virtual pad's motors go to the physical
// pads (times 257), never to the own pad, and a zero vibration at the stop.
namespace rumble {
struct Call {
    DWORD pad;
    WORD left, right;
};
std::vector<Call> g_Calls;
// The pass-through calls the fake from its own thread while the test reads the calls, so both
// sides take this lock.
SRWLOCK g_Lock = SRWLOCK_INIT;
// While set, the zero vibration of a stop says so and waits for the event.
HANDLE g_HoldZero = nullptr;
// Set by the fake when it has reached the wait, which tells the test that the stop is under way.
HANDLE g_ZeroHeld = nullptr;
// Stands in for XInputSetState. The vibration is read as two WORDs, the left motor's speed and
// then the right one's, as XINPUT_VIBRATION lays them out.
DWORD WINAPI FakeSetState(DWORD pad, void* vibration) {
    const WORD* v = static_cast<const WORD*>(vibration);
    AcquireSRWLockExclusive(&g_Lock);
    g_Calls.push_back({pad, v[0], v[1]});
    // The lock is given up before the wait below; a test that calls Calls() during the wait would
    // otherwise block.
    ReleaseSRWLockExclusive(&g_Lock);
    if (v[0] == 0 && v[1] == 0 && g_HoldZero) {
        SetEvent(g_ZeroHeld);
        WaitForSingleObject(g_HoldZero, INFINITE);
    }
    return 0;
}
std::vector<Call> Calls() {
    AcquireSRWLockExclusive(&g_Lock);
    std::vector<Call> copy = g_Calls;
    ReleaseSRWLockExclusive(&g_Lock);
    return copy;
}
// Polls for up to 1000 times 10 ms, about 10 s, and returns as soon as enough calls are there.
// More calls than asked for also count as success.
bool WaitForCalls(size_t count) {
    for (int i = 0; i < 1000 && Calls().size() < count; ++i) Sleep(10);
    return Calls().size() >= count;
}
// Pad 0 physical, pad 1 the program's own (ViGEm, slot 2), an Xbox output
// bound to button 4, the motors at 0x80 and 0x40.
struct RumbleSetup {
    // These two are saved by the member initialisers, which run before the constructor's body
    // overwrites the globals.
    XInputSetStateFn savedSetState = g_XInputSetState;
    uint32_t savedInput = g_InputMethod;
    // Their addresses merely serve as non-null handles, so the pass-through takes a ViGEm pad as
    // present.
    int fakeClient = 0, fakeTarget = 0;
    RumbleSetup() {
        g_Calls.clear();
        g_XInputSetState = FakeSetState;
        g_XInputConnected[0] = 1;
        g_XInputConnected[1] = 1;
        g_ViGEmClient = &fakeClient;
        g_ViGEmTarget = &fakeTarget;
        g_VirtualX360Slot = 2;
        g_InputMethod = INPUT_CONTROLLER;
        g_JoyInputTypes[3] = -4;
        g_JoyPadOutputs[3] = {};
        g_JoyPadOutputs[3].kind = PAD_KIND_X360;
        g_JoyPadOutputs[3].buttons = 1;
        g_ViGEmLargeMotor = 0x80;
        g_ViGEmSmallMotor = 0x40;
    }
    ~RumbleSetup() {
        // The pass-through has to end before the globals are put back, because it uses them and
        // the fake while it runs. Doing it here also covers a test that an ASSERT ended early.
        StopRumblePassThrough();
        g_XInputSetState = savedSetState;
        g_XInputConnected[0] = g_XInputConnected[1] = 0;
        g_ViGEmClient = nullptr;
        g_ViGEmTarget = nullptr;
        g_VirtualX360Slot = 0;
        g_InputMethod = savedInput;
        g_JoyInputTypes[3] = -1;
    }
};
}  // namespace rumble

// A restarted run keeps the joysticks found before when vJoy is installed (its
// own device stays out of the list), whatever the UI thread has done to
// g_RestartCode meanwhile; a first run looks for them.
TEST(ControllerInput, ARestartedRunKeepsTheJoysticksFoundBefore) {
    wchar_t programFiles[MAX_PATH] = L"";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles)));
    const std::wstring folder = std::wstring(programFiles) + L"\\vJoy\\x64";
    const std::wstring library = folder + L"\\vJoyInterface.dll";
    // A vJoy the machine has is used as it is and left in place.
    const bool madeHere = GetFileAttributesW(library.c_str()) == INVALID_FILE_ATTRIBUTES;
    // An empty file is enough for IsVJoyInstalled, as the assertion after this block shows.
    // CREATE_NEW never overwrites a library that is already there.
    if (madeHere) {
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        HANDLE file = CreateFileW(library.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    ASSERT_TRUE(IsVJoyInstalled());

    const uint8_t quitBefore = g_QuitFlag;
    const int32_t restartBefore = g_RestartCode, runBefore = g_RunRestartCode;
    g_QuitFlag = 1;   // the loop ends at once: only the start is run
    struct Row {
        int32_t restartCode;
        bool kept;
    };
    // A run restarted with -1 or -2 keeps the entry, and 0 stands for a first run, which searches
    // again and clears it.
    for (const Row row : {Row{-1, true}, Row{-2, true}, Row{0, false}}) {
        SCOPED_TRACE(row.restartCode);
        g_RestartCode = 0;   // cleared by the UI thread before this thread looked
        g_RunRestartCode = row.restartCode;
        // Set anew for each row, since a run that searches leaves it at 0.
        g_JoystickPresent[15] = 1;   // found by the run before (Wine has no such joystick)
        // Called directly on the test's thread, not started as one of its own; it returns because
        // g_QuitFlag is set.
        GameControllerThread();
        EXPECT_EQ(g_JoystickPresent[15] != 0, row.kept);
    }
    g_JoystickPresent[15] = 0;
    g_QuitFlag = quitBefore;
    g_RestartCode = restartBefore;
    g_RunRestartCode = runBefore;
    if (madeHere) {
        // From the inside out, because RemoveDirectoryW fails on a folder that is not empty. That
        // also keeps a vJoy folder that holds anything else.
        DeleteFileW(library.c_str());
        RemoveDirectoryW(folder.c_str());
        RemoveDirectoryW((std::wstring(programFiles) + L"\\vJoy").c_str());
    }
}

TEST(ControllerInput, RumblePassThroughSkipsTheOwnPad) {
    rumble::RumbleSetup setup;
    EXPECT_TRUE(IsOwnXInputPad(1));
    EXPECT_FALSE(IsOwnXInputPad(0));
    ASSERT_TRUE(StartRumblePassThrough());
    ASSERT_TRUE(rumble::WaitForCalls(1)) << "the motors are passed on";
    g_ViGEmLargeMotor = 0;
    g_ViGEmSmallMotor = 0xFF;
    ASSERT_TRUE(rumble::WaitForCalls(2)) << "a change is passed on";
    g_ViGEmLargeMotor = 0x10;
    // Each change is waited for before the next one is made; two changes in quick succession could
    // be seen as one and the count below would not hold.
    ASSERT_TRUE(rumble::WaitForCalls(3));
    EXPECT_TRUE(StopRumblePassThrough());
    // Taken after the stop has returned, so the closing zero is in the list.
    const std::vector<rumble::Call> calls = rumble::Calls();
    ASSERT_EQ(calls.size(), 4u) << "one value per change, then zero at the stop";
    for (const rumble::Call& c : calls) EXPECT_EQ(c.pad, 0u) << "never the own pad";
    // 257 is 0x101 and repeats the byte in both halves of the word: 0x80 becomes 0x8080, and 0xFF
    // becomes 0xFFFF, the full speed of a motor.
    EXPECT_EQ(calls[0].left, 0x80 * 257);
    EXPECT_EQ(calls[0].right, 0x40 * 257);
    EXPECT_EQ(calls[1].left, 0);
    EXPECT_EQ(calls[1].right, 0xFFFF);
    EXPECT_EQ(calls[2].left, 0x10 * 257);
    EXPECT_EQ(calls[3].left, 0);
    EXPECT_EQ(calls[3].right, 0);
}

// Start and stop come from two threads. A start while a stop waits for the
// pass-through's end is not taken for a running pass-through: once both are
// done, one runs.
TEST(ControllerInput, RumbleStartDuringAStopLeavesItRunning) {
    rumble::RumbleSetup setup;
    ASSERT_TRUE(StartRumblePassThrough());
    ASSERT_TRUE(rumble::WaitForCalls(1));
    // A manual-reset event: once set it stays set, so a later zero vibration would not wait
    // either.
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Created before g_HoldZero is set, because the fake signals this event as soon as it finds
    // g_HoldZero in place.
    rumble::g_ZeroHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    rumble::g_HoldZero = hold;
    auto stop = [](void*) -> DWORD { return StopRumblePassThrough() ? 1 : 0; };
    auto start = [](void*) -> DWORD { return StartRumblePassThrough() ? 1 : 0; };
    HANDLE stopper = CreateThread(nullptr, 0, stop, nullptr, 0, nullptr);
    // From here on the stop is known to be in progress, held inside the fake's zero vibration.
    // Without this wait the start could come first and the test would prove nothing.
    ASSERT_EQ(WaitForSingleObject(rumble::g_ZeroHeld, 10000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the stop ends it";
    HANDLE starter = CreateThread(nullptr, 0, start, nullptr, 0, nullptr);
    // The start may wait for the stop; a moment for it to get there.
    WaitForSingleObject(starter, 1000);
    SetEvent(hold);
    ASSERT_EQ(WaitForSingleObject(stopper, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(WaitForSingleObject(starter, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD started = 0;
    GetExitCodeThread(starter, &started);
    EXPECT_EQ(started, 1u);
    // The return value of the start alone does not show that a pass-through is running. A motor
    // value that differs from the earlier 0x80 has to bring at least one call beyond those counted
    // here.
    const size_t before = rumble::Calls().size();
    g_ViGEmLargeMotor = 0x20;
    EXPECT_TRUE(rumble::WaitForCalls(before + 1)) << "a change of the motors is passed on";
    // Cleared before the last stop so that its zero vibration goes straight through. The events
    // are closed after that stop has returned, when the fake no longer uses them.
    rumble::g_HoldZero = nullptr;
    EXPECT_TRUE(StopRumblePassThrough());
    for (HANDLE h : {hold, rumble::g_ZeroHeld, stopper, starter}) CloseHandle(h);
    rumble::g_ZeroHeld = nullptr;
}
