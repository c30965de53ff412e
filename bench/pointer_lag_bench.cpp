// Frame to pointer move: the running program follows a FreeTrack source; a
// head turn of +-8 degrees (targets 683 pixels apart: a jump) is published and
// the time until the system pointer stands on the target is measured, with UI
// Automation and without it. Milliseconds from the frame that carries the
// turn.
#include "support/e2e.h"
#include "support/head_sources.h"
#include "support/uia_registration.h"
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

bool PointerOn(POINT target) {
    POINT now;
    return GetCursorPos(&now) && std::abs(now.x - target.x) <= 1 && std::abs(now.y - target.y) <= 1;
}

}  // namespace

int wmain() {
    e2e::OpentrackInstalled opentrack;
    if (!opentrack.Ok()) return 1;
    const int kTurns = 40;
    for (bool automation : {true, false}) {
        e2e::KillAllNamed(L"tq.exe");
        UnregisterUiaStandIn();
        std::unique_ptr<UiaStandInRegistration> registration;
        if (automation) registration = std::make_unique<UiaStandInRegistration>();
        e2e::FreeTrackPublisher source(5);
        source.SetYaw(-14);
        SetCursorPos(5, GetSystemMetrics(SM_CYSCREEN) / 2);
        e2e::Process tq;
        if (!tq.Start(e2e::BinPath(L"tq.exe"), L"")) return 2;
        if (!e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000)) return 3;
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
        if (lags.empty()) {
            std::printf("%s UI Automation: no turn reached its target within 3 s (%d turns)\n",
                        automation ? "with" : "without", kTurns);
        } else {
            std::printf("%s UI Automation: frame to pointer, %zu of %d turns: median %.2f ms, 90%% %.2f ms, "
                        "slowest %.2f ms; %d not within 3 s\n",
                        automation ? "with" : "without", lags.size(), kTurns, lags[lags.size() / 2],
                        lags[lags.size() * 9 / 10], lags.back(), missed);
        }
        HWND window = e2e::FindTopWindow(L"Tavimo", tq.Id(), true);
        if (window) PostMessageW(window, WM_CLOSE, 0, 0);
        tq.WaitExit(10000);
    }
    UnregisterUiaStandIn();
    return 0;
}
