// The connect loop with stand-in back-ends: probe order, the preferred device,
// the 60 s window of the slow probes, and the once-only failure reports.
#include "frame/app/process.h"
#include "mainwindow/mainwindow.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct FakeWorld {
    bool tobiiEngine = false;
    bool irisbondInstalled = false;
    // In the tables 0 stands for no library, 1 for one that is there but cannot be loaded, and 2
    // for one that can be started. Only 2 leads to a startCamera call.
    int cameraLibrary = 0;
    bool freeTrackInstalled = false;
    // Which start succeeds ("" none) and the kind it publishes.
    std::string succeeds;
    // Start copies this into g_TrackerKind on success, so a test that sets succeeds sets this too;
    // otherwise the connected kind would be published as 0.
    int32_t startedKind = 0;
    // A clock that moves only when a test changes it. It begins far above 60000, so a window start
    // such as now - 60000 = 940000 neither wraps below zero nor becomes 0, the value that asks for
    // a new window.
    ULONGLONG now = 1000000;
    int sleeps = 0;
    std::vector<std::string> calls;
    std::vector<DWORD> shown;
    uint32_t inputMethodDuringBox = 0;
    uint32_t inputMethodSavedDuringBox = 0;
    // Which start raises a loss before it returns (the back-end's thread died
    // while the start was still running), and how the trackerless thread
    // behaves: it ends when it sees the tracker connected, unless stuck.
    std::string raisesDuringStart;
    bool trackerlessStuck = false;
    // Counts every wait of the join, while calls gets a single "joinTrackerless" entry, so the
    // expected lists do not depend on how often the loop polls.
    int joinWaits = 0;
    int raiseAtJoinWait = 0;   // a loss raised at this wait of the join (0 never)
    bool secureDesktopInstance = false;
    INT_PTR restartResult = 0;
    // The input desktop goes away while a start runs (the supervisor's pass
    // meanwhile), and the pause bit 0x20 that pass left.
    bool desktopGoesAwayDuringStart = false;
    uint32_t awayDuringStart = 0;
};
// Global because the entries of kFakes are lambdas without captures and can reach their state in
// no other way.
FakeWorld g_World;

// Writes the two start arguments as they appear in the expected lists: wait as 0 or 1, then the
// report mode. A patient start that reports everything gives "(1,1)", an ordinary probe "(0,-1)".
std::string Args(bool wait, int32_t report) {
    return "(" + std::to_string(wait ? 1 : 0) + "," + std::to_string(report) + ")";
}
// Shared by all the start entries. The call is recorded before the outcome is decided, so failed
// probes show in the lists as well. An empty succeeds matches no name, which makes every start
// fail.
int Start(const char* name, bool wait, int32_t report) {
    g_World.calls.push_back(std::string("start") + name + Args(wait, report));
    // This runs the supervisor's pass from inside the start, at a moment when the connect loop is
    // busy with a back-end. The pause bit is read at once, since a later pass may set it
    // legitimately.
    if (g_World.desktopGoesAwayDuringStart) {
        UpdateTrackersForInputDesktop(false);
        g_World.awayDuringStart = g_PauseFlags & 0x20;
    }
    if (g_World.succeeds != name) return 0;
    // The loss comes before the kind is published and before success is returned, so the loop
    // receives a successful start whose tracker is already gone.
    if (g_World.raisesDuringStart == name) RaiseTrackerLost();
    g_TrackerKind = g_World.startedKind;
    return 1;
}
// The suffix keeps the two kinds of stop apart: "(1)" also unloads the back-end, "(0)" leaves it
// loaded for a quick restart.
bool Stop(const char* name, bool unload) {
    g_World.calls.push_back(std::string("stop") + name + (unload ? "(1)" : "(0)"));
    return true;
}

// The entries are matched to the table's fields by position. Many share one signature, so two
// swapped starts or stops would still compile and show only as wrong names in the recorded calls.
// Keep the order in step with TrackerBackendTable.
const TrackerBackendTable kFakes = {
    [] { return g_World.tobiiEngine; },
    [](bool w, int32_t r) { return Start("Tobii", w, r); },
    [](bool u) { return Stop("Tobii", u); },
    [] { return g_World.irisbondInstalled; },
    [](bool w, int32_t r) { return Start("Irisbond", w, r); },
    [](bool u) { return Stop("Irisbond", u); },
    [] { return g_World.cameraLibrary; },
    [](bool w, int32_t r) { return Start("Camera", w, r); },
    [](bool u) { return Stop("Camera", u); },
    [] { return g_World.freeTrackInstalled; },
    [](bool w, int32_t r) { return Start("FreeTrack", w, r); },
    [] {
        // This stop has no unload argument, so its record carries no suffix and the expected lists
        // name it plain "stopFreeTrack".
        g_World.calls.push_back("stopFreeTrack");
        return 1;
    },
    [](bool w, int32_t r) { return Start("Face", w, r); },
    [](bool u) { return Stop("Face", u); },
    [](bool w, int32_t r) { return Start("QuickLink", w, r); },
    [](bool u) { return Stop("QuickLink", u); },
    [](bool trackerMode) {
        // The watcher returns at once instead of staying until the tracker is lost. That lets a
        // single pass run on to its stops within a test, with g_TrackerLost still as the loop left
        // it.
        g_World.calls.push_back(trackerMode ? "watch" : "watchTrackerless");
        return 0;
    },
    [] {
        g_World.calls.push_back("trackerless");
        return true;
    },
    [](DWORD) {
        if (g_World.joinWaits++ == 0) g_World.calls.push_back("joinTrackerless");
        // joinWaits has already been counted up here, so a value of 3 raises the loss during the
        // third wait, after two waits that saw nothing.
        if (g_World.raiseAtJoinWait && g_World.joinWaits == g_World.raiseAtJoinWait) RaiseTrackerLost();
        // A stuck thread never ends; the watchdog of the test keeps a hang finite.
        if (g_World.joinWaits > 1000) ADD_FAILURE() << "the join waits without bound";
        // True means that the trackerless thread has ended. A stuck one answers false until wait
        // 1001, where the failure above is recorded and the answer turns true so that the test can
        // finish.
        return !g_World.trackerlessStuck || g_World.joinWaits > 1000;
    },
    [] {
        g_World.calls.push_back("faceSupervisor");
        return true;
    },
    [] { return g_World.now; },
    [](DWORD) { ++g_World.sleeps; },
    [](const wchar_t*, DWORD code) {
        // Stands in for a modal box that the user closes immediately. What it captures here is the
        // state during the box, which the code under test may change back as soon as this returns.
        g_World.shown.push_back(code);
        g_World.inputMethodDuringBox = g_InputMethod;
        g_World.inputMethodSavedDuringBox = InputMethodToSave();
        return IDOK;
    },
    [] { return g_World.secureDesktopInstance; },
    []() -> INT_PTR {
        // The result decides whether the program leaves: in the tables 42 counts as a successful
        // restart and 2 as a failed one.
        g_World.calls.push_back("restartSelf");
        return g_World.restartResult;
    },
};

class ConnectLoopTest : public testing::Test {
protected:
    // Table tests also call this by hand for each row, so that a row starts with empty records and
    // in the searching state: g_TrackerLost is 1, and a g_TrackerRetryStart of 0 makes the next
    // pass open a new window. Globals that are not set here, such as g_EyeControlState and
    // g_RelatchTriggers, are up to the test that uses them.
    void SetUp() override {
        saved_ = g_TrackerBackends;
        g_TrackerBackends = kFakes;
        g_World = FakeWorld();
        g_QuitFlag = 0;
        g_TrackerLost = 1;
        g_TrackerRetryStart = 0;
        g_PreferredDevice = 0;
        g_VmcPort = -1;
        g_PauseFlags = 0;
        g_PauseWhen = 7;
        g_InputMethod = 0x2;
        g_TrackerKind = TRACKER_TOBII_IS4;
    }
    void TearDown() override {
        g_TrackerBackends = saved_;
        g_TrackerLost = 1;
    }
    // The starts (and what follows them) of one pass, without the probes.
    std::vector<std::string> Pass() {
        // Returns the whole record, not just what this pass added. A test that runs several passes
        // must clear g_World.calls in between, or the earlier entries appear again.
        EXPECT_TRUE(RunTrackerConnectPass());
        return g_World.calls;
    }
    TrackerBackendTable saved_ = {};
};

using Calls = std::vector<std::string>;

// Each row runs one pass in which no start succeeds, so the whole probe order becomes visible and
// the pass ends with the trackerless thread and the one-second wait. A preferred device is tried
// first with "(1,1)" and then once more at its usual place with "(0,-1)", but it still has to be
// installed, have its port, or lie inside the window.
TEST_F(ConnectLoopTest, ProbeOrderAndPreferredDevice) {
    struct Row {
        const char* name;
        bool tobii, irisbond;
        int camera;
        bool freeTrack;
        int32_t vmcPort;
        int32_t preferred;
        ULONGLONG sinceWindowStart;   // 0: a new window opens
        Calls expected;
    };
    const Calls searching = {"trackerless"};
    // Takes the list by value and appends the "trackerless" entry that ends a pass without a
    // tracker, so the rows spell out only the starts.
    auto plus = [&](Calls calls) {
        calls.insert(calls.end(), searching.begin(), searching.end());
        return calls;
    };
    const Row rows[] = {
        {"nothing installed: only QuickLink2 is tried, in the window", false, false, 0, false, -1, 0, 0,
         plus({"startQuickLink(0,-1)"})},
        {"nothing installed, window closed: nothing is tried", false, false, 0, false, -1, 0, 60000, plus({})},
        {"everything installed: the fixed order", true, true, 2, true, 39539, 0, 0,
         plus({"startTobii(0,-1)", "startIrisbond(0,-1)", "startCamera(0,-1)", "startFreeTrack(0,-1)",
               "startFace(0,-1)", "startQuickLink(0,-1)"})},
        {"window closed: no IrisbondAPI, camera or QuickLink2", true, true, 2, true, 39539, 0, 60000,
         plus({"startTobii(0,-1)", "startFreeTrack(0,-1)", "startFace(0,-1)"})},
        {"59.999 s into the window: still open", false, true, 0, false, -1, 0, 59999,
         plus({"startIrisbond(0,-1)", "startQuickLink(0,-1)"})},
        {"camera library present but not loadable: not started", false, false, 1, false, -1, 0, 0,
         plus({"startQuickLink(0,-1)"})},
        {"face apps need a port of 1024 or more", false, false, 0, false, 1023, 0, 60000, plus({})},
        {"preferred FreeTrack waits and reports everything, then the order", false, false, 0, true, -1, 528, 60000,
         plus({"startFreeTrack(1,1)", "startFreeTrack(0,-1)"})},
        {"preferred FreeTrack not installed", false, false, 0, false, -1, 528, 60000, plus({})},
        {"preferred camera inside the window", false, false, 2, false, -1, 512, 0,
         plus({"startCamera(1,1)", "startCamera(0,-1)", "startQuickLink(0,-1)"})},
        {"preferred camera outside the window: not tried", false, false, 2, false, -1, 512, 60000, plus({})},
        {"preferred face app", false, false, 0, false, 39539, 2048, 60000, plus({"startFace(1,1)", "startFace(0,-1)"})},
        {"preferred face app without a port", false, false, 0, false, -1, 2048, 60000, plus({})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_World.tobiiEngine = row.tobii;
        g_World.irisbondInstalled = row.irisbond;
        g_World.cameraLibrary = row.camera;
        g_World.freeTrackInstalled = row.freeTrack;
        g_VmcPort = row.vmcPort;
        g_PreferredDevice = row.preferred;
        // With the clock at 1000000, a row of 59999 puts the window start at 940001 and is still
        // inside, while 60000 puts it at 940000 and is outside. A row of 0 keeps the 0 from SetUp.
        if (row.sinceWindowStart) g_TrackerRetryStart = g_World.now - row.sinceWindowStart;
        EXPECT_EQ(Pass(), row.expected);
        EXPECT_EQ(g_TrackerLost, 1);
        EXPECT_EQ(g_World.sleeps, 10) << "one second in ten steps before the next pass";
    }
}

// The first start that succeeds ends the probing: the trackerless thread is joined, then the
// watcher runs, then the stops follow. Camera and FreeTrack are stopped only where they were
// started, whereas QuickLink2 and the face app are stopped in every row, even when the pass never
// reached them.
TEST_F(ConnectLoopTest, FirstSuccessRunsTheWatcherThenStopsWhatWasProbed) {
    struct Row {
        const char* name;
        const char* succeeds;
        int32_t kind;
        Calls expected;
    };
    const Row rows[] = {
        {"IrisbondAPI", "Irisbond", 256,
         {"startTobii(0,-1)", "startIrisbond(0,-1)", "joinTrackerless", "watch", "stopTobii(1)", "stopIrisbond(1)",
          "stopQuickLink(1)", "stopFace(1)"}},
        {"FreeTrack", "FreeTrack", 528,
         {"startTobii(0,-1)", "startIrisbond(0,-1)", "startCamera(0,-1)", "startFreeTrack(0,-1)", "joinTrackerless",
          "watch", "stopTobii(1)", "stopIrisbond(1)", "stopCamera(1)", "stopFreeTrack", "stopQuickLink(1)",
          "stopFace(1)"}},
        {"QuickLink2", "QuickLink", 1024,
         {"startTobii(0,-1)", "startIrisbond(0,-1)", "startCamera(0,-1)", "startFreeTrack(0,-1)",
          "startQuickLink(0,-1)", "joinTrackerless", "watch", "stopTobii(1)", "stopIrisbond(1)", "stopCamera(1)",
          "stopFreeTrack", "stopQuickLink(1)", "stopFace(1)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        // Everything ahead of the succeeding back-end is installed but fails, so the list also
        // shows which failed probes are cleaned up afterwards.
        g_World.tobiiEngine = g_World.irisbondInstalled = g_World.freeTrackInstalled = true;
        g_World.cameraLibrary = 2;
        g_World.succeeds = row.succeeds;
        g_World.startedKind = row.kind;
        EXPECT_EQ(Pass(), row.expected);
        EXPECT_EQ(g_TrackerLost, 0) << "cleared when a back-end starts";
        EXPECT_EQ(g_World.sleeps, 0);
    }
}

// A loss raised while the start still runs (or just after the loop's reset)
// must survive the reset: the program searches again instead of staying
// connected to a dead tracker. A trackerless thread that never saw the
// connection keeps running, and the join stops waiting for it.
TEST_F(ConnectLoopTest, LossRaisedDuringTheStartLeadsToANewSearch) {
    struct Row {
        const char* name;
        bool raiseDuringStart;
        bool trackerlessStuck;
        int raiseAtJoinWait;
        uint8_t lostAfterPass;
    };
    // The stuck rows are the critical ones. There the join never reports an end, so only a look at
    // g_TrackerLost between the waits can release the loop; in the last row the flag is still
    // clear for the first two waits and is raised in the third.
    const Row rows[] = {
        {"no loss: connected, the trackerless loop ends", false, false, 0, 0},
        {"loss raised during the start", true, false, 0, 1},
        {"loss raised during the start, trackerless loop never saw the connection", true, true, 0, 1},
        {"loss raised while the join waits for a trackerless loop that saw nothing", false, true, 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        // With FreeTrack as the only installed back-end, its start is the first entry, which fixes
        // the join at index 1 and the watcher at index 2. Both are expected after a loss too.
        g_World.freeTrackInstalled = true;
        g_World.succeeds = "FreeTrack";
        g_World.startedKind = TRACKER_FREETRACK;
        g_World.raisesDuringStart = row.raiseDuringStart ? "FreeTrack" : "";
        g_World.trackerlessStuck = row.trackerlessStuck;
        g_World.raiseAtJoinWait = row.raiseAtJoinWait;
        Calls calls = Pass();
        EXPECT_EQ(g_TrackerLost, row.lostAfterPass);
        EXPECT_LE(g_World.joinWaits, 1000);
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[1], "joinTrackerless");
        EXPECT_EQ(calls[2], "watch");
        if (!row.lostAfterPass) continue;
        // The next pass searches again.
        g_World.calls.clear();
        // The steering fields are cleared one by one instead of through SetUp, because SetUp would
        // set g_TrackerLost itself and hide whether the loss survived the first pass.
        g_World.raisesDuringStart = "";
        g_World.trackerlessStuck = false;
        g_World.joinWaits = 0;
        g_World.raiseAtJoinWait = 0;
        EXPECT_EQ(Pass().front(), "startFreeTrack(0,-1)");
        EXPECT_EQ(g_TrackerLost, 0);
    }
}

// One window is followed through its life: opened at 1000000, closed at 1060000, opened anew at
// 1060000 because the stored start of 1060005 lies in the future, and opened again at 1180000
// after a reset to 0. QuickLink2 has no installed check in the table, so for it the window alone
// decides whether it is tried.
TEST_F(ConnectLoopTest, SixtySecondWindow) {
    g_World.irisbondInstalled = true;
    // A new window opens at the first pass.
    Pass();
    EXPECT_EQ(g_TrackerRetryStart, g_World.now);
    // 60 s later the slow probes stop.
    g_World.calls.clear();
    g_World.now += 60000;
    EXPECT_EQ(Pass(), Calls({"trackerless"}));
    // A start in the future (the tick count wrapped or restarted) opens a new window.
    g_World.calls.clear();
    g_TrackerRetryStart = g_World.now + 5;
    EXPECT_EQ(Pass(), Calls({"startIrisbond(0,-1)", "startQuickLink(0,-1)", "trackerless"}));
    EXPECT_EQ(g_TrackerRetryStart, g_World.now);
    // Reset to 0 by a lost slow device: reopened.
    g_World.calls.clear();
    g_World.now += 120000;
    g_TrackerRetryStart = 0;
    EXPECT_EQ(Pass(), Calls({"startIrisbond(0,-1)", "startQuickLink(0,-1)", "trackerless"}));
}

// With pause bit 0x1 and a g_PauseWhen of 7, even the trackerless thread is not started, yet the
// pass still sleeps its ten steps and so does not spin. Bit 0x8000 in g_PauseWhen lets the search
// go on under the same pause.
TEST_F(ConnectLoopTest, PausedWithoutTrackerProbesNothing) {
    g_World.freeTrackInstalled = true;
    g_PauseFlags = 0x1;
    EXPECT_EQ(Pass(), Calls());
    EXPECT_EQ(g_World.sleeps, 10);
    // Pausing the mouse only goes on probing.
    g_PauseWhen = 0x8000 | 7;
    EXPECT_EQ(Pass(), Calls({"startFreeTrack(0,-1)", "startQuickLink(0,-1)", "trackerless"}));
}

// Calls the pass directly, since Pass expects true and here false tells the caller to stop
// looping.
TEST_F(ConnectLoopTest, QuitFlagEndsThePass) {
    g_QuitFlag = 1;
    EXPECT_FALSE(RunTrackerConnectPass());
    EXPECT_TRUE(g_World.calls.empty());
    // TearDown does not touch this flag, so it is cleared here for whatever runs next in the same
    // process.
    g_QuitFlag = 0;
}

// The supervisor needs two things at once: a usable face port, and an input method with bit 0x1 or
// 0x400. The last row has both bits but no port and must not start it. Only its presence in the
// calls is checked, not its position.
TEST_F(ConnectLoopTest, FaceSupervisorBesideTheMainTracker) {
    struct Row {
        const char* name;
        int32_t vmcPort;
        uint32_t inputMethod;
        bool expected;
    };
    const Row rows[] = {
        {"FreeTrack with the eye-close click", 39539, 0x1, true},
        {"FreeTrack with mouth actions", 39539, 0x400, true},
        {"FreeTrack with dwell only", 39539, 0x2, false},
        {"no face port", -1, 0x401, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_World.freeTrackInstalled = true;
        g_World.succeeds = "FreeTrack";
        g_World.startedKind = TRACKER_FREETRACK;
        g_VmcPort = row.vmcPort;
        g_InputMethod = row.inputMethod;
        g_TrackerRetryStart = g_World.now - 60000;
        const Calls calls = Pass();
        const bool started = std::find(calls.begin(), calls.end(), "faceSupervisor") != calls.end();
        EXPECT_EQ(started, row.expected);
    }
}

// The steps of a row share one record, so each depends on those before it. A failure that stays
// silent is still recorded and thereby silences a later report: {31,0} with mode 0 shows nothing,
// and the same pair with mode 1 then shows nothing either. Code 20 needs mode 1 and an empty
// record, while the other codes are also shown with mode -1.
TEST_F(ConnectLoopTest, FailuresAreReportedOnce) {
    struct Step {
        int32_t code, detail, mode;
        bool libraryLoad;
        bool shown;
        // The code in the record after the step. It differs from the step's own code in the last
        // row, where a missing device must not overwrite the earlier 31.
        int32_t recordedAfter;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        {"missing device shown once with report mode 1", {{20, 7, 1, false, true, 20}, {20, 7, 1, false, false, 20}}},
        {"missing device silent with mode -1 and then never shown",
         {{20, 1, -1, false, false, 20}, {20, 1, 1, false, false, 20}}},
        {"missing device silent with mode 0", {{20, 1, 0, false, false, 20}}},
        {"other failures by pair",
         {{30, 5, -1, false, true, 30}, {30, 5, -1, false, false, 30}, {30, 6, -1, false, true, 30},
          {31, 0, 0, false, false, 31}, {31, 0, 1, false, false, 31}}},
        {"a library load compares the code alone",
         {{126, 5, -1, true, true, 126}, {126, 7, 1, true, false, 126}, {193, 7, 1, true, true, 193}}},
        {"a missing device after another failure stays silent", {{31, 0, 1, false, true, 31}, {20, 0, 1, false, false, 31}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        ReportedTrackerError recorded = {0, 0};
        for (size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = row.steps[i];
            // Cleared for each step, so the size checked below tells whether this step opened a
            // box and not whether an earlier one did.
            g_World.shown.clear();
            EXPECT_EQ(ReportTrackerFailure(&recorded, step.code, step.detail, step.mode, step.libraryLoad, nullptr),
                      step.shown);
            EXPECT_EQ(g_World.shown.size(), step.shown ? 1u : 0u);
            if (step.shown) {
                EXPECT_EQ(g_World.shown[0], static_cast<DWORD>(step.code));
            }
            EXPECT_EQ(recorded.code, step.recordedAfter);
        }
    }
    // A successful start clears the record, and the same failure is shown again.
    ReportedTrackerError recorded = {20, 7};
    g_World.shown.clear();
    EXPECT_FALSE(ReportTrackerFailure(&recorded, 20, 7, 1, false, nullptr));
    // Clearing the code is enough: the detail stays 7, and the same pair 20 and 7 is shown again.
    recorded.code = 0;
    EXPECT_TRUE(ReportTrackerFailure(&recorded, 20, 7, 1, false, nullptr));
}

// Input method 0x3 is eye-close clicking (0x1) together with dwell (0x2). Where the click is held
// off, the method in force drops to 0x2 during the box, while InputMethodToSave must still give
// 0x3, so that settings saved at that moment do not lose the user's choice.
TEST_F(ConnectLoopTest, LostSequence) {
    struct Row {
        const char* name;
        bool clearEyeClose, resetRetry;
    };
    const Row rows[] = {
        {"IrisbondAPI: eye-close click held off, window reopened", true, true},
        {"Tobii: eye-close click held off, window kept", true, false},
        {"FreeTrack: neither", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_InputMethod = 0x3;
        g_TrackerLost = 0;
        g_TrackingValid = 1;
        // A value other than 0, so that a window that was kept (5000) can be told from one that
        // was reset (0).
        g_TrackerRetryStart = 5000;
        ReportedTrackerError recorded = {0, 0};
        RunTrackerLostSequence(&recorded, 1, nullptr, row.clearEyeClose, row.resetRetry);
        EXPECT_EQ(g_World.shown, std::vector<DWORD>({31})) << "shown whatever the start's report mode";
        EXPECT_EQ(g_World.inputMethodDuringBox, row.clearEyeClose ? 0x2u : 0x3u);
        EXPECT_EQ(g_World.inputMethodSavedDuringBox, 0x3u) << "a save meanwhile keeps eye-close clicking on";
        EXPECT_EQ(InputMethodToSave(), 0x3u);
        EXPECT_EQ(g_InputMethod, 0x3u) << "restored after the box";
        EXPECT_EQ(g_TrackingValid, 0);
        EXPECT_EQ(g_TrackerLost, 1);
        EXPECT_EQ(g_TrackerRetryStart, row.resetRetry ? 0u : 5000u);
        EXPECT_EQ(recorded.code, 31);
        // Lost again before a successful start: no second box.
        g_TrackerLost = 0;
        // The record still holds code 31 from the first loss, which suppresses the box. The shown
        // list is not cleared in between, so a size of 1 means nothing was added.
        RunTrackerLostSequence(&recorded, 1, nullptr, row.clearEyeClose, row.resetRetry);
        EXPECT_EQ(g_World.shown.size(), 1u);
        EXPECT_EQ(g_TrackerLost, 1);
    }
}

// The secure desktop comes and goes: the entry stops what cannot run there,
// the return restarts it. Only one thread may start a back-end: while the
// connect loop owns it (a loss before or while away, or a back-end the loop
// started again meanwhile) the return leaves it to the loop, so that two
// starters never share the tracker thread.
TEST_F(ConnectLoopTest, InputDesktopStopsAndRestartsTheBackEnds) {
    // What happens between leaving and returning: nothing, a raised loss that the loop has not
    // handled yet, or a loss after which a connect pass has already started the back-end again.
    enum class Away { Quiet, LossRaised, LoopStartedAgain };
    struct Row {
        const char* name;
        int32_t kind;
        bool lostAtEntry;
        uint32_t inputMethod;
        int32_t vmcPort;
        bool secureInstance;
        INT_PTR restart;
        Calls entry;
        // The expected result of the entry call. True tells the caller that the program is to end
        // because its replacement was started, so such a row has no return to check.
        bool leave;
        Away away;
        const char* succeeds;   // the start that succeeds on return
        int cameraLibrary;      // FindCameraLibrary on return
        Calls back;
        bool lostAfter;
    };
    // On entry Tobii and FreeTrack are left alone, IrisbondAPI, camera and face app are stopped
    // without unload, and QuickLink2 is unloaded. On return a restart uses "(1,1)". If it fails,
    // or the camera library is gone, the tracker is marked lost so that the connect loop takes
    // over.
    const Row rows[] = {
        {"Tobii keeps running", 2, false, 2, -1, false, 0, {}, false, Away::Quiet, "", 2, {}, false},
        {"FreeTrack keeps running", 528, false, 2, -1, false, 0, {}, false, Away::Quiet, "", 2, {}, false},
        {"IrisbondAPI stopped without unload and restarted with wait", 256, false, 2, -1, false, 0,
         {"stopIrisbond(0)"}, false, Away::Quiet, "Irisbond", 2, {"startIrisbond(1,1)"}, false},
        {"IrisbondAPI restart failed: searched again", 256, false, 2, -1, false, 0, {"stopIrisbond(0)"}, false,
         Away::Quiet, "", 2, {"startIrisbond(1,1)"}, true},
        {"camera stopped without unload and restarted", 512, false, 2, -1, false, 0, {"stopCamera(0)"}, false,
         Away::Quiet, "Camera", 2, {"startCamera(1,1)"}, false},
        {"camera library gone on return: searched again", 512, false, 2, -1, false, 0, {"stopCamera(0)"}, false,
         Away::Quiet, "Camera", 0, {}, true},
        {"QuickLink2 unloaded and restarted; no secure-desktop instance", 1024, false, 2, -1, false, 0,
         {"stopQuickLink(1)"}, false, Away::Quiet, "QuickLink", 2, {"startQuickLink(1,1)"}, false},
        {"QuickLink2 with a secure-desktop instance: the program restarts", 1024, false, 2, -1, true, 42,
         {"stopQuickLink(1)", "restartSelf"}, true, Away::Quiet, "", 2, {}, false},
        {"QuickLink2, program restart failed: restarted on return", 1024, false, 2, -1, true, 2,
         {"stopQuickLink(1)", "restartSelf"}, false, Away::Quiet, "QuickLink", 2, {"startQuickLink(1,1)"}, false},
        {"face app", 2065, false, 2, 39539, false, 0, {"stopFace(0)"}, false, Away::Quiet, "Face", 2,
         {"startFace(1,1)"}, false},
        {"face restart failed", 2065, false, 2, 39539, false, 0, {"stopFace(0)"}, false, Away::Quiet, "", 2,
         {"startFace(1,1)"}, true},
        {"face side channel beside Tobii", 2, false, 0x400, 39539, false, 0, {"stopFace(0)"}, false, Away::Quiet, "",
         2, {}, false},
        {"IrisbondAPI lost before: the loop searches, the return starts nothing", 256, true, 2, -1, false, 0,
         {"stopIrisbond(0)"}, false, Away::Quiet, "Irisbond", 2, {}, true},
        {"QuickLink2 lost before: nothing to hand over, no program restart", 1024, true, 2, -1, true, 42,
         {"stopQuickLink(1)"}, false, Away::Quiet, "QuickLink", 2, {}, true},
        {"IrisbondAPI lost while away: left to the loop", 256, false, 2, -1, false, 0, {"stopIrisbond(0)"}, false,
         Away::LossRaised, "Irisbond", 2, {}, true},
        {"IrisbondAPI started again by the loop while away: not started twice", 256, false, 2, -1, false, 0,
         {"stopIrisbond(0)"}, false, Away::LoopStartedAgain, "Irisbond", 2, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_TrackerKind = row.kind;
        g_World.startedKind = row.kind;
        g_World.secureDesktopInstance = row.secureInstance;
        g_World.restartResult = row.restart;
        g_World.irisbondInstalled = true;
        g_World.cameraLibrary = 2;
        g_InputMethod = row.inputMethod;
        g_VmcPort = row.vmcPort;
        g_TrackerLost = row.lostAtEntry ? 1 : 0;
        // Neither 0 nor recent: a reset to 0 on return becomes visible, and with the clock at
        // 1000000 the window counts as long closed.
        g_TrackerRetryStart = 5000;
        g_RelatchTriggers = 0;
        EXPECT_EQ(UpdateTrackersForInputDesktop(false), row.leave);
        EXPECT_EQ(g_World.calls, row.entry) << "on entry";
        EXPECT_NE(g_PauseFlags & 0x20, 0u);
        g_World.calls.clear();
        // Only a change of the desktop may act. The same answer on a later pass must not stop the
        // back-ends a second time.
        EXPECT_FALSE(UpdateTrackersForInputDesktop(false)) << "still away: nothing more";
        EXPECT_EQ(g_World.calls, Calls());
        if (row.leave) continue;
        if (row.away == Away::LossRaised) RaiseTrackerLost();
        if (row.away == Away::LoopStartedAgain) {
            RaiseTrackerLost();
            // From a start of 5000 the window would be 995000 ms old and IrisbondAPI would not be
            // probed. The 0 opens a new one, so the pass below can start it.
            g_TrackerRetryStart = 0;
            g_World.succeeds = row.succeeds;
            Pass();
            EXPECT_EQ(g_TrackerLost, 0) << "the loop tracks again";
            // Removes the start made by the loop, so that the list checked after the return holds
            // only what the return itself did.
            g_World.calls.clear();
        }
        // Set even in the rows that expect no start, so an empty list there means that the return
        // did not try, not that a start failed.
        g_World.succeeds = row.succeeds;
        g_World.cameraLibrary = row.cameraLibrary;
        EXPECT_FALSE(UpdateTrackersForInputDesktop(true));
        EXPECT_EQ(g_World.calls, row.back) << "on return";
        EXPECT_EQ(g_PauseFlags & 0x20, 0u);
        EXPECT_EQ(g_RelatchTriggers, 1);
        EXPECT_EQ(g_TrackerLost, row.lostAfter ? 1 : 0);
        // Applies to the rows where the return itself failed to restart IrisbondAPI or the camera:
        // the window must go from 5000 to 0, or the loop would skip these slow probes. Rows whose
        // loss came earlier belong to the loop, and face apps, with kinds from 2048 up, are probed
        // outside the window too.
        if (!row.lostAtEntry && row.lostAfter && row.away == Away::Quiet && row.kind < 2048) {
            EXPECT_EQ(g_TrackerRetryStart, 0u) << "the slow probes run again";
        }
        g_World.calls.clear();
        EXPECT_FALSE(UpdateTrackersForInputDesktop(true)) << "back and not away: nothing";
        EXPECT_EQ(g_World.calls, Calls());
    }
}

// The secure desktop's pause shows in the caption while it lasts and goes with
// it, also when the back-end fails to start again on return.
TEST_F(ConnectLoopTest, TheCaptionFollowsTheSecureDesktop) {
    struct Row {
        const char* name;
        int32_t kind;
        const char* succeeds;
    };
    const Row rows[] = {
        {"Tobii keeps running", 2, ""},
        {"IrisbondAPI restarted", 256, "Irisbond"},
        {"IrisbondAPI restart failed", 256, ""},
        {"face restart failed", 2065, ""},
    };
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const HWND mainBefore = g_MainWindow;
    // Caption updates go to the main window, so a hidden STATIC window takes its place and its
    // text can be read back. The assert comes before this line, so a failed creation leaves
    // g_MainWindow unchanged.
    g_MainWindow = window;
    auto caption = [window] {
        wchar_t text[160] = L"";
        GetWindowTextW(window, text, 160);
        return std::wstring(text);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_TrackerKind = row.kind;
        g_World.startedKind = row.kind;
        g_World.irisbondInstalled = true;
        g_VmcPort = 39539;
        g_TrackerLost = 0;
        // Clears the caption of the row before, so a "(Paused)" found below was written in this
        // row.
        SetWindowTextW(window, L"");
        EXPECT_FALSE(UpdateTrackersForInputDesktop(false));
        EXPECT_NE(caption().find(L"(Paused)"), std::wstring::npos) << "away";
        g_World.succeeds = row.succeeds;
        EXPECT_FALSE(UpdateTrackersForInputDesktop(true));
        EXPECT_EQ(caption().find(L"(Paused)"), std::wstring::npos) << "back";
        // The pause must go because a new caption was written, not because the text was emptied.
        EXPECT_FALSE(caption().empty());
    }
    // Put back before the window is destroyed, so that g_MainWindow never holds a handle to a
    // window that is gone.
    g_MainWindow = mainBefore;
    DestroyWindow(window);
}

// While the connect loop starts a back-end the supervisor does not stop or
// start one: it leaves the desktop to a later pass, which then stops the
// back-end that the loop has started.
TEST_F(ConnectLoopTest, TheSecureDesktopWaitsWhileTheLoopStartsABackEnd) {
    g_World.irisbondInstalled = true;
    g_World.succeeds = "Irisbond";
    g_World.startedKind = TRACKER_IRISBOND;
    g_World.desktopGoesAwayDuringStart = true;
    Pass();
    EXPECT_EQ(g_World.awayDuringStart, 0u) << "nothing done while the loop starts";
    EXPECT_EQ(std::count(g_World.calls.begin(), g_World.calls.end(), "stopIrisbond(0)"), 0);
    g_World.desktopGoesAwayDuringStart = false;
    g_World.calls.clear();
    g_TrackerLost = 0;
    EXPECT_FALSE(UpdateTrackersForInputDesktop(false));
    EXPECT_EQ(g_World.calls, Calls({"stopIrisbond(0)"})) << "the next pass";
    EXPECT_NE(g_PauseFlags & 0x20, 0u);
    g_World.calls.clear();
    EXPECT_FALSE(UpdateTrackersForInputDesktop(true));
    EXPECT_EQ(g_World.calls, Calls({"startIrisbond(1,1)"}));
}

// With a g_PauseWhen of 7, bit 0x1 holds the samples while 0x4 and 0x8 do not. With 0x8000 a pause
// of 0x1 or 0xB lets them pass, but 0x10, 0x11 and 0x5 hold them. Under eye control 0x1 holds them
// in spite of 0x8000.
TEST_F(ConnectLoopTest, PauseGate) {
    struct Row {
        uint32_t pause, pauseWhen;
        bool eyeControl;
        bool passes;
    };
    const Row rows[] = {
        {0, 7, false, true},          {0x4, 7, false, true},         {0x8, 7, false, true},
        {0xC, 7, false, true},        {0x1, 7, false, false},        {0x1, 0x8000, false, true},
        {0xB, 0x8000, false, true},   {0x10, 0x8000, false, false},  {0x11, 0x8000, false, false},
        {0x4 | 0x1, 0x8000, false, false},
        // Windows eye control has the gaze: a pause holds every sample.
        {0x1, 0x8000, true, false},   {0x8, 0x8000, true, true},     {0x0, 7, true, true},
    };
    for (const Row& row : rows) {
        // The trace prints decimal numbers, so a failing row with pause 0x11 and 0x8000 reads as
        // "pause 17 when 32768".
        SCOPED_TRACE(testing::Message() << "pause " << row.pause << " when " << row.pauseWhen << " eye control "
                                        << row.eyeControl);
        g_PauseFlags = row.pause;
        g_PauseWhen = row.pauseWhen;
        g_EyeControlState = row.eyeControl ? 1 : 0;
        EXPECT_EQ(SamplePassesPauseGate(), row.passes);
    }
    // Neither SetUp nor TearDown resets this state, so the test puts back -1 for those that
    // follow.
    g_EyeControlState = -1;
}

}  // namespace
