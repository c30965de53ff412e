// Memory of the running program with a tracker (a FreeTrack source) beside a
// bare window program under the same Wine: resident and private bytes from
// outside, and the test build's own report of every module, of private and
// mapped memory and of each heap. Medians (and the smallest) of several runs.
//   bench_memory [runs] [seconds of tracking before the figures]
#include "support/e2e.h"
#include "support/head_sources.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <psapi.h>
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Counters {
    double residentMb = -1;
    double privateMb = -1;
};

Counters Measure(HANDLE process) {
    Counters counters;
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory))) {
        counters.residentMb = memory.WorkingSetSize / 1048576.0;
        counters.privateMb = memory.PrivateUsage / 1048576.0;
    }
    return counters;
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Least(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

bool PointerOn(POINT target) {
    POINT now;
    return GetCursorPos(&now) && std::abs(now.x - target.x) <= 1 && std::abs(now.y - target.y) <= 1;
}

// A fresh profile that clicks nowhere: the tracker moves the pointer only.
bool WriteProfile() {
    wchar_t appData[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) return false;
    const std::wstring folder = std::wstring(appData) + L"\\Tavimo";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\tq.ini";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const BYTE bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(handle, bom, 2, &written, nullptr);
    CloseHandle(handle);
    return WritePrivateProfileStringW(L"SETTINGS", L"INPUT_LIST", L"-1", file.c_str()) != FALSE;
}

// The test build's report, parsed: "kind name committedKB residentKB".
struct Report {
    std::map<std::string, std::pair<double, double>> modules;   // committed, resident (KB)
    std::map<std::string, std::pair<double, double>> other;     // private, mapped, heap n (allocated KB, blocks)
};

bool AskReport(HWND window, Report* out) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(MemoryReport),
                                        TQ_MEMORY_REPORT_MESSAGE);
    auto* report = mapping ? static_cast<MemoryReport*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!report) return false;
    PostMessageW(window, RegisterWindowMessageW(TQ_MEMORY_REPORT_MESSAGE), 0, 0);
    const bool done = e2e::WaitUntil([&] { return report->done != 0; }, 20000);
    if (done) {
        char text[kMemoryReportChars * 2];
        WideCharToMultiByte(CP_UTF8, 0, report->text, -1, text, sizeof(text), nullptr, nullptr);
        std::istringstream lines(text);
        std::string kind, name;
        double a = 0, b = 0;
        while (lines >> kind >> name >> a >> b) {
            if (kind == "module")
                out->modules[name] = {a, b};
            else
                out->other[kind + (name == "-" ? "" : " " + name)] = {a, b};
        }
    }
    UnmapViewOfFile(report);
    CloseHandle(mapping);
    return done;
}

struct Run {
    Counters counters;
    Report report;
    bool reported = false;
};

// Starts a program, lets it track for the given time and takes its figures.
bool Track(const wchar_t* exe, const wchar_t* windowClass, bool tracker, int seconds, Run* run) {
    e2e::Process process;
    if (!process.Start(e2e::BinPath(exe), L"")) return false;
    HWND window = e2e::WaitTopWindow(windowClass, process.Id(), true, 30000);
    if (!window) return false;
    if (tracker && !e2e::WaitUntil([] { return PointerOn(e2e::HeadTarget(-6)); }, 30000))
        std::printf("    (%ls: the pointer did not follow the tracker)\n", exe);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    run->counters = Measure(process.Handle());
    if (wcscmp(exe, L"tq_hooked.exe") == 0) run->reported = AskReport(window, &run->report);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (!process.WaitExit(20000)) process.Kill();
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int runs = argc > 1 && _wtoi(argv[1]) > 0 ? _wtoi(argv[1]) : 3;
    const int seconds = argc > 2 && _wtoi(argv[2]) > 0 ? _wtoi(argv[2]) : 5;
    e2e::KillAllNamed(L"tq.exe");
    e2e::KillAllNamed(L"tq_hooked.exe");
    UnregisterUiaStandIn();
    UiaStandInRegistration automation;
    e2e::OpentrackInstalled opentrack;
    e2e::FreeTrackPublisher source(5);
    source.SetYaw(-6);

    std::vector<Run> bare, shipped, hooked;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!Track(L"tqbarewindow.exe", L"TqBareWindow", false, seconds, &run)) return 2;
        bare.push_back(run);
        if (!WriteProfile()) return 1;
        if (!Track(L"tq.exe", L"Tavimo", true, seconds, &run)) return 3;
        shipped.push_back(run);
        if (!WriteProfile()) return 1;
        if (!Track(L"tq_hooked.exe", L"Tavimo", true, seconds, &run)) return 4;
        hooked.push_back(run);
    }

    auto column = [](const std::vector<Run>& list, bool resident) {
        std::vector<double> values;
        for (const Run& run : list) values.push_back(resident ? run.counters.residentMb : run.counters.privateMb);
        return values;
    };
    const double bareResident = Median(column(bare, true)), barePrivate = Median(column(bare, false));
    std::printf("after %d s (with a FreeTrack source for the program), median (smallest) of %d runs:\n", seconds, runs);
    std::printf("    %-34s resident %6.1f MB (%.1f), private %6.1f MB (%.1f)\n", "bare window program", bareResident,
                Least(column(bare, true)), barePrivate, Least(column(bare, false)));
    for (const auto& [name, list] : {std::pair<const char*, const std::vector<Run>&>{"tq.exe", shipped},
                                     {"tq_hooked.exe (test build)", hooked}}) {
        const double resident = Median(column(list, true)), privateMb = Median(column(list, false));
        std::printf("    %-34s resident %6.1f MB (%.1f), private %6.1f MB (%.1f); above the bare program: "
                    "resident %+.1f MB, private %+.1f MB\n",
                    name, resident, Least(column(list, true)), privateMb, Least(column(list, false)),
                    resident - bareResident, privateMb - barePrivate);
    }

    // The test build's own figures, medians per module over the runs.
    std::map<std::string, std::vector<double>> committed, resident, other, blocks;
    for (const Run& run : hooked) {
        if (!run.reported) continue;
        for (const auto& [name, figures] : run.report.modules) {
            committed[name].push_back(figures.first);
            resident[name].push_back(figures.second);
        }
        for (const auto& [name, figures] : run.report.other) {
            other[name].push_back(figures.first);
            blocks[name].push_back(figures.second);
        }
    }
    if (resident.empty()) {
        std::printf("the test build sent no memory report\n");
        return 0;
    }
    std::vector<std::pair<double, std::string>> byResident;
    double moduleResident = 0, moduleCommitted = 0;
    for (const auto& [name, values] : resident) {
        byResident.push_back({Median(values), name});
        moduleResident += Median(values);
        moduleCommitted += Median(committed[name]);
    }
    std::sort(byResident.rbegin(), byResident.rend());
    std::printf("modules of the test build (%zu): committed %.1f MB, resident %.1f MB; by resident KB:\n",
                byResident.size(), moduleCommitted / 1024, moduleResident / 1024);
    for (const auto& [kb, name] : byResident)
        std::printf("    %-34s resident %7.0f KB  committed %7.0f KB\n", name.c_str(), kb, Median(committed[name]));
    for (const auto& [name, values] : other) {
        if (name.rfind("heap", 0) == 0)
            std::printf("    %-34s allocated %7.0f KB in %.0f blocks\n", name.c_str(), Median(values),
                        Median(blocks[name]));
        else if (name == "process")
            std::printf("    %-34s working set %7.0f KB, private %7.0f KB (the program's own count)\n",
                        name.c_str(), Median(values), Median(blocks[name]));
        else
            std::printf("    %-34s committed %7.0f KB  resident %7.0f KB\n", name.c_str(), Median(values),
                        Median(blocks[name]));
    }
    return 0;
}
