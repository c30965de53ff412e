// How long LoadSettings and SaveSettings take for a full profile: 100 custom
// shortcuts, 100 separate windows, 100 key mappings, every section filled;
// then their parts one by one: reading the file, parsing it, the sections of
// their own owners (SHORTCUTS among them), the mirror and the file checks.
#include "frame/settings_support.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/store/settings_internal.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <cstdio>

using namespace settings_test;

namespace {
// The frequency is fixed while the system runs, so asking for it again on each call is sound;
// Measure does so after the second time stamp, outside the timed span.
double Milliseconds(LARGE_INTEGER start, LARGE_INTEGER end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Runs work once per round and passes it the round's number, which lets a caller write different
// values each time. The best round is the one least disturbed by the rest of the system, and a
// mean far above it shows uneven rounds. rounds must be at least 1, as the mean divides by it.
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
    // The path has to be set before the save, so that the filled profile lands in the temporary
    // folder. All later figures work on the file made here.
    wcscpy(g_SettingsPath, path.c_str());
    SaveSettings(false, false);
    std::string file = ReadBytes(path);
    wprintf(L"full profile: %zu bytes\n", file.size());

    const int rounds = 10;
    Measure("LoadSettings (settings file)", rounds, [&](int) {
        // The reset comes first so that the load starts from cleared settings. The path is set
        // after it, so the load reads this file whatever the reset does to the path.
        ResetAll();
        wcscpy(g_SettingsPath, path.c_str());
        LoadSettings(false);
    });
    // The last LoadSettings round has just filled the settings from this file, so there is nothing
    // new to store.
    Measure("SaveSettings (whole file, nothing changed)", rounds, [&](int) { SaveSettings(false, false); });
    // The values alternate with the round's parity, so each round differs from the one before:
    // g_InputSpeed is -3 in round 0 and 3 in round 1. The window edges also differ by round, such
    // as 2005 for window 5 in round 2.
    Measure("SaveSettings (whole file, every value changed)", rounds, [&](int i) {
        g_InputSpeed = i % 2 ? 3 : -3;
        g_MoveSpeed = i % 2 ? 2 : -2;
        for (int k = 0; k < kControllerInputCount; ++k) g_JoyInputTypes[k] = i % 2 ? 0 : 1;
        for (int k = 0; k < kSeparateCount; ++k) g_SeparateRects[k].left = i * 1000 + k;
        SaveSettings(false, false);
    });
    wchar_t mirror[MAX_PATH];
    // This fills in the mirror's path, which the mirror figures from here on use.
    GetSettingsFilePath(true, -1, true, mirror);
    Measure("SaveSettings (mirror)", rounds, [&](int i) {
        g_InputSpeed = i % 2 ? 1 : -1;
        SaveSettings(true, false);
    });
    Measure("LoadSettings (mirror, secure-desktop instance)", rounds, [&](int) {
        ResetAll();
        // The mode is set after the reset and put back after the load, so that the later figures
        // run as a normal instance again.
        g_InstanceMode = INSTANCE_COMPANION;
        wcscpy(g_SettingsPath, mirror);
        LoadSettings(true);
        g_InstanceMode = INSTANCE_NORMAL;
    });

    // The parts. "Cold" means after the system's cache of the file was let go,
    // as at the first read of a run and after every save.
    auto flush = [&] { WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str()); };
    wprintf(L"parts of LoadSettings:\n");
    Measure("  reading: the file's bytes", rounds, [&](int) {
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // One mebibyte is as much as a default thread stack holds, so the buffer is static. A
        // longer file would be read only up to that size.
        static char bytes[1 << 20];
        DWORD done = 0;
        ReadFile(handle, bytes, sizeof(bytes), &done, nullptr);
        CloseHandle(handle);
    });
    Measure("  parsing: first key read, cold", rounds, [&](int) {
        // Letting the cache go inside the timed work makes each round cold; done once outside,
        // only the first round would be.
        flush();
        GetPrivateProfileIntW(L"SETTINGS", L"INPUT_SPEED", 0, path.c_str());
    });
    Measure("  one key read by path, warm (x100)", rounds, [&](int) {
        // A round is 100 reads, so 2.00 ms printed means 0.02 ms per key.
        for (int k = 0; k < 100; ++k) GetPrivateProfileIntW(L"EYE_CLOSE", L"INPUT_SPEED", 0, path.c_str());
    });
    Measure("  SETTINGS read whole, warm", rounds, [&](int) {
        IniSection section;
        section.Load(path.c_str(), L"SETTINGS");
    });
    // The warm figures rely on the reads before them having left the file in the system's cache; a
    // flush or a save put in between would make their first round cold.
    Measure("  SHORTCUTS: LoadShortcutSettings, warm", rounds, [&](int) { LoadShortcutSettings(path.c_str()); });
    Measure("  VK_JOY: LoadKeyToPadMap, warm", rounds, [&](int) { LoadKeyToPadMap(path.c_str()); });
    Measure("  SP_RECO: LoadVoiceCommands, warm", rounds, [&](int) { LoadVoiceCommands(path.c_str()); });
    Measure("  EYE_CLOSE, FACIAL_EXPRESSION, warm", rounds, [&](int) { LoadGestureSettings(path.c_str()); });
    Measure("LoadSettings, cold", rounds, [&](int) {
        ResetAll();
        wcscpy(g_SettingsPath, path.c_str());
        // The flush stands right before the load, so that nothing else can bring the file back
        // into the cache.
        flush();
        LoadSettings(false);
    });

    // The cold LoadSettings above has just filled the settings from the file, which is what makes
    // the saves of its sections below unchanged ones. A step that alters a setting in between
    // would spoil that.
    wprintf(L"parts of SaveSettings, nothing changed:\n");
    wchar_t checked[MAX_PATH];
    Measure("  file checks: settings file", rounds, [&](int) { GetSettingsFilePath(false, -1, true, checked); });
    Measure("  file checks: mirror", rounds, [&](int) { GetSettingsFilePath(true, -1, true, checked); });
    Measure("  stored SETTINGS, JOY_KEYS, SHORTCUTS, cold", rounds, [&](int) {
        // One flush serves three loads: the first pays for parsing the file, and the other two
        // find it in the cache.
        flush();
        IniSection a, b, c;
        a.Load(path.c_str(), L"SETTINGS");
        b.Load(path.c_str(), L"JOY_KEYS");
        c.Load(path.c_str(), L"SHORTCUTS");
    });
    Measure("  SHORTCUTS: SaveShortcutSettings", rounds, [&](int) { SaveShortcutSettings(path.c_str()); });
    Measure("  VK_JOY: SaveKeyToPadMap", rounds, [&](int) { SaveKeyToPadMap(path.c_str()); });
    Measure("  SP_RECO: SaveVoiceCommands", rounds, [&](int) { SaveVoiceCommands(path.c_str()); });
    Measure("  EYE_CLOSE: SaveEyeCloseSettings", rounds, [&](int) { SaveEyeCloseSettings(path.c_str()); });
    Measure("  FACIAL_EXPRESSION: SaveFacialExpressionSettings", rounds,
            [&](int) { SaveFacialExpressionSettings(path.c_str()); });
    Measure("  the mirror, nothing changed", rounds, [&](int) { SaveSettings(true, false); });
    Measure("  one mirror key, unchanged, through its checks", rounds,
            [&](int) { WriteIniValueIfChanged(L"SETTINGS", L"INPUT_SPEED", L"-1", mirror); });
    Measure("SaveSettings (whole file, nothing changed)", rounds, [&](int) { SaveSettings(false, false); });
    // Both saves are timed as one round, so this figure is to be held against the sum of the
    // separate file and mirror figures.
    Measure("SaveSettings (file and mirror, as at exit)", rounds, [&](int) {
        SaveSettings(false, false);
        SaveSettings(true, true);
    });
    SaveSettings(true, true);
    return 0;
}
