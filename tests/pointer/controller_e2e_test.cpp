// The game controller end to end: the real program reads a pad scripted in
// the XInput stand-in (xinput1_4.dll in the prefix's system folder, loaded
// through the WINEDLLOVERRIDES that the test starts with), moves the pointer
// with its left stick, holds the keys bound to its A button in the
// application in front and pauses while the right stick moves.
#include "support/e2e.h"
#include "support/target_log.h"
#include "support/uia_registration.h"
#include "xinput/xinput_standin.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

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

// How often the target saw a key go down and come up.
struct KeyCount {
    int down = 0;
    int up = 0;
};
KeyCount CountKey(const std::wstring& log, unsigned vk) {
    KeyCount count;
    FILE* file = _wfopen(log.c_str(), L"r, ccs=UTF-8");
    if (!file) return count;
    wchar_t down[64], up[64], line[512];
    swprintf(down, 64, L"WM_KEYDOWN wParam=0x%x ", vk);
    swprintf(up, 64, L"WM_KEYUP wParam=0x%x ", vk);
    while (fgetws(line, 512, file)) {
        if (wcsstr(line, down)) ++count.down;
        if (wcsstr(line, up)) ++count.up;
    }
    fclose(file);
    return count;
}

// The XInput module the program loaded, for the message of a failure.
std::wstring LoadedXInput(DWORD pid) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snap == INVALID_HANDLE_VALUE) return L"(no snapshot)";
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    std::wstring found = L"(none)";
    for (BOOL ok = Module32FirstW(snap, &entry); ok; ok = Module32NextW(snap, &entry))
        if (_wcsnicmp(entry.szModule, L"xinput", 6) == 0)
            found = std::wstring(entry.szExePath) + L" size " + std::to_wstring(entry.modBaseSize);
    CloseHandle(snap);
    return found;
}

POINT Cursor() {
    POINT p = {};
    GetCursorPos(&p);
    return p;
}

class ControllerE2eTest : public testing::Test {
protected:
    void SetUp() override {
        KillAll();
        settings_ = SettingsFolder();
        CreateDirectoryW(settings_.c_str(), nullptr);
        wchar_t folder[MAX_PATH], file[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tqc", 0, file);
        logPath_ = file;
        map_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(XInputStandInBlock),
                                  TQ_XINPUT_STANDIN_MAP);
        ASSERT_NE(map_, nullptr);
        block_ = static_cast<XInputStandInBlock*>(MapViewOfFile(map_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(block_, nullptr);
        ZeroMemory(block_, sizeof *block_);
        // The stand-in in the system folder, where the program looks for it.
        wchar_t system[MAX_PATH];
        GetSystemDirectoryW(system, MAX_PATH);
        installed_ = std::wstring(system) + L"\\xinput1_4.dll";
        saved_ = installed_ + L".tqsaved";
        if (GetFileAttributesW(saved_.c_str()) == INVALID_FILE_ATTRIBUTES)
            CopyFileW(installed_.c_str(), saved_.c_str(), TRUE);
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"xinput1_4.dll").c_str(), installed_.c_str(), FALSE));
    }
    void TearDown() override {
        KillAll();
        if (GetFileAttributesW(saved_.c_str()) != INVALID_FILE_ATTRIBUTES &&
            CopyFileW(saved_.c_str(), installed_.c_str(), FALSE))
            DeleteFileW(saved_.c_str());
        DeleteFileW((settings_ + L"tq.ini").c_str());
        if (!logPath_.empty()) DeleteFileW(logPath_.c_str());
        if (block_) UnmapViewOfFile(block_);
        if (map_) CloseHandle(map_);
    }
    static void KillAll() {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
    }
    // Waits until the program has read the pads a few more times.
    bool WaitForReads(LONG passes) {
        const LONG start = block_->getStateCalls;
        return e2e::WaitUntil([&] { return block_->getStateCalls - start >= passes; }, 10000, 5);
    }

    HANDLE map_ = nullptr;
    XInputStandInBlock* block_ = nullptr;
    std::wstring installed_, saved_;
    e2e::Process target_;
    e2e::Process tq_;
    std::wstring settings_;
    std::wstring logPath_;
};

TEST_F(ControllerE2eTest, IdlePadStickAndHeldKeys) {
    // INPUT_METHOD 4: the controller; MOVE_METHOD 4: its stick moves the
    // pointer. Button 1 (A) holds Shift+K.
    WriteIni(settings_ + L"tq.ini",
             L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=700\nWINDOW_Y=600\nTRANSPARENT=0\nINPUT_METHOD=4\nMOVE_METHOD=4\n"
             L"MOVE_SPEED=0\nJOY_INPUT_TYPE=-3\n[JOY_KEYS]\nBUTTON1.KEY=4,75\n");
    block_->pads[0].connected = 1;   // at rest
    HWND targetWindow = e2e::StartTarget(target_, logPath_, 20000);
    ASSERT_NE(targetWindow, nullptr);
    RECT box;
    GetWindowRect(targetWindow, &box);
    const POINT rest = {box.left + 200, box.top + 150};
    SetCursorPos(rest.x, rest.y);
    ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), L""));
    ASSERT_NE(e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000), nullptr);
    ASSERT_TRUE(WaitForReads(20)) << "the program reads the stand-in's pad; loaded: "
                                  << testing::PrintToString(LoadedXInput(tq_.Id())) << " reads "
                                  << block_->getStateCalls;
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 3000));
    SetCursorPos(rest.x, rest.y);

    // An idle pad is no input: the pointer stays for 3 s.
    Sleep(3000);
    POINT now = Cursor();
    EXPECT_EQ(now.x, rest.x) << "an idle pad moved the pointer";
    EXPECT_EQ(now.y, rest.y);

    // The left stick full right moves the pointer right only.
    block_->pads[0].thumbLX = 32767;
    EXPECT_TRUE(e2e::WaitUntil([&] { return Cursor().x >= rest.x + 30; }, 5000, 5)) << "the stick moves the pointer";
    block_->pads[0].thumbLX = 0;
    ASSERT_TRUE(WaitForReads(20));
    // Moves sent before the stick came back may still be on their way on a
    // loaded machine: the pointer settles, then stays.
    POINT settled = Cursor();
    EXPECT_TRUE(e2e::WaitUntil([&] {
        POINT before = Cursor();
        Sleep(100);
        settled = Cursor();
        return settled.x == before.x && settled.y == before.y;
    }, 5000, 1)) << "back at rest the pointer settles";
    EXPECT_EQ(settled.y, rest.y) << "full right moves right only";
    Sleep(300);
    EXPECT_EQ(Cursor().x, settled.x) << "back at rest the pointer stops";

    // A holds Shift+K while down.
    block_->pads[0].buttons = 0x1000;
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'K').down >= 1; }, 5000, 10)) << "K goes down";
    EXPECT_GE(CountKey(logPath_, VK_SHIFT).down, 1) << "with Shift";
    Sleep(700);
    EXPECT_EQ(CountKey(logPath_, 'K').up, 0) << "held while A is down";
    block_->pads[0].buttons = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'K').up >= 1; }, 5000, 10)) << "K comes up";
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, VK_SHIFT).up >= 1; }, 5000, 10)) << "Shift comes up";

    // Held at exit: released by the ending thread.
    block_->pads[0].buttons = 0x1000;
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'K').down >= 2; }, 5000, 10));
    HWND main = e2e::FindTopWindow(L"Tavimo", tq_.Id());
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq_.WaitExit(15000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'K').up >= 2; }, 3000, 10)) << "released at exit";
}

// The pad as the only input, the settings otherwise the defaults: from the
// moment the program reads the pad, every press of A types Shift+K into the
// application in front. Nothing the program does at start pauses it: not its
// bar appearing under the resting pointer (which Wine reports as a movement
// of nothing from the mouse), nor its own key strokes coming back through
// raw input. A press every second for eight seconds would meet such a pause,
// which lasts five.
TEST_F(ControllerE2eTest, APadButtonWorksFromTheStartWithDefaultSettings) {
    // With UI Automation: without it a box says so and takes the keys.
    UiaStandInRegistration automation;
    ASSERT_EQ(automation.Result(), 0u);
    WriteIni(settings_ + L"tq.ini", L"[SETTINGS]\nINPUT_METHOD=4\nJOY_INPUT_TYPE=-3\n[JOY_KEYS]\nBUTTON1.KEY=4,75\n");
    block_->pads[0].connected = 1;
    HWND targetWindow = e2e::StartTarget(target_, logPath_, 20000);
    ASSERT_NE(targetWindow, nullptr);
    SetCursorPos(300, 60);   // where the bar appears
    ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), L""));
    ASSERT_NE(e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000), nullptr);
    ASSERT_TRUE(WaitForReads(20)) << "the program reads the stand-in's pad";
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 5000));
    for (int press = 1; press <= 8; ++press) {
        SCOPED_TRACE(press);
        // Down for 30 of the program's reads, then up.
        block_->pads[0].buttons = 0x1000;
        ASSERT_TRUE(WaitForReads(30));
        block_->pads[0].buttons = 0;
        ASSERT_TRUE(WaitForReads(30));
        EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'K').up >= press; }, 10000, 10))
            << "K typed for the press; the caption reads "
            << testing::PrintToString(e2e::WindowText(e2e::FindTopWindow(L"Tavimo", tq_.Id())));
        Sleep(1000);
    }
    EXPECT_EQ(CountKey(logPath_, 'K').down, 8);
    EXPECT_EQ(CountKey(logPath_, VK_SHIFT).up, 8);
}

TEST_F(ControllerE2eTest, RightStickPausesUntilFiveSecondsAfterTheLast) {
    WriteIni(settings_ + L"tq.ini",
             L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=700\nWINDOW_Y=600\nTRANSPARENT=0\nINPUT_METHOD=4\nMOVE_METHOD=4\n");
    block_->pads[0].connected = 1;
    const POINT rest = {300, 300};
    SetCursorPos(rest.x, rest.y);
    ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), L""));
    ASSERT_NE(e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000), nullptr);
    ASSERT_TRUE(WaitForReads(20));
    auto pushKey = [this](LONG vk, LONG user) {
        const LONG n = block_->keyWritten;
        block_->keys[n].virtualKey = vk;
        block_->keys[n].userIndex = user;
        InterlockedIncrement(&block_->keyWritten);
        return e2e::WaitUntil([&] { return block_->keyRead > n; }, 5000, 1);
    };
    // A keystroke of another kind (the A button) pauses nothing.
    ASSERT_TRUE(pushKey(0x5800, 0));
    ASSERT_TRUE(pushKey(0x5834, 0));   // right stick up
    ULONGLONG last = GetTickCount64();
    SetCursorPos(rest.x, rest.y);
    block_->pads[0].thumbLX = 32767;
    Sleep(1500);
    EXPECT_EQ(Cursor().x, rest.x) << "paused: the stick moves nothing";
    ASSERT_TRUE(pushKey(0x5837, 0));   // right stick up-left: the pause goes on
    last = GetTickCount64();
    ASSERT_TRUE(e2e::WaitUntil([&] { return Cursor().x >= rest.x + 30; }, 12000, 5)) << "resumed";
    const ULONGLONG resumedAfter = GetTickCount64() - last;
    // 5 s after the last keystroke; the early bound allows a pass of slack.
    EXPECT_GE(resumedAfter, 4800u);
    EXPECT_LE(resumedAfter, 9000u);
}

}  // namespace
