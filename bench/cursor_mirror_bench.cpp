// Cost of the supervisor's per-pass call UpdateEdgeMirroredCursors when the
// state does not change (the common case: called every millisecond), in
// microseconds per call, median of batches.
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/cursors_internal.h"
#include "pointer/pointer.h"
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

BOOL NoSetSystemCursor(HCURSOR cursor, DWORD) {
    DestroyCursor(cursor);
    return TRUE;
}
BOOL NoReload() { return TRUE; }

// The state is put back before each call, so that a call which changes it cannot alter what the
// next one measures. The store is timed with the call.
double MedianMicroseconds(POINT point, int32_t state) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> perCall;
    for (int batch = 0; batch < 50; ++batch) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < 1000; ++i) {
            g_CursorMirrorState = state;
            UpdateEdgeMirroredCursors(&point);
        }
        QueryPerformanceCounter(&end);
        // Ticks become microseconds per batch, then per call: at 10,000,000 ticks a second, 20,000
        // ticks are 2,000 us, or 2 us for each of 1,000 calls.
        perCall.push_back((end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / 1000.0);
    }
    std::sort(perCall.begin(), perCall.end());
    // With 50 batches this is index 25, the upper of the two middle values.
    return perCall[perCall.size() / 2];
}

}  // namespace

int wmain() {
    // Both replacements must be in place before the first measurement, or the benchmark could
    // change the user's own cursors.
    g_CursorCalls.setSystemCursor = NoSetSystemCursor;
    g_CursorCalls.reloadSystemCursors = NoReload;
    g_ScreenLeft = 0;
    g_ScreenTop = 0;
    g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    g_PauseFlags = 0;
    const POINT middle = {g_ScreenWidth / 2, g_ScreenHeight / 2};
    // On a screen 1920 wide this is x = 1917, two columns short of the last one, 1919.
    const POINT rightEdge = {g_ScreenWidth - 3, g_ScreenHeight / 2};
    std::printf("UpdateEdgeMirroredCursors, state unchanged (median of 50 x 1000 calls)\n");
    std::printf("  middle of the screen, not mirrored: %.3f us\n", MedianMicroseconds(middle, 0));
    // The state given must be the one that belongs to the point, otherwise the calls would time a
    // change of state.
    std::printf("  right edge, mirrored horizontally:  %.3f us\n", MedianMicroseconds(rightEdge, 1));
    std::printf("  hidden cursors:                     %.3f us\n", MedianMicroseconds(middle, -1));
    // Where the time goes: the system calls of one unchanged call.
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    struct Part {
        const char* name;
        void (*call)();
    } parts[] = {
        {"GetSystemMetrics(SM_CXCURSOR)", [] { GetSystemMetrics(SM_CXCURSOR); }},
        {"GetSystemMetrics(SM_CMONITORS)", [] { GetSystemMetrics(SM_CMONITORS); }},
        {"GetSystemMetrics(SM_CXVIRTUALSCREEN)", [] { GetSystemMetrics(SM_CXVIRTUALSCREEN); }},
        {"MonitorFromPoint + GetMonitorInfo", [] {
             // GetMonitorInfoW fails unless cbSize is filled in first, and the time of a failed
             // call would mean nothing here.
             MONITORINFO info = {};
             info.cbSize = sizeof(info);
             GetMonitorInfoW(MonitorFromPoint(POINT{5, 5}, MONITOR_DEFAULTTONEAREST), &info);
         }},
        {"GetCursorPos", [] {
             POINT p;
             GetCursorPos(&p);
         }},
    };
    for (const Part& part : parts) {
        QueryPerformanceCounter(&start);
        // One run of 10,000 calls gives a mean, not a median, so an interruption shows in these
        // figures. The call through the function pointer is included.
        for (int i = 0; i < 10000; ++i) part.call();
        QueryPerformanceCounter(&end);
        std::printf("  %-32s %.3f us\n", part.name, (end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / 10000.0);
    }
    return 0;
}
