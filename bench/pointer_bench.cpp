// Cost of one sample hand-over (GazeSampleToPointer, HeadAnglesToPointer)
// without the system pointer move, and of the pointer move itself; medians of
// batches, in microseconds. A 1,200 Hz tracker leaves about 833 us per sample;
// the hand-over's goal is under 20 us.
#include "frame/app/process.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <vector>

namespace {

void WINAPI NoMouseEvent(DWORD, DWORD, DWORD, DWORD, ULONG_PTR) {}
BOOL WINAPI NoSetCursorPos(int, int) { return TRUE; }
BOOL WINAPI FixedCursorPos(POINT* point) {
    *point = POINT{640, 500};
    return TRUE;
}

LARGE_INTEGER g_Frequency;

// Median microseconds per call over batches of `perBatch` calls.
template <typename F>
double MedianMicroseconds(int batches, int perBatch, F call) {
    std::vector<double> perCall;
    int n = 0;
    for (int b = 0; b < batches; ++b) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < perBatch; ++i) call(n++);
        QueryPerformanceCounter(&end);
        perCall.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 / g_Frequency.QuadPart / perBatch);
    }
    std::sort(perCall.begin(), perCall.end());
    return perCall[perCall.size() / 2];
}

}  // namespace

int wmain() {
    QueryPerformanceFrequency(&g_Frequency);
    RefreshScreenMetrics();
    g_TrackerLost = 0;
    g_PointerVisible = 1;
    g_TargetElementRect = RECT{100, 100, 400, 300};

    // The hand-over as the program runs it (GetCursorPos included), with the
    // move itself replaced; every sample is a new target.
    g_PointerMoveCalls.mouseEvent = NoMouseEvent;
    g_PointerMoveCalls.setCursorPos = NoSetCursorPos;
    g_TrackerKind = TRACKER_TOBII_IS5;
    const double gaze = MedianMicroseconds(200, 100, [](int i) {
        GazeSampleToPointer(0.3f + (i % 50) * 0.004f, 0.4f + (i % 37) * 0.003f, true, false);
    });
    g_TrackerKind = TRACKER_FREETRACK;
    const double head = MedianMicroseconds(200, 100, [](int i) {
        HeadAnglesToPointer(true, -5.0 + (i % 50) * 0.2, 1.0 - (i % 37) * 0.05, 0.5, 15.0, 5.625, 0, 0, false);
    });
    const double gestures = MedianMicroseconds(200, 100, [](int i) {
        DetectHeadGestures(true, true, true, 0.01f * (i % 30), -0.01f * (i % 20), 0.0f);
    });

    // The same with the cursor query replaced too: the hand-over's own work.
    g_PointerMoveCalls.getCursorPos = FixedCursorPos;
    g_TrackerKind = TRACKER_TOBII_IS5;
    const double gazeOwn = MedianMicroseconds(200, 100, [](int i) {
        GazeSampleToPointer(0.3f + (i % 50) * 0.004f, 0.4f + (i % 37) * 0.003f, true, false);
    });
    g_TrackerKind = TRACKER_FREETRACK;
    const double headOwn = MedianMicroseconds(200, 100, [](int i) {
        HeadAnglesToPointer(true, -5.0 + (i % 50) * 0.2, 1.0 - (i % 37) * 0.05, 0.5, 15.0, 5.625, 0, 0, false);
    });
    POINT cursor;
    const double cursorQuery = MedianMicroseconds(100, 50, [&](int) { GetCursorPos(&cursor); });

    // The system pointer move on its own (absolute, as the hand-over makes it).
    const int width = g_ScreenWidth, height = g_ScreenHeight;
    const double move = MedianMicroseconds(50, 20, [&](int i) {
        mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, static_cast<DWORD>((200 + i % 300) * 65535 / width),
                    static_cast<DWORD>((200 + i % 200) * 65535 / height), 0, 0);
    });
    wprintf(L"GazeSampleToPointer without the pointer move: median %.2f us per sample (goal < 20 us)\n", gaze);
    wprintf(L"HeadAnglesToPointer without the pointer move: median %.2f us per sample (goal < 20 us)\n", head);
    wprintf(L"  of which the hand-over's own work: GazeSampleToPointer %.3f us, HeadAnglesToPointer %.3f us\n",
            gazeOwn, headOwn);
    wprintf(L"  and the cursor query (GetCursorPos) for the smoothing reference: median %.2f us\n", cursorQuery);
    wprintf(L"DetectHeadGestures: median %.3f us per sample\n", gestures);
    wprintf(L"absolute pointer move (mouse_event) under this system: median %.2f us\n", move);
    return 0;
}
