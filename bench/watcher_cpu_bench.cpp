// CPU time of tq.exe over 10 s of an idle pointer in trackerless mode, as a
// percentage of one core: with the UI Automation stand-in registered (the
// watcher runs its 1 ms passes) and without it (the watcher cannot start and
// is retried every second, as on a bare Wine). Per-thread figures tell where
// the time goes.
#include "support/uia_registration.h"
#include "support/e2e.h"
#include <tlhelp32.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

ULONGLONG FileTimeValue(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

ULONGLONG ProcessCpu100ns(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return FileTimeValue(kernel) + FileTimeValue(user);
}

struct ThreadCpu {
    DWORD id;
    ULONGLONG cpu;
};

std::vector<ThreadCpu> ThreadTimes(DWORD pid) {
    std::vector<ThreadCpu> result;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return result;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user))
            result.push_back({entry.th32ThreadID, FileTimeValue(kernel) + FileTimeValue(user)});
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return result;
}

int Measure(const wchar_t* label, DWORD seconds) {
    e2e::KillAllNamed(L"tq.exe");
    e2e::Process tq;
    if (!tq.Start(e2e::BinPath(L"tq.exe"), L"")) {
        fwprintf(stderr, L"cannot start tq.exe\n");
        return 1;
    }
    HWND window = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 30000);
    if (!window) {
        fwprintf(stderr, L"no main window\n");
        return 1;
    }
    // The pointer rests on the target's button, away from the main window.
    SetWindowPos(window, nullptr, 800, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Sleep(3000);   // past start-up and the first retries

    std::vector<ThreadCpu> threadsBefore = ThreadTimes(tq.Id());
    ULONGLONG before = ProcessCpu100ns(tq.Handle());
    ULONGLONG wallStart = GetTickCount64();
    Sleep(seconds * 1000);
    ULONGLONG after = ProcessCpu100ns(tq.Handle());
    ULONGLONG wall = GetTickCount64() - wallStart;
    std::vector<ThreadCpu> threadsAfter = ThreadTimes(tq.Id());

    // Wine answers GetProcessTimes for another process with zeros: the
    // process figure is the sum of its threads' when it does.
    std::vector<std::pair<double, DWORD>> perThread;
    double threadSum = 0;
    for (const ThreadCpu& end : threadsAfter) {
        ULONGLONG start = 0;
        for (const ThreadCpu& begin : threadsBefore)
            if (begin.id == end.id) start = begin.cpu;
        perThread.push_back({static_cast<double>(end.cpu - start) / 10000.0, end.id});
        threadSum += perThread.back().first;
    }
    double processMs = after > before ? static_cast<double>(after - before) / 10000.0 : threadSum;
    double percent = processMs * 100.0 / static_cast<double>(wall);
    wprintf(L"%ls: tq.exe used %.2f %% of one core over %.1f s\n", label, percent, wall / 1000.0);
    std::sort(perThread.rbegin(), perThread.rend());
    for (size_t i = 0; i < perThread.size() && i < 4; ++i)
        wprintf(L"    thread %lu: %.1f ms\n", static_cast<unsigned long>(perThread[i].second), perThread[i].first);
    PostMessageW(window, WM_CLOSE, 0, 0);
    tq.WaitExit(10000);
    return 0;
}

ULONGLONG ThreadCpu100ns() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    return FileTimeValue(kernel) + FileTimeValue(user);
}

// The floor under Wine: what a loop of 1 ms sleeps costs by itself, and with
// one read of the pointer position per pass.
void MeasureFloor() {
    for (int withCursor = 0; withCursor < 2; ++withCursor) {
        ULONGLONG cpu = ThreadCpu100ns();
        ULONGLONG start = GetTickCount64();
        int passes = 0;
        while (GetTickCount64() - start < 3000) {
            Sleep(1);
            POINT point;
            if (withCursor) GetCursorPos(&point);
            ++passes;
        }
        ULONGLONG wall = GetTickCount64() - start;
        double ms = static_cast<double>(ThreadCpu100ns() - cpu) / 10000.0;
        wprintf(L"floor, %ls: %.2f %% of one core, %d passes in %.1f s\n",
                withCursor ? L"Sleep(1) and GetCursorPos" : L"Sleep(1) alone", ms * 100.0 / static_cast<double>(wall),
                passes, wall / 1000.0);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD seconds = argc > 1 ? static_cast<DWORD>(_wtoi(argv[1])) : 10;
    if (seconds < 1) seconds = 10;
    e2e::KillAllNamed(L"tqtarget.exe");
    e2e::Process target;
    if (!target.Start(e2e::BinPath(L"tqtarget.exe"), L"")) return 1;
    HWND targetWindow = e2e::WaitTopWindow(L"TqTarget", target.Id(), true, 30000);
    if (!targetWindow) return 1;
    Sleep(200);
    HWND button = FindWindowExW(targetWindow, nullptr, L"Button", nullptr);
    RECT r;
    if (button && GetWindowRect(button, &r)) SetCursorPos(r.left + 20, r.top + 10);

    MeasureFloor();
    int result;
    {
        UiaStandInRegistration registration;
        if (registration.Result() != 0) {
            fwprintf(stderr, L"cannot register the UI Automation stand-in: %lu\n", registration.Result());
            return 1;
        }
        result = Measure(L"idle pointer, trackerless, UI Automation stand-in (1 ms passes)", seconds);
    }
    if (result == 0) {
        UnregisterUiaStandIn();
        // Without UI Automation the program shows its error box once; the
        // figure is what the retries cost.
        result = Measure(L"idle pointer, trackerless, no UI Automation (watcher retried each second)", seconds);
        e2e::KillAllNamed(L"tq.exe");
    }
    return result;
}
