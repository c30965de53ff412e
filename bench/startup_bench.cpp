// Process start to the visible main bar, beside a bare window program's start
// to its window, measured in turns in the same run: from outside (the window
// found visible) and, for the test build, each step of the start-up as it
// stamps it, in milliseconds after the process was created. Best and median
// of the runs, and the spread of each run against the bare program's run just
// before it. Starts from the default settings with UI Automation present.
//   bench_startup [runs]
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

double Ms(LONGLONG ticks) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return ticks * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Best(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

LONGLONG Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Steps in the order they first appeared, with every run's time of each.
struct StepTimes {
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> times;
    void Add(const std::string& step, double ms) {
        if (!times.count(step)) order.push_back(step);
        times[step].push_back(ms);
    }
};

struct Program {
    const wchar_t* exe;
    const wchar_t* windowClass;
    const char* name;
    std::vector<double> visible;   // found visible from outside
    StepTimes steps;               // stamped by the program itself
};

// One start: process creation to the window found visible (polled every
// millisecond), then the start-up log once the program reached its connect
// loop (or a second later), then WM_CLOSE and the end.
bool RunOnce(Program& program) {
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(StepLog), TQ_STARTUP_LOG_NAME);
    auto* log = mapping ? static_cast<StepLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!log) return false;
    e2e::Process process;
    const LONGLONG start = Now();
    bool ok = process.Start(e2e::BinPath(program.exe), L"");
    HWND window = nullptr;
    if (ok) {
        e2e::WaitUntil([&] { return (window = e2e::FindTopWindow(program.windowClass, process.Id(), true)) != nullptr; },
                       30000, 1);
        const LONGLONG shown = Now();
        ok = window != nullptr;
        if (ok) program.visible.push_back(Ms(shown - start));
    }
    if (ok) {
        auto reached = [&](const char* step) {
            for (LONG i = 0; i < log->count && i < kStepLogCapacity; ++i)
                if (strcmp(log->entries[i].step, step) == 0) return true;
            return false;
        };
        e2e::WaitUntil([&] { return reached("connect loop begins") || reached("window shown"); }, 10000);
        // The UI thread's last steps may still be on their way.
        Sleep(300);
        for (LONG i = 0; i < log->count && i < kStepLogCapacity; ++i)
            program.steps.Add(log->entries[i].step, Ms(log->entries[i].counter - start));
    }
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (!process.WaitExit(20000)) process.Kill();
    UnmapViewOfFile(log);
    CloseHandle(mapping);
    return ok;
}

// The runs of two programs taken in turns form pairs; the spread of their
// differences shows how far the machine's own drift moves the figure.
void PrintPaired(const Program& program, const Program& bare) {
    std::vector<double> differences;
    for (size_t i = 0; i < program.visible.size() && i < bare.visible.size(); ++i)
        differences.push_back(program.visible[i] - bare.visible[i]);
    if (differences.empty()) return;
    std::sort(differences.begin(), differences.end());
    const size_t n = differences.size();
    const auto within = std::count_if(differences.begin(), differences.end(), [](double d) { return d <= 150.0; });
    std::printf("    each run against the bare program's run just before it: median %+.1f ms, quartiles %+.1f to "
                "%+.1f ms, %zu of %zu runs within 150 ms\n",
                differences[n / 2], differences[n / 4], differences[(3 * n) / 4], static_cast<size_t>(within), n);
}

void Print(const Program& program, double bareMedian) {
    std::printf("%s: start to visible window: best %.1f ms, median %.1f ms over %zu runs", program.name,
                Best(program.visible), Median(program.visible), program.visible.size());
    if (bareMedian >= 0) std::printf(" (median %+.1f ms against the bare window program)", Median(program.visible) - bareMedian);
    std::printf("\n");
    double previous = 0;
    for (const std::string& step : program.steps.order) {
        const std::vector<double>& times = program.steps.times.at(step);
        const double median = Median(times);
        std::printf("    %-42s best %7.1f  median %7.1f ms  (%+.1f)\n", step.c_str(), Best(times), median,
                    median - previous);
        previous = median;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int runs = argc > 1 ? _wtoi(argv[1]) : 9;
    if (runs < 1) runs = 1;
    wchar_t appData[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) return 1;
    const std::wstring profile = std::wstring(appData) + L"\\Tavimo\\tq.ini";
    e2e::KillAllNamed(L"tq.exe");
    e2e::KillAllNamed(L"tq_hooked.exe");
    UnregisterUiaStandIn();
    UiaStandInRegistration automation;
    // Default settings: the first start makes the profile, as at a first logon.
    DeleteFileW(profile.c_str());

    Program programs[] = {{L"tqbarewindow.exe", L"TqBareWindow", "bare window program", {}, {}},
                          {L"tq.exe", L"Tavimo", "tq.exe (main bar)", {}, {}},
                          {L"tq_hooked.exe", L"Tavimo", "tq_hooked.exe (test build, steps)", {}, {}}};
    // One unmeasured start of each first: the first start of a program under
    // Wine maps its files and libraries for the first time.
    for (Program& program : programs) {
        Program warm = {program.exe, program.windowClass, program.name, {}, {}};
        RunOnce(warm);
    }
    for (int run = 0; run < runs; ++run)
        for (Program& program : programs)
            if (!RunOnce(program)) {
                std::fwprintf(stderr, L"%ls: no window\n", program.exe);
                return 2;
            }
    const double bare = Median(programs[0].visible);
    Print(programs[0], -1);
    Print(programs[1], bare);
    PrintPaired(programs[1], programs[0]);
    Print(programs[2], bare);
    return 0;
}
