// How often the Titan One module passes the physical controller through: its
// x64 twin runs against the stand-in device library with no record written,
// and the device writes are counted over a few seconds (one per round; the
// module means a round a millisecond). Each run is held against a bound that
// a sleep of one scheduler tick (64 rounds a second) cannot meet; the
// benchmark fails below it. The bound holds on an idle machine: a loaded one
// (other Wine sessions beside it) slows the rounds under Wine.
#include "support/e2e.h"
#include "titanone/gcdapi_standin.h"
#include <cstdio>
#include <cstring>

int wmain() {
    const wchar_t kModule[] = L"tqt1_x64test.exe";
    e2e::KillAllNamed(kModule);
    HANDLE stateMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(GcdapiStandInState),
                                         GCDAPI_STANDIN_STATE);
    auto* state = stateMap ? static_cast<GcdapiStandInState*>(MapViewOfFile(stateMap, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                           : nullptr;
    HANDLE mainMutex = CreateMutexW(nullptr, FALSE, L"Tavimo");
    if (!state || !mainMutex) return 1;
    memset(state, 0, sizeof(*state));
    state->loadResult = state->connected = state->readResult = state->writeResult = 1;
    e2e::Process module;
    if (!module.Start(e2e::BinPath(kModule), L"") ||
        !e2e::WaitTopWindow(L"Tavimo T1", module.Id(), false, 10000)) {
        fwprintf(stderr, L"the module did not start\n");
        return 1;
    }
    const double kLeastRate = 500.0;
    int result = 0;
    for (int run = 1; run <= 3; ++run) {
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        const LONG before = state->writeCount;
        QueryPerformanceCounter(&start);
        Sleep(2000);
        const LONG after = state->writeCount;
        QueryPerformanceCounter(&end);
        const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
        const double rate = (after - before) / seconds;
        printf("run %d: %.0f rounds per second (%ld device writes in %.2f s); at least %.0f: %s\n", run, rate,
               static_cast<long>(after - before), seconds, kLeastRate, rate >= kLeastRate ? "met" : "NOT MET");
        if (rate < kLeastRate) result = 1;
    }
    CloseHandle(mainMutex);   // the module ends within about a second
    module.WaitExit(5000);
    e2e::KillAllNamed(kModule);
    UnmapViewOfFile(state);
    CloseHandle(stateMap);
    return result;
}
