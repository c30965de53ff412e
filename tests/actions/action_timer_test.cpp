// The action timers: default delays, re-arming, cancelling, the sweep, and
// schedule, cancel and sweep running on several threads at once.
#include "actions/actions_internal.h"
#include "mainwindow/mainwindow.h"
#include <gtest/gtest.h>
#include <atomic>

namespace {

// Checks how action timers are scheduled, replaced, cancelled and freed, mostly by counting the
// timer slots in use. A timer is known by its kind and index; a cancelled or fired one keeps its
// slot until a sweep frees it, so the tests sweep before they expect a lower count. The timers and
// the main button slots are global, so the fixture clears both around each test. The last test
// runs two scheduling threads against a sweeping one and watches the process's handle count.
class ActionTimers : public testing::Test {
protected:
    void SetUp() override {
        ZeroMemory(g_MainButtonSlots, sizeof(g_MainButtonSlots));
        slot_ = {};
        slot_.flags = SHORTCUT_CUSTOM;
        slot_.vk = 0;   // no key: nothing is sent when a turn runs
        DeleteAllActionTimers();
    }
    void TearDown() override {
        DeleteAllActionTimers();
        // The first test points a button at slot_, which dies with the fixture; clearing the
        // buttons keeps that pointer from outliving it.
        ZeroMemory(g_MainButtonSlots, sizeof(g_MainButtonSlots));
    }
    ShortcutSlot slot_ = {};
};

TEST_F(ActionTimers, DefaultDelayNeedsAHoldOrARepeat) {
    MainButtonSlot& button = g_MainButtonSlots[20];
    button.shortcut = &slot_;
    // The delay 0 used below asks for the default, which comes from these fields. A hold counts
    // only while the button is active and not at 255, whereas two repeats schedule a timer even on
    // an inactive button.
    struct Row {
        const char* what;
        uint8_t active, sec, times;
        bool scheduled;
    } rows[] = {
        {"inactive hold", 0, 5, 0, false},
        {"plain press", 1, 0, 1, false},
        {"held until pressed again", 1, 255, 0, false},
        {"active hold", 1, 5, 0, true},
        {"repeat", 0, 0, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        button.active = row.active;
        slot_.sec = row.sec;
        slot_.times = row.times;
        EXPECT_EQ(ScheduleActionTimer(TIMER_KIND_BUTTON, 20, 0), row.scheduled);
        EXPECT_EQ(CountActionTimerSlots(), row.scheduled ? 1 : 0);
        CancelActionTimer(TIMER_KIND_BUTTON, 20);
        // Cancelling alone leaves the slot counted; the sweep brings the count back to 0 for the
        // next row.
        SweepActionTimerSlots();
        EXPECT_EQ(CountActionTimerSlots(), 0);
    }
    EXPECT_FALSE(ScheduleActionTimer(TIMER_KIND_BUTTON, 500, 0));
    EXPECT_FALSE(ScheduleActionTimer(static_cast<ActionTimerKind>(7), 0, 0));
}

TEST_F(ActionTimers, SameKindAndIndexIsReArmedCancelledOnesAreNot) {
    ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, 3, 10000));
    // The same kind and index replaces the pending timer, so the count stays at 1.
    ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, 3, 20000));
    EXPECT_EQ(CountActionTimerSlots(), 1);
    ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, 4, 10000));
    EXPECT_EQ(CountActionTimerSlots(), 2);
    EXPECT_TRUE(CancelActionTimer(TIMER_KIND_SWITCH_POLL, 3));
    EXPECT_FALSE(CancelActionTimer(TIMER_KIND_SWITCH_POLL, 3));
    ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, 3, 10000));
    // Three slots: the new timer 3, timer 4, and the cancelled timer 3, which is not reused before
    // the sweep.
    EXPECT_EQ(CountActionTimerSlots(), 3);
    SweepActionTimerSlots();   // frees only the cancelled one
    EXPECT_EQ(CountActionTimerSlots(), 2);
    // A fired timer is done and freed by the next sweep.
    // A loaded machine may run a 1 ms timer much later: sweep until it has fired.
    ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_SWITCH_PRESS, 9, 1));
    // At most 6000 passes of 10 ms, about a minute; the two 10 s timers may themselves fire if the
    // wait gets that long.
    for (int pass = 0; pass < 6000 && CountActionTimerSlots() != 2; ++pass) {
        Sleep(10);
        SweepActionTimerSlots();
    }
    EXPECT_EQ(CountActionTimerSlots(), 2);
}

TEST_F(ActionTimers, AtMostOneHundredTimersLive) {
    // A minute's delay keeps the early timers from firing while the later ones are added.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, i, 60000)) << i;
    EXPECT_FALSE(ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, 100, 60000));
    EXPECT_EQ(CountActionTimerSlots(), 100);
    DeleteAllActionTimers();
    EXPECT_EQ(CountActionTimerSlots(), 0);
}

TEST_F(ActionTimers, ScheduleCancelAndSweepFromSeveralThreads) {
    struct Shared {
        std::atomic<bool> stop{false};
        std::atomic<int> scheduled{0};
    } shared;
    auto worker = [](void* p) -> DWORD {
        Shared* s = static_cast<Shared*>(p);
        static const ActionTimerKind kKinds[] = {TIMER_KIND_SWITCH_POLL, TIMER_KIND_SWITCH_PRESS,
                                                 TIMER_KIND_SWITCH_RELEASE, TIMER_KIND_EYE_CLOSE,
                                                 TIMER_KIND_EXPRESSION, TIMER_KIND_BUTTON};
        // The thread id gives each worker its own sequence of calls.
        unsigned seed = GetCurrentThreadId();
        for (int i = 0; i < 2500; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Six kinds and four indices make 24 pairs, few enough that the workers often meet on
            // the same timer.
            const ActionTimerKind kind = kKinds[(seed >> 8) % 6];
            const int index = static_cast<int>((seed >> 16) % 4);
            // About one turn in three cancels; the others schedule a timer 1 to 3 ms ahead.
            if ((seed >> 4) % 3 == 0) CancelActionTimer(kind, index);
            else if (ScheduleActionTimer(kind, index, 1 + static_cast<int>((seed >> 20) % 3))) ++s->scheduled;
            // The pause lets timers fire between the calls, so firing also overlaps with
            // scheduling and sweeping.
            if (i % 64 == 0) Sleep(1);
        }
        return 0;
    };
    auto sweeper = [](void* p) -> DWORD {
        Shared* s = static_cast<Shared*>(p);
        while (!s->stop) {
            SweepActionTimerSlots();
            Sleep(1);
        }
        return 0;
    };
    const DWORD handlesBefore = [] {
        DWORD n = 0;
        GetProcessHandleCount(GetCurrentProcess(), &n);
        return n;
    }();
    for (int round = 0; round < 1; ++round) {
        HANDLE sweep = CreateThread(nullptr, 0, sweeper, &shared, 0, nullptr);
        HANDLE a = CreateThread(nullptr, 0, worker, &shared, 0, nullptr);
        HANDLE b = CreateThread(nullptr, 0, worker, &shared, 0, nullptr);
        ASSERT_TRUE(sweep && a && b);
        WaitForSingleObject(a, 60000);
        WaitForSingleObject(b, 60000);
        // The sweeper runs until both workers are done, so it overlaps with all of their calls.
        shared.stop = true;
        WaitForSingleObject(sweep, 60000);
        shared.stop = false;
        for (HANDLE h : {sweep, a, b}) CloseHandle(h);
        // The longest delay is 3 ms, so the outstanding timers come due before the delete.
        Sleep(20);
        DeleteAllActionTimers();
        EXPECT_EQ(CountActionTimerSlots(), 0);
    }
    // Of 5000 turns about 3300 try to schedule; the low bound allows for refusals while the slots
    // are full.
    EXPECT_GT(shared.scheduled.load(), 1000);
    DWORD handlesAfter = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
    // The slack of 40 covers handles the process opens for other reasons; one lost per timer would
    // be over 1000.
    EXPECT_LT(handlesAfter, handlesBefore + 40) << "timer handles leak";
}

}  // namespace
