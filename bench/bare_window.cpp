// tqbarewindow: the smallest window program, the yardstick of the start-up and
// memory benchmarks: a window class, one visible window, a message loop. When
// the benchmark's start-up log exists it stamps its steps up to the window shown;
// asked for its memory figures, it writes them as the test build does.
#include "tools/memory_report.h"
#include "tools/trigger_log.h"
#include <windows.h>

namespace {
UINT g_MemoryReportMessage = 0;

LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_MemoryReportMessage && message == g_MemoryReportMessage) {
        WriteMemoryReport();
        return 1;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Stamp(const char* step) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, TQ_STARTUP_LOG_NAME);
    if (!mapping) return;
    if (auto* log = static_cast<StepLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(StepLog)))) {
        LONG index = InterlockedIncrement(&log->reserved) - 1;
        if (index < kStepLogCapacity) {
            lstrcpynA(log->entries[index].step, step, sizeof(log->entries[index].step));
            log->entries[index].counter = now.QuadPart;
            MemoryBarrier();
            InterlockedIncrement(&log->count);
        }
        UnmapViewOfFile(log);
    }
    CloseHandle(mapping);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    Stamp("wWinMain");
    g_MemoryReportMessage = RegisterWindowMessageW(TQ_MEMORY_REPORT_MESSAGE);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = BareWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"TqBareWindow";
    if (!RegisterClassExW(&windowClass)) return 1;
    Stamp("window class (window system loaded)");
    HWND window = CreateWindowExW(0, L"TqBareWindow", L"Bare window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 400, 80, nullptr, nullptr, instance, nullptr);
    if (!window) return 2;
    Stamp("window created");
    ShowWindow(window, showCommand);
    Stamp("ShowWindow");
    UpdateWindow(window);
    Stamp("window shown");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
