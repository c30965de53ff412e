// The running program with its default settings (no settings file at all)
// follows a head: a FreeTrack source and a face app over UDP, each with the UI
// Automation stand-in and without it (what every Wine prefix has), over an
// application's window. Every far turn moves the pointer onto its target,
// held poses settle within the smoothing's dead zone, and the program never
// pauses itself on its own pointer moves (which Wine hands back to raw input
// as a device's, once more as the X server's report while the pointer lies
// over a window). A hand on the mouse (xdotool, from outside) still pauses
// the following; once the hand rests, the program follows again. Its memory
// stays flat while the head keeps turning.
#include <winsock2.h>   // before windows.h
#include "support/e2e.h"
#include "support/head_sources.h"
#include "support/target_log.h"
#include "support/udp_port.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <psapi.h>
#include <shlobj.h>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace {

// Smoothing at speed 0 (weight 27.5) stops within half its weight of the
// target: the pointer is a whole pixel.
constexpr double kDeadZone = 27.5 / 2;
// A generous bound for what must happen soon: the machine may be loaded.
constexpr DWORD kPatience = 15000;

bool PointerNear(POINT target, double tolerance) {
    POINT now;
    return GetCursorPos(&now) && std::abs(now.x - target.x) <= tolerance && std::abs(now.y - target.y) <= tolerance;
}

// The exact x a yaw aims at (pitch 0 aims at the middle row).
double ExactTargetX(double yaw) {
    const double w = GetSystemMetrics(SM_CXSCREEN);
    return w / 2 - yaw * (w / 2) / 15.0;
}

// Watches the main window's caption from a thread of its own and counts how
// often it read "Tavimo (Paused)".
class PauseWatch {
public:
    explicit PauseWatch(HWND main) : main_(main), thread_([this] { Run(); }) {}
    ~PauseWatch() {
        running_ = false;
        thread_.join();
    }
    PauseWatch(const PauseWatch&) = delete;
    PauseWatch& operator=(const PauseWatch&) = delete;
    int PausedSightings() const { return paused_; }

private:
    void Run() {
        while (running_) {
            if (e2e::WindowText(main_) == L"Tavimo (Paused)") ++paused_;
            Sleep(2);
        }
    }
    HWND main_;
    std::atomic<bool> running_{true};
    std::atomic<int> paused_{0};
    std::thread thread_;
};

enum Source { FREETRACK, FACE_APP };

class HeadFollowTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        UnregisterUiaStandIn();
        wchar_t appData[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData)));
        const std::wstring folder = std::wstring(appData) + L"\\Tavimo";
        CreateDirectoryW(folder.c_str(), nullptr);
        settings_ = folder + L"\\tq.ini";
        DeleteFileW(settings_.c_str());
        // The program writes what set each pause of its own to this file.
        DeleteFileW(PauseTrace().c_str());
        SetEnvironmentVariableW(L"TQ_PAUSE_TRACE", PauseTrace().c_str());
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        UnregisterUiaStandIn();
        DeleteFileW(settings_.c_str());
        DeleteFileW(TargetLog().c_str());
        DeleteFileW(PauseTrace().c_str());
        SetEnvironmentVariableW(L"TQ_PAUSE_TRACE", nullptr);
    }
    // What the application under the pointer logs (the clicks of dwells).
    static std::wstring TargetLog() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        return std::wstring(folder) + L"tq_head_follow_target_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    }

    static std::wstring PauseTrace() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        return std::wstring(folder) + L"tq_head_follow_pauses_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    }
    static std::string ReadPauseTrace() {
        std::string text;
        HANDLE file = CreateFileW(PauseTrace().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return text;
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) text.append(buffer, read);
        CloseHandle(file);
        return text;
    }

    // The source of the row; for a face app the one setting that tells the
    // program where it sends.
    std::unique_ptr<e2e::HeadSource> MakeSource(Source kind) {
        if (kind == FREETRACK) {
            opentrack_ = std::make_unique<e2e::OpentrackInstalled>();
            if (!opentrack_->Ok()) return nullptr;
            auto source = std::make_unique<e2e::FreeTrackPublisher>(5);
            return source->Ok() ? std::move(source) : nullptr;
        }
        const uint16_t port = e2e::FreeUdpPort();
        if (!port) return nullptr;
        HANDLE file = CreateFileW(settings_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return nullptr;
        const BYTE bom[2] = {0xFF, 0xFE};
        DWORD written = 0;
        WriteFile(file, bom, 2, &written, nullptr);
        CloseHandle(file);
        WritePrivateProfileStringW(L"SETTINGS", L"VMC_PORT", std::to_wstring(port).c_str(), settings_.c_str());
        WritePrivateProfileStringW(L"SETTINGS", L"HT_MSG_TYPE", L"0", settings_.c_str());
        auto source = std::make_unique<e2e::VmcSender>(port, 8);
        return source->Ok() ? std::move(source) : nullptr;
    }

    // Starts the program and waits until it follows the source at all.
    HWND StartFollowing(e2e::HeadSource& source) {
        // From the left edge the first target is more than half the screen
        // away: the pointer jumps onto it exactly.
        SetCursorPos(5, GetSystemMetrics(SM_CYSCREEN) / 2);
        source.SetYaw(-14);
        if (!tq_.Start(e2e::BinPath(L"tq.exe"), L"")) return nullptr;
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 30000);
        if (!main) return nullptr;
        if (!e2e::WaitUntil([&] { return PointerNear(e2e::HeadTarget(-14), 1); }, 30000)) {
            ADD_FAILURE() << "the program never followed the source";
            return nullptr;
        }
        return main;
    }

    // 20 turns between +8 and -8 degrees: the targets lie 683 pixels apart,
    // beyond the jump distance, so each turn lands on its target.
    void CheckTurns(e2e::HeadSource& source) {
        for (int turn = 0; turn < 20; ++turn) {
            const double yaw = turn % 2 ? -8.0 : 8.0;
            const POINT target = e2e::HeadTarget(yaw);
            ASSERT_NE(source.SetYaw(yaw), 0);
            ASSERT_TRUE(e2e::WaitUntil([&] { return PointerNear(target, 1); }, kPatience, 1))
                << "turn " << turn << " to " << yaw << " never reached " << target.x;
        }
    }

    // Held poses 0, 5, -5, 0: each settles within the dead zone (moves under
    // half the screen are smoothed).
    void CheckHeldPoses(e2e::HeadSource& source) {
        const LONG middle = GetSystemMetrics(SM_CYSCREEN) / 2;
        for (double yaw : {0.0, 5.0, -5.0, 0.0}) {
            const double target = ExactTargetX(yaw);
            source.SetYaw(yaw);
            POINT at = {};
            auto settled = [&] {
                return GetCursorPos(&at) && std::fabs(at.x - target) <= kDeadZone && std::abs(at.y - middle) <= 1;
            };
            EXPECT_TRUE(e2e::WaitUntil(settled, kPatience, 10))
                << "yaw " << yaw << ": target " << target << ", pointer at " << at.x << "," << at.y;
        }
    }

    void CloseProgram(HWND main) {
        PostMessageW(main, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(tq_.WaitExit(15000, &code));
        EXPECT_EQ(code, 0u);
    }

    std::wstring settings_;
    std::unique_ptr<e2e::OpentrackInstalled> opentrack_;
    e2e::Process tq_;
};

TEST_F(HeadFollowTest, FollowsEveryTurnAndHeldPoseWithoutPausingItself) {
    struct Row {
        const char* name;
        Source source;
        bool automation;
    };
    const Row rows[] = {
        {"FreeTrack, with UI Automation", FREETRACK, true},
        {"FreeTrack, without UI Automation", FREETRACK, false},
        {"face app over UDP, with UI Automation", FACE_APP, true},
        {"face app over UDP, without UI Automation", FACE_APP, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        std::unique_ptr<UiaStandInRegistration> registration;
        if (row.automation) {
            registration = std::make_unique<UiaStandInRegistration>();
            ASSERT_EQ(registration->Result(), 0u);
        }
        std::unique_ptr<e2e::HeadSource> source = MakeSource(row.source);
        ASSERT_NE(source, nullptr);
        // An application under the head's path (the middle row, from 299 to 981).
        e2e::Process target;
        HWND targetWindow = e2e::StartTarget(target, TargetLog(), 20000);
        ASSERT_NE(targetWindow, nullptr);
        SetWindowPos(targetWindow, nullptr, 200, 300, 900, 450, SWP_NOZORDER | SWP_NOACTIVATE);
        HWND main = StartFollowing(*source);
        ASSERT_NE(main, nullptr);
        {
            PauseWatch watch(main);
            CheckTurns(*source);
            CheckHeldPoses(*source);
            EXPECT_EQ(watch.PausedSightings(), 0) << "the program paused itself on its own moves:\n" << ReadPauseTrace();
        }
        CloseProgram(main);
        target.Kill();
        source.reset();
        opentrack_.reset();
        TearDown();
    }
}

// A hand moving the mouse (xdotool moves the X pointer from outside) pauses
// the following: while it moves, a new head pose moves nothing. Once the hand
// rests, the pause ends and the pointer follows the head again.
TEST_F(HeadFollowTest, AHandOnTheMousePausesUntilItRests) {
    UiaStandInRegistration registration;
    ASSERT_EQ(registration.Result(), 0u);
    std::unique_ptr<e2e::HeadSource> source = MakeSource(FREETRACK);
    ASSERT_NE(source, nullptr);
    HWND main = StartFollowing(*source);
    ASSERT_NE(main, nullptr);
    const POINT left = e2e::HeadTarget(8), right = e2e::HeadTarget(-8);
    ASSERT_NE(source->SetYaw(8), 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return PointerNear(left, 1); }, kPatience, 1));
    ASSERT_EQ(e2e::WindowText(main), L"Tavimo");

    // The hand moves for about three seconds, a step every 100 ms, and rests
    // at a last place of its own. (xdotool runs on its own: Wine gives no
    // handle of it to wait on.)
    std::wstring moves;
    for (int step = 0; step < 30; ++step)
        moves += std::wstring(L"mousemove ") + (step % 2 ? L"230 340" : L"200 300") + L" sleep 0.1 ";
    const POINT rest = {260, 360};
    moves += L"mousemove " + std::to_wstring(rest.x) + L" " + std::to_wstring(rest.y);
    ASSERT_TRUE(e2e::Xdotool(moves));
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo (Paused)"; }, kPatience))
        << "a hand on the mouse pauses";
    // While the hand moves, the head's new pose moves nothing; the hand's
    // last place stands.
    source->SetYaw(-8);
    bool followedWhilePaused = false;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            if (PointerNear(right, 1)) followedWhilePaused = true;
            return PointerNear(rest, 0);
        },
        30000, 5))
        << "the hand's last move stands";
    EXPECT_FALSE(followedWhilePaused) << "the pointer followed the head while the hand moved the mouse";
    // The hand rests: the pause ends by itself and the head leads again.
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo"; }, 30000)) << "the pause ends";
    EXPECT_TRUE(e2e::WaitUntil([&] { return PointerNear(right, 1); }, kPatience)) << "the pointer follows again";
    CloseProgram(main);
}

// A day of head tracking must not fill the memory: while the head keeps
// turning (a new pose every 5 ms from 1 kHz frames) the program's resident
// memory grows less than a bare follower's that never reads its queue (about
// 220 bytes a pose), and as little as one's that does (none here). Under Wine a thread that injects moves and never reads its queue
// kept about 200 bytes a move, some 1000 bytes a pose.
TEST_F(HeadFollowTest, MemoryStaysFlatWhileTheHeadTurns) {
    // With UI Automation: without it the program shows its error box once,
    // whose window would count as growth.
    UiaStandInRegistration automation;
    ASSERT_EQ(automation.Result(), 0u);
    opentrack_ = std::make_unique<e2e::OpentrackInstalled>();
    ASSERT_TRUE(opentrack_->Ok());
    e2e::FreeTrackPublisher source(1);
    ASSERT_TRUE(source.Ok());
    HWND main = StartFollowing(source);
    ASSERT_NE(main, nullptr);
    auto resident = [&] {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof(counters);
        return GetProcessMemoryInfo(tq_.Handle(), &counters, sizeof(counters)) ? counters.WorkingSetSize : 0;
    };
    long long poses = 0;
    auto turn = [&](DWORD forMs) {
        const ULONGLONG until = GetTickCount64() + forMs;
        while (GetTickCount64() < until) {
            source.SetYaw(poses++ % 2 ? -6.0 : 6.0);
            Sleep(5);
        }
    };
    turn(10000);   // start-up's last steps and the first allocations of following
    // Two windows of turning one after the other: what is kept for each pose
    // grows the memory in both, while pages touched for the first time (a
    // path first taken late on a loaded machine) grow it in one only.
    double perPose[2] = {};
    SIZE_T at[3] = {resident(), 0, 0};
    for (int window = 0; window < 2; ++window) {
        poses = 0;
        turn(10000);
        at[window + 1] = resident();
        ASSERT_GT(at[window], 0u);
        ASSERT_GT(poses, 250);
        perPose[window] = (static_cast<double>(at[window + 1]) - static_cast<double>(at[window])) / static_cast<double>(poses);
    }
    // A bare follower that never reads its queue keeps about 220 bytes a pose.
    EXPECT_LT(std::min(perPose[0], perPose[1]), 150.0)
        << "resident " << at[0] / 1024 << " KB, then " << at[1] / 1024 << " KB, then " << at[2] / 1024 << " KB";
    CloseProgram(main);
}

}  // namespace
