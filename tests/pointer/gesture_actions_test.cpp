// Eye-close and facial-expression actions: which eye applies, the action
// type, and the press and release of key and controller records on a fake
// executor.
#include "pointer/triggers_internal.h"
#include "pointer/watcher_internal.h"
#include "actions/held_flag.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "trackers/trackers.h"
#include <audioclient.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The fakes that act append one line per call here, and tests mostly compare the whole list, so
// the order of calls and the absence of a call are both checked.
std::vector<std::string> g_Log;
// What the fakes answer: whether a combination's keys are up, whether a controller output overlaps
// a held one, and whether a send succeeds.
bool g_KeysUp = true;
bool g_Overlap = false;
bool g_SendOk = true;

bool FakePad(const VirtualPadOutput*, bool press, bool release) {
    g_Log.push_back(std::string("pad") + (press ? " press" : "") + (release ? " release" : ""));
    return g_SendOk;
}
int FakeKeys(const KeyCombo*, bool press, bool release) {
    g_Log.push_back(std::string("keys") + (press ? " press" : "") + (release ? " release" : ""));
    return g_SendOk ? 1 : 0;
}
bool FakeKeysUp(const KeyCombo*) { return g_KeysUp; }
bool FakeOverlap(const VirtualPadOutput*, const void*) {
    g_Log.push_back("overlap");
    return g_Overlap;
}
bool FakeSchedule(ActionTimerKind kind, int index, int) {
    g_Log.push_back("timer " + std::to_string(kind) + "," + std::to_string(index));
    return true;
}
bool FakeCancel(ActionTimerKind kind, int index) {
    g_Log.push_back("cancel " + std::to_string(kind) + "," + std::to_string(index));
    return true;
}

// Swaps the calls in g_GestureActionCalls for fakes and puts the gesture globals in a known state,
// so that a test sees the sends and timers as log lines. TearDown puts back what was saved.
struct GestureFixture : ::testing::Test {
    GestureActionCalls saved;
    GestureAction savedEyes[2], savedFaces[2];
    int32_t savedEyeToUse, savedVmc, savedKind;
    uint32_t savedInput;
    void SetUp() override {
        saved = g_GestureActionCalls;
        g_GestureActionCalls = {FakePad, FakeKeys, FakeKeysUp, FakeOverlap, FakeSchedule, FakeCancel};
        memcpy(savedEyes, g_EyeCloseActions, sizeof savedEyes);
        memcpy(savedFaces, g_FacialActions, sizeof savedFaces);
        savedEyeToUse = g_EyeToUse, savedVmc = g_VmcPort, savedKind = g_TrackerKind, savedInput = g_InputMethod;
        // Type -2 stands for the current click, so records start with no key or controller action
        // to press or release.
        for (GestureAction& a : g_EyeCloseActions) a = {}, a.type = -2;
        for (GestureAction& a : g_FacialActions) a = {}, a.type = -2;
        g_Log.clear();
        g_KeysUp = true, g_Overlap = false, g_SendOk = true;
        g_TrackerKind = 0x10;   // an eye tracker, running
        g_TrackerLost = 0;
        g_InputMethod = INPUT_EYE_CLOSE;
        g_EyeCloseActionsSuspended = 0;
        g_HoverButtonIndex = -1;
    }
    void TearDown() override {
        g_GestureActionCalls = saved;
        memcpy(g_EyeCloseActions, savedEyes, sizeof savedEyes);
        memcpy(g_FacialActions, savedFaces, sizeof savedFaces);
        g_EyeToUse = savedEyeToUse;
        g_VmcPort = savedVmc;
        g_TrackerKind = savedKind;
        g_InputMethod = savedInput;
        g_EyeCloseActionsSuspended = 0;
        g_TrackerLost = 1;
        g_TrackingValid = 0;
        g_LeftEyeFound = 0;
        g_RightEyeFound = 0;
    }
    // Tracking counts as valid here when either eye is seen. A test that needs the stricter rule
    // of another selection must overwrite g_TrackingValid after this call, since it is set anew.
    static void Eyes(bool left, bool right) {
        g_LeftEyeFound = left;
        g_RightEyeFound = right;
        g_TrackingValid = left || right;
    }
};

// GetClosedEye answers with a record's index, 0 for left and 1 for right, or -1 for none.
// Selection 0 needs both eyes closed, while 1 and 2 look at their own eye. Selection 3 takes a
// wink of either eye, but two closed eyes count only when both records are equal, and then as the
// left one.
TEST_F(GestureFixture, ClosedEyePerSelection) {
    struct Row {
        const char* name;
        int eyeToUse;
        bool left, right;
        bool equalRecords;
        int expected;
    };
    const Row rows[] = {
        {"0: both open", 0, true, true, true, -1},
        {"0: a wink does nothing", 0, false, true, true, -1},
        {"0: both closed: the left record", 0, false, false, false, 0},
        {"1: left closed", 1, false, true, true, 0},
        {"1: right closed only", 1, true, false, true, -1},
        {"2: right closed", 2, true, false, true, 1},
        {"2: left closed only", 2, false, true, true, -1},
        {"3: left wink", 3, false, true, false, 0},
        {"3: right wink", 3, true, false, false, 1},
        {"3: both closed, equal records", 3, false, false, true, 0},
        {"3: both closed, other records", 3, false, false, false, -1},
        {"3: both open", 3, true, true, true, -1},
    };
    for (const Row& r : rows) {
        g_EyeToUse = r.eyeToUse;
        g_EyeCloseActions[0] = {}, g_EyeCloseActions[0].type = -2;
        g_EyeCloseActions[1] = g_EyeCloseActions[0];
        if (!r.equalRecords) g_EyeCloseActions[1].type = 1;
        Eyes(r.left, r.right);
        // An eye tracker's sample is valid while the selected eyes are seen.
        const bool valid[4] = {r.left || r.right, r.left, r.right, r.left && r.right};
        // The index is the selection: 0 needs either eye, 1 the left, 2 the right, 3 both. A left
        // wink under selection 3 thus has an invalid sample and still must give record 0.
        g_TrackingValid = valid[r.eyeToUse];
        EXPECT_EQ(GetClosedEye(), r.expected) << r.name;
    }
    // No tracker running: no eye is seen, and none counts as closed.
    g_TrackerLost = 1;
    EXPECT_EQ(GetClosedEye(), -1);
    g_TrackerLost = 0;
    // A head tracker without the face app's port never sees an eye close.
    g_TrackerKind = 512;
    // The same closed eyes under selection 0 gave record 0 in the table, so the -1 here is due to
    // the tracker kind and the port of -1.
    g_VmcPort = -1;
    g_EyeToUse = 0;
    Eyes(false, false);
    EXPECT_EQ(GetClosedEye(), -1);
}

TEST_F(GestureFixture, HeldWinkKeepsGazeAndClosedEye) {
    g_EyeToUse = 3;
    // No press happens here and the held field stays cleared, so IsEyeCloseActionHeld answers from
    // the settings and the eyes, not from an earlier press.
    g_EyeCloseActions[0].type = -3, g_EyeCloseActions[0].hold = 255, g_EyeCloseActions[0].releaseWhenOpen = 1;
    Eyes(false, true);
    g_TrackingValid = 1;   // the back-end keeps the one-eyed sample valid
    EXPECT_TRUE(IsEyeCloseActionHeld());
    EXPECT_EQ(GetClosedEye(), 0);
    g_EyeCloseActionsSuspended = 1;
    EXPECT_FALSE(IsEyeCloseActionHeld()) << "suspended actions hold nothing";
}

// "Always both eyes" with a key or controller action held until released:
// closing both eyes holds it (on the left record), and closing them again
// lets it go. That the left record is held is no difference between the two
// records: both eyes closed still find the action, at the gesture rules and
// through the watcher's eye-close latch.
TEST_F(GestureFixture, BothEyesClosedAgainReleaseTheHeldAction) {
    struct Row {
        int type;
        const char* press;
        std::vector<std::string> release;
    };
    const Row rows[] = {
        {-3, "keys press", {"keys release"}},
        {-4, "pad press", {"pad release", "overlap"}},
    };
    g_EyeToUse = 3;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        for (GestureAction& a : g_EyeCloseActions) a = {}, a.type = r.type, a.hold = 255;
        // The rules: closed, opened, closed again.
        Eyes(false, false);
        ASSERT_EQ(GetClosedEye(), 0);
        EXPECT_TRUE(PressEyeCloseAction(0));
        EXPECT_EQ(g_EyeCloseActions[0].held, 1);
        // With the keys reported down, the next press of the held key record releases it; with
        // them up it would press again, as the table in PressAndRelease shows.
        g_KeysUp = false;   // the held keys are down
        Eyes(true, true);
        EXPECT_EQ(GetClosedEye(), -1);
        Eyes(false, false);
        EXPECT_EQ(GetClosedEye(), 0) << "the held left record differs from the right one only by its hold";
        g_Log.clear();
        PressEyeCloseAction(0);
        EXPECT_EQ(g_Log, r.release);
        EXPECT_EQ(g_EyeCloseActions[0].held, 0);
        EXPECT_EQ(g_EyeCloseActions[0].type, g_EyeCloseActions[1].type) << "the stored records stay as they were";

        // The watcher's passes on the program's own trigger sources: the
        // latch arms on each closing, and each arming presses the record.
        g_Log.clear();
        g_KeysUp = true;
        TriggerLatches latches = {};
        std::vector<std::string> fired;
        for (bool closed : {true, false, true}) {
            Eyes(!closed, !closed);
            const TriggerInputs in = ReadTriggerInputs(kRealTriggerSources, true, g_InputMethod, g_VmcPort,
                                                       g_TrackerKind, true, false);
            const LatchEffects fx = UpdateTriggerLatches(latches, in);
            // An opening may ask for a release, but with the second argument true a record without
            // releaseWhenOpen is kept. These records do not set it, so the hold lasts until the
            // second closing.
            if (fx.releaseEyeCloseActions) ReleaseEyeCloseActions(-1, true);
            // A negative eyeClose is an armed latch that carries the record's index less 2: -2
            // gives 0, the left record, and -1 gives 1, the right one.
            if (latches.eyeClose < 0) {
                fired.push_back(std::to_string(latches.eyeClose + 2));
                PressEyeCloseAction(latches.eyeClose + 2);
                // The fake keyboard follows the record: keys read as down while it is held, which
                // makes the next armed press a release.
                g_KeysUp = g_EyeCloseActions[0].held == 0;
                LatchCausingTriggers(latches, in, INPUT_EYE_CLOSE);
            }
        }
        EXPECT_EQ(fired, (std::vector<std::string>{"0", "0"})) << "each closing of both eyes acts on the left record";
        std::vector<std::string> expected;
        if (r.type == -4) expected.push_back("overlap");
        expected.push_back(r.press);
        if (r.type == -4) expected.push_back("overlap");
        expected.insert(expected.end(), r.release.begin(), r.release.end());
        EXPECT_EQ(g_Log, expected);
        EXPECT_EQ(g_EyeCloseActions[0].held, 0) << "nothing stays held";
    }
}

// Index 0 or 1 names a record, -1 means the eye that is closed now, and index 2 is past the
// records. A result of -1 means that no record applies.
TEST_F(GestureFixture, ActionType) {
    g_EyeCloseActions[0].type = -3;
    g_EyeCloseActions[1].type = 5;
    EXPECT_EQ(GetEyeCloseActionType(0), -3);
    EXPECT_EQ(GetEyeCloseActionType(1), 5);
    EXPECT_EQ(GetEyeCloseActionType(2), -1);
    g_EyeToUse = 0;
    Eyes(true, true);
    EXPECT_EQ(GetEyeCloseActionType(-1), -1) << "no eye applies";
    Eyes(false, false);
    EXPECT_EQ(GetEyeCloseActionType(-1), -3);
    g_EyeCloseActionsSuspended = 1;
    EXPECT_EQ(GetEyeCloseActionType(0), -2) << "suspended: the current click";
    EXPECT_EQ(GetEyeCloseActionType(1), 5) << "a click type is never suspended";
    g_EyeCloseActionsSuspended = 0;
    // Hovering the click-with-eyes-closed button: the eyes click it.
    ShortcutSlot command = {};
    command.flags = SHORTCUT_COMMAND;
    command.type = 680;
    // The slot is saved because it is about to point at command, a local: left in place, the
    // pointer would outlive the test.
    MainButtonSlot savedSlot = g_MainButtonSlots[40];
    g_MainButtonSlots[40].button = reinterpret_cast<HWND>(1);
    g_MainButtonSlots[40].shortcut = &command;
    g_HoverButtonIndex = 40;
    EXPECT_EQ(GetEyeCloseActionType(0), 0);
    command.type = 681;
    EXPECT_EQ(GetEyeCloseActionType(0), -3);
    g_MainButtonSlots[40] = savedSlot;
    g_HoverButtonIndex = -1;
}

TEST_F(GestureFixture, PressAndRelease) {
    // keysUp and overlap are the fakes' answers at the last press, and onlyWhenOpen is passed to
    // the final release. log covers the presses and that release together, while heldAfterPresses
    // is checked between them.
    struct Row {
        const char* name;
        int type;
        uint8_t hold;
        bool releaseWhenOpen;
        bool keysUp, overlap;
        int presses;                          // presses before the release
        bool onlyWhenOpen;
        std::vector<std::string> log;
        bool heldAfterPresses;
    };
    // Hold 0 sends press and release in one call and holds nothing, 255 holds without a timer, and
    // a value between, such as 5, arms a timer that the release cancels. A controller press that
    // holds first asks about overlap, and a yes gives a release in place of the press. In "second
    // press releases" the first press finds the keys up and holds them, the second finds them down
    // and lets go, and the final release has nothing left to send.
    const Row rows[] = {
        {"keys, hold 0: press and release at once", -3, 0, false, true, false, 1, false, {"keys press release"}, false},
        {"pad, hold 0", -4, 0, false, true, false, 1, false, {"pad press release", "overlap"}, false},
        {"keys, hold 255: pressed and held", -3, 255, false, true, false, 1, false, {"keys press", "keys release"}, true},
        {"keys, timer 5: armed, cancelled at release", -3, 5, false, true, false, 1, false,
         {"keys press", "timer 1,0", "keys release", "cancel 1,0"}, true},
        {"pad, 255: pressed, covers others after the send", -4, 255, false, true, false, 1, false,
         {"overlap", "pad press", "overlap", "pad release", "overlap"}, true},
        {"pad overlapping a held output: release only", -4, 255, false, true, true, 1, false,
         {"overlap", "pad release"}, false},
        {"keys still down: release only", -3, 255, false, false, false, 1, false, {"keys release"}, false},
        {"second press releases", -3, 255, false, false, false, 2, false, {"keys press", "keys release"}, false},
        {"held with keys up: pressed again, still held", -3, 255, false, true, false, 2, false,
         {"keys press", "keys press", "keys release"}, true},
        {"release when open: kept without the flag", -3, 255, false, true, false, 1, true, {"keys press"}, true},
        {"release when open with the flag", -3, 255, true, true, false, 1, true, {"keys press", "keys release"}, true},
        {"a click type is no action here", 2, 255, true, true, false, 1, false, {}, false},
    };
    for (const Row& r : rows) {
        // Each row runs on four records, two for the eyes and two for expressions, because the
        // same rules apply to them and just the timer's kind and index differ.
        for (int record = 0; record < 2; ++record) {
            for (int eyes = 0; eyes < 2; ++eyes) {
                GestureAction& a = eyes ? g_EyeCloseActions[record] : g_FacialActions[record];
                a = {};
                a.type = r.type, a.hold = r.hold, a.releaseWhenOpen = r.releaseWhenOpen;
                g_Log.clear();
                g_KeysUp = true, g_Overlap = false;
                for (int i = 0; i < r.presses; ++i) {
                    // The state the fakes report matters at the last press.
                    if (i == r.presses - 1) g_KeysUp = r.keysUp, g_Overlap = r.overlap;
                    if (eyes) PressEyeCloseAction(record);
                    else ApplyExpressionAction(record);
                }
                EXPECT_EQ(a.held != 0, r.heldAfterPresses) << r.name << (eyes ? " eye " : " expression ") << record;
                g_Overlap = false;
                // Selection 3 makes a release with index -1 cover both eye records; under 0 or 1
                // the right record would stay held.
                g_EyeToUse = 3;
                if (eyes) ReleaseEyeCloseActions(-1, r.onlyWhenOpen);
                else ReleaseExpressionActions(-1, r.onlyWhenOpen);
                std::vector<std::string> expected = r.log;
                // Timers name their kind and record.
                for (std::string& line : expected) {
                    if (line.rfind("timer 1,", 0) == 0 || line.rfind("cancel 1,", 0) == 0) {
                        // The rows are written for kind 1, record 0. The character after the space
                        // is the kind, 1 for eyes and 3 for expressions, and the last one is the
                        // record: "timer 1,0" becomes "timer 3,1" for the second expression.
                        line[line.find(' ') + 1] = eyes ? '1' : '3';
                        line.back() = static_cast<char>('0' + record);
                    }
                }
                EXPECT_EQ(g_Log, expected) << r.name << (eyes ? " eye " : " expression ") << record;
            }
        }
    }
}

// When the send fails, the press reports false, the record is not marked held, and the last call
// is a cancel, so no timer is left to release something that was not pressed.
TEST_F(GestureFixture, FailedSendLeavesNotHeld) {
    g_EyeCloseActions[1].type = -4, g_EyeCloseActions[1].hold = 20;
    g_SendOk = false;
    EXPECT_FALSE(PressEyeCloseAction(1));
    EXPECT_EQ(g_EyeCloseActions[1].held, 0);
    EXPECT_EQ(g_Log.back(), "cancel 1,1");
}

// A release that waits for the held-output turn while another output takes
// its hold over sends nothing: the newer output owns the elements now.
HANDLE g_ReleaseWaits = nullptr;
// Signals that a release has to wait for the turn. The hook is a plain function without arguments,
// so the event is reached through a global.
void ReleaseWaitsForTurn() { SetEvent(g_ReleaseWaits); }
DWORD WINAPI ReleaseFirstEyeCloseAction(void*) {
    return static_cast<DWORD>(ReleaseGestureAction(&g_EyeCloseActions[0], TIMER_KIND_EYE_CLOSE, 0, false));
}

TEST_F(GestureFixture, ReleaseTakenOverWhileItWaitsSendsNothing) {
    GestureAction& a = g_EyeCloseActions[0];
    a.type = -4, a.hold = 255, a.held = 1, a.pad.buttons = 1;
    g_ReleaseWaits = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_HeldOutputTurnWaits = ReleaseWaitsForTurn;
    HANDLE release = nullptr;
    {
        // Taken before the thread exists, so the release has to wait; the end of this block gives
        // the turn up and lets it go on.
        HeldOutputTurn turn;
        release = CreateThread(nullptr, 0, ReleaseFirstEyeCloseAction, nullptr, 0, nullptr);
        ASSERT_NE(nullptr, release);
        // held may be cleared only once the release is known to be waiting. Cleared sooner, the
        // release could find nothing held from the start, and the take-over during the wait would
        // not be tested.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_ReleaseWaits, 60000));
        a.held = 0;   // what another output's take-over does within its turn
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(release, 60000));
    DWORD result = 0;
    GetExitCodeThread(release, &result);
    g_HeldOutputTurnWaits = nullptr;
    CloseHandle(release);
    CloseHandle(g_ReleaseWaits);
    EXPECT_EQ(static_cast<DWORD>(-1), result);
    EXPECT_EQ(std::vector<std::string>{}, g_Log);
}

TEST_F(GestureFixture, ReleaseBySelection) {
    struct Row {
        int eyeToUse;
        bool left, right;
    };
    // left and right say which records must be let go. Selections 0 and 1 use the left record, 2
    // the right and 3 both; 4 matches none of these and releases nothing.
    const Row rows[] = {{0, true, false}, {1, true, false}, {2, false, true}, {3, true, true}, {4, false, false}};
    for (const Row& r : rows) {
        for (GestureAction& a : g_EyeCloseActions) a = {}, a.type = -3, a.hold = 255, a.held = 1;
        g_EyeToUse = r.eyeToUse;
        ReleaseEyeCloseActions(-1, false);
        EXPECT_EQ(g_EyeCloseActions[0].held == 0, r.left) << r.eyeToUse;
        EXPECT_EQ(g_EyeCloseActions[1].held == 0, r.right) << r.eyeToUse;
    }
    EXPECT_EQ(GetExpressionActionType(0), -2);
    g_FacialActions[1].type = -4;
    EXPECT_EQ(GetExpressionActionType(1), -4);
    EXPECT_EQ(GetExpressionActionType(2), -1);
}

// A change of the eye selection lets go of every held record: under "always
// both eyes" either eye may hold its keys, and after the change to one eye
// nothing would release the other's again; a record copied over must let go
// first.
TEST_F(GestureFixture, EyeSelectionChangeReleasesEveryHeldRecord) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring ini = std::wstring(temp) + L"eye_select_" + std::to_wstring(GetCurrentProcessId()) + L".ini";
    wchar_t savedPath[MAX_PATH];
    wcscpy_s(savedPath, g_SettingsPath);
    // The path leads to a file of the test's own until it is put back below, so settings stored
    // while they are applied do not land in the file used before.
    wcscpy_s(g_SettingsPath, ini.c_str());
    struct Row {
        int previous, now;
        bool leftHeld, rightHeld;
    };
    // The last row applies the same selection again and still expects both records to be let go.
    const Row rows[] = {
        {3, 0, false, true}, {3, 1, false, true}, {3, 2, true, false}, {3, 0, true, true},
        {0, 2, true, false}, {2, 1, false, true}, {1, 3, true, false}, {3, 3, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.previous) + " -> " + std::to_string(r.now) + (r.leftHeld ? " left" : "") +
                     (r.rightHeld ? " right" : ""));
        const bool held[2] = {r.leftHeld, r.rightHeld};
        for (int eye = 0; eye < 2; ++eye) {
            GestureAction& a = g_EyeCloseActions[eye];
            a = {};
            a.type = eye ? -4 : -3, a.hold = 255, a.held = held[eye];
        }
        g_Log.clear();
        g_EyeToUse = r.now;
        ApplyEyeCloseSettings(r.previous);
        EXPECT_EQ(g_EyeCloseActions[0].held, 0);
        EXPECT_EQ(g_EyeCloseActions[1].held, 0);
        std::vector<std::string> expected;
        if (r.leftHeld) expected.push_back("keys release");
        if (r.rightHeld) expected.insert(expected.end(), {"pad release", "overlap"});
        EXPECT_EQ(g_Log, expected);
        // The record of the eye given up still becomes the chosen eye's.
        if ((r.previous == 0 || r.previous == 1) && r.now == 2) {
            // From 0 to 2, the left record's key type -3 replaces the controller type -4 the right
            // one had; from 2 to 1 the copy goes the other way.
            EXPECT_EQ(g_EyeCloseActions[1].type, -3);
        }
        if (r.previous == 2 && r.now < 2) {
            EXPECT_EQ(g_EyeCloseActions[0].type, -4);
        }
    }
    wcscpy_s(g_SettingsPath, savedPath);
    DeleteFileW(ini.c_str());
}

// ---- Microphone packet analysis and the notification client.

TEST(Microphone, PacketAnalysis) {
    // now and packet count units of 100 ns, so 10000 make one millisecond. expected is 1 for loud,
    // 0 for quiet and -1 for leaving the state as it is.
    struct Row {
        const char* name;
        std::vector<int16_t> samples;
        bool silent;
        int64_t now, packet;
        int hold;
        int expected;
    };
    const int64_t now = 100000000;
    // Loud means more than 3276 away from zero. -32768 has a row because its positive counterpart
    // does not fit 16 bits. A packet is too old from 50 ms below the hold time: at 500 the limit
    // is 450, so 449 is analysed and 450 is not; at 250 the limit is 200.
    const Row rows[] = {
        {"quiet", {0, 100, -100}, false, now, now, 500, 0},
        {"+3276 is quiet", {3276, 0}, false, now, now, 500, 0},
        {"-3276 is quiet", {-3276}, false, now, now, 500, 0},
        {"-3277 is loud", {0, -3277}, false, now, now, 500, 1},
        {"+3277 is loud", {3277}, false, now, now, 500, 1},
        {"-32768 is loud", {-32768}, false, now, now, 500, 1},
        {"the silent flag beats loud bytes", {32767, -32768}, true, now, now, 500, 0},
        {"a packet from the future keeps the state", {32767}, false, now, now + 1, 500, -1},
        {"449 ms old at H 500: analysed", {32767}, false, now, now - 4490000, 500, 1},
        {"450 ms old at H 500: aged", {32767}, false, now, now - 4500000, 500, -1},
        {"199 ms at H 250", {32767}, false, now, now - 1990000, 250, 1},
        {"200 ms at H 250: aged", {32767}, false, now, now - 2000000, 250, -1},
        {"699 ms at H 750", {32767}, false, now, now - 6990000, 750, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(AnalyseMicrophonePacket(r.samples.data(), static_cast<unsigned>(r.samples.size()), r.silent, r.now,
                                          r.packet, r.hold),
                  r.expected)
            << r.name;
    EXPECT_EQ(MicrophoneHoldMs(5), 250);
    EXPECT_EQ(MicrophoneHoldMs(0), 500);
    EXPECT_EQ(MicrophoneHoldMs(-5), 750);
}

TEST(Microphone, NotificationClient) {
    IMMNotificationClient* client = CreateMicrophoneNotificationClient();
    ASSERT_NE(client, nullptr);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(client->QueryInterface(__uuidof(IUnknown), nullptr), E_INVALIDARG);
    EXPECT_EQ(client->QueryInterface(__uuidof(IAudioClient), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(client->QueryInterface(__uuidof(IMMNotificationClient), &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(client));
    EXPECT_EQ(client->QueryInterface(__uuidof(IUnknown), &out), S_OK);
    // The client starts with one reference and the two successful queries added one each, the
    // refused ones none, so AddRef gives 4.
    EXPECT_EQ(client->AddRef(), 4u);
    EXPECT_EQ(client->Release(), 3u);
    // Three changes that must be ignored: playback, and recording for the communications and
    // multimedia roles. Recording in the console role, further down, asks for a restart.
    EXPECT_EQ(client->OnDefaultDeviceChanged(eRender, eConsole, L"x"), S_OK);
    EXPECT_EQ(client->OnDefaultDeviceChanged(eCapture, eCommunications, L"x"), S_OK);
    EXPECT_EQ(client->OnDefaultDeviceChanged(eCapture, eMultimedia, L"x"), S_OK);
    EXPECT_FALSE(IsMicrophoneRestartRequested(client));
    EXPECT_EQ(client->OnDeviceAdded(L"x"), S_OK);
    EXPECT_EQ(client->OnDeviceStateChanged(L"x", 1), S_OK);
    EXPECT_FALSE(IsMicrophoneRestartRequested(client));
    EXPECT_EQ(client->OnDefaultDeviceChanged(eCapture, eConsole, L"x"), S_OK);
    EXPECT_TRUE(IsMicrophoneRestartRequested(client));
    EXPECT_EQ(client->Release(), 2u);
    EXPECT_EQ(client->Release(), 1u);
    EXPECT_EQ(client->Release(), 0u);
}

// A start returns false while a thread runs; a stop returns 1 when it ended one and 0 when there
// was none. The 300 ms give the thread time to run before the second start.
TEST(Microphone, ThreadWithoutDeviceRetriesQuietlyAndStops) {
    ASSERT_TRUE(StartMicrophoneThread());
    Sleep(300);
    EXPECT_FALSE(StartMicrophoneThread()) << "a second start leaves the running thread alone";
    // The stop waits for the thread: it returns once the retries have ended,
    // and a new start then runs a thread of its own.
    EXPECT_EQ(StopMicrophoneThread(), 1);
    EXPECT_EQ(g_MicrophoneSoundOn, 0);
    EXPECT_TRUE(StartMicrophoneThread()) << "the stopped thread has ended";
    EXPECT_EQ(StopMicrophoneThread(), 1);
    EXPECT_EQ(StopMicrophoneThread(), 0) << "nothing left to stop";
}

}  // namespace
