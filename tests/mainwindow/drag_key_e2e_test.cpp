// The drag key on the real program: Num5 as the drag key, pressed on the X
// keyboard (xdotool) in both Num Lock states, presses the left button on the
// target application at key-down and releases it at key-up, long before the
// dwell of the resting pointer could click. Wine reports the key as
// VK_NUMPAD5 in both states (a drag key of VK_CLEAR never fires here); the
// VK_CLEAR form of the key is covered on the record handler.
//
// The pointer rests on the edit field from before the program starts and
// never leaves it: the dwell clicks wherever the pointer rests (every 1.7 s
// on the target's plain window at the slowest speed), and a click's release
// goes where the pointer is when it is let go, so a move of the test's into
// the edit field during such a click would hand the field a release it never
// saw pressed. On the edit field the dwell takes 5 s and starts anew at each
// release of the key.
#include "pointer/click_e2e.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>

namespace {

using e2e::Xdotool;

using clicke2e::ButtonMessages;
using clicke2e::Inside;
using clicke2e::MovePointer;
using clicke2e::Sequence;

std::wstring SettingsPath() {
    wchar_t appData[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return std::wstring(appData) + L"\\Tavimo\\tq.ini";
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class DragKeyE2eTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        DeleteFileW(SettingsPath().c_str());
        wchar_t folder[MAX_PATH], file[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tqd", 0, file);
        logPath_ = file;
        ASSERT_EQ(registration_.Result(), 0u);
        targetWindow_ = e2e::StartTarget(target_, logPath_, 20000);
        ASSERT_NE(targetWindow_, nullptr);
        e2e::WaitUntil([&] { return (edit_ = FindWindowExW(targetWindow_, nullptr, L"Edit", nullptr)) != nullptr; },
                       10000);
        ASSERT_NE(edit_, nullptr);
        ASSERT_TRUE(MovePointer(Inside(edit_, 20, 10)));
        const std::wstring settings = e2e::ResetSettingsFile();
        ASSERT_FALSE(settings.empty());
        // The test steers the pointer itself, from outside the program, as a
        // mouse would (Wine hands those moves to the program as a device's):
        // what is tried here is that steering, so the pause on a physical
        // mouse, which would stop it, is off.
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"PAUSE_WHEN", L"0", settings.c_str()));
        // VK_NUMPAD5: with Num Lock off the same key arrives as VK_CLEAR.
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"VK_DRAG", L"101", SettingsPath().c_str()));
        // The slowest dwell from the program's first pass on: 5 s on an edit
        // field, far beyond the key's press.
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"INPUT_SPEED", L"-5", SettingsPath().c_str()));
        // The UI Automation stand-in notes the pointer engine's first look for
        // an element: a key already down when the engine's loop begins counts
        // as held from before and never presses, so the key waits for it.
        lookups_ = std::wstring(folder) + L"tq_drag_uia_" + std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(lookups_.c_str());
        SetEnvironmentVariableW(L"TAVIMO_UIA_LOG", lookups_.c_str());
        const bool started = tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L"");
        SetEnvironmentVariableW(L"TAVIMO_UIA_LOG", nullptr);
        ASSERT_TRUE(started);
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 60000);
        ASSERT_NE(main_, nullptr);
        SetWindowPos(main_, nullptr, 800, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ReadLines(lookups_).empty(); }, 30000))
            << "the pointer engine's loop runs";
    }
    void TearDown() override {
        Xdotool(L"keyup KP_5 KP_Begin");
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        DeleteFileW(SettingsPath().c_str());
        if (!logPath_.empty()) DeleteFileW(logPath_.c_str());
        if (!lookups_.empty()) DeleteFileW(lookups_.c_str());
    }

    UiaStandInRegistration registration_;
    e2e::Process target_;
    e2e::Process tq_;
    HWND main_ = nullptr;
    HWND targetWindow_ = nullptr;
    HWND edit_ = nullptr;
    std::wstring logPath_;
    std::wstring lookups_;
};

TEST_F(DragKeyE2eTest, NumFivePressesAtKeyDownAndReleasesAtKeyUpWithNumLockOnAndOff) {
    // The second round runs with the X keyboard's Num Lock toggled.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "Num Lock as the display starts" : "Num Lock toggled");
        if (round == 1) {
            ASSERT_TRUE(Xdotool(L"key Num_Lock"));
        }
        const size_t before = ButtonMessages(logPath_, L"edit").size();
        ASSERT_TRUE(Xdotool(round == 0 ? L"keydown KP_5" : L"keydown KP_Begin"));
        std::vector<clicke2e::Received> messages;
        const bool pressed = e2e::WaitUntil(
            [&] {
                messages = ButtonMessages(logPath_, L"edit");
                return messages.size() >= before + 1;
            },
            30000, 20);
        ASSERT_TRUE(pressed) << "received: " << Narrow(Sequence(messages));
        EXPECT_EQ(messages[before].message, L"WM_LBUTTONDOWN");
        // Pressed by the key, not clicked by the dwell: a dwell's click lets
        // go 100 ms after its press, the key holds the button until it is up.
        Sleep(300);
        EXPECT_EQ(ButtonMessages(logPath_, L"edit").size(), before + 1) << "held while the key is down";
        ASSERT_TRUE(Xdotool(round == 0 ? L"keyup KP_5" : L"keyup KP_Begin"));
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                messages = ButtonMessages(logPath_, L"edit");
                return messages.size() >= before + 2;
            },
            3000, 20))
            << "received: " << Narrow(Sequence(messages));
        EXPECT_EQ(messages[before + 1].message, L"WM_LBUTTONUP");
        // The next press at the same place within the double-click time would
        // arrive as WM_LBUTTONDBLCLK.
        Sleep(GetDoubleClickTime());
    }
}

}  // namespace
