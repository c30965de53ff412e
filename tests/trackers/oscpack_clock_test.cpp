// The face receiver's OSC loop times its silence and probe timers with the
// tick count. A 32-bit count wraps after 49.7 days of uptime: a wrap during a
// run put every timer 49.7 days away, so the probe never returned and silence
// was never noticed. The patched loop must read the 64-bit count and run its
// timers across the 32-bit wrap.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <atomic>
#include "ip/TimerListener.h"
#include "ip/UdpSocket.h"

namespace {
std::atomic<ULONGLONG> g_FakeBase{0};
std::atomic<ULONGLONG> g_RealStart{0};
std::atomic<int> g_FakeReads{0};
std::atomic<bool> g_WrapAllowed{false};
}  // namespace

// The loop's clock: real time shifted to just before the 32-bit wrap. It
// starts at the loop's first read, so that neither building the loop (which
// loads the socket library) nor starting its thread uses up the time left
// before the wrap. It stops short of the wrap until a timer has fired before
// it, so that a loop a loaded machine leaves waiting longer than the time
// left still runs timers on both sides of the wrap.
extern "C" ULONGLONG TqFakeTickCount64() {
    ++g_FakeReads;
    ULONGLONG now = GetTickCount64();
    ULONGLONG start = 0;
    if (g_RealStart.compare_exchange_strong(start, now)) start = now;
    const ULONGLONG fake = g_FakeBase + (now - start);
    if (!g_WrapAllowed && fake >= 0x100000000ULL) return 0x100000000ULL - 1;
    return fake;
}

namespace {

// Ends the loop at its tenth firing after the wrap: a loaded machine wakes
// the loop late and so fires fewer timers in a stretch of time, but not fewer
// in all.
struct WrapTimer : TimerListener {
    SocketReceiveMultiplexer* loop = nullptr;
    int afterWrapToEnd = 10;
    std::atomic<int> firedBeforeWrap{0};
    std::atomic<int> firedAfterWrap{0};
    void TimerExpired() override {
        ULONGLONG now = TqFakeTickCount64();
        if (now < 0x100000000ULL) {
            ++firedBeforeWrap;
            g_WrapAllowed = true;
        } else if (++firedAfterWrap >= afterWrapToEnd)
            loop->Break();
    }
};

DWORD WINAPI RunLoop(void* loop) {
    try {
        static_cast<SocketReceiveMultiplexer*>(loop)->Run();
    } catch (...) {
    }
    return 0;
}

TEST(OscpackClock, TimersRunAcrossTheThirtyTwoBitWrap) {
    g_FakeBase = 0x100000000ULL - 300;   // 300 ms before a 32-bit count wraps
    SocketReceiveMultiplexer loop;
    WrapTimer timer;
    timer.loop = &loop;
    loop.AttachPeriodicTimerListener(50, &timer);
    HANDLE thread = CreateThread(nullptr, 0, RunLoop, &loop, 0, nullptr);
    ASSERT_TRUE(thread);
    // About 0.8 s of timers; generous for a loaded machine. Timers put 49.7
    // days away at the wrap never end the loop.
    bool ended = WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0;
    if (!ended) {
        loop.AsynchronousBreak();
        WaitForSingleObject(thread, 5000);
    }
    CloseHandle(thread);
    EXPECT_TRUE(ended) << "the loop's timers stopped at the wrap";
    EXPECT_GT(g_FakeReads.load(), 0) << "the loop reads the 64-bit tick count";
    EXPECT_GE(timer.firedBeforeWrap.load(), 1);
    EXPECT_GE(timer.firedAfterWrap.load(), 10) << "timers go on after the wrap";
}

}  // namespace
