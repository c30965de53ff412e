// Memory of the running program with a tracker (a FreeTrack source) beside a
// bare window program under the same Wine: resident and private bytes from
// outside, and both programs' own reports side by side: every module, private
// memory (thread stacks, heaps, the rest; the largest allocations), mapped
// memory, each heap and the threads with where they started. The program
// starts with the pointer at the left edge and the head aimed at the right,
// and must follow it. Medians (and the smallest) of several runs.
//   bench_memory [runs] [seconds of tracking before the figures]
//   bench_memory soak [seconds] [nouia]: resident growth while following a
//   turning head, beside a bare follower under the same frames (nouia: with
//   no UI Automation, so without the pointer watcher's passes)
#include "support/e2e.h"
#include "support/head_sources.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <psapi.h>
#include <shlobj.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where the head aims: far right of the middle row.
constexpr double kYaw = -14;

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

// A program's report, parsed (see tests/tools/memory_report.cpp).
struct Report {
    std::map<std::string, std::pair<double, double>> modules;   // committed, resident (KB)
    std::map<std::string, std::pair<double, double>> other;     // private, mapped, heap n (allocated KB, blocks)
    std::map<std::string, double> counts;                        // private kinds: allocations; threads
    std::vector<std::string> blocks;                             // the largest private allocations
};

bool AskReport(HWND window, Report* out) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(MemoryReport),
                                        TQ_MEMORY_REPORT_MESSAGE);
    auto* report = mapping ? static_cast<MemoryReport*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!report) return false;
    PostMessageW(window, RegisterWindowMessageW(TQ_MEMORY_REPORT_MESSAGE), 0, 0);
    const bool done = e2e::WaitUntil([&] { return report->done != 0; }, 20000);
    if (done) {
        static char text[kMemoryReportChars * 2];
        WideCharToMultiByte(CP_UTF8, 0, report->text, -1, text, sizeof(text), nullptr, nullptr);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string kind, name;
            double a = 0, b = 0;
            if (!(fields >> kind >> name >> a >> b)) continue;
            if (kind == "module") {
                // Module names differ in case between programs (USER32.dll, user32.dll).
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                out->modules[name] = {a, b};
            } else if (kind.rfind("private-", 0) == 0) {
                out->other[kind] = {a, b};
                out->counts[kind] = std::atof(name.c_str());
            } else if (kind == "threads") {
                out->counts[kind] = a;
            } else if (kind == "threadstart") {
                out->blocks.push_back("    thread started at " + name);
            } else if (kind == "block") {
                char row[160];
                std::snprintf(row, sizeof(row), "    %-34s committed %7.0f KB  resident %7.0f KB", name.c_str(), a, b);
                out->blocks.push_back(row);
            } else {
                out->other[kind + (name == "-" ? "" : " " + name)] = {a, b};
            }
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
// The pointer starts at the left edge and the head aims at the right: the
// first move is more than half the screen, which the program makes exactly
// (shorter ones are smoothed and stop within the smoothing's dead zone).
bool Track(const wchar_t* exe, const wchar_t* windowClass, bool tracker, int seconds, Run* run) {
    SetCursorPos(5, GetSystemMetrics(SM_CYSCREEN) / 2);
    e2e::Process process;
    if (!process.Start(e2e::BinPath(exe), L"")) return false;
    HWND window = e2e::WaitTopWindow(windowClass, process.Id(), true, 30000);
    if (!window) return false;
    if (tracker && !e2e::WaitUntil([] { return PointerOn(e2e::HeadTarget(kYaw)); }, 30000)) {
        POINT at = {};
        GetCursorPos(&at);
        std::printf("    (%ls: the pointer did not follow the tracker: at %ld,%ld)\n", exe, at.x, at.y);
    }
    Sleep(static_cast<DWORD>(seconds) * 1000);
    run->counters = Measure(process.Handle());
    if (wcscmp(exe, L"tq.exe") != 0) run->reported = AskReport(window, &run->report);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (!process.WaitExit(20000)) process.Kill();
    return true;
}

// Medians over the runs that reported.
struct Medians {
    std::map<std::string, double> committed, resident, other, blocks, counts;
    std::vector<std::string> largest;   // of the last run that reported
};

Medians TakeMedians(const std::vector<Run>& runs) {
    std::map<std::string, std::vector<double>> committed, resident, other, blocks, counts;
    Medians medians;
    for (const Run& run : runs) {
        if (!run.reported) continue;
        for (const auto& [name, figures] : run.report.modules) {
            committed[name].push_back(figures.first);
            resident[name].push_back(figures.second);
        }
        for (const auto& [name, figures] : run.report.other) {
            other[name].push_back(figures.first);
            blocks[name].push_back(figures.second);
        }
        for (const auto& [name, count] : run.report.counts) counts[name].push_back(count);
        medians.largest = run.report.blocks;
    }
    for (const auto& [name, values] : committed) medians.committed[name] = Median(values);
    for (const auto& [name, values] : resident) medians.resident[name] = Median(values);
    for (const auto& [name, values] : other) medians.other[name] = Median(values);
    for (const auto& [name, values] : blocks) medians.blocks[name] = Median(values);
    for (const auto& [name, values] : counts) medians.counts[name] = Median(values);
    return medians;
}

double Sum(const std::map<std::string, double>& values) {
    double sum = 0;
    for (const auto& [name, value] : values) sum += value;
    return sum;
}

// One figure of both programs and their difference; "-" where a program has none.
void PrintRow(const std::string& name, const std::map<std::string, double>& bare,
              const std::map<std::string, double>& program, const char* unit) {
    auto at = [&](const std::map<std::string, double>& values) {
        auto found = values.find(name);
        return found == values.end() ? -1.0 : found->second;
    };
    const double b = at(bare), p = at(program);
    char bareText[32] = "-", programText[32] = "-";
    if (b >= 0) std::snprintf(bareText, sizeof(bareText), "%.0f", b);
    if (p >= 0) std::snprintf(programText, sizeof(programText), "%.0f", p);
    std::printf("    %-34s %9s %9s %+9.0f %s\n", name.c_str(), bareText, programText, (p < 0 ? 0 : p) - (b < 0 ? 0 : b),
                unit);
}

// A soak: the program follows a head that keeps turning (a new pose every
// 5 ms from a FreeTrack source writing 1 kHz frames) for the given time, and
// its resident memory is taken after a warm-up and at the end; the bare
// follower under the same frames gives the growth that Wine itself keeps for
// the injected moves (about 60 bytes each).
bool SoakOne(const wchar_t* exe, const wchar_t* arguments, const wchar_t* windowClass, e2e::FreeTrackPublisher* source,
             int seconds, double* startMb, double* endMb, LONGLONG* poses) {
    e2e::Process process;
    if (!process.Start(e2e::BinPath(exe), arguments)) return false;
    HWND window = windowClass ? e2e::WaitTopWindow(windowClass, process.Id(), true, 30000) : nullptr;
    if (windowClass && !window) return false;
    // The test build's own figures tell where the growth goes.
    const bool reports = wcscmp(exe, L"tq_hooked.exe") == 0;
    Report before, after;
    auto turn = [&](int forMs) {
        const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(forMs);
        for (LONGLONG i = 0; GetTickCount64() < until; ++i) {
            source->SetYaw(i % 2 ? -6.0 : 6.0);
            Sleep(5);
            ++*poses;
        }
    };
    turn(10000);   // warm-up: start-up, the tracker found, first allocations
    *startMb = Measure(process.Handle()).residentMb;
    const bool reportedBefore = reports && AskReport(window, &before);
    *poses = 0;
    turn(seconds * 1000);
    *endMb = Measure(process.Handle()).residentMb;
    if (reportedBefore && AskReport(window, &after)) {
        for (const auto& [name, figures] : after.other) {
            auto was = before.other.find(name);
            const double grown = figures.first - (was == before.other.end() ? 0 : was->second.first);
            if (grown >= 64 || grown <= -64) std::printf("        %-30s %+8.0f KB\n", name.c_str(), grown);
        }
        for (const auto& [name, figures] : after.modules) {
            auto was = before.modules.find(name);
            const double grown = figures.second - (was == before.modules.end() ? 0 : was->second.second);
            if (grown >= 64 || grown <= -64) std::printf("        module %-23s %+8.0f KB\n", name.c_str(), grown);
        }
    }
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (!window || !process.WaitExit(20000)) process.Kill();
    return true;
}

int Soak(int seconds, bool automation) {
    e2e::KillAllNamed(L"tq.exe");
    e2e::KillAllNamed(L"barefollower.exe");
    UnregisterUiaStandIn();
    // Without UI Automation the pointer watcher makes no passes: what grows
    // then is the tracker's and the main window's.
    std::unique_ptr<UiaStandInRegistration> registration;
    if (automation) registration = std::make_unique<UiaStandInRegistration>();
    e2e::OpentrackInstalled opentrack;
    e2e::FreeTrackPublisher source(1);
    std::printf("soak of %d s, the head turning every 5 ms (FreeTrack frames at 1 kHz); the test build's own "
                "figures that grew:\n", seconds);
    // The bare follower also as one that takes the mouse's raw input, as the
    // program does.
    const struct {
        const wchar_t* exe;
        const wchar_t* arguments;
        const wchar_t* windowClass;
    } programs[] = {{L"barefollower.exe", L"", nullptr},
                    {L"barefollower.exe", L"rawinput", nullptr},
                    {L"tq.exe", L"", L"Tavimo"},
                    {L"tq_hooked.exe", L"", L"Tavimo"}};
    for (const auto& program : programs) {
        if (program.windowClass && !WriteProfile()) return 1;
        double start = 0, end = 0;
        LONGLONG poses = 0;
        if (!SoakOne(program.exe, program.arguments, program.windowClass, &source, seconds, &start, &end, &poses))
            return 2;
        wchar_t name[64];
        swprintf(name, 64, L"%ls%ls%ls", program.exe, program.arguments[0] ? L" " : L"", program.arguments);
        std::printf("    %-26ls resident %6.1f MB after the warm-up, %6.1f MB at the end: %+7.0f KB (%+.1f KB a minute, "
                    "%.0f bytes a pose of %lld)\n",
                    name, start, end, (end - start) * 1024.0, (end - start) * 1024.0 * 60.0 / seconds,
                    poses ? (end - start) * 1048576.0 / static_cast<double>(poses) : 0.0,
                    static_cast<long long>(poses));
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && wcscmp(argv[1], L"soak") == 0)
        return Soak(argc > 2 && _wtoi(argv[2]) > 0 ? _wtoi(argv[2]) : 120, !(argc > 3 && wcscmp(argv[3], L"nouia") == 0));
    const int runs = argc > 1 && _wtoi(argv[1]) > 0 ? _wtoi(argv[1]) : 3;
    const int seconds = argc > 2 && _wtoi(argv[2]) > 0 ? _wtoi(argv[2]) : 5;
    e2e::KillAllNamed(L"tq.exe");
    e2e::KillAllNamed(L"tq_hooked.exe");
    UnregisterUiaStandIn();
    UiaStandInRegistration automation;
    e2e::OpentrackInstalled opentrack;
    e2e::FreeTrackPublisher source(5);
    source.SetYaw(kYaw);

    std::vector<Run> bare, shipped, hooked;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!Track(L"tqbarewindow.exe", L"TqBareWindow", false, seconds, &run)) return 2;
        bare.push_back(run);
        run = Run();
        if (!WriteProfile()) return 1;
        if (!Track(L"tq.exe", L"Tavimo", true, seconds, &run)) return 3;
        shipped.push_back(run);
        run = Run();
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

    // Both programs' own figures, medians per item over the runs.
    const Medians b = TakeMedians(bare), p = TakeMedians(hooked);
    if (p.resident.empty() || b.resident.empty()) {
        std::printf("a program sent no memory report (bare window %s, test build %s)\n",
                    b.resident.empty() ? "none" : "sent", p.resident.empty() ? "none" : "sent");
        return 0;
    }
    std::set<std::string> names;
    for (const auto& [name, kb] : p.resident) names.insert(name);
    for (const auto& [name, kb] : b.resident) names.insert(name);
    std::vector<std::pair<double, std::string>> byGrowth;
    for (const std::string& name : names) {
        auto bareAt = b.resident.find(name);
        auto programAt = p.resident.find(name);
        byGrowth.push_back({(programAt == p.resident.end() ? 0 : programAt->second) -
                                (bareAt == b.resident.end() ? 0 : bareAt->second),
                            name});
    }
    std::sort(byGrowth.rbegin(), byGrowth.rend());
    std::printf("modules, resident KB: bare window program (%zu) %.0f, test build (%zu) %.0f, %+.0f; "
                "committed %.0f and %.0f KB\n",
                b.resident.size(), Sum(b.resident), p.resident.size(), Sum(p.resident),
                Sum(p.resident) - Sum(b.resident), Sum(b.committed), Sum(p.committed));
    std::printf("    %-34s %9s %9s %9s\n", "resident KB", "bare", "test", "growth");
    for (const auto& [growth, name] : byGrowth) PrintRow(name, b.resident, p.resident, "");
    std::printf("memory outside the modules, KB (resident; heaps: allocated):\n");
    std::set<std::string> others;
    for (const auto& [name, kb] : p.other) others.insert(name);
    for (const auto& [name, kb] : b.other) others.insert(name);
    for (const std::string& name : others) {
        if (name.rfind("heap", 0) == 0 || name == "process")
            PrintRow(name, b.other, p.other, "");
        else
            PrintRow(name, b.blocks, p.blocks, "");
    }
    std::printf("counts: allocations of each kind of private memory, threads:\n");
    for (const auto& [name, count] : p.counts) PrintRow(name, b.counts, p.counts, "");
    std::printf("largest private allocations and the threads of the test build (one run):\n");
    for (const std::string& row : p.largest) std::printf("%s\n", row.c_str());
    std::printf("largest private allocations and the threads of the bare window program (one run):\n");
    for (const std::string& row : b.largest) std::printf("%s\n", row.c_str());
    return 0;
}
