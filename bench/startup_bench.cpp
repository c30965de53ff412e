// Time from process start to the main window being visible, median of runs.
#include "support/e2e.h"
#include <algorithm>
#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    int runs = argc > 1 ? _wtoi(argv[1]) : 7;
    if (runs < 1) runs = 1;
    std::vector<double> times;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < runs; ++i) {
        e2e::KillAllNamed(L"tq.exe");
        e2e::Process tq;
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        if (!tq.Start(e2e::BinPath(L"tq.exe"), L"")) {
            fwprintf(stderr, L"cannot start tq.exe\n");
            return 1;
        }
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 30000);
        QueryPerformanceCounter(&end);
        if (!window) {
            fwprintf(stderr, L"no main window\n");
            return 1;
        }
        times.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
        PostMessageW(window, WM_CLOSE, 0, 0);
        tq.WaitExit(10000);
    }
    std::sort(times.begin(), times.end());
    wprintf(L"start to visible main window: median %.1f ms, min %.1f ms, max %.1f ms over %d runs\n",
            times[times.size() / 2], times.front(), times.back(), runs);
    return 0;
}
