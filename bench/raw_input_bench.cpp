// UI-thread cost of one physical mouse record: the raw input handling with
// the physical-input pause (the resume timer pushed back on every move, the
// window under the pointer asked for its process on every button-down, every
// movement compared with the program's recent pointer moves), in
// microseconds per record, median of batches. The goal is under 50 us.
#include "frame/store/settings.h"
#include "mainwindow/mainwindow_internal.h"
#include "pointer/pointer.h"
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double MedianMicroseconds(HWND window, USHORT buttonFlags, int batches, int perBatch) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    RAWINPUT record = {};
    record.header.dwType = RIM_TYPEMOUSE;
    record.header.hDevice = reinterpret_cast<HANDLE>(0x77);   // a real device
    record.data.mouse.usButtonFlags = buttonFlags;
    record.data.mouse.lLastX = 1;
    std::vector<double> perRecord;
    for (int batch = 0; batch < batches; ++batch) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < perBatch; ++i) HandleRawInputRecord(window, record, POINT{-3000, -3000});
        QueryPerformanceCounter(&end);
        perRecord.push_back((end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / perBatch);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    std::sort(perRecord.begin(), perRecord.end());
    return perRecord[perRecord.size() / 2];
}

}  // namespace

int wmain() {
    HWND window = CreateWindowExW(0, L"STATIC", L"Tavimo", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!window) return 1;
    g_PauseWhen = 3;
    g_PauseFlags = 0;
    // A full record of the program's own pointer moves, none where the
    // records end: every movement is compared with all of them.
    for (int i = 0; i < 128; ++i) NoteOwnPointerPosition(POINT{100 + i, 100});
    // The first record pauses (and shows it); the following ones are the
    // steady state of a moving mouse.
    double move = MedianMicroseconds(window, 0, 50, 1000);
    double down = MedianMicroseconds(window, RI_MOUSE_LEFT_BUTTON_DOWN, 50, 200);
    g_PauseWhen = 0;
    double ignored = MedianMicroseconds(window, 0, 50, 1000);
    printf("raw input, physical mouse move while paused: median %.2f us per record\n", move);
    printf("raw input, physical button-down (process of the window under the pointer): median %.2f us per record\n",
           down);
    printf("raw input, mouse move with pausing off: median %.2f us per record\n", ignored);
    printf("goal: under 50 us per record\n");
    KillTimer(window, TIMER_RESUME_AFTER_INPUT);
    DestroyWindow(window);
    return 0;
}
