// Automatic scrolling end to end: the real program, trackerless, with the
// pointer resting in the bottom sixth of the target application's list. The
// focused list gets wheel steps of -40 and no click until it stops moving;
// while another control has the focus (the wheel would go there), nothing
// scrolls and the dwell clicks as usual.
#include "pointer/click_e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>

namespace {

using clicke2e::Inside;
using clicke2e::MovePointer;

// A click of the physical left button where the pointer is moved to.
void ClickAt(POINT point) {
    wchar_t command[160];
    swprintf(command, 160, L"Z:\\usr\\bin\\xdotool mousemove %ld %ld click 1", point.x, point.y);
    e2e::StartUnixProgram(command);
}

class AutoScrollE2eTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        wchar_t folder[MAX_PATH], file[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tqs", 0, file);
        logPath_ = file;
        ASSERT_EQ(registration_.Result(), 0u);
        targetWindow_ = e2e::StartTarget(target_, logPath_, 20000);
        ASSERT_NE(targetWindow_, nullptr);
        e2e::WaitUntil(
            [&] {
                list_ = FindWindowExW(targetWindow_, nullptr, L"ListBox", nullptr);
                edit_ = FindWindowExW(targetWindow_, nullptr, L"Edit", nullptr);
                return list_ && edit_;
            },
            10000);
        ASSERT_NE(list_, nullptr);
        ASSERT_NE(edit_, nullptr);
        MovePointer(Inside(targetWindow_, 560, 300));
        ASSERT_FALSE(e2e::ResetSettingsFile().empty());
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        ASSERT_NE(main_, nullptr);
        SetWindowPos(main_, nullptr, 800, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        settingMessage_ = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
        Set(TEST_SETTING_CLICK_ACTION, -1);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        if (!logPath_.empty()) DeleteFileW(logPath_.c_str());
    }

    void Set(TestSetting which, int value) {
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(main_, settingMessage_, which, value, SMTO_ABORTIFHUNG, 5000, &answer));
        ASSERT_EQ(answer, 1u);
    }

    size_t Count(const char* where, const char* name) {
        size_t n = 0;
        for (const e2e::TargetMessage& m : e2e::ReadTargetLog(logPath_))
            if (m.where == where && m.name == name) ++n;
        return n;
    }

    // Gives the control the keyboard focus with a physical click.
    void Focus(HWND control, const char* where, POINT at) {
        size_t before = Count(where, "WM_LBUTTONUP");
        ClickAt(at);
        ASSERT_TRUE(e2e::WaitUntil([&] { return Count(where, "WM_LBUTTONUP") > before; }, 5000, 20));
        ASSERT_TRUE(e2e::WaitUntil([&] { return GetFocus() == control || GetForegroundWindow() == targetWindow_; },
                                   3000, 20));
    }

    // Rests in the list's bottom sixth with clicks on; the messages from then
    // up to and including the first button press in the list.
    std::vector<e2e::TargetMessage> RestInBottomBandUntilClick() {
        const size_t start = e2e::ReadTargetLog(logPath_).size();
        RECT r;
        GetWindowRect(list_, &r);
        MovePointer(POINT{(r.left + r.right) / 2, r.bottom - 10});
        Set(TEST_SETTING_CLICK_ACTION, 0);
        std::vector<e2e::TargetMessage> seen;
        e2e::WaitUntil(
            [&] {
                std::vector<e2e::TargetMessage> all = e2e::ReadTargetLog(logPath_);
                seen.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(start, all.size())), all.end());
                for (size_t i = 0; i < seen.size(); ++i) {
                    if (seen[i].where == "list" && seen[i].name == "WM_LBUTTONDOWN") {
                        seen.resize(i + 1);
                        return true;
                    }
                }
                return false;
            },
            30000, 50);
        Set(TEST_SETTING_CLICK_ACTION, -1);
        MovePointer(Inside(targetWindow_, 560, 300));
        return seen;
    }

    UiaStandInRegistration registration_;
    e2e::Process target_;
    e2e::Process tq_;
    HWND main_ = nullptr;
    HWND targetWindow_ = nullptr;
    HWND list_ = nullptr;
    HWND edit_ = nullptr;
    UINT settingMessage_ = 0;
    std::wstring logPath_;
};

TEST_F(AutoScrollE2eTest, FocusedListScrollsToItsEndBeforeTheClick) {
    RECT r;
    GetWindowRect(list_, &r);
    Focus(list_, "list", POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    std::vector<e2e::TargetMessage> seen = RestInBottomBandUntilClick();
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back().name, "WM_LBUTTONDOWN") << "no click in the list within 30 s";
    size_t wheels = 0;
    double lastWheel = 0;
    for (const e2e::TargetMessage& m : seen) {
        if (m.name != "WM_MOUSEWHEEL") continue;
        ++wheels;
        lastWheel = m.ms;
        EXPECT_EQ(m.where, "list");
        EXPECT_EQ(static_cast<short>(HIWORD(m.wParam)), -40);
    }
    // 50 items of which about 12 show: some 38 lines to the end, one a step.
    std::printf("%zu wheel steps; the click %.0f ms after the last\n", wheels, seen.back().ms - lastWheel);
    EXPECT_GE(wheels, 30u);
    // The list reached its end: its last item is in view.
    RECT client;
    GetClientRect(list_, &client);
    const LRESULT top = SendMessageW(list_, LB_GETTOPINDEX, 0, 0);
    const LRESULT itemHeight = SendMessageW(list_, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(itemHeight, 0);
    EXPECT_EQ(top, 50 - client.bottom / itemHeight);
}

TEST_F(AutoScrollE2eTest, UnfocusedListIsNotScrolled) {
    RECT r;
    GetWindowRect(edit_, &r);
    Focus(edit_, "edit", POINT{r.left + 20, (r.top + r.bottom) / 2});
    std::vector<e2e::TargetMessage> seen = RestInBottomBandUntilClick();
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back().name, "WM_LBUTTONDOWN") << "no click in the list within 30 s";
    for (const e2e::TargetMessage& m : seen) EXPECT_NE(m.name, "WM_MOUSEWHEEL") << "in " << m.where;
}

}  // namespace
