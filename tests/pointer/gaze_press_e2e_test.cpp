// A shortcut button that presses when gazed at, end to end: the real
// program, trackerless, with the pointer resting on its main-bar button (moved
// by xdotool as a hand would): the key goes down in the application in front
// once, stays down while the point rests there, and comes up when it leaves.
#include "pointer/click_e2e.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>

namespace {

using clicke2e::Inside;
using clicke2e::MovePointer;

std::wstring SettingsFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

void WriteIni(const std::wstring& path, const std::wstring& text) {
    std::wstring body;
    for (wchar_t c : text) {
        if (c == L'\n') body += L'\r';
        body += c;
    }
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    const unsigned char bom[2] = {0xFF, 0xFE};
    fwrite(bom, 1, 2, file);
    fwrite(body.data(), sizeof(wchar_t), body.size(), file);
    fclose(file);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

// How often the target saw the key A go down and come up.
struct KeyCount {
    int down = 0;
    int up = 0;
};
KeyCount CountKeyA(const std::wstring& log) {
    KeyCount count;
    FILE* file = _wfopen(log.c_str(), L"r, ccs=UTF-8");
    if (!file) return count;
    wchar_t line[512];
    while (fgetws(line, 512, file)) {
        if (wcsstr(line, L"WM_KEYDOWN wParam=0x41")) ++count.down;
        if (wcsstr(line, L"WM_KEYUP wParam=0x41")) ++count.up;
    }
    fclose(file);
    return count;
}

class GazePressE2eTest : public testing::Test {
protected:
    void SetUp() override {
        KillAll();
        settings_ = SettingsFolder();
        CreateDirectoryW(settings_.c_str(), nullptr);
        wchar_t folder[MAX_PATH], file[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tqg", 0, file);
        logPath_ = file;
        ASSERT_EQ(registration_.Result(), 0u);
    }
    void TearDown() override {
        KillAll();
        DeleteFileW((settings_ + L"tq.ini").c_str());
        if (!logPath_.empty()) DeleteFileW(logPath_.c_str());
    }
    static void KillAll() {
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
    }

    UiaStandInRegistration registration_;
    e2e::Process target_;
    e2e::Process tq_;
    std::wstring settings_;
    std::wstring logPath_;
};

TEST_F(GazePressE2eTest, KeyHeldWhileTheGazeRestsOnTheButton) {
    // CUSTOM1 holds A (SEC -1: until released) and presses on gaze; KEY1 puts
    // it on the main bar. The test moves the pointer onto the button itself,
    // as a mouse would (Wine hands those moves to the program as a device's),
    // so the pause on a physical mouse, which would stop the press, is off.
    // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
    WriteIni(settings_ + L"tq.ini",
             L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=700\nWINDOW_Y=600\nTRANSPARENT=0\nINPUT_METHOD=2\nPAUSE_WHEN=0\n"
             L"[SHORTCUTS]\nCUSTOM1.NAME=Hold A\nCUSTOM1.KEY=0,65\nCUSTOM1.SEC=-1\nCUSTOM1.PRESS_WHEN_GAZE=1\n"
             L"KEY1=131072,65\nKEY1.CUSTOM=1\n");
    HWND targetWindow = e2e::StartTarget(target_, logPath_, 20000);
    ASSERT_NE(targetWindow, nullptr);
    MovePointer(Inside(targetWindow, 560, 300));
    ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
    ASSERT_NE(main, nullptr);
    HWND button = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            button = GetDlgItem(main, 1010);
            return button && IsWindowVisible(button);
        },
        10000));
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 15000));
    Sleep(300);
    ASSERT_EQ(CountKeyA(logPath_).down, 0);

    ASSERT_TRUE(MovePointer(Inside(button, 20, 20)));
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountKeyA(logPath_).down >= 1; }, 5000, 20)) << "pressed on gaze";
    // Resting on: the lockout's dwells find the button held and leave it so.
    Sleep(2500);
    KeyCount resting = CountKeyA(logPath_);
    EXPECT_EQ(resting.down, 1);
    EXPECT_EQ(resting.up, 0) << "held while the gaze rests on it";

    MovePointer(Inside(targetWindow, 560, 300));
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKeyA(logPath_).up >= 1; }, 15000, 20)) << "released on look-away";
    Sleep(1500);
    KeyCount after = CountKeyA(logPath_);
    EXPECT_EQ(after.down, 1);
    EXPECT_EQ(after.up, 1);
}

}  // namespace
