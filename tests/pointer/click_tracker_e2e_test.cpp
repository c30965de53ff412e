// Through a tracker: the FreeTrack test publisher's head pose steers the
// pointer of the real program onto the target's button, and the dwell
// clicks it.
#include "pointer/click_e2e.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>

namespace {

TEST(ClickTrackerE2e, HeadPoseSteersOntoTheButtonAndDwellClicksIt) {
    e2e::KillAllNamed(L"tq.exe");
    e2e::KillAllNamed(L"tqftpub.exe");
    e2e::KillAllNamed(L"tqtarget.exe");
    UiaStandInRegistration automation;
    ASSERT_EQ(automation.Result(), 0u);
    // The connect loop tries FreeTrack only when a publishing program is installed.
    wchar_t programFiles[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles)));
    std::wstring folder = std::wstring(programFiles) + L"\\opentrack";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring exe = folder + L"\\opentrack.exe";
    HANDLE file = CreateFileW(exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    wchar_t temp[MAX_PATH], logFile[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetTempFileNameW(temp, L"tqk", 0, logFile);
    std::wstring logPath = logFile;
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, logPath, 20000);
    ASSERT_NE(targetWindow, nullptr);
    HWND button = nullptr;
    e2e::WaitUntil([&] { return (button = FindWindowExW(targetWindow, nullptr, L"Button", nullptr)) != nullptr; },
                   10000);
    ASSERT_NE(button, nullptr);

    // The button in the middle of the screen, the pointer far from it in a
    // corner: the first pose is more than half the screen away and is taken
    // at once, without the smoothing that would stop on the elements on the
    // way.
    const double w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    RECT r, frame;
    GetWindowRect(button, &r);
    GetWindowRect(targetWindow, &frame);
    SetWindowPos(targetWindow, nullptr, frame.left + static_cast<int>(w / 2) - (r.left + r.right) / 2,
                 frame.top + static_cast<int>(h / 2) - (r.top + r.bottom) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    e2e::WaitUntil([&] { return GetWindowRect(button, &r) && (r.left + r.right) / 2 == static_cast<int>(w / 2); },
                   3000);
    ASSERT_TRUE(clicke2e::MovePointer(POINT{static_cast<LONG>(w) - 1, 0}));
    // The head pose that points at the button's centre (yaw 15 and pitch
    // 5.625 reach the screen's edge; the source's pitch is inverted).
    const double x = (r.left + r.right) / 2.0, y = (r.top + r.bottom) / 2.0;
    const double yaw = -(x - w / 2) * 15.0 / (w / 2), pitch = (y - h / 2) * 5.625 / (h / 2);
    e2e::Process publisher;
    ASSERT_TRUE(publisher.Start(e2e::BinPath(L"tqftpub.exe"), std::to_wstring(yaw) + L" " + std::to_wstring(pitch)));

    e2e::Process tq;
    ASSERT_FALSE(e2e::ResetSettingsFile().empty());
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
    HWND mainWindow = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
    ASSERT_NE(mainWindow, nullptr);
    POINT at = {};
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            POINT now;
            return GetCursorPos(&now) && now.x >= r.left && now.x < r.right && now.y >= r.top && now.y < r.bottom;
        },
        15000))
        << "the head pose brings the pointer onto the button " << r.left << "," << r.top << " - " << r.right << ","
        << r.bottom << ": it is at " << (GetCursorPos(&at), at.x) << "," << at.y;
    std::vector<clicke2e::Received> messages;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            messages = clicke2e::ButtonMessages(logPath, L"button");
            return messages.size() >= 2;
        },
        6000, 50))
        << "the dwell clicks the button";
    if (messages.size() >= 2) {
        EXPECT_EQ(messages[0].message, L"WM_LBUTTONDOWN");
        EXPECT_EQ(messages[1].message, L"WM_LBUTTONUP");
    }

    publisher.Kill();
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    tq.WaitExit(5000);
    e2e::KillAllNamed(L"tq.exe");
    target.Kill();
    target.WaitExit(5000);
    DeleteFileW(exe.c_str());
    RemoveDirectoryW(folder.c_str());
    DeleteFileW(logPath.c_str());
}

}  // namespace
