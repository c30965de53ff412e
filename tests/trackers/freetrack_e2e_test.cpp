// The real program follows a FreeTrack publisher: it finds the source, moves
// the pointer to where the head pose points, reports a frozen source once,
// searches without a tracker and reconnects when frames flow again.
#include "support/e2e.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

const wchar_t kFreezeEvent[] = L"TavimoTestFreeTrackFreeze";

// Where the program puts the pointer for a head pose as the source reports it
// (the source's pitch is inverted; yaw 15 and pitch 5.625 reach the edge).
POINT Expected(double yaw, double pitch) {
    const double w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    return POINT{static_cast<LONG>(w / 2 - yaw * (w / 2) / 15.0 + 0.5),
                 static_cast<LONG>(h / 2 + pitch * (h / 2) / 5.625 + 0.5)};
}

// Wine places an absolute move of round(x * 65535 / W) one pixel short of x
// for most x (it truncates dx * W / 65536): a pixel of tolerance.
bool PointerNear(POINT expected) {
    POINT now;
    GetCursorPos(&now);
    return labs(now.x - expected.x) <= 1 && labs(now.y - expected.y) <= 1;
}

class FreeTrackTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        // The connect loop tries this source only when a publishing program is installed.
        wchar_t programFiles[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles)));
        folder_ = std::wstring(programFiles) + L"\\opentrack";
        CreateDirectoryW(folder_.c_str(), nullptr);
        exe_ = folder_ + L"\\opentrack.exe";
        HANDLE file = CreateFileW(exe_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        freeze_ = CreateEventW(nullptr, TRUE, FALSE, kFreezeEvent);
        ASSERT_NE(freeze_, nullptr);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        DeleteFileW(exe_.c_str());
        RemoveDirectoryW(folder_.c_str());
        if (freeze_) CloseHandle(freeze_);
    }
    bool Publish(e2e::Process& publisher, double yaw, double pitch) {
        return publisher.Start(e2e::BinPath(L"tqftpub.exe"),
                               std::to_wstring(yaw) + L" " + std::to_wstring(pitch) + L" " + kFreezeEvent);
    }
    std::wstring folder_, exe_;
    HANDLE freeze_ = nullptr;
    // UI Automation is there on every Windows; without it the program would
    // show its own box about dwell being off beside the one under test.
    UiaStandInRegistration automation_;
};

TEST_F(FreeTrackTest, FollowsTheSourceReportsAFrozenOneOnceAndReconnects) {
    // The pointer starts at the centre of the screen (where another test left
    // it, close to the target, the pointer would come to rest short of it); a
    // target more than half the screen height away is reached at once, not
    // smoothed.
    ASSERT_TRUE(e2e::MovePhysical(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2));
    e2e::Process publisher;
    ASSERT_TRUE(Publish(publisher, -14.0, 2.8125));
    const POINT first = Expected(-14.0, 2.8125);

    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
    HWND mainWindow = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
    ASSERT_NE(mainWindow, nullptr);
    POINT at = {};
    EXPECT_TRUE(e2e::WaitUntil([&] { return PointerNear(first); }, 15000))
        << "the pointer goes where the head points: " << (GetCursorPos(&at), at.x) << "," << at.y << " not "
        << first.x << "," << first.y;

    // Frozen frames: after 10 s the source counts as gone, reported once.
    SetEvent(freeze_);
    const ULONGLONG frozenAt = GetTickCount64();
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 20000, 100));
    EXPECT_GE(GetTickCount64() - frozenAt, 9000u) << "not before the source was silent for 10 s";
    Sleep(1500);
    std::vector<HWND> boxes = e2e::ErrorBoxes(tq.Id());
    ASSERT_EQ(boxes.size(), 1u);
    std::wstring texts = e2e::ChildTexts(boxes[0]);
    std::wstring systemText = e2e::SystemMessage(31);
    EXPECT_NE(texts.find(systemText), std::wstring::npos) << "the system's text for error 31";
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(tq.Id()).empty(); }, 5000));

    // Searching again with the source still frozen: several passes, no new box.
    Sleep(4000);
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty()) << "the same failure is shown only once";
    EXPECT_TRUE(tq.Running());

    // Frames flow again, with a new pose: the program reconnects and follows.
    ResetEvent(freeze_);
    publisher.Kill();
    ASSERT_TRUE(Publish(publisher, 14.0, -2.8125));
    const POINT second = Expected(14.0, -2.8125);
    EXPECT_TRUE(e2e::WaitUntil([&] { return PointerNear(second); }, 15000)) << "reconnected";
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty());

    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(tq.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
