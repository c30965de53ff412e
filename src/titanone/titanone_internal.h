// Pieces of the Titan One module that the tests (and the test tools that read
// the shared record the way the module does) also build.
#pragma once
#include <windows.h>
#include <cstdint>

// The size of the controller record in "Tavimo Joy Map".
constexpr int kJoyMapRecordSize = 108;

// Takes one consistent snapshot of the record the main program writes: two
// copies in a row that agree and carry a stamp (the writer clears the stamp
// while it fills the record). False while a write is in progress or before
// the first record; out is then left untouched.
bool CopyJoyMapRecord(const volatile void* view, uint8_t out[kJoyMapRecordSize]);

// ---- The main loop's pace: one round a millisecond.
// Sleep(1) lasts a whole scheduler tick (about 15.6 ms) unless the timer
// resolution is raised, and since Windows 10 2004 that is per process and
// ignored for a process without a visible window, as this module is. So the
// loop waits on a high-resolution waitable timer, which keeps its millisecond
// whatever the resolution (Windows 10 1803 and later); where the system has
// none, it sleeps with the resolution raised to 1 ms for the module's life.
// The system calls go through a table a test replaces.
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
