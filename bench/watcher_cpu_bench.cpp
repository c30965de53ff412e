// CPU time of tq.exe over 10 s of an idle pointer, as a percentage of one
// core, beside the floor (a loop of Sleep(1) and GetCursorPos) measured in the
// same run: trackerless with the UI Automation stand-in registered (the
// watcher runs its 1 ms passes), with a FreeTrack source whose head rests
// (the watcher runs in tracker mode), and trackerless without UI Automation
// (the watcher cannot start and is retried every second, as on a bare Wine).
// Per-thread figures tell where the time goes. Then the test build's system
// calls per pass by kind, for each loop thread: a count that does not depend
// on the machine's load; and how often the UI thread's callback for notices
// of a changed interface runs while a head moves the pointer.
#include "support/head_sources.h"
#include "support/uia_registration.h"
#include "support/e2e.h"
#include "tools/call_counter.h"
#include "tools/trigger_log.h"
#include <tlhelp32.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <thread>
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

// Where the resting head aims: far right of the middle row.
constexpr double kYaw = -14;
double g_FloorPercent = 0;   // Sleep(1) and GetCursorPos

bool PointerOn(POINT target) {
    POINT now;
    return GetCursorPos(&now) && std::abs(now.x - target.x) <= 1 && std::abs(now.y - target.y) <= 1;
}

// Starts the program and waits until it runs its loop: past start-up and the
// first retries, and with a tracker until the pointer rests where the head aims.
HWND StartProgram(e2e::Process* tq, const wchar_t* exe, bool tracker) {
    e2e::KillAllNamed(exe);
    if (!tq->Start(e2e::BinPath(exe), L"")) {
        fwprintf(stderr, L"cannot start %ls\n", exe);
        return nullptr;
    }
    HWND window = e2e::WaitTopWindow(L"Tavimo", tq->Id(), true, 30000);
    if (!window) {
        fwprintf(stderr, L"no main window\n");
        return nullptr;
    }
    // The pointer rests on the target's button, away from the main window.
    SetWindowPos(window, nullptr, 800, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (tracker && !e2e::WaitUntil([] { return PointerOn(e2e::HeadTarget(kYaw)); }, 30000))
        wprintf(L"    (the pointer did not follow the tracker)\n");
    Sleep(3000);
    return window;
}

void StopProgram(e2e::Process* tq, HWND window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (!tq->WaitExit(10000)) tq->Kill();
}

int Measure(const wchar_t* label, DWORD seconds, bool tracker) {
    e2e::Process tq;
    HWND window = StartProgram(&tq, L"tq.exe", tracker);
    if (!window) return 1;

    std::vector<ThreadCpu> threadsBefore = ThreadTimes(tq.Id());
    ULONGLONG before = ProcessCpu100ns(tq.Handle());
    ULONGLONG wallStart = GetTickCount64();
    Sleep(seconds * 1000);
    ULONGLONG after = ProcessCpu100ns(tq.Handle());
    ULONGLONG wall = GetTickCount64() - wallStart;
    std::vector<ThreadCpu> threadsAfter = ThreadTimes(tq.Id());

    // Wine answers GetProcessTimes for another process with zeros, or with
    // a part of the time: the process figure is the sum of its threads' when
    // that is larger.
    std::vector<std::pair<double, DWORD>> perThread;
    double threadSum = 0;
    for (const ThreadCpu& end : threadsAfter) {
        ULONGLONG start = 0;
        for (const ThreadCpu& begin : threadsBefore)
            if (begin.id == end.id) start = begin.cpu;
        perThread.push_back({static_cast<double>(end.cpu - start) / 10000.0, end.id});
        threadSum += perThread.back().first;
    }
    double processMs = after > before ? static_cast<double>(after - before) / 10000.0 : 0.0;
    if (processMs < threadSum) processMs = threadSum;
    double percent = processMs * 100.0 / static_cast<double>(wall);
    wprintf(L"%ls: tq.exe used %.2f %% of one core over %.1f s, %.2f times the floor\n", label, percent,
            wall / 1000.0, g_FloorPercent > 0 ? percent / g_FloorPercent : 0.0);
    std::sort(perThread.rbegin(), perThread.rend());
    for (size_t i = 0; i < perThread.size() && i < 4; ++i)
        wprintf(L"    thread %lu: %.1f ms\n", static_cast<unsigned long>(perThread[i].second), perThread[i].first);
    StopProgram(&tq, window);
    return 0;
}

// The test build's calls per pass, for every thread that made at least ten
// passes a second while the pointer rested.
int CountCalls(const wchar_t* label, DWORD seconds, bool tracker) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CallCountBlock),
                                        TQ_CALL_COUNTS_NAME);
    auto* block = mapping ? static_cast<CallCountBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!block) return 1;
    e2e::Process tq;
    HWND window = StartProgram(&tq, L"tq_hooked.exe", tracker);
    if (!window) return 1;
    CallCountBlock* before = new CallCountBlock(*block);
    ULONGLONG wallStart = GetTickCount64();
    Sleep(seconds * 1000);
    CallCountBlock* after = new CallCountBlock(*block);
    double wall = static_cast<double>(GetTickCount64() - wallStart) / 1000.0;
    StopProgram(&tq, window);
    wprintf(L"%ls: calls per pass of the test build (floor: cursor 1)\n", label);
    const int rows = static_cast<int>(sizeof after->thread / sizeof after->thread[0]);
    for (int i = 0; i < rows; ++i) {
        const CallCountThread& a = after->thread[i];
        const CallCountThread& b = before->thread[i];
        LONG64 passes = a.passes - (b.threadId == a.threadId ? b.passes : 0);
        if (!a.threadId || passes < 10 * wall) continue;
        wprintf(L"    thread %lu, %.0f passes a second:", static_cast<unsigned long>(a.threadId), passes / wall);
        double total = 0;
        for (int kind = 0; kind < CALL_KIND_COUNT; ++kind) {
            double perPass = static_cast<double>(a.counts[kind] - (b.threadId == a.threadId ? b.counts[kind] : 0)) /
                             static_cast<double>(passes);
            total += perPass;
            if (perPass >= 0.005) wprintf(L" %ls %.2f,", CallKindName(kind), perPass);
        }
        wprintf(L" all %.2f\n", total);
    }
    delete before;
    delete after;
    UnmapViewOfFile(block);
    CloseHandle(mapping);
    return 0;
}

// The CPU time of all the process's threads, in 100 ns.
ULONGLONG ThreadsCpu100ns(DWORD pid) {
    ULONGLONG sum = 0;
    for (const ThreadCpu& thread : ThreadTimes(pid)) sum += thread.cpu;
    return sum;
}

// The calls of the UI thread's notice callback a second, the notices taken
// of them and the program's CPU, while a FreeTrack head rests and while it
// turns so that the pointer moves about every millisecond (the source
// publishes each 1 ms). Windows raises a location change of the cursor
// object for every move of the pointer, Wine none: the last phase stands in
// for Windows with one such event for each move the bench sees.
int CountUiChangeEvents(DWORD seconds, HWND anyWindow) {
    e2e::OpentrackInstalled opentrack;
    e2e::FreeTrackPublisher source(1);
    source.SetYaw(kYaw);
    e2e::Process tq;
    HWND window = StartProgram(&tq, L"tq_hooked.exe", true);
    if (!window) return 1;
    const UINT message = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    auto read = [&](TestReading what) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, message, TEST_SETTING_READ, what, SMTO_ABORTIFHUNG, 5000, &answer);
        return static_cast<uint32_t>(answer);
    };
    const wchar_t* const phases[] = {L"head at rest", L"head turning",
                                     L"head turning, a cursor location change for each move (as on Windows)"};
    for (int phase = 0; phase < 3; ++phase) {
        const bool moving = phase >= 1, standIn = phase == 2;
        std::atomic<bool> stop{false};
        std::atomic<long> moves{0};
        std::thread mover([&] {
            POINT last = {};
            for (int n = 0; !stop; ++n) {
                // Six degrees to and fro in 400 frames.
                const double step = (n % 400) / 200.0;
                if (moving) source.SetYaw(kYaw - 3 + 6 * (step <= 1 ? step : 2 - step));
                else Sleep(1);
                POINT now;
                if (GetCursorPos(&now) && (now.x != last.x || now.y != last.y)) {
                    ++moves;
                    if (standIn) NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, anyWindow, OBJID_CURSOR, CHILDID_SELF);
                }
                last = now;
            }
        });
        Sleep(1000);
        const uint32_t events = read(TEST_READ_UI_CHANGE_EVENTS), notices = read(TEST_READ_UI_CHANGE_NOTICES);
        const long movesBefore = moves;
        const ULONGLONG cpu = ThreadsCpu100ns(tq.Id());
        const ULONGLONG start = GetTickCount64();
        Sleep(seconds * 1000);
        const double wall = static_cast<double>(GetTickCount64() - start) / 1000.0;
        const double cpuMs = static_cast<double>(ThreadsCpu100ns(tq.Id()) - cpu) / 10000.0;
        const uint32_t eventsAfter = read(TEST_READ_UI_CHANGE_EVENTS), noticesAfter = read(TEST_READ_UI_CHANGE_NOTICES);
        const long movesAfter = moves;
        stop = true;
        mover.join();
        wprintf(L"%ls: %.0f pointer moves a second seen, the notice callback called %.1f times a second, "
                L"%.1f notices taken; tq_hooked.exe used %.1f %% of one core\n",
                phases[phase], (movesAfter - movesBefore) / wall, (eventsAfter - events) / wall,
                (noticesAfter - notices) / wall, cpuMs / (wall * 10.0));
    }
    StopProgram(&tq, window);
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
        double percent = ms * 100.0 / static_cast<double>(wall);
        wprintf(L"floor, %ls: %.2f %% of one core, %d passes in %.1f s\n",
                withCursor ? L"Sleep(1) and GetCursorPos" : L"Sleep(1) alone", percent, passes, wall / 1000.0);
        if (withCursor) g_FloorPercent = percent;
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
        const wchar_t* trackerless = L"idle pointer, trackerless, UI Automation stand-in (1 ms passes)";
        const wchar_t* resting = L"head at rest, FreeTrack source, UI Automation stand-in";
        result = Measure(trackerless, seconds, false);
        {
            e2e::OpentrackInstalled opentrack;
            e2e::FreeTrackPublisher source(5);
            source.SetYaw(kYaw);
            if (result == 0) result = Measure(resting, seconds, true);
            if (result == 0) result = CountCalls(resting, 3, true);
        }
        if (result == 0) result = CountCalls(trackerless, 3, false);
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
    if (result == 0) {
        UiaStandInRegistration registration;
        result = CountUiChangeEvents(seconds, targetWindow);
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
    if (result == 0) {
        UnregisterUiaStandIn();
        // Without UI Automation the program shows its error box once; the
        // figure is what the retries cost.
        result = Measure(L"idle pointer, trackerless, no UI Automation (watcher retried each second)", seconds, false);
        e2e::KillAllNamed(L"tq.exe");
    }
    return result;
}
