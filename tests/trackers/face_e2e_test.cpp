// The running program steered by a face app over loopback UDP.
#include <winsock2.h>   // before windows.h
#include "support/desktop_user.h"
#include "support/e2e.h"
#include "support/udp_port.h"
#include "support/uia_registration.h"
#include "trackers/face_fixtures.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace face_fixtures;

// A port of this run's own: another run of the suite may stream at the same time.
const uint16_t kPort = e2e::FreeUdpPort();

// Streams VMC head packets to the program's receive port until stopped.
class VmcSender {
public:
    VmcSender() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    }
    ~VmcSender() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        WSACleanup();
    }
    void Pose(double yaw, double pitch) {
        std::lock_guard<std::mutex> lock(lock_);
        packet_ = VmcHead(false, yaw, pitch);
    }
    void Packet(const Bytes& packet) {
        std::lock_guard<std::mutex> lock(lock_);
        packet_ = packet;
    }
    void Start(uint16_t port = kPort) {
        running_ = true;
        thread_ = std::thread([this, port] {
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(port);
            while (running_) {
                Bytes packet;
                {
                    std::lock_guard<std::mutex> lock(lock_);
                    packet = packet_;
                }
                sendto(socket_, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()), 0,
                       reinterpret_cast<sockaddr*>(&to), sizeof(to));
                Sleep(16);
            }
        });
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex lock_;
    Bytes packet_;
};

// Where a VMC head pose puts the pointer: yaw 15 and pitch 5.625 degrees
// reach the edges of the screen.
POINT Expected(double yaw, double pitch) {
    const double w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    return {static_cast<LONG>(std::lround(w / 2 - yaw * (w / 2) / 15.0)),
            static_cast<LONG>(std::lround(h / 2 - pitch * (h / 2) / 5.625))};
}

bool PointerNear(POINT expected) {
    POINT now;
    return GetCursorPos(&now) && std::abs(now.x - expected.x) <= 2 && std::abs(now.y - expected.y) <= 2;
}

class FaceE2eTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        ASSERT_NE(0, kPort) << "no free UDP port";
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
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"VMC_PORT", std::to_wstring(kPort).c_str(),
                                               settings_.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"HT_MSG_TYPE", L"0", settings_.c_str()));
        // No click: a dwell on whatever lies under the resting pointer must not
        // start a drag or move windows while the test steers.
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"INPUT_LIST", L"-1", settings_.c_str()));
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        DeleteFileW(settings_.c_str());
    }
    std::wstring folder_, settings_;
    UiaStandInRegistration automation_;
};

TEST_F(FaceE2eTest, VmcHeadPacketsSteerTheRunningProgram) {
    ASSERT_EQ(automation_.Result(), 0u);
    VmcSender sender;
    // Each target lies more than half the screen from the other one, from the
    // corner the pointer starts in and from the centre: the hand-over jumps to
    // it exactly wherever the pointer is. (A shorter move is smoothed, and the
    // smoothing stops within half its weight of the target, 13 pixels for a
    // face app at speed 0; Wine may hand the program an older pointer
    // position, such as that corner, while it starts.)
    sender.Pose(14.0, -2.8125);
    sender.Start();
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);

    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
    ASSERT_NE(e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000), nullptr);
    const POINT first = Expected(14.0, -2.8125);
    POINT at = {};
    EXPECT_TRUE(e2e::WaitUntil([&] { return PointerNear(first); }, 15000))
        << "expected " << first.x << "," << first.y << " at " << (GetCursorPos(&at), at.x) << "," << at.y;

    // As long as for the first pose: a late report of a pointer move that
    // the program takes for a hand on the mouse holds it for 5 s.
    sender.Pose(-14.0, 2.8125);
    const POINT second = Expected(-14.0, 2.8125);
    EXPECT_TRUE(e2e::WaitUntil([&] { return PointerNear(second); }, 15000))
        << "expected " << second.x << "," << second.y << " at " << (GetCursorPos(&at), at.x) << "," << at.y;
    EXPECT_TRUE(tq.Running());

    HWND window = e2e::FindTopWindow(L"Tavimo", tq.Id(), true);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(tq.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
}

// The face app's own tracker program: the running program starts it hidden,
// with the camera's listed index and its folder, and ends it on exit; one that
// already runs from that path is left alone and outlives the program.
class FaceTrackerLaunchE2e : public FaceE2eTest {
protected:
    void SetUp() override {
        FaceE2eTest::SetUp();
        e2e::KillAllNamed(L"facetracker.exe");
        // Every Wine process is elevated, as the program is with RUN_AS_ADMIN:
        // it starts the tracker the settings name with the desktop user's rights.
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = std::wstring(temp) + L"tq_osf_e2e";
        binary_ = root_ + L"\\OpenSeeFace\\Binary";
        SHCreateDirectoryExW(nullptr, binary_.c_str(), nullptr);
        exe_ = binary_ + L"\\facetracker.exe";
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"facetracker_standin.exe").c_str(), exe_.c_str(), FALSE));
        DeleteFileW(Log().c_str());
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"HT_MSG_TYPE", L"16", settings_.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"FACETRACKER_PATH", (L"\"" + exe_ + L"\"").c_str(),
                                               settings_.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"CAMERA", L"USB Cam", settings_.c_str()));
        // The desktop user's shell, whose token the program starts the tracker with.
        shell_ = desktop_user::StartStandInShell(e2e::BinPath(L"facetracker_standin.exe"), L"--shell");
        ASSERT_NE(shell_, nullptr);
        SetEnvironmentVariableW(L"TAVIMO_TEST_SHELL_PID", std::to_wstring(GetProcessId(shell_)).c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"TAVIMO_TEST_SHELL_PID", nullptr);
        if (shell_) {
            TerminateProcess(shell_, 0);
            WaitForSingleObject(shell_, 5000);
            CloseHandle(shell_);
        }
        FaceE2eTest::TearDown();
        e2e::KillAllNamed(L"facetracker.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        Sleep(300);
        std::wstring from = root_ + L'\0';
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        SHFileOperationW(&op);
    }
    std::wstring Log() const { return binary_ + L"\\facetracker.log"; }
    int Running() const { return e2e::CountProcessesNamed(L"facetracker.exe"); }
    void CloseProgram(e2e::Process& tq) {
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
        ASSERT_NE(window, nullptr);
        PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(tq.WaitExit(20000));
    }
    std::wstring root_, binary_, exe_;
    HANDLE shell_ = nullptr;
};

TEST_F(FaceTrackerLaunchE2e, StartsTheTrackerWithTheListedCameraAndEndsItOnExit) {
    // The tracker's frames keep the program from giving up on it.
    VmcSender frames;
    frames.Packet(OpenSeeFace(OpenSeeFaceFrame{}));
    frames.Start(11573);
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
    std::vector<std::string> log;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (log = e2e::ReadLines(Log())).size() >= 5; }, 30000));
    std::string exe(exe_.begin(), exe_.end());
    EXPECT_EQ(log[0], "\"" + exe + "\" --ip 127.0.0.1 --port 11573 --model-dir ..\\models\\ --capture 2 "
                      "--silent 1 -F 30 -D -1 --max-threads 1 --model 4 --gaze-tracking 0 --discard-after 0 "
                      "--scan-every 0 --no-3d-adapt 1 --max-feature-updates 900");
    EXPECT_EQ(_stricmp(log[1].c_str(), std::string(binary_.begin(), binary_.end()).c_str()), 0) << log[1];
    EXPECT_EQ(log[2], "window 0") << "started without a console window";
    EXPECT_EQ(log[3], "admin 0") << "started without the administrator's rights";
    EXPECT_EQ(log[4], "users 0") << "started with the desktop shell's token";
    EXPECT_EQ(Running(), 1);
    CloseProgram(tq);
    EXPECT_TRUE(e2e::WaitUntil([&] { return Running() == 0; }, 10000)) << "the program ends the tracker it started";
}

TEST_F(FaceTrackerLaunchE2e, OneAlreadyRunningIsLeftAloneAndOutlivesTheProgram) {
    e2e::Process own;
    ASSERT_TRUE(own.Start(exe_, L"--own"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadLines(Log()).size() >= 5; }, 15000));
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
    ASSERT_NE(e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000), nullptr);
    Sleep(3000);
    EXPECT_EQ(e2e::ReadLines(Log()).size(), 5u) << "no second tracker started";
    CloseProgram(tq);
    Sleep(1000);
    EXPECT_TRUE(own.Running()) << "the tracker the program did not start survives its stop";
    own.Kill();
}

}  // namespace
