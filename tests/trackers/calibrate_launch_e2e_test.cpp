// "tq.exe eyegaze:calibrate:", as Windows eye control starts the program when
// the user asks it to calibrate: a running instance is asked to calibrate and
// the launch ends at once; without one, a FreeTrack head tracker gets the
// head-centre popup, whose stored centre the next normal start uses.
#include "support/program_copy.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A stand-in for a running instance: the instance mutex and a window of the
// main window's class on a thread that answers messages.
class FakeInstance {
public:
    FakeInstance() {
        mutex_ = CreateMutexW(nullptr, FALSE, L"Tavimo");
        created_ = mutex_ && GetLastError() != ERROR_ALREADY_EXISTS;
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Run(); });
        WaitForSingleObject(ready_, 10000);
    }
    ~FakeInstance() {
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
        CloseHandle(ready_);
        if (mutex_) CloseHandle(mutex_);
    }
    bool MutexOwned() const { return mutex_ && created_; }
    std::vector<WPARAM> Commands() {
        std::lock_guard<std::mutex> hold(lock_);
        return commands_;
    }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<FakeInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_COMMAND && self) {
            std::lock_guard<std::mutex> hold(self->lock_);
            self->commands_.push_back(wParam);
            return 0;
        }
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    void Run() {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"Tavimo";
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, L"Tavimo", L"Tavimo", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetEvent(ready_);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        UnregisterClassW(L"Tavimo", GetModuleHandleW(nullptr));
    }

    HANDLE mutex_ = nullptr, ready_ = nullptr;
    bool created_ = false;
    HWND window_ = nullptr;
    std::thread thread_;
    std::mutex lock_;
    std::vector<WPARAM> commands_;
};

class CalibrateLaunch : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        ASSERT_TRUE(program_.Ok());
        settings_ = e2e::FreshSettingsFile();
        mirror_ = e2e::KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Tavimo\\tq.ini";
        opentrack_ = e2e::KnownFolder(CSIDL_PROGRAM_FILESX86) + L"\\opentrack";
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        DeleteFileW((opentrack_ + L"\\opentrack.exe").c_str());
        RemoveDirectoryW(opentrack_.c_str());
        WritePrivateProfileStringW(L"SETTINGS", L"CALIBRATION_HT2", nullptr, mirror_.c_str());
        DeleteFileW(settings_.c_str());
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    }
    e2e::ProgramCopy program_{L"launch"};
    std::wstring settings_, mirror_, opentrack_;
    UiaStandInRegistration automation_;
};

TEST_F(CalibrateLaunch, ARunningInstanceIsAskedToCalibrateAndTheLaunchEndsAtOnce) {
    FakeInstance instance;
    ASSERT_TRUE(instance.MutexOwned());
    e2e::Process launch;
    ASSERT_TRUE(program_.Start(launch, L"eyegaze:calibrate:"));
    DWORD code = 99;
    EXPECT_TRUE(launch.WaitExit(10000, &code));
    const std::vector<WPARAM> commands = instance.Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], 40002u);
}

TEST_F(CalibrateLaunch, AFreeTrackHeadGetsTheCentrePopupAndTheNextStartUsesTheCentre) {
    CreateDirectoryW(opentrack_.c_str(), nullptr);
    ASSERT_TRUE(e2e::TouchFile(opentrack_ + L"\\opentrack.exe"));
    // The head rests off to one side: that pose becomes the centre.
    e2e::Process publisher;
    ASSERT_TRUE(publisher.Start(e2e::BinPath(L"tqftpub.exe"), L"6 2"));
    // The launch looks once, without waiting: the pose must be published first.
    ASSERT_TRUE(e2e::WaitUntil(
        [] {
            HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"FT_SharedMem");
            if (mapping) CloseHandle(mapping);
            return mapping != nullptr;
        },
        20000));
    e2e::Process launch;
    ASSERT_TRUE(program_.Start(launch, L"eyegaze:calibrate:"));
    HWND popup = nullptr;
    const bool shown = e2e::WaitUntil(
        [&] {
            popup = e2e::FindTopWindow(L"#32770", launch.Id(), true);
            return popup && e2e::WindowText(popup) == L"Calibration - Tavimo";
        },
        40000);
    DWORD state = 0;
    GetExitCodeProcess(launch.Handle(), &state);
    const std::wstring front = e2e::WindowClass(GetForegroundWindow());
    ASSERT_TRUE(shown) << "the launch " << (state == STILL_ACTIVE ? "runs" : "ended") << "; a window of class "
                       << std::string(front.begin(), front.end()) << " in front";
    HWND text = GetDlgItem(popup, 1158);
    HWND bar = GetDlgItem(popup, 1101);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(bar, nullptr);
    // The bar is watched from the moment the popup is there: it fills in a
    // few seconds and the popup then closes, maybe while the picture below
    // is still being taken.
    std::atomic<int> highest{0};
    std::thread watch([&] {
        e2e::WaitUntil(
            [&] {
                if (!IsWindow(bar)) return true;
                const int position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
                if (position > highest) highest = position;
                return false;
            },
            30000, 20);
    });
    EXPECT_EQ(e2e::WindowText(text), L"Setting the center position of your face.\nPlease face forward.");
    EXPECT_TRUE(GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The picture is taken once the popup's white text is on the screen.
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(text) || e2e::LightPixelsOver(text) > 50; }, e2e::kPaintMs))
        << "the text is drawn";
    EXPECT_TRUE(e2e::SaveScreenshot(e2e::ScreenshotPath(L"head_centre_popup.png").c_str()));
    watch.join();
    EXPECT_GT(highest, 50) << "the bar fills while the head is still";
    DWORD code = 99;
    EXPECT_TRUE(launch.WaitExit(15000, &code)) << "the launch ends by itself";
    for (const std::wstring& file : {settings_, mirror_}) {
        wchar_t stored[128] = L"";
        GetPrivateProfileStringW(L"SETTINGS", L"CALIBRATION_HT2", L"", stored, 128, file.c_str());
        double pitch = 0, yaw = 0, roll = 0;
        EXPECT_EQ(swscanf(stored, L"%lf,%lf,%lf", &pitch, &yaw, &roll), 3) << std::string(file.begin(), file.end());
        EXPECT_NE(yaw, 0.0) << "the pose off to one side is stored";
    }

    // The next normal start: the same pose puts the pointer at the screen's centre.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);
    e2e::Process tq;
    ASSERT_TRUE(program_.Start(tq));
    HWND mainWindow = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
    ASSERT_NE(mainWindow, nullptr);
    const POINT centre = {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
    POINT at = {};
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::PointerNear(centre); }, 20000))
        << (GetCursorPos(&at), at.x) << "," << at.y;
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(15000, &code));
}

}  // namespace
