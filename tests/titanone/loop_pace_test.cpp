// The Titan One module's loop pace with the system calls replaced: a
// periodic high-resolution timer of one millisecond where the system has
// one, else Sleep(1) under a timer resolution raised to 1 ms and lowered
// again at the end; and the rate the system's own calls give.
#include "titanone/titanone_internal.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <chrono>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_Calls;
bool g_TimerCreated = true, g_TimerSet = true;
HANDLE const kTimer = reinterpret_cast<HANDLE>(0x1234);

HANDLE WINAPI FakeCreate(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD flags, DWORD) {
    g_Calls.push_back("create flags " + std::to_string(flags));
    return g_TimerCreated ? kTimer : nullptr;
}
BOOL WINAPI FakeSet(HANDLE timer, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE, LPVOID, BOOL resume) {
    g_Calls.push_back(std::string("set ") + (timer == kTimer ? "timer" : "?") + " due " +
                      std::to_string(due->QuadPart) + " period " + std::to_string(period) + " resume " +
                      std::to_string(resume));
    return g_TimerSet;
}
DWORD WINAPI FakeWait(HANDLE handle, DWORD) {
    g_Calls.push_back(std::string("wait ") + (handle == kTimer ? "timer" : "?"));
    return WAIT_OBJECT_0;
}
BOOL WINAPI FakeClose(HANDLE handle) {
    g_Calls.push_back(std::string("close ") + (handle == kTimer ? "timer" : "?"));
    return TRUE;
}
UINT WINAPI FakeBegin(UINT period) {
    g_Calls.push_back("begin period " + std::to_string(period));
    return 0;
}
UINT WINAPI FakeEnd(UINT period) {
    g_Calls.push_back("end period " + std::to_string(period));
    return 0;
}
void WINAPI FakeSleep(DWORD ms) { g_Calls.push_back("sleep " + std::to_string(ms)); }

TEST(LoopPace, OneMillisecondAHighResolutionTimerOrARaisedResolution) {
    using Calls = std::vector<std::string>;
    struct Row {
        const char* what;
        bool created, set;
        Calls start, rounds, stop;
    } rows[] = {
        {"the system has high-resolution timers", true, true,
         {"create flags 2", "set timer due -10000 period 1 resume 0"},
         {"wait timer", "wait timer"},
         {"close timer"}},
        {"it has none (before Windows 10 1803)", false, true,
         {"create flags 2", "begin period 1"},
         {"sleep 1", "sleep 1"},
         {"end period 1"}},
        {"the timer cannot be set", true, false,
         {"create flags 2", "set timer due -10000 period 1 resume 0", "close timer", "begin period 1"},
         {"sleep 1", "sleep 1"},
         {"end period 1"}},
    };
    const LoopPaceCalls real = g_LoopPaceCalls;
    g_LoopPaceCalls = {FakeCreate, FakeSet, FakeWait, FakeClose, FakeBegin, FakeEnd, FakeSleep};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_TimerCreated = row.created;
        g_TimerSet = row.set;
        g_Calls.clear();
        LoopPace pace;
        StartLoopPace(&pace);
        EXPECT_EQ(g_Calls, row.start);
        g_Calls.clear();
        WaitLoopPace(pace);
        WaitLoopPace(pace);
        EXPECT_EQ(g_Calls, row.rounds);
        g_Calls.clear();
        StopLoopPace(&pace);
        EXPECT_EQ(g_Calls, row.stop);
    }
    g_LoopPaceCalls = real;
}

// The system's own calls: a timer that really signals every millisecond or
// a sleep; either way each wait returns, and only after a millisecond or
// more (a loop that never waits would take a whole core). Only a least time
// is asserted: a loaded machine makes the rounds longer, never shorter.
TEST(LoopPace, TheSystemsCallsWait) {
    LoopPace pace;
    StartLoopPace(&pace);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) WaitLoopPace(pace);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(15));
    StopLoopPace(&pace);
    EXPECT_EQ(pace.timer, nullptr);
    EXPECT_FALSE(pace.periodRaised);
}

// The pace itself, with the system's own calls: 1000 rounds within 5 s. A
// round of one scheduler tick (a sleep without the raised resolution, 64
// rounds a second) or of Sleep(15) takes three times that; a periodic
// millisecond timer about 1 s on Windows, 1.3-1.7 s under Wine 8 here (its
// server wakes the waiter late) and 2.2-3.8 s on two cores loaded four times
// over. Under Wine a plain Sleep(1) lasts under 2 ms on an idle machine, so
// there only the kind of timer shows that the pace holds on Windows: a
// high-resolution one, which Windows 10 1803 and later and Wine have.
TEST(LoopPace, AThousandRoundsWithinFiveSeconds) {
    LoopPace pace;
    StartLoopPace(&pace);
    EXPECT_NE(pace.timer, nullptr) << "a high-resolution waitable timer";
    EXPECT_FALSE(pace.periodRaised);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) WaitLoopPace(pace);
    const auto waited = std::chrono::steady_clock::now() - start;
    StopLoopPace(&pace);
    printf("1000 rounds in %lld ms\n",
           static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    EXPECT_GE(waited, std::chrono::milliseconds(900)) << "each round waits for its millisecond";
    EXPECT_LE(waited, std::chrono::seconds(5));
}

}  // namespace
