// A loop's round every millisecond (see loop_pace.h for why a
// high-resolution timer).
#include "shared/loop_pace.h"
#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

UINT WINAPI BeginPeriod(UINT period) { return timeBeginPeriod(period); }
UINT WINAPI EndPeriod(UINT period) { return timeEndPeriod(period); }
void WINAPI SleepFor(DWORD ms) { Sleep(ms); }

// A wait on the timer that ends on its own even if a period were lost.
constexpr DWORD kTimerWaitLimitMs = 100;

}  // namespace

LoopPaceCalls g_LoopPaceCalls = {CreateWaitableTimerExW, SetWaitableTimer, WaitForSingleObject, CloseHandle,
                                 BeginPeriod, EndPeriod, SleepFor};

void StartLoopPace(LoopPace* pace) {
    const LoopPaceCalls& c = g_LoopPaceCalls;
    pace->timer = c.createWaitableTimerEx(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    pace->periodRaised = false;
    if (pace->timer) {
        LARGE_INTEGER due;
        due.QuadPart = -10000;   // 1 ms from now, then every millisecond
        if (c.setWaitableTimer(pace->timer, &due, 1, nullptr, nullptr, FALSE)) return;
        c.closeHandle(pace->timer);
        pace->timer = nullptr;
    }
    pace->periodRaised = c.timeBeginPeriod(1) == TIMERR_NOERROR;
}

void WaitLoopPace(const LoopPace& pace) {
    if (pace.timer) g_LoopPaceCalls.waitForSingleObject(pace.timer, kTimerWaitLimitMs);
    else g_LoopPaceCalls.sleep(1);
}

void StopLoopPace(LoopPace* pace) {
    if (pace->timer) g_LoopPaceCalls.closeHandle(pace->timer);
    if (pace->periodRaised) g_LoopPaceCalls.timeEndPeriod(1);
    pace->timer = nullptr;
    pace->periodRaised = false;
}
