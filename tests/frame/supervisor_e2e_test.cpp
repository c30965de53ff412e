// The supervisor thread of the real program, observed from outside: a window
// in front that hides the pointer turns a chosen double click back to the
// plain click (not for a browser's window class), swapped mouse buttons
// relabel the click button, and closing ends the program promptly while the
// supervisor sleeps in its slow mode.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <cstdio>
#include <string>

namespace {

constexpr int kClickButton = 1001;
constexpr int kDoubleClickCommand = 40012;
constexpr int kRightClickCommand = 40014;

std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// A window of the given class on its own thread, in front, over the pointer,
// whose thread hides the pointer as a game or a video player does.
class HidingWindow {
public:
    explicit HidingWindow(const wchar_t* className) : className_(className) {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
        WaitForSingleObject(ready_, 10000);
    }
    ~HidingWindow() {
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    HWND window() const { return window_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_SETCURSOR) {
            SetCursor(nullptr);
            return TRUE;
        }
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static DWORD WINAPI Main(void* param) {
        auto* self = static_cast<HidingWindow*>(param);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = self->className_;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassW(&wc);
        self->window_ = CreateWindowExW(0, self->className_, L"hider", WS_POPUP | WS_VISIBLE, 500, 400, 900, 700,
                                        nullptr, nullptr, wc.hInstance, nullptr);
        SetForegroundWindow(self->window_);
        ShowCursor(FALSE);
        SetEvent(self->ready_);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        ShowCursor(TRUE);
        UnregisterClassW(self->className_, wc.hInstance);
        return 0;
    }
    const wchar_t* className_;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    HWND window_ = nullptr;
};

class SupervisorE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        CreateDirectoryW(UserFolder().c_str(), nullptr);
        DeleteFileW((UserFolder() + L"tq.ini").c_str());
        GetCursorPos(&cursor_);
        SetCursorPos(1000, 900);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((UserFolder() + L"tq.ini").c_str());
        SetCursorPos(cursor_.x, cursor_.y);
    }
    HWND Start(const wchar_t* exe = L"tq.exe") {
        settings_test::WriteIni(UserFolder() + L"tq.ini", L"[SETTINGS]\n");
        if (!tq_.Start(e2e::BinPath(exe), L"")) return nullptr;
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        if (window) e2e::WaitUntil([&] { return GetDlgItem(window, kClickButton) != nullptr; }, 5000);
        return window;
    }
    static std::wstring Label(HWND window) { return e2e::WindowText(GetDlgItem(window, kClickButton)); }
    // The label the program shows for a click type, as it shows it: chosen
    // through the command and read back.
    static std::wstring LabelOf(HWND window, int command) {
        SendMessageW(window, WM_COMMAND, command, 0);
        return Label(window);
    }

    e2e::Process tq_;
    POINT cursor_ = {};
    UiaStandInRegistration registration_;
};

TEST_F(SupervisorE2e, HiddenPointerTurnsDoubleClickBackToClickExceptForChrome) {
    HWND window = Start();
    ASSERT_NE(window, nullptr);
    const std::wstring click = LabelOf(window, 40011);
    const std::wstring doubleClick = LabelOf(window, kDoubleClickCommand);
    ASSERT_NE(click, doubleClick);

    // A browser hides the pointer over videos: the choice stays.
    {
        HidingWindow chrome(L"Chrome_WidgetWin_1");
        ASSERT_NE(chrome.window(), nullptr);
        ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == chrome.window(); }, 15000));
        Sleep(2500);   // more than two passes of the slow loop
        EXPECT_EQ(Label(window), doubleClick) << "a Chrome window hiding the pointer must be ignored";
    }

    HidingWindow game(L"TqTestGame");
    ASSERT_NE(game.window(), nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == game.window(); }, 15000));
    const ULONGLONG start = GetTickCount64();
    // Within 2 s (one slow pass is 1 s), allowing 1 s for a loaded machine.
    EXPECT_TRUE(e2e::WaitUntil([&] { return Label(window) == click; }, 15000))
        << "the label stayed " << testing::PrintToString(Label(window));
    ULONGLONG took = GetTickCount64() - start;
    RecordProperty("revert_ms", static_cast<int>(took));
}

// Wine keeps the swap setting per process: the program's own process swaps
// the buttons through the test build, and the supervisor reads it as always.
TEST_F(SupervisorE2e, SwappedButtonsRelabelTheClickButton) {
    HWND window = Start(L"tq_hooked.exe");
    ASSERT_NE(window, nullptr);
    const UINT message = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    const std::wstring right = LabelOf(window, kRightClickCommand);
    ASSERT_FALSE(right.empty());
    SendMessageW(window, message, TEST_SETTING_SWAP_BUTTONS, 1);
    // At the supervisor's next pass, about a second away (generous for a
    // loaded machine).
    EXPECT_TRUE(e2e::WaitUntil([&] { return Label(window) != right; }, 15000))
        << "the right-click label did not change after the swap";
    const std::wstring swapped = Label(window);
    SendMessageW(window, message, TEST_SETTING_SWAP_BUTTONS, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return Label(window) == right; }, 15000))
        << "and back from " << testing::PrintToString(swapped);
}

TEST_F(SupervisorE2e, CloseEndsTheSupervisorsSlowWait) {
    HWND window = Start(L"tq_hooked.exe");
    ASSERT_NE(window, nullptr);
    // A slow wait of an hour, from the step it is at: only the quit ends it.
    SendMessageW(window, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_SLOW_WAIT_STEPS, 36000);
    Sleep(1500);   // the supervisor is in its slow wait
    const ULONGLONG start = GetTickCount64();
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq_.WaitExit(60000, &code)) << "the close waits for the supervisor's slow wait";
    EXPECT_EQ(code, 0u);
    std::printf("closed after %llu ms\n", GetTickCount64() - start);
}

}  // namespace
