// The running program steered by a face app over loopback UDP.
#include <winsock2.h>   // before windows.h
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
    void Start() {
        running_ = true;
        thread_ = std::thread([this] {
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(kPort);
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

    sender.Pose(-14.0, 2.8125);
    const POINT second = Expected(-14.0, 2.8125);
    EXPECT_TRUE(e2e::WaitUntil([&] { return PointerNear(second); }, 5000))
        << "expected " << second.x << "," << second.y << " at " << (GetCursorPos(&at), at.x) << "," << at.y;
    EXPECT_TRUE(tq.Running());

    HWND window = e2e::FindTopWindow(L"Tavimo", tq.Id(), true);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(tq.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
