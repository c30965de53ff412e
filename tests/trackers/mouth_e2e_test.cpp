// An open mouth types its keys: the running program, steered by a face app
// over loopback UDP (VMC head pose and the "A" blend shape), with the mouth
// bound to Ctrl+C, presses and releases Ctrl and C in the target application
// when the mouth opens, and nothing while it stays closed.
#include <winsock2.h>   // before windows.h
#include "support/e2e.h"
#include "support/target_log.h"
#include "support/udp_port.h"
#include "support/uia_registration.h"
#include "trackers/face_fixtures.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace face_fixtures;

// Picked once, before any test runs, since the settings file and the sender must name the same
// port; 0 means none was free, which SetUp turns into a failure.
const uint16_t kPort = e2e::FreeUdpPort();

struct KeyCount {
    int down = 0;
    int up = 0;
};
// Reads the whole log anew on each call, so the counts run from the log's start and a wait can
// poll it. A log that can't be opened counts as no keys.
KeyCount CountKey(const std::wstring& log, unsigned vk) {
    KeyCount count;
    FILE* file = _wfopen(log.c_str(), L"r, ccs=UTF-8");
    if (!file) return count;
    wchar_t down[64], up[64], line[512];
    // The key code is printed in hex, so 'C' (67) looks for wParam=0x43. The space at the end
    // keeps a longer number with the same first digits, such as 0x430, from matching.
    swprintf(down, 64, L"WM_KEYDOWN wParam=0x%x ", vk);
    swprintf(up, 64, L"WM_KEYUP wParam=0x%x ", vk);
    while (fgetws(line, 512, file)) {
        if (wcsstr(line, down)) ++count.down;
        if (wcsstr(line, up)) ++count.up;
    }
    fclose(file);
    return count;
}

class MouthE2eTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        ASSERT_NE(0, kPort) << "no free UDP port";
        wchar_t path[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path)));
        const std::wstring folder = std::wstring(path) + L"\\Tavimo";
        CreateDirectoryW(folder.c_str(), nullptr);
        settings_ = folder + L"\\tq.ini";
        HANDLE file = CreateFileW(settings_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // The byte order mark makes the profile calls below keep the file as UTF-16, so it has to
        // be written, and the file closed, before the first of them.
        const BYTE bom[2] = {0xFF, 0xFE};
        DWORD written = 0;
        WriteFile(file, bom, 2, &written, nullptr);
        CloseHandle(file);
        // A null value stands for the port, known only at run time; the loop below fills it in.
        const struct {
            const wchar_t *section, *key, *value;
        } values[] = {
            {L"SETTINGS", L"VMC_PORT", nullptr},  {L"SETTINGS", L"HT_MSG_TYPE", L"0"},
            {L"SETTINGS", L"INPUT_METHOD", L"1024"},   // mouth opened
            {L"SETTINGS", L"INPUT_LIST", L"-1"},  {L"FACIAL_EXPRESSION", L"MOUTH_INPUT_TYPE", L"-3"},
            {L"FACIAL_EXPRESSION", L"MOUTH.KEY", L"2,67"},   // Ctrl+C
        };
        const std::wstring port = std::to_wstring(kPort);
        for (const auto& v : values)
            ASSERT_TRUE(WritePrivateProfileStringW(v.section, v.key, v.value ? v.value : port.c_str(), settings_.c_str()));
        GetTempPathW(MAX_PATH, path);
        wchar_t name[MAX_PATH];
        // With 0 as its number this call also creates the file, so the name is taken; TearDown
        // deletes it.
        GetTempFileNameW(path, L"tqf", 0, name);
        logPath_ = name;
        ASSERT_NE(e2e::StartTarget(target_, logPath_, 20000), nullptr);
    }
    void TearDown() override {
        // The flag must fall before the join, or the sender's loop would never end. There is no
        // thread to join if SetUp or an early check failed.
        running_ = false;
        if (sender_.joinable()) sender_.join();
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        DeleteFileW(settings_.c_str());
        if (!logPath_.empty()) DeleteFileW(logPath_.c_str());
    }
    // Streams the head looking ahead and the mouth's "A" shape until the end.
    void StartSending() {
        // Set before the thread starts, which could otherwise find it false and leave at once.
        running_ = true;
        sender_ = std::thread([this] {
            WSADATA data;
            WSAStartup(MAKEWORD(2, 2), &data);
            SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(kPort);
            const Bytes head = VmcHead(false, 0, 0);
            // The head packet stays the same and is built once; the mouth's is rebuilt each round,
            // so a new mouth_ value goes out within about 16 ms.
            while (running_) {
                const Bytes blend = VmcBlend("A", mouth_.load());
                for (const Bytes* packet : {&head, &blend})
                    sendto(s, reinterpret_cast<const char*>(packet->data()), static_cast<int>(packet->size()), 0,
                           reinterpret_cast<sockaddr*>(&to), sizeof(to));
                Sleep(16);
            }
            closesocket(s);
            WSACleanup();
        });
    }
    std::wstring settings_, logPath_;
    e2e::Process target_;
    std::atomic<bool> running_{false};
    std::atomic<float> mouth_{0.0f};
    std::thread sender_;
    // Built with the fixture, so the registration is made before SetUp and outlasts TearDown.
    UiaStandInRegistration automation_;
};

TEST_F(MouthE2eTest, AnOpenMouthTypesItsKeys) {
    ASSERT_EQ(automation_.Result(), 0u);
    StartSending();
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
    ASSERT_NE(e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000), nullptr);
    // Tracking and the mouth closed: nothing typed.
    Sleep(4000);
    EXPECT_EQ(CountKey(logPath_, 'C').down, 0) << "a closed mouth types nothing";

    mouth_ = 0.8f;
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'C').down >= 1; }, 8000, 20)) << "C goes down";
    // Not waited for: Ctrl has to be in the log by the time C is, as it goes down first.
    EXPECT_GE(CountKey(logPath_, VK_CONTROL).down, 1) << "with Ctrl";
    // The mouth is still at 0.8 here, so both releases have to come without the mouth closing.
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'C').up >= 1 && CountKey(logPath_, VK_CONTROL).up >= 1; },
                               5000, 20))
        << "and both come up";
    mouth_ = 0.0f;
    EXPECT_TRUE(tq.Running());
}

}  // namespace
