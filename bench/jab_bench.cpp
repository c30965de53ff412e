// tqjab under Wine: its CPU over 10 s with the pointer off Java windows
// (started unelevated against the stand-in bridge), the time of one
// description pass over a Java element (a label in a table in a list, so the
// ancestor walk runs) with the stand-in bridge in this process, and its
// passes a second with the pointer on a Java frame. The passes are held
// against a bound that a sleep of one scheduler tick (64 a second) cannot
// meet; the benchmark fails below it. The bound holds on an idle machine: a
// loaded one (other Wine sessions beside it) slows the passes under Wine.
#include "jab/jab_internal.h"
#include "jab/restricted_start.h"
#include "jab/standin_script.h"
#include "support/e2e.h"
#include <tlhelp32.h>
#include <cstdio>

namespace {

ULONGLONG FileTimeValue(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Wine answers GetProcessTimes for another process with zeros: sum the
// threads' times instead.
ULONGLONG ProcessThreadsCpu100ns(DWORD pid) {
    ULONGLONG sum = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user))
            sum += FileTimeValue(kernel) + FileTimeValue(user);
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return sum;
}

// Each pass over a Java frame asks the bridge once for the element at the
// cursor: the stand-in's count of those questions is the module's pace.
int MeasurePace() {
    const double kLeastRate = 500.0;
    e2e::KillAllNamed(L"tqjab.exe");
    StandinScript script;
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(JabSharedBlock),
                                    L"Tavimo JAB Map");
    HANDLE mainMutex = CreateMutexW(nullptr, FALSE, L"Tavimo");
    if (!script.Ready() || !map || !mainMutex) return 1;
    script->atNode = script.Add(0, L"push button", L"Save", L"", L"enabled", 10, 10, 80, 30);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SunAwtFrame";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"SunAwtFrame", L"", WS_POPUP | WS_VISIBLE, 100,
                                  100, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
    SetCursorPos(120, 120);
    PROCESS_INFORMATION info = {};
    std::wstring home = L"\"" + e2e::BinDir() + L"\\jabhome\"";
    int result = 1;
    if (!window || !StartRestricted(e2e::BinPath(L"tqjab.exe"), home, &info)) {
        fwprintf(stderr, L"cannot start tqjab.exe over a Java frame\n");
    } else if (!e2e::WaitUntil([&] { return script->atCalls > 100; }, 30000)) {
        fwprintf(stderr, L"tqjab.exe asks nothing about the Java frame\n");
    } else {
        result = 0;
        for (int run = 1; run <= 3; ++run) {
            LARGE_INTEGER frequency, start, end;
            QueryPerformanceFrequency(&frequency);
            const LONG before = script->atCalls;
            QueryPerformanceCounter(&start);
            Sleep(2000);
            const LONG after = script->atCalls;
            QueryPerformanceCounter(&end);
            const double seconds =
                static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
            const double rate = (after - before) / seconds;
            wprintf(L"tqjab over a Java frame, run %d: %.0f passes a second; at least %.0f: %ls\n", run, rate,
                    kLeastRate, rate >= kLeastRate ? L"met" : L"NOT MET");
            if (rate < kLeastRate) result = 1;
        }
    }
    CloseHandle(mainMutex);   // the module ends within about a second
    if (info.hProcess) {
        if (WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 9);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    if (window) DestroyWindow(window);
    CloseHandle(map);
    return result;
}

int MeasureIdle(DWORD seconds) {
    e2e::KillAllNamed(L"tqjab.exe");
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(JabSharedBlock),
                                    L"Tavimo JAB Map");
    HANDLE mainMutex = CreateMutexW(nullptr, FALSE, L"Tavimo");
    if (!map || !mainMutex) return 1;
    // No Java window anywhere: the pointer rests in the screen's middle.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    PROCESS_INFORMATION info = {};
    std::wstring home = L"\"" + e2e::BinDir() + L"\\jabhome\"";
    if (!StartRestricted(e2e::BinPath(L"tqjab.exe"), home, &info)) {
        fwprintf(stderr, L"cannot start tqjab.exe\n");
        return 1;
    }
    if (!e2e::WaitTopWindow(L"Tavimo JAB", info.dwProcessId, false, 30000)) {
        fwprintf(stderr, L"tqjab.exe shows no window\n");
        return 1;
    }
    Sleep(1000);
    ULONGLONG before = ProcessThreadsCpu100ns(info.dwProcessId);
    ULONGLONG wallStart = GetTickCount64();
    Sleep(seconds * 1000);
    ULONGLONG after = ProcessThreadsCpu100ns(info.dwProcessId);
    ULONGLONG wall = GetTickCount64() - wallStart;
    double ms = static_cast<double>(after - before) / 10000.0;
    wprintf(L"tqjab off Java windows: %.2f %% of one core over %.1f s (%.0f ms CPU)\n",
            ms * 100.0 / static_cast<double>(wall), wall / 1000.0, ms);
    CloseHandle(mainMutex);
    DWORD code = 99;
    WaitForSingleObject(info.hProcess, 10000);
    GetExitCodeProcess(info.hProcess, &code);
    wprintf(L"tqjab ended with %lu after the main program's mutex went\n", static_cast<unsigned long>(code));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    CloseHandle(map);
    return 0;
}

ULONGLONG ThreadCpu100ns() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    return FileTimeValue(kernel) + FileTimeValue(user);
}

// The floor under Wine: a loop of 1 ms sleeps alone, and with the three
// queries of a pass off Java windows.
void MeasureFloor() {
    for (int withQueries = 0; withQueries < 2; ++withQueries) {
        ULONGLONG cpu = ThreadCpu100ns();
        ULONGLONG start = GetTickCount64();
        int passes = 0;
        while (GetTickCount64() - start < 3000) {
            Sleep(1);
            if (withQueries) {
                POINT point;
                wchar_t className[260];
                if (GetPhysicalCursorPos(&point)) RealGetWindowClassW(WindowFromPhysicalPoint(point), className, 260);
            }
            ++passes;
        }
        ULONGLONG wall = GetTickCount64() - start;
        double ms = static_cast<double>(ThreadCpu100ns() - cpu) / 10000.0;
        wprintf(L"floor, %ls: %.2f %% of one core, %d passes in %.1f s\n",
                withQueries ? L"Sleep(1) and the three queries" : L"Sleep(1) alone",
                ms * 100.0 / static_cast<double>(wall), passes, wall / 1000.0);
    }
}

int MeasurePass() {
    StandinScript script;
    if (!script.Ready() || !LoadAccessBridge((e2e::BinDir() + L"\\jabhome").c_str())) {
        fwprintf(stderr, L"no stand-in bridge\n");
        return 1;
    }
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SunAwtFrame";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"SunAwtFrame", L"", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    int list = script.Add(0, L"list", L"", L"", L"enabled", 0, 0, 400, 300);
    int table = script.Add(list, L"table", L"", L"", L"enabled", 0, 0, 400, 300);
    script->atNode = script.Add(table, L"label", L"Row 3", L"", L"enabled,showing", 10, 40, 100, 20);
    const int passes = 20000;
    JabSharedBlock block;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int answered = 0;
    for (int i = 0; i < passes; ++i) answered += DescribeJavaElementAt(window, POINT{150, 150}, &block) ? 1 : 0;
    QueryPerformanceCounter(&end);
    double us = static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
    wprintf(L"one pass over a label in a table in a list (%ld bridge calls, in-process stand-in): %.2f us "
            L"(%d of %d answered, type %d)\n",
            static_cast<long>((script->infoCalls + script->parentCalls + script->atCalls) / passes + 1),
            us / passes, answered, passes, block.controlType);
    DestroyWindow(window);
    FreeAccessBridge();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD seconds = argc > 1 ? static_cast<DWORD>(_wtoi(argv[1])) : 10;
    if (seconds < 1) seconds = 10;
    SetEnvironmentVariableW(L"JAVA_HOME", nullptr);
    SetEnvironmentVariableW(L"JRE_HOME", nullptr);
    MeasureFloor();
    int result = MeasurePass();
    if (result == 0) result = MeasureIdle(seconds);
    int pace = MeasurePace();
    return result ? result : pace;
}
