// The start of the program elevated, with the real program: while the
// elevation prompt is open (the test build holds its launch until the test
// answers) the running instance keeps "Tavimo", so another start ends as a
// second start does; a declined prompt leaves the instance owning its
// settings; an accepted one hands "Tavimo" to the elevated copy.
#include "frame/settings_support.h"
#include "service/restricted_start.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "support/vigem_bus.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring SettingsFile() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\tq.ini";
}

// A process started by the test: ended and closed with the test.
struct OwnedProcess {
    HANDLE handle = nullptr;
    ~OwnedProcess() {
        if (!handle) return;
        TerminateProcess(handle, 1);
        CloseHandle(handle);
    }
    DWORD Id() const { return GetProcessId(handle); }
};

// Waits until the process ends (true, with its code) or shows its main
// window (false: it runs as an instance of the program).
bool EndsWithoutWindow(HANDLE process, DWORD* exitCode) {
    const DWORD pid = GetProcessId(process);
    bool ended = false;
    e2e::WaitUntil(
        [&] {
            ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
            return ended || e2e::FindTopWindow(L"Tavimo", pid, true) != nullptr;
        },
        90000);
    if (ended) GetExitCodeProcess(process, exitCode);
    return ended;
}

class ElevationE2e : public testing::Test {
protected:
    void SetUp() override {
        KillAll();
        ASSERT_FALSE(e2e::ResetSettingsFile().empty());
        asked_ = CreateEventW(nullptr, FALSE, FALSE, TQ_LAUNCH_ASKED_EVENT);
        starts_ = CreateEventW(nullptr, FALSE, FALSE, TQ_LAUNCH_STARTS_EVENT);
        declined_ = CreateEventW(nullptr, FALSE, FALSE, TQ_LAUNCH_DECLINED_EVENT);
        ASSERT_TRUE(asked_ && starts_ && declined_);
        SetEnvironmentVariableW(TQ_LAUNCH_GATE_VARIABLE, L"1");
        GetCursorPos(&cursor_);
        SetCursorPos(1270, 400);
    }
    void TearDown() override {
        SetEnvironmentVariableW(TQ_LAUNCH_GATE_VARIABLE, nullptr);
        KillAll();
        for (HANDLE event : {asked_, starts_, declined_})
            if (event) CloseHandle(event);
        SetCursorPos(cursor_.x, cursor_.y);
    }
    static void KillAll() {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
    // A start as a user without administrator rights.
    static HANDLE StartAsUser(const wchar_t* exe) { return StartRestricted(e2e::BinPath(exe), L""); }
    bool LaunchAsked() { return WaitForSingleObject(asked_, 90000) == WAIT_OBJECT_0; }
    // While the launch is held: a start without rights ends with 0 and leaves
    // "Tavimo" held.
    void ExpectAnotherStartEnds() {
        OwnedProcess second{StartAsUser(L"tq.exe")};
        ASSERT_NE(second.handle, nullptr);
        DWORD code = 99;
        EXPECT_TRUE(EndsWithoutWindow(second.handle, &code)) << "the second start runs as a second instance";
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(e2e::MutexExists(L"Tavimo")) << "the program is unguarded while the prompt is open";
    }

    HANDLE asked_ = nullptr;
    HANDLE starts_ = nullptr;
    HANDLE declined_ = nullptr;
    POINT cursor_ = {};
    UiaStandInRegistration registration_;
};

}  // namespace

TEST_F(ElevationE2e, AStartDuringThePromptEndsAndADeclinedPromptKeepsTheSettings) {
    settings_test::WriteIni(SettingsFile(), L"[SETTINGS]\nRUN_AS_ADMIN=1\n");
    OwnedProcess first{StartAsUser(L"tq_hooked.exe")};
    ASSERT_NE(first.handle, nullptr);

    // At the start, then on a restart of the running program.
    ASSERT_TRUE(LaunchAsked()) << "the program asks for elevation at its start";
    ExpectAnotherStartEnds();
    SetEvent(declined_);
    HWND window = e2e::WaitTopWindow(L"Tavimo", first.Id(), true, 60000);
    ASSERT_NE(window, nullptr) << "the program goes on without elevation";

    const UINT message = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    PostMessageW(window, message, TEST_SETTING_RESTART_OFF_THREAD, 0);
    ASSERT_TRUE(LaunchAsked()) << "the restart asks for elevation";
    ExpectAnotherStartEnds();
    SetEvent(declined_);

    ASSERT_EQ(SendMessageW(window, message, TEST_SETTING_MOVE_SPEED, 3), 1);
    {
        OwnedProcess third{StartAsUser(L"tq.exe")};
        DWORD code = 99;
        EXPECT_TRUE(EndsWithoutWindow(third.handle, &code)) << "the program owns \"Tavimo\" again";
        EXPECT_EQ(code, 0u);
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_EQ(WaitForSingleObject(first.handle, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(first.handle, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(settings_test::ReadValue(SettingsFile(), L"SETTINGS", L"MOVE_SPEED"), L"3")
        << "the exit saves the settings";
}

TEST_F(ElevationE2e, TheElevatedCopyTakesOverOnceTheLaunchReturns) {
    settings_test::WriteIni(SettingsFile(), L"[SETTINGS]\nRUN_AS_ADMIN=1\n");
    OwnedProcess first{StartAsUser(L"tq_hooked.exe")};
    ASSERT_NE(first.handle, nullptr);
    ASSERT_TRUE(LaunchAsked());
    // The elevated copy: Wine runs every process as an administrator.
    e2e::Process copy;
    ASSERT_TRUE(copy.Start(e2e::BinPath(L"tq.exe"), L""));
    SetEvent(starts_);
    EXPECT_NE(e2e::WaitTopWindow(L"Tavimo", copy.Id(), true, 90000), nullptr) << "the copy runs";
    ASSERT_EQ(WaitForSingleObject(first.handle, 90000), WAIT_OBJECT_0) << "the program ends after the launch";
    DWORD code = 99;
    GetExitCodeProcess(first.handle, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(copy.Running());
    EXPECT_TRUE(e2e::MutexExists(L"Tavimo"));
}

TEST_F(ElevationE2e, ARestartWhoseLaunchFailsEndsWhenAnotherStartTookOver) {
    // Without elevation the restart lets "Tavimo" go for the new process.
    e2e::Process first;
    ASSERT_TRUE(first.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
    HWND window = e2e::WaitTopWindow(L"Tavimo", first.Id(), true, 60000);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_RESTART_OFF_THREAD, 0);
    ASSERT_TRUE(LaunchAsked());
    e2e::Process second;
    ASSERT_TRUE(second.Start(e2e::BinPath(L"tq.exe"), L""));
    ASSERT_NE(e2e::WaitTopWindow(L"Tavimo", second.Id(), true, 60000), nullptr);
    SetEvent(declined_);
    DWORD code = 99;
    EXPECT_TRUE(first.WaitExit(90000, &code)) << "two instances run";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(second.Running());
}

// The elevated copy connects its own virtual pads at its start, so the
// program lets go of its pads only once the copy is launched; while the
// prompt is open, and after a decline, a game sees its pad stay connected.
TEST_F(ElevationE2e, ThePadsStayConnectedWhileThePromptIsOpenAndAfterADecline) {
    ViGEmBusInstalled bus;
    ASSERT_TRUE(bus.Ok());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_pads_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log.c_str());
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", log.c_str());
    auto count = [&](const char* what) {
        std::ifstream in(log.c_str());
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        int found = 0;
        for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++found;
        return found;
    };
    // A controller button that presses button 1 of a virtual Xbox 360 pad.
    settings_test::WriteIni(SettingsFile(), L"[SETTINGS]\nRUN_AS_ADMIN=1\nINPUT_METHOD=6\nJOY_INPUT_TYPE=-4\n"
                                            L"[JOY_KEYS]\nBUTTON1.VJOY=257,1|20000,X\n");
    OwnedProcess first{StartAsUser(L"tq_hooked.exe")};
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", nullptr);
    ASSERT_NE(first.handle, nullptr);
    ASSERT_TRUE(LaunchAsked());
    EXPECT_EQ(count("ViGEm target_add"), 1) << "the pad was connected at the start";
    EXPECT_EQ(count("ViGEm target_remove"), 0) << "and stays while the prompt is open";
    SetEvent(declined_);
    HWND window = e2e::WaitTopWindow(L"Tavimo", first.Id(), true, 60000);
    ASSERT_NE(window, nullptr) << "the program goes on without elevation";
    EXPECT_EQ(count("ViGEm target_remove"), 0) << "a declined prompt never unplugged the pad";
    EXPECT_EQ(count("ViGEm target_add"), 1);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(first.handle, 60000), WAIT_OBJECT_0);
    DeleteFileW(log.c_str());
}

// An accepted prompt: the program lets go of its pad before the elevated copy
// may take "Tavimo", so the copy's own pad, connected at its start, comes
// after the program's is gone (a game never sees two, and the copy's gets
// the first player number). Both append to one stand-in log.
TEST_F(ElevationE2e, TheCopyConnectsItsPadOnlyAfterTheProgramLetItsPadGo) {
    ViGEmBusInstalled bus;
    ASSERT_TRUE(bus.Ok());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_pads_accepted_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log.c_str());
    auto lines = [&] {
        std::ifstream in(log.c_str());
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            if (line == "ViGEm target_add" || line == "ViGEm target_remove") found.push_back(line);
        return found;
    };
    settings_test::WriteIni(SettingsFile(), L"[SETTINGS]\nRUN_AS_ADMIN=1\nINPUT_METHOD=6\nJOY_INPUT_TYPE=-4\n"
                                            L"[JOY_KEYS]\nBUTTON1.VJOY=257,1|20000,X\n");
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", log.c_str());
    OwnedProcess first{StartAsUser(L"tq_hooked.exe")};
    ASSERT_NE(first.handle, nullptr);
    ASSERT_TRUE(LaunchAsked());
    ASSERT_EQ(lines(), std::vector<std::string>{"ViGEm target_add"}) << "the pad was connected at the start";
    // The elevated copy (Wine runs every process as an administrator) waits
    // for "Tavimo" while the program hands over.
    e2e::Process copy;
    ASSERT_TRUE(copy.Start(e2e::BinPath(L"tq.exe"), L""));
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", nullptr);
    SetEvent(starts_);
    EXPECT_NE(e2e::WaitTopWindow(L"Tavimo", copy.Id(), true, 90000), nullptr) << "the copy runs";
    EXPECT_TRUE(e2e::WaitUntil([&] { return lines().size() >= 3; }, 30000));
    EXPECT_EQ(lines(), (std::vector<std::string>{"ViGEm target_add", "ViGEm target_remove", "ViGEm target_add"}))
        << "the program's pad goes before the copy's comes";
    EXPECT_EQ(WaitForSingleObject(first.handle, 90000), WAIT_OBJECT_0) << "the program ends after the launch";
    copy.Kill();
    DeleteFileW(log.c_str());
}
