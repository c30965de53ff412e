// The real program started in the test prefix and observed from outside.
#include "support/e2e.h"
#include <gtest/gtest.h>

namespace {

class StartupTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
    }

    // Starts the program and waits for its visible main window.
    HWND StartMain(e2e::Process& process, const wchar_t* exe = L"tq.exe", const wchar_t* args = L"") {
        if (!process.Start(e2e::BinPath(exe), args)) return nullptr;
        return e2e::WaitTopWindow(L"Tavimo", process.Id(), true, 20000);
    }
};

TEST_F(StartupTest, ShowsMainWindowAndEndsCleanlyOnClose) {
    e2e::Process tq;
    HWND window = StartMain(tq);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(e2e::WindowText(window), L"Tavimo");
    EXPECT_TRUE(e2e::MutexExists(L"Tavimo"));

    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq.WaitExit(5000, &code)) << "the process must end within 5 s of WM_CLOSE";
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(e2e::MutexExists(L"Tavimo"));
}

TEST_F(StartupTest, SecondInstanceEndsAtOnceWithoutWindow) {
    e2e::Process first;
    HWND window = StartMain(first);
    ASSERT_NE(window, nullptr);

    e2e::Process second;
    ASSERT_TRUE(second.Start(e2e::BinPath(L"tq.exe"), L""));
    DWORD code = 99;
    ASSERT_TRUE(second.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(e2e::FindTopWindow(L"Tavimo", second.Id()), nullptr);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(e2e::FindTopWindow(L"Tavimo", first.Id(), true), window);
}

TEST_F(StartupTest, InProcessRestartKeepsProcessAndMakesNewWindow) {
    e2e::Process tq;
    HWND window = StartMain(tq, L"tq_hooked.exe");
    ASSERT_NE(window, nullptr);
    UINT restart = RegisterWindowMessageW(L"TavimoTestRestart");
    ASSERT_TRUE(PostMessageW(window, restart, 0, 0));

    HWND next = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            next = e2e::FindTopWindow(L"Tavimo", tq.Id(), true);
            return next && next != window && !IsWindow(window);
        },
        20000));
    EXPECT_TRUE(tq.Running());
    DWORD pid = 0;
    GetWindowThreadProcessId(next, &pid);
    EXPECT_EQ(pid, tq.Id());
    EXPECT_TRUE(e2e::MutexExists(L"Tavimo"));

    PostMessageW(next, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(StartupTest, AtSwitchRunsHiddenPlaceholder) {
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L"/AT"));
    HWND placeholder = e2e::WaitTopWindow(L"Tavimo AT", tq.Id(), false, 20000);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(IsWindowVisible(placeholder));
    EXPECT_EQ(e2e::WindowText(placeholder), L"Tavimo");
    EXPECT_TRUE(e2e::MutexExists(L"Tavimo AT"));
    EXPECT_FALSE(e2e::MutexExists(L"Tavimo"));
    // It polls once a second and stays while the AT configuration cannot be read.
    Sleep(1500);
    EXPECT_TRUE(tq.Running());
    EXPECT_EQ(e2e::FindTopWindow(L"Tavimo", tq.Id()), nullptr);

    PostMessageW(placeholder, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(e2e::MutexExists(L"Tavimo AT"));
}

TEST_F(StartupTest, AtPlaceholderEndsWhenConfigurationDropsTheProgram) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility", 0,
                              nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t listed[] = L"osk,kelmar-j_tavimo";
    RegSetValueExW(key, L"Configuration", 0, REG_SZ, reinterpret_cast<const BYTE*>(listed), sizeof(listed));

    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L"/AT"));
    ASSERT_NE(e2e::WaitTopWindow(L"Tavimo AT", tq.Id(), false, 20000), nullptr);
    Sleep(1500);
    EXPECT_TRUE(tq.Running()) << "listed: the placeholder stays";

    const wchar_t dropped[] = L"osk";
    RegSetValueExW(key, L"Configuration", 0, REG_SZ, reinterpret_cast<const BYTE*>(dropped), sizeof(dropped));
    DWORD code = 99;
    EXPECT_TRUE(tq.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
    RegDeleteValueW(key, L"Configuration");
    RegCloseKey(key);
}

TEST_F(StartupTest, HardwareButtonLaunchAfterAtSwitchStartsNormally) {
    e2e::Process tq;
    HWND window = StartMain(tq, L"tq.exe", L"/AT /hardwarebuttonlaunch");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(e2e::FindTopWindow(L"Tavimo AT", tq.Id()), nullptr);
    EXPECT_FALSE(e2e::MutexExists(L"Tavimo AT"));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(5000));
}

}  // namespace
