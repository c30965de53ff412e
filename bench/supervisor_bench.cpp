// The supervisor thread's CPU share of one core over 10 s in each of its
// modes (slow: once a second; fast: once a millisecond while a full-screen
// zoom must be followed), and the CPU time of one pass. The thread runs in
// this process on the program's own code, with no main window; the fast mode
// is reached through a stand-in of the Magnifier's transform function. The
// system calls of one fast pass are counted by kind (a count that does not
// depend on the machine's load).
#include "frame/app/process.h"
#include "frame/app/supervisor_internal.h"
#include "pointer/pointer.h"
#include "tools/call_counter.h"
#include <cstdio>

namespace {

volatile LONG g_CursorReads = 0;

BOOL CountingCursorRead(CURSORINFO* info) {
    InterlockedIncrement(&g_CursorReads);
    return GetCursorInfo(info);
}

BOOL WINAPI ZoomedTransform(float* zoom, int* x, int* y) {
    *zoom = 2.0f;
    *x = 0;
    *y = 0;
    return TRUE;
}

DWORD WINAPI Supervisor(void*) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    RunSupervisor();
    CoUninitialize();
    return 0;
}

ULONGLONG ThreadCpu100ns(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    auto value = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return value(kernel) + value(user);
}

CallCountBlock* g_Calls = nullptr;
DWORD g_SupervisorThreadId = 0;

CallCountThread Calls() {
    CallCountThread none = {};
    if (!g_Calls) return none;
    for (const CallCountThread& row : g_Calls->thread)
        if (row.threadId == g_SupervisorThreadId) return row;
    return none;
}

void Measure(const wchar_t* label, bool fast, DWORD seconds) {
    g_QuitFlag = 0;
    g_PointerVisible = 1;
    g_PauseFlags = 0;
    g_MagnifierZoom = fast ? 2.0f : 1.0f;
    g_MagGetFullscreenTransform = fast ? ZoomedTransform : nullptr;
    HANDLE thread = CreateThread(nullptr, 0, Supervisor, nullptr, 0, &g_SupervisorThreadId);
    if (!thread) return;
    Sleep(1500);   // past the start-up tasks
    const CallCountThread callsBefore = Calls();
    LONG readsBefore = g_CursorReads;
    ULONGLONG cpuBefore = ThreadCpu100ns(thread);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Sleep(seconds * 1000);
    QueryPerformanceCounter(&end);
    ULONGLONG cpu = ThreadCpu100ns(thread) - cpuBefore;
    LONG passes = g_CursorReads - readsBefore;
    const CallCountThread callsAfter = Calls();
    double wallMs = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    ULONGLONG quitAt = GetTickCount64();
    g_QuitFlag = 1;
    WaitForSingleObject(thread, 10000);
    ULONGLONG quitMs = GetTickCount64() - quitAt;
    CloseHandle(thread);
    wprintf(L"%-6ls passes %6ld in %.0f ms, CPU %.2f %% of one core, %.1f us CPU per pass, ended %llu ms after quit\n",
            label, passes, wallMs, static_cast<double>(cpu) / 10000.0 * 100.0 / wallMs,
            passes ? static_cast<double>(cpu) / 10.0 / passes : 0.0, quitMs);
    if (!g_Calls || passes <= 0) return;
    wprintf(L"       calls per pass:");
    double total = 0;
    for (int kind = 0; kind < CALL_KIND_COUNT; ++kind) {
        double perPass = static_cast<double>(callsAfter.counts[kind] - callsBefore.counts[kind]) / passes;
        total += perPass;
        if (perPass >= 0.005) wprintf(L" %ls %.2f,", CallKindName(kind), perPass);
    }
    wprintf(L" all %.2f\n", total);
}

}  // namespace

int wmain() {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CallCountBlock),
                                        TQ_CALL_COUNTS_NAME);
    if (mapping && InstallCallCounter())
        g_Calls = static_cast<CallCountBlock*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    g_SupervisorSeams.getCursorInfo = CountingCursorRead;
    g_InstanceMode = INSTANCE_COMPANION;   // no jump list, temp clean-up or update check
    Measure(L"slow", false, 10);
    Measure(L"fast", true, 10);
    return 0;
}
