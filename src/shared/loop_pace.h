// The pace of the helper modules' loops that mean to run once a millisecond
// (the Titan One module's main loop, the Java Access Bridge module's
// sampling).
//
// Sleep(1) lasts a whole scheduler tick (about 15.6 ms) unless the timer
// resolution is raised, and since Windows 10 2004 that is per process and
// ignored for a process without a visible window, as these modules are. So a
// loop waits on a high-resolution waitable timer, which keeps its millisecond
// whatever the resolution (Windows 10 1803 and later); where the system has
// none, it sleeps with the resolution raised to 1 ms for the loop's life.
// The system calls go through a table a test replaces.
#pragma once
#include <windows.h>

struct LoopPaceCalls {
    HANDLE(WINAPI* createWaitableTimerEx)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
    BOOL(WINAPI* setWaitableTimer)(HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE, LPVOID, BOOL);
    DWORD(WINAPI* waitForSingleObject)(HANDLE, DWORD);
    BOOL(WINAPI* closeHandle)(HANDLE);
    UINT(WINAPI* timeBeginPeriod)(UINT);
    UINT(WINAPI* timeEndPeriod)(UINT);
    void(WINAPI* sleep)(DWORD);
};
extern LoopPaceCalls g_LoopPaceCalls;

struct LoopPace {
    HANDLE timer;         // the periodic high-resolution timer, or null
    bool periodRaised;    // the timer resolution was raised to 1 ms (no such timer)
};
void StartLoopPace(LoopPace* pace);
// Waits until the next millisecond's round.
void WaitLoopPace(const LoopPace& pace);
void StopLoopPace(LoopPace* pace);
