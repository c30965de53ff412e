// How long LoadSettings and SaveSettings take for a full profile: 100 custom
// shortcuts, 100 separate windows, 100 key mappings, every section filled.
#include "frame/settings_support.h"
#include "frame/process.h"
#include "frame/settings.h"
#include <cstdio>

using namespace settings_test;

namespace {
double Milliseconds(LARGE_INTEGER start, LARGE_INTEGER end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename F>
void Measure(const char* name, int rounds, F&& work) {
    double best = 1e9, total = 0;
    for (int i = 0; i < rounds; ++i) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        work(i);
        QueryPerformanceCounter(&end);
        double ms = Milliseconds(start, end);
        total += ms;
        if (ms < best) best = ms;
    }
    wprintf(L"%-48hs best %8.2f ms  mean %8.2f ms  (%d rounds)\n", name, best, total / rounds, rounds);
}
}  // namespace

int wmain() {
    TempFolder temp;
    std::wstring path = temp.Path(L"tq.ini");
    FillFullProfile();
    WriteIni(path, L"[EYE_CLOSE]\nINPUT_TYPE=-3,-4\nLEFT.KEY=2,65\nRIGHT.VJOY=257\n"
                   L"[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=-3\nMOUTH.KEY=2,66\n"
                   L"[SP_RECO]\nSP_RECO=1\nVOSK=2\n[IRISBOND]\nCALIBRATION=abc\n[SWITCHBOT]\nDEVICE1=1\n");
    wcscpy(g_SettingsPath, path.c_str());
    SaveSettings(false, false);
    std::string file = ReadBytes(path);
    wprintf(L"full profile: %zu bytes\n", file.size());

    const int rounds = 10;
    Measure("LoadSettings (settings file)", rounds, [&](int) {
        ResetAll();
        wcscpy(g_SettingsPath, path.c_str());
        LoadSettings(false);
    });
    Measure("SaveSettings (whole file, nothing changed)", rounds, [&](int) { SaveSettings(false, false); });
    Measure("SaveSettings (whole file, every value changed)", rounds, [&](int i) {
        g_InputSpeed = i % 2 ? 3 : -3;
        g_MoveSpeed = i % 2 ? 2 : -2;
        for (int k = 0; k < kControllerInputCount; ++k) g_JoyInputTypes[k] = i % 2 ? 0 : 1;
        for (int k = 0; k < kSeparateCount; ++k) g_SeparateRects[k].left = i * 1000 + k;
        SaveSettings(false, false);
    });
    wchar_t mirror[MAX_PATH];
    GetSettingsFilePath(true, -1, true, mirror);
    Measure("SaveSettings (mirror)", rounds, [&](int i) {
        g_InputSpeed = i % 2 ? 1 : -1;
        SaveSettings(true, false);
    });
    Measure("LoadSettings (mirror, secure-desktop instance)", rounds, [&](int) {
        ResetAll();
        g_InstanceMode = INSTANCE_COMPANION;
        wcscpy(g_SettingsPath, mirror);
        LoadSettings(true);
        g_InstanceMode = INSTANCE_NORMAL;
    });
    SaveSettings(true, true);
    return 0;
}
