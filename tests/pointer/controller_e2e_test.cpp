// The game controller end to end: the real program reads a pad scripted in
// the XInput stand-in (xinput1_4.dll in the prefix's system folder, loaded
// through the WINEDLLOVERRIDES that the test starts with), moves the pointer
// with its left stick, holds the keys bound to its A button in the
// application in front, and pauses while the right stick moves until 5 s
// after its last move. The pause shows in the main window's caption.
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
#include <vector>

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
        // Without UI Automation the program reports it in an error box, which
        // takes the foreground from the application the keys are meant for.
        ASSERT_EQ(automation_.Result(), 0u);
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
    // Queues a keystroke of pad `user` and waits until the program took it.
    bool PushKey(LONG vk, LONG user = 0) {
        const LONG n = block_->keyWritten;
        block_->keys[n].virtualKey = vk;
        block_->keys[n].userIndex = user;
        InterlockedIncrement(&block_->keyWritten);
        return e2e::WaitUntil([&] { return block_->keyRead > n; }, 10000, 1);
    }
    // Starts the program with the settings file and the arguments; its main
    // window. Of the pause settings only the right stick's is on (PAUSE_WHEN
    // 4): Wine turns a window that appears under the pointer into mouse
    // input, whose pause would end the stick's pause by its own timer.
    HWND StartProgram(const wchar_t* ini, const wchar_t* arguments = L"") {
        WriteIni(settings_ + L"tq.ini", ini);
        if (!tq_.Start(e2e::BinPath(L"tq.exe"), arguments)) return nullptr;
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
        if (main && !WaitForReads(20)) {
            ADD_FAILURE() << "the program reads no pad; loaded: " << testing::PrintToString(LoadedXInput(tq_.Id()));
            return nullptr;
        }
        return main;
    }
    static bool Paused(HWND main) { return e2e::WindowText(main) != L"Tavimo"; }
    // With the default input the program dwell-clicks where the pointer
    // rests, and a test before may have left it on the bar's buttons: it
    // rests on a blank spot of the desktop instead, away from the bar and
    // the settings sheet, where its clicks change nothing a test reads.
    static constexpr POINT kRest = {1000, 900};
    static void RestOnTheDesktop() { SetCursorPos(kRest.x, kRest.y); }
    // The pointer's resting spot shows no window of the program.
    testing::AssertionResult RestIsOffTheProgram() {
        DWORD pid = 0;
        GetWindowThreadProcessId(WindowFromPoint(kRest), &pid);
        if (pid != tq_.Id()) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "a window of the program lies under the resting pointer";
    }
    // The Pause page's "pause when the right thumbstick moves" box (1110).
    HWND FindPauseStickBox() {
        std::vector<HWND> sheets = e2e::DialogBoxes(tq_.Id(), L"Settings - Tavimo");
        if (sheets.empty()) return nullptr;
        struct Search {
            HWND box;
        } search = {nullptr};
        EnumChildWindows(
            sheets[0],
            [](HWND child, LPARAM data) -> BOOL {
                if (GetDlgCtrlID(child) != 1110 || e2e::WindowClass(child) != L"Button" || !IsWindowVisible(child))
                    return TRUE;
                HWND parent = GetParent(child);
                if (!parent || !GetDlgItem(parent, 1133)) return TRUE;   // the page with the pause hot key
                reinterpret_cast<Search*>(data)->box = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.box;
    }

    UiaStandInRegistration automation_;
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
    // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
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
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 15000));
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
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'K').down >= 1; }, 5000, 10))
        << "K goes down; " << e2e::DescribeInputTargets(tq_.Id());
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
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'K').up >= 2; }, 15000, 10)) << "released at exit";
}

// The pad as the only input, the settings otherwise the defaults: from the
// moment the program reads the pad, every press of A types Shift+K into the
// application in front. Nothing the program does at start pauses it: not its
// bar appearing under the resting pointer (which Wine reports as a movement
// of nothing from the mouse), nor its own key strokes coming back through
// raw input. A press every second for eight seconds would meet such a pause,
// which lasts five.
// The pointer is put in its place before the target appears: a window that
// Wine shows under the pointer and that the pointer then leaves hands the
// program, seconds later, a movement from the old place to the new one, as
// a hand on the mouse would (the test's own move, not the program's).
TEST_F(ControllerE2eTest, APadButtonWorksFromTheStartWithDefaultSettings) {
    // With UI Automation: without it a box says so and takes the keys.
    UiaStandInRegistration automation;
    ASSERT_EQ(automation.Result(), 0u);
    WriteIni(settings_ + L"tq.ini", L"[SETTINGS]\nINPUT_METHOD=4\nJOY_INPUT_TYPE=-3\n[JOY_KEYS]\nBUTTON1.KEY=4,75\n");
    block_->pads[0].connected = 1;
    SetCursorPos(300, 60);   // where the bar appears, off the target
    HWND targetWindow = e2e::StartTarget(target_, logPath_, 20000);
    ASSERT_NE(targetWindow, nullptr);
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

// Every move of the right stick starts the 5 s over. The program takes each
// keystroke after the time noted before it was queued, so the pause cannot
// end sooner than 5 s after that time however loaded the machine is.
TEST_F(ControllerE2eTest, RightStickPausesUntilFiveSecondsAfterTheLast) {
    block_->pads[0].connected = 1;
    RestOnTheDesktop();
    HWND main = StartProgram(L"[SETTINGS]\nPAUSE_WHEN=4\n");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(RestIsOffTheProgram());
    ASSERT_TRUE(e2e::WaitUntil([&] { return !Paused(main); }, 20000)) << "not paused at the start";
    // A keystroke of another kind (the A button) pauses nothing.
    ASSERT_TRUE(PushKey(0x5800));
    ASSERT_TRUE(PushKey(0x5834));   // right stick up
    ASSERT_TRUE(e2e::WaitUntil([&] { return Paused(main); }, 10000)) << "the right stick pauses";
    Sleep(2500);
    const ULONGLONG last = GetTickCount64();
    ASSERT_TRUE(PushKey(0x5837));   // right stick up-left: the pause goes on
    ASSERT_TRUE(e2e::WaitUntil([&] { return !Paused(main); }, 30000, 5)) << "the pause ends by itself";
    EXPECT_GE(GetTickCount64() - last, 4900u) << "5 s after the last move, not after the first";
}

// A bound key held when the right stick pauses the program comes up when the
// button is let go during the pause, and nothing is left down at the exit.
TEST_F(ControllerE2eTest, KeyHeldBeforeThePauseComesUpWhenLetGoDuringIt) {
    block_->pads[0].connected = 1;
    HWND targetWindow = e2e::StartTarget(target_, logPath_, 20000);
    ASSERT_NE(targetWindow, nullptr);
    // The controller trigger; button 1 (A) holds Shift+K.
    HWND main = StartProgram(L"[SETTINGS]\nPAUSE_WHEN=4\nINPUT_METHOD=4\nJOY_INPUT_TYPE=-3\n[JOY_KEYS]\nBUTTON1.KEY=4,75\n");
    ASSERT_NE(main, nullptr);
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 5000));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !Paused(main); }, 20000));

    block_->pads[0].buttons = 0x1000;
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'K').down >= 1; }, 10000, 10)) << "K goes down";
    ASSERT_TRUE(PushKey(0x5830));   // right stick: the pause
    ASSERT_TRUE(e2e::WaitUntil([&] { return Paused(main); }, 10000));
    block_->pads[0].buttons = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, 'K').up >= 1; }, 10000, 10)) << "K comes up";
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(logPath_, VK_SHIFT).up >= 1; }, 10000, 10)) << "Shift comes up";

    PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq_.WaitExit(15000, &code));
    EXPECT_EQ(code, 0u);
    for (unsigned vk : {static_cast<unsigned>('K'), static_cast<unsigned>(VK_SHIFT)}) {
        const KeyCount count = CountKey(logPath_, vk);
        EXPECT_EQ(count.down, count.up) << "key " << vk << " left down";
    }
}

// The pause of the right stick ends 5 s after its last move even when the
// pad stops answering or the Pause page's box for it is cleared meanwhile.
TEST_F(ControllerE2eTest, RightStickPauseEndsWhenThePadGoesOrTheSettingIsCleared) {
    struct Row {
        const char* name;
        bool clearSetting;
    };
    const Row rows[] = {{"the pad is unplugged", false}, {"the Pause page's right-stick box is cleared", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ZeroMemory(block_, sizeof *block_);
        block_->pads[0].connected = 1;
        RestOnTheDesktop();
        HWND main = StartProgram(L"[SETTINGS]\nPAUSE_WHEN=4\n", L"/SETTINGS 3");   // the Pause page
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !Paused(main); }, 20000));
        ASSERT_TRUE(PushKey(0x5834));
        ASSERT_TRUE(e2e::WaitUntil([&] { return Paused(main); }, 10000));
        if (r.clearSetting) {
            HWND page = nullptr;
            ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindPauseStickBox()) != nullptr; }, 20000));
            ASSERT_TRUE(RestIsOffTheProgram()) << "the sheet";
            ASSERT_EQ(BST_CHECKED, SendMessageW(page, BM_GETCHECK, 0, 0)) << "on by default";
            SendMessageW(page, BM_SETCHECK, BST_UNCHECKED, 0);
            SendMessageW(GetParent(page), WM_COMMAND, MAKEWPARAM(1110, BN_CLICKED), reinterpret_cast<LPARAM>(page));
        } else {
            block_->pads[0].connected = 0;
        }
        EXPECT_TRUE(e2e::WaitUntil([&] { return !Paused(main); }, 30000)) << "the pause ends by itself";
        KillAll();
    }
}

}  // namespace
