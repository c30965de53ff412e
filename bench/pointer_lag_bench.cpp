// Frame to pointer move: the running program follows a FreeTrack source, then
// a face app over UDP; a head turn of +-8 degrees (targets 683 pixels apart: a
// jump) is published and the time until the system pointer stands on the
// target is measured, with UI Automation and without it. Milliseconds from
// the frame (or packet) that carries the turn.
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

// A fresh profile without clicks; with a port, the face app's.
bool WriteProfile(uint16_t vmcPort) {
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
    WritePrivateProfileStringW(L"SETTINGS", L"INPUT_LIST", L"-1", file.c_str());
    if (vmcPort) {
        WritePrivateProfileStringW(L"SETTINGS", L"VMC_PORT", std::to_wstring(vmcPort).c_str(), file.c_str());
        WritePrivateProfileStringW(L"SETTINGS", L"HT_MSG_TYPE", L"0", file.c_str());
    }
    return true;
}

void MeasureTurns(e2e::HeadSource& source, const char* name, bool automation) {
    const int kTurns = 40;
    source.SetYaw(-14);
    SetCursorPos(5, GetSystemMetrics(SM_CYSCREEN) / 2);
    e2e::Process tq;
    if (!tq.Start(e2e::BinPath(L"tq.exe"), L"") || !e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000)) {
        std::printf("%s: the program did not start\n", name);
        return;
    }
    e2e::WaitUntil([&] { return PointerOn(e2e::HeadTarget(-14)); }, 20000);
    std::vector<double> lags;
    int missed = 0;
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
        Sleep(50);
    }
    std::sort(lags.begin(), lags.end());
    const char* with = automation ? "with" : "without";
    if (lags.empty())
        std::printf("%s, %s UI Automation: no turn of %d reached its target within 3 s\n", name, with, kTurns);
    else
        std::printf("%s, %s UI Automation: frame to pointer, %zu of %d turns: median %.2f ms, 90%% %.2f ms, "
                    "slowest %.2f ms; %d not within 3 s\n",
                    name, with, lags.size(), kTurns, lags[lags.size() / 2], lags[lags.size() * 9 / 10], lags.back(),
                    missed);
    HWND window = e2e::FindTopWindow(L"Tavimo", tq.Id(), true);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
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
            if (face) {
                e2e::VmcSender source(port, 8);
                MeasureTurns(source, "face app over UDP", automation);
            } else {
                e2e::OpentrackInstalled opentrack;
                e2e::FreeTrackPublisher source(5);
                MeasureTurns(source, "FreeTrack", automation);
            }
        }
    }
    UnregisterUiaStandIn();
    return 0;
}
