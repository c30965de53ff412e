// Without UI Automation (what every Wine prefix has) the running program
// follows the head as it does with it: a far turn moves the pointer within
// 50 ms of the frame that carries it, and held poses settle within the
// smoothing's dead zone. Once for a FreeTrack source and once for a face app
// over UDP.
#include <winsock2.h>   // before windows.h
#include "support/e2e.h"
#include "support/head_sources.h"
#include "support/udp_port.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Smoothing at speed 0 (weight 27.5) stops within half its weight of the
// target: the pointer is a whole pixel.
constexpr double kDeadZone = 27.5 / 2;

bool PointerNear(POINT target, double tolerance) {
    POINT now;
    return GetCursorPos(&now) && std::abs(now.x - target.x) <= tolerance && std::abs(now.y - target.y) <= tolerance;
}

// The exact x a yaw aims at (pitch 0 aims at the middle row).
double ExactTargetX(double yaw) {
    const double w = GetSystemMetrics(SM_CXSCREEN);
    return w / 2 - yaw * (w / 2) / 15.0;
}

class FollowWithoutUiaTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        UnregisterUiaStandIn();
        wchar_t appData[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData)));
        folder_ = std::wstring(appData) + L"\\Tavimo";
        CreateDirectoryW(folder_.c_str(), nullptr);
        settings_ = folder_ + L"\\tq.ini";
        HANDLE file = CreateFileW(settings_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const BYTE bom[2] = {0xFF, 0xFE};
        DWORD written = 0;
        WriteFile(file, bom, 2, &written, nullptr);
        CloseHandle(file);
        // No click: nothing under the moving pointer may be clicked.
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"INPUT_LIST", L"-1", settings_.c_str()));
        // Wine hands the program's own pointer moves to raw input as a real
        // mouse's: physical-input pausing would stop the following.
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"PAUSE_WHEN", L"0", settings_.c_str()));
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        DeleteFileW(settings_.c_str());
    }

    // Starts the program and waits until it follows the source at all.
    void StartFollowing(e2e::HeadSource& source) {
        // From the left edge the first target is more than half the screen
        // away: the pointer jumps onto it exactly.
        SetCursorPos(5, GetSystemMetrics(SM_CYSCREEN) / 2);
        source.SetYaw(-14);
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), L""));
        ASSERT_NE(e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000), nullptr);
        ASSERT_TRUE(e2e::WaitUntil([&] { return PointerNear(e2e::HeadTarget(-14), 1); }, 20000))
            << "the program never followed the source";
        // UI Automation is missing: the program says so once, in a box of its own.
        EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq_.Id()).empty(); }, 5000));
    }

    // 20 turns between +8 and -8 degrees: the targets lie 683 pixels apart,
    // beyond the jump distance, so each turn lands on its target at once.
    void CheckTurns(e2e::HeadSource& source) {
        std::vector<double> lags;
        int late = 0;
        for (int turn = 0; turn < 20; ++turn) {
            const double yaw = turn % 2 ? -8.0 : 8.0;
            const POINT target = e2e::HeadTarget(yaw);
            const LONGLONG sent = source.SetYaw(yaw);
            ASSERT_NE(sent, 0);
            LONGLONG reached = 0;
            e2e::WaitUntil(
                [&] {
                    if (!PointerNear(target, 1)) return false;
                    LARGE_INTEGER now;
                    QueryPerformanceCounter(&now);
                    reached = now.QuadPart;
                    return true;
                },
                3000, 1);
            ASSERT_NE(reached, 0) << "turn " << turn << " to " << yaw << " never reached " << target.x;
            const double lag = e2e::CounterMs(reached - sent);
            lags.push_back(lag);
            if (lag > 50) ++late;
            Sleep(30);
        }
        std::sort(lags.begin(), lags.end());
        // A loaded machine may hold one process back now and then: one late
        // turn is tolerated, none beyond 1 s. (Before the mend, a FreeTrack
        // source moved the pointer for about half the turns within 3 s, and
        // a face app was late beyond 50 ms for about one turn in ten.)
        EXPECT_LE(late, 1) << "median " << lags[lags.size() / 2] << " ms, slowest " << lags.back() << " ms";
        EXPECT_LT(lags.back(), 1000.0);
    }

    // Held poses 0, 5, -5, 0, 10, 0: each reaches its target within the dead
    // zone within 3 s (moves under half the screen are smoothed).
    void CheckHeldPoses(e2e::HeadSource& source) {
        for (double yaw : {0.0, 5.0, -5.0, 0.0, 10.0, 0.0}) {
            const double target = ExactTargetX(yaw);
            const LONG middle = GetSystemMetrics(SM_CYSCREEN) / 2;
            source.SetYaw(yaw);
            POINT at = {};
            std::string trace;
            auto settled = [&] {
                if (GetCursorPos(&at)) trace += std::to_string(at.x) + " ";
                return GetCursorPos(&at) && std::fabs(at.x - target) <= kDeadZone && std::abs(at.y - middle) <= 1;
            };
            EXPECT_TRUE(e2e::WaitUntil(settled, 3000, 100)) << "yaw " << yaw << ": target " << target << ", pointer at " << at.x << " trace " << trace;
        }
    }

    void CloseProgram() {
        HWND window = e2e::FindTopWindow(L"Tavimo", tq_.Id(), true);
        ASSERT_NE(window, nullptr);
        PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(tq_.WaitExit(10000, &code));
        EXPECT_EQ(code, 0u);
    }

    std::wstring folder_, settings_;
    e2e::Process tq_;
};

TEST_F(FollowWithoutUiaTest, FreeTrackSource) {
    e2e::OpentrackInstalled opentrack;
    ASSERT_TRUE(opentrack.Ok());
    e2e::FreeTrackPublisher source(5);
    ASSERT_TRUE(source.Ok());
    StartFollowing(source);
    CheckTurns(source);
    CheckHeldPoses(source);
    CloseProgram();
}

TEST_F(FollowWithoutUiaTest, FaceAppOverUdp) {
    const uint16_t port = e2e::FreeUdpPort();
    ASSERT_NE(port, 0) << "no free UDP port";
    ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"VMC_PORT", std::to_wstring(port).c_str(), settings_.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"HT_MSG_TYPE", L"0", settings_.c_str()));
    e2e::VmcSender source(port, 8);
    ASSERT_TRUE(source.Ok());
    StartFollowing(source);
    CheckTurns(source);
    CheckHeldPoses(source);
    CloseProgram();
}

}  // namespace
