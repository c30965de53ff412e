// Dwell operates the computer: the real program, trackerless, with the
// pointer resting on the target application (moved by xdotool as a hand
// would), clicks its button, spaces consecutive clicks by the lockout,
// double-clicks, drags from one dwell to the next, and keeps a window of the
// class "Start" to its own longer interval.
#include "pointer/click_e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>

namespace {

using clicke2e::ButtonMessages;
using clicke2e::Inside;
using clicke2e::MovePointer;
using clicke2e::Sequence;

class ClickE2eTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        wchar_t folder[MAX_PATH], file[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tqc", 0, file);
        logPath_ = file;
        ASSERT_EQ(registration_.Result(), 0u);
        HWND targetWindow = e2e::StartTarget(target_, logPath_, 20000);
        ASSERT_NE(targetWindow, nullptr);
        e2e::WaitUntil(
            [&] {
                button_ = FindWindowExW(targetWindow, nullptr, L"Button", nullptr);
                start_ = FindWindowExW(targetWindow, nullptr, L"Start", nullptr);
                return button_ && start_;
            },
            10000);
        ASSERT_NE(button_, nullptr);
        ASSERT_NE(start_, nullptr);
        // Away from everything the program could click while it starts.
        MovePointer(Inside(targetWindow, 300, 200));
        const std::wstring settings = e2e::ResetSettingsFile();
        ASSERT_FALSE(settings.empty());
        // The test steers the pointer itself, from outside the program, as a
        // mouse would (Wine hands those moves to the program as a device's):
        // what is tried here is that steering, so the pause on a physical
        // mouse, which would stop it, is off.
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"PAUSE_WHEN", L"0", settings.c_str()));
        if (const wchar_t* method = InputMethod()) {
            ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"INPUT_METHOD", method, settings.c_str()));
        }
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        ASSERT_NE(main_, nullptr);
        SetWindowPos(main_, nullptr, 800, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        settingMessage_ = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
        targetWindow_ = targetWindow;
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        if (!logPath_.empty()) DeleteFileW(logPath_.c_str());
    }

    // The input methods the program starts with, when not the default.
    virtual const wchar_t* InputMethod() const { return nullptr; }

    void Set(TestSetting which, int value) {
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(main_, settingMessage_, which, value, SMTO_ABORTIFHUNG, 5000, &answer));
        ASSERT_EQ(answer, 1u);
    }

    // Rests for a while on a blank spot of the target (the list's area would
    // scroll; the main window's client area takes no click).
    void RestAway() {
        MovePointer(Inside(targetWindow_, 560, 300));
        Sleep(100);
    }

    UiaStandInRegistration registration_;
    e2e::Process target_;
    e2e::Process tq_;
    HWND main_ = nullptr;
    HWND targetWindow_ = nullptr;
    HWND button_ = nullptr;
    HWND start_ = nullptr;
    UINT settingMessage_ = 0;
    std::wstring logPath_;
};

// Milliseconds between two inputs as they were made (the messages' own
// times): a busy machine delays their receipt, not their making, so a late
// receipt of the first never shortens the gap.
double SentGap(const clicke2e::Received& first, const clicke2e::Received& second) {
    return static_cast<double>(static_cast<long>(second.sent - first.sent));
}

// Every two consecutive clicks are at least `interval` apart, measured on the
// messages' own times (a loaded machine only lengthens a spacing, so the
// spacings are printed rather than bounded from above).
void ExpectSpacing(const std::vector<clicke2e::Received>& messages, double interval) {
    for (size_t i = 2; i + 1 < messages.size(); i += 2) {
        double spacing = SentGap(messages[i - 2], messages[i]);
        std::printf("clicks %.0f ms apart\n", spacing);
        EXPECT_GE(spacing, interval - 20);
    }
}

TEST_F(ClickE2eTest, RestingPointerClicksAndRepeatsAfterTheLockout) {
    Set(TEST_SETTING_CLICK_ACTION, 0);
    ASSERT_TRUE(MovePointer(Inside(button_, 30, 15)));
    // Clicks on the resting button: each one dwell (1000 ms) plus the
    // lockout of a foreign window (1000 ms) after the one before.
    std::vector<clicke2e::Received> messages;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            messages = ButtonMessages(logPath_, L"button");
            return messages.size() >= 6;
        },
        12000, 50))
        << "received: " << std::string(Sequence(messages).begin(), Sequence(messages).end());
    RestAway();
    messages = ButtonMessages(logPath_, L"button");
    ASSERT_GE(messages.size(), 6u);
    EXPECT_EQ(Sequence(messages).substr(0, 32), L"LBUTTONDOWN LBUTTONUP LBUTTONDOW");
    ExpectSpacing(messages, 2000);
}

TEST_F(ClickE2eTest, DoubleClickAndDrag) {
    Set(TEST_SETTING_CLICK_ACTION, 1);
    ASSERT_TRUE(MovePointer(Inside(button_, 30, 15)));
    std::vector<clicke2e::Received> messages;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            messages = ButtonMessages(logPath_, L"button");
            return messages.size() >= 4;
        },
        5000, 50));
    RestAway();
    messages = ButtonMessages(logPath_, L"button");
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(Sequence(std::vector<clicke2e::Received>(messages.begin(), messages.begin() + 4)),
              L"LBUTTONDOWN LBUTTONUP LBUTTONDBLCLK LBUTTONUP ");

    // Drag: the first dwell presses, the next one releases.
    Set(TEST_SETTING_CLICK_ACTION, 2);
    const size_t before = messages.size();
    ASSERT_TRUE(MovePointer(Inside(button_, 60, 20)));
    ASSERT_TRUE(e2e::WaitUntil([&] { return ButtonMessages(logPath_, L"button").size() >= before + 1; }, 4000, 20));
    Sleep(800);
    messages = ButtonMessages(logPath_, L"button");
    ASSERT_EQ(messages.size(), before + 1) << "pressed and held";
    EXPECT_EQ(messages.back().message, L"WM_LBUTTONDOWN");
    const clicke2e::Received pressed = messages.back();
    ASSERT_TRUE(e2e::WaitUntil([&] { return ButtonMessages(logPath_, L"button").size() >= before + 2; }, 5000, 20));
    messages = ButtonMessages(logPath_, L"button");
    EXPECT_EQ(messages.back().message, L"WM_LBUTTONUP");
    std::printf("released %.0f ms after the press\n", SentGap(pressed, messages.back()));
    EXPECT_GE(SentGap(pressed, messages.back()), 2000.0 - 20);
    Set(TEST_SETTING_CLICK_ACTION, -1);
    RestAway();
}

// Eye close chosen besides dwelling, and no tracker: no eye is seen, and the
// resting pointer clicks by dwelling all the same.
class ClickWithEyeCloseE2eTest : public ClickE2eTest {
protected:
    const wchar_t* InputMethod() const override { return L"3"; }
};

TEST_F(ClickWithEyeCloseE2eTest, DwellingClicksWithoutATracker) {
    ASSERT_TRUE(MovePointer(Inside(button_, 30, 15)));
    std::vector<clicke2e::Received> messages;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            messages = ButtonMessages(logPath_, L"button");
            return messages.size() >= 2;
        },
        15000, 50));
    RestAway();
    EXPECT_EQ(Sequence(messages).substr(0, 21), L"LBUTTONDOWN LBUTTONUP");
}

TEST_F(ClickE2eTest, StartWindowHasItsOwnInterval) {
    Set(TEST_SETTING_CLICK_ACTION, 0);
    ASSERT_TRUE(MovePointer(Inside(start_, 30, 15)));
    std::vector<clicke2e::Received> messages;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            messages = ButtonMessages(logPath_, L"start");
            return messages.size() >= 6;
        },
        15000, 50));
    Set(TEST_SETTING_CLICK_ACTION, -1);
    RestAway();
    // Dwell 1000 ms plus the Start window's 3000 ms.
    ExpectSpacing(messages, 4000);
}

}  // namespace
