// Frame to pointer move: the running program, with its default settings,
// follows a FreeTrack source, then a face app over UDP (whose port is the one
// setting written); a head turn of +-8 degrees (targets 683 pixels apart: a
// jump) is published and the time until the system pointer stands on the
// target is measured, with UI Automation and without it, and beside them for
// a bare follower that only moves the pointer to each new FreeTrack frame.
// Milliseconds from the frame (or packet) that carries the turn. The count of
// turns that never arrived and of the times the main window's caption read
// "Tavimo (Paused)" tell whether the program stood in its own way.
#include <winsock2.h>   // before windows.h
#include "support/e2e.h"
#include "support/head_sources.h"
#include "support/udp_port.h"
#include "support/uia_registration.h"
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

bool PointerOn(POINT target) {
    POINT now;
    return GetCursorPos(&now) && std::abs(now.x - target.x) <= 1 && std::abs(now.y - target.y) <= 1;
}

std::wstring SettingsPath() {
    wchar_t appData[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) return L"";
    const std::wstring folder = std::wstring(appData) + L"\\Tavimo";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\tq.ini";
}

// No settings file (the defaults); with a port, one that names the face app's.
bool WriteProfile(uint16_t vmcPort) {
    const std::wstring file = SettingsPath();
    if (file.empty()) return false;
    DeleteFileW(file.c_str());
    if (!vmcPort) return true;
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const BYTE bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(handle, bom, 2, &written, nullptr);
    CloseHandle(handle);
    WritePrivateProfileStringW(L"SETTINGS", L"VMC_PORT", std::to_wstring(vmcPort).c_str(), file.c_str());
    WritePrivateProfileStringW(L"SETTINGS", L"HT_MSG_TYPE", L"0", file.c_str());
    return true;
}

// 40 turns against whatever follows the source; main is the program's main
// window (null for the bare follower).
void MeasureTurns(e2e::HeadSource& source, const char* name, HWND main) {
    const int kTurns = 40;
    e2e::WaitUntil([&] { return PointerOn(e2e::HeadTarget(-14)); }, 20000);
    std::vector<double> lags;
    int missed = 0, pausedSightings = 0;
    auto paused = [&] {
        if (main && e2e::WindowText(main) == L"Tavimo (Paused)") ++pausedSightings;
    };
    for (int turn = 0; turn < kTurns; ++turn) {
        const double yaw = turn % 2 ? -8.0 : 8.0;
        const POINT target = e2e::HeadTarget(yaw);
        const LONGLONG sent = source.SetYaw(yaw);
        LONGLONG reached = 0;
        e2e::WaitUntil(
            [&] {
                if (!PointerOn(target)) return false;
                LARGE_INTEGER now;
                QueryPerformanceCounter(&now);
                reached = now.QuadPart;
                return true;
            },
            3000, 0);
        if (reached)
            lags.push_back(e2e::CounterMs(reached - sent));
        else
            ++missed;
        paused();
        for (int i = 0; i < 10; ++i) {
            Sleep(5);
            paused();
        }
    }
    std::sort(lags.begin(), lags.end());
    if (lags.empty())
        std::printf("%s: no turn of %d reached its target within 3 s", name, kTurns);
    else
        std::printf("%s: frame to pointer, %zu of %d turns: median %.2f ms, 90%% %.2f ms, slowest %.2f ms; "
                    "%d not within 3 s",
                    name, lags.size(), kTurns, lags[lags.size() / 2], lags[lags.size() * 9 / 10], lags.back(),
                    missed);
    if (main) std::printf("; caption read \"Paused\" %d times", pausedSightings);
    std::printf("\n");
}

void MeasureProgram(e2e::HeadSource& source, const char* name) {
    source.SetYaw(-14);
    SetCursorPos(5, GetSystemMetrics(SM_CYSCREEN) / 2);
    e2e::Process tq;
    HWND main = nullptr;
    if (!tq.Start(e2e::BinPath(L"tq.exe"), L"") || !(main = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000))) {
        std::printf("%s: the program did not start\n", name);
        return;
    }
    MeasureTurns(source, name, main);
    PostMessageW(main, WM_CLOSE, 0, 0);
    tq.WaitExit(10000);
}

}  // namespace

int wmain() {
    const uint16_t port = e2e::FreeUdpPort();
    for (bool face : {false, true}) {
        for (bool automation : {true, false}) {
            e2e::KillAllNamed(L"tq.exe");
            UnregisterUiaStandIn();
            std::unique_ptr<UiaStandInRegistration> registration;
            if (automation) registration = std::make_unique<UiaStandInRegistration>();
            if (!WriteProfile(face ? port : 0)) return 1;
            const std::string name = std::string(face ? "face app over UDP" : "FreeTrack") + ", default settings, " +
                                     (automation ? "with" : "without") + " UI Automation";
            if (face) {
                e2e::VmcSender source(port, 8);
                MeasureProgram(source, name.c_str());
            } else {
                e2e::OpentrackInstalled opentrack;
                e2e::FreeTrackPublisher source(5);
                MeasureProgram(source, name.c_str());
            }
        }
    }
    UnregisterUiaStandIn();
    DeleteFileW(SettingsPath().c_str());
    {
        e2e::FreeTrackPublisher source(5);
        source.SetYaw(-14);
        SetCursorPos(5, GetSystemMetrics(SM_CYSCREEN) / 2);
        e2e::Process follower;
        if (follower.Start(e2e::BinPath(L"barefollower.exe"), L""))
            MeasureTurns(source, "FreeTrack, bare follower", nullptr);
        else
            std::printf("the bare follower did not start\n");
    }
    return 0;
}
