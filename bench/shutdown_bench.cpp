// Closing the program: WM_CLOSE to the end of the process, and each step of
// the shutdown as the test build stamps it, with UI Automation, without it
// (its box open on a thread of its own) and with the box about a damaged
// profile open. Medians of several runs, milliseconds after WM_CLOSE.
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Multiplying by 1000.0 first makes the sum floating point, so fractions of a millisecond survive:
// 25,000 ticks at 10,000,000 a second give 2.5.
double Ms(LONGLONG ticks) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return ticks * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Takes a copy, so sorting leaves the caller's run order alone. Five values give the third
// smallest, an even count the upper of the middle two, and no values -1.
double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The fixed seed gives the same bytes in every run, so the runs stay comparable. The 32-bit state
// wraps on overflow, and each byte comes from bits 16 to 23, which repeat far later than the
// lowest bits.
void WriteDamagedProfile(const std::wstring& profile) {
    std::vector<unsigned char> bytes(4096);
    uint32_t state = 12345;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 16);
    bytes[0] = 0x80;
    bytes[1] = 0xFF;
    HANDLE file = CreateFileW(profile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

int wmain() {
    wchar_t appData[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) return 1;
    const std::wstring folder = std::wstring(appData) + L"\\Tavimo";
    const std::wstring profile = folder + L"\\tq.ini";
    CreateDirectoryW(folder.c_str(), nullptr);
    struct Case {
        const char* name;
        bool automation;
        bool damaged;
    };
    // The damaged case keeps UI Automation, so it differs from the first case only in the profile.
    const Case cases[] = {{"with UI Automation", true, false},
                          {"without UI Automation (its box open)", false, false},
                          {"with the damaged-profile box open", true, true}};
    const int kRuns = 5;
    for (const Case& c : cases) {
        std::vector<double> totals;
        // The map sorts steps by name; this list keeps the order in which they were first logged,
        // for printing.
        std::vector<std::string> order;
        std::map<std::string, std::vector<double>> steps;
        for (int run = 0; run < kRuns; ++run) {
            e2e::KillAllNamed(L"tq_hooked.exe");
            UnregisterUiaStandIn();
            // Declared outside the condition so that the registration object lives until the run
            // ends, after the process has been waited for.
            std::unique_ptr<UiaStandInRegistration> automation;
            if (c.automation) automation = std::make_unique<UiaStandInRegistration>();
            DeleteFileW((profile + L".bak").c_str());
            if (c.damaged)
                WriteDamagedProfile(profile);
            else
                DeleteFileW(profile.c_str());
            // Made before the program starts, so that the name exists when it looks for it. A new
            // mapping is zero-filled, so the count starts at 0.
            HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ShutdownLog),
                                                TQ_SHUTDOWN_LOG_NAME);
            auto* log = mapping ? static_cast<ShutdownLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
            if (!log) return 2;
            e2e::Process tq;
            if (!tq.Start(e2e::BinPath(L"tq_hooked.exe"), L"")) return 3;
            HWND window = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
            if (!window) return 4;
            if (!c.automation || c.damaged)
                e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 10000);
            Sleep(1000);
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            // Posting returns at once, so the wait below times the whole shutdown.
            PostMessageW(window, WM_CLOSE, 0, 0);
            const bool ended = tq.WaitExit(30000);
            QueryPerformanceCounter(&end);
            // A run still going after 30 s counts as 30000 and so still weighs on the median and
            // the slowest figure.
            totals.push_back(ended ? Ms(end.QuadPart - start.QuadPart) : 30000);
            // This view keeps the log readable after the process has ended. The count is checked
            // against the capacity to stay inside the array.
            for (LONG i = 0; i < log->count && i < kShutdownLogCapacity; ++i) {
                const std::string step = log->entries[i].step;
                if (std::find(order.begin(), order.end(), step) == order.end()) order.push_back(step);
                // The performance counter is common to all processes, so the program's stamps can
                // be set against this start.
                steps[step].push_back(Ms(log->entries[i].counter - start.QuadPart));
            }
            UnmapViewOfFile(log);
            CloseHandle(mapping);
        }
        std::printf("%s: WM_CLOSE to process end, median of %d: %.0f ms (slowest %.0f ms)\n", c.name, kRuns,
                    Median(totals), *std::max_element(totals.begin(), totals.end()));
        for (const std::string& step : order)
            std::printf("    %-40s %7.1f ms\n", step.c_str(), Median(steps[step]));
    }
    UnregisterUiaStandIn();
    DeleteFileW(profile.c_str());
    DeleteFileW((profile + L".bak").c_str());
    return 0;
}
