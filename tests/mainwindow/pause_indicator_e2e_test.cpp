// The pause shown by the real program while a FreeTrack publisher tracks:
// the caption and the system's snap-to-default-button setting follow it
// (snapping off while the head moves the pointer, on while paused), and the
// user's setting is back when the program ends. The pause comes from a
// physical click (xdotool), with the default pause setting: the program's
// own pointer moves, which Wine hands back to raw input, never pause it.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>

namespace {

using e2e::Xdotool;

const wchar_t kFreezeEvent[] = L"TavimoTestPauseIndicatorFreeze";

std::wstring SnapToDefault() {
    wchar_t value[16] = L"";
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Mouse", L"SnapToDefaultButton", RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS)
        return L"";
    return value;
}

// A window of this test under the pointer, on a thread of its own that reads
// its messages: Wine turns an X click into input only there. It counts the
// presses it gets.
class UnderPointer {
public:
    ~UnderPointer() { Close(); }
    LONG Presses() const { return presses_; }
    POINT Centre() const { return centre_; }
    bool Show() {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Main, this, 0, &threadId_);
        return thread_ && WaitForSingleObject(ready_, 10000) == WAIT_OBJECT_0 && window_;
    }
    void Close() {
        if (thread_) {
            PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
            WaitForSingleObject(thread_, 10000);
            CloseHandle(thread_);
        }
        if (ready_) CloseHandle(ready_);
        thread_ = ready_ = nullptr;
    }

private:
    static DWORD WINAPI Main(void* argument) {
        auto* self = static_cast<UnderPointer*>(argument);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        POINT at = {};
        GetCursorPos(&at);
        self->centre_ = at;
        WNDCLASSW type = {};
        type.lpfnWndProc = Proc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"TqPauseIndicatorUnderPointer";
        RegisterClassW(&type);
        HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, type.lpszClassName, L"",
                                      WS_POPUP | WS_VISIBLE, at.x - 100, at.y - 100, 200, 200, nullptr, nullptr,
                                      type.hInstance, self);
        self->window_ = window;
        SetEvent(self->ready_);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        if (window) DestroyWindow(window);
        UnregisterClassW(L"TqPauseIndicatorUnderPointer", GetModuleHandleW(nullptr));
        return 0;
    }
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        if (message == WM_LBUTTONDOWN)
            if (auto* self = reinterpret_cast<UnderPointer*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
                InterlockedIncrement(&self->presses_);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    volatile LONG presses_ = 0;
    POINT centre_ = {};
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HWND volatile window_ = nullptr;
};

class PauseIndicatorE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        wchar_t path[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path)));
        user_ = std::wstring(path) + L"\\Tavimo\\";
        CreateDirectoryW(user_.c_str(), nullptr);
        // The connect loop tries this source only when a publishing program is installed.
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, path)));
        folder_ = std::wstring(path) + L"\\opentrack";
        CreateDirectoryW(folder_.c_str(), nullptr);
        exe_ = folder_ + L"\\opentrack.exe";
        HANDLE file = CreateFileW(exe_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        snapBefore_ = SnapToDefault();
        SystemParametersInfoW(SPI_SETSNAPTODEFBUTTON, TRUE, nullptr, SPIF_UPDATEINIFILE);
        GetCursorPos(&cursor_);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        DeleteFileW(exe_.c_str());
        RemoveDirectoryW(folder_.c_str());
        DeleteFileW((user_ + L"tq.ini").c_str());
        SystemParametersInfoW(SPI_SETSNAPTODEFBUTTON, snapBefore_ == L"1", nullptr, SPIF_UPDATEINIFILE);
        SetCursorPos(cursor_.x, cursor_.y);
    }
    std::wstring user_, folder_, exe_, snapBefore_;
    POINT cursor_ = {};
    UiaStandInRegistration automation_;
};

TEST_F(PauseIndicatorE2e, SnapToDefaultButtonFollowsThePauseWhileTheHeadTracks) {
    settings_test::WriteIni(user_ + L"tq.ini", L"[SETTINGS]\n");
    e2e::Process publisher;
    // The head points at the middle of the screen, away from the bar.
    ASSERT_TRUE(publisher.Start(e2e::BinPath(L"tqftpub.exe"), std::wstring(L"0 0 ") + kFreezeEvent));
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
    ASSERT_NE(main, nullptr);

    // Tracking: the head moves the pointer, snapping would pull it away.
    EXPECT_TRUE(e2e::WaitUntil([&] { return SnapToDefault() == L"0" && e2e::WindowText(main) == L"Tavimo"; }, 20000))
        << "snap " << std::string(SnapToDefault().begin(), SnapToDefault().end());

    // A hand on the mouse pauses: snapping is the user's again. The click
    // lands on a window of this test: Wine hears of an X click only over one
    // of its windows, where on Windows the desktop is always under the pointer.
    UnderPointer under;
    ASSERT_TRUE(under.Show());
    // Until the window is mapped on the X side a press there reaches no
    // window of Wine's: press again until one has reached it. The press goes
    // where X has its pointer, which Wine does not move along with the
    // program's injected moves: the hand first puts it over the window.
    // The button stays down while the pause is looked at: the pause of a
    // click ends 5 s after its release, which a loaded machine can let pass
    // before this test looks, while a held button keeps it until released.
    const POINT centre = under.Centre();
    const std::wstring press =
        L"mousemove " + std::to_wstring(centre.x) + L" " + std::to_wstring(centre.y) + L" mousedown 1";
    struct Release {
        ~Release() { Xdotool(L"mouseup 1"); }
    } release;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            if (Xdotool(press) && e2e::WaitUntil([&] { return under.Presses() > 0; }, 2000)) return true;
            Xdotool(L"mouseup 1");
            return false;
        },
        30000))
        << "a press reaches the window under the pointer";
    EXPECT_TRUE(
        e2e::WaitUntil([&] { return SnapToDefault() == L"1" && e2e::WindowText(main) == L"Tavimo (Paused)"; }, 15000))
        << std::string(e2e::WindowText(main).begin(), e2e::WindowText(main).end());

    // 5 s after the release the head has the pointer again.
    ASSERT_TRUE(Xdotool(L"mouseup 1"));
    EXPECT_TRUE(e2e::WaitUntil([&] { return SnapToDefault() == L"0" && e2e::WindowText(main) == L"Tavimo"; }, 30000));

    under.Close();
    PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD code = 99;
    // The end is waited for generously: on two loaded cores it took over 10 s.
    EXPECT_TRUE(tq.WaitExit(60000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(SnapToDefault(), L"1") << "the user's setting is back after the program";
    publisher.Kill();
}

}  // namespace
