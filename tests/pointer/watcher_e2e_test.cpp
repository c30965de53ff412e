// The pointer watcher inside the real program, trackerless: the physical
// pointer rests over the target application and the test build reports every
// trigger that fires. Without UI Automation the program tells the user once
// why clicking is off, and recovers as soon as UI Automation can be created.
#include "support/uia_registration.h"
#include "support/e2e.h"
#include "support/target_log.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// How late a fire comes after its time depends on how soon a busy machine
// serves the 1 ms passes (0 to 3 ms as a rule, now and then 100 ms under
// Wine): the tests print it, and check the time the program chose and that
// it never fired early.

class WatcherE2eTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TriggerLog),
                                      TQ_TRIGGER_LOG_NAME);
        ASSERT_NE(mapping_, nullptr);
        log_ = static_cast<TriggerLog*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(TriggerLog)));
        ASSERT_NE(log_, nullptr);
        settingMessage_ = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        if (log_) UnmapViewOfFile(log_);
        if (mapping_) CloseHandle(mapping_);
        UnregisterUiaStandIn();
        if (!logPath_.empty()) DeleteFileW(logPath_.c_str());
    }

    // Starts the target application and the test build of the program, and
    // moves the program's window away from the target.
    void StartBoth() {
        wchar_t folder[MAX_PATH], file[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tqw", 0, file);
        logPath_ = file;
        HWND targetWindow = e2e::StartTarget(target_, logPath_, 20000);
        ASSERT_NE(targetWindow, nullptr);
        // The children appear just after the visible frame.
        e2e::WaitUntil(
            [&] {
                button_ = FindWindowExW(targetWindow, nullptr, L"Button", nullptr);
                edit_ = FindWindowExW(targetWindow, nullptr, L"Edit", nullptr);
                return button_ && edit_;
            },
            10000);
        ASSERT_NE(button_, nullptr);
        ASSERT_NE(edit_, nullptr);
        const std::wstring settings = e2e::ResetSettingsFile();
        ASSERT_FALSE(settings.empty());
        // The test steers the pointer itself, from outside the program, as a
        // mouse would (Wine hands those moves to the program as a device's):
        // what is tried here is that steering, so the pause on a physical
        // mouse, which would stop it, is off.
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"PAUSE_WHEN", L"0", settings.c_str()));
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        ASSERT_NE(main_, nullptr);
        SetWindowPos(main_, nullptr, 800, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // These tests time the dwell itself: the fires click nothing, so the
        // target's focus and the injected buttons stay out of the timing.
        settingMessage_ = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
        Set(TEST_SETTING_CLICK_ACTION, -1);
        // The program's start-up work (the first tracker probes, the
        // supervisor's tasks) ends before the first timed rest.
        Sleep(2000);
    }

    void Set(TestSetting which, int value) {
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(main_, settingMessage_, which, value, SMTO_ABORTIFHUNG, 5000, &answer));
        ASSERT_EQ(answer, 1u);
    }

    static POINT Inside(HWND window, int dx, int dy) {
        RECT r;
        GetWindowRect(window, &r);
        return POINT{r.left + dx, r.top + dy};
    }

    // Moves the physical pointer with xdotool on the X display, as a hand on
    // a mouse would (Wine starts the Linux program through its Z: drive, but
    // gives no process handle to wait on: the move has landed when the
    // pointer is there). Answers the tick before the move. Falls back to
    // SetCursorPos, which Wine turns into the same pointer warp, when xdotool
    // cannot be started.
    ULONGLONG MoveTo(POINT point, ULONGLONG* landed = nullptr) {
        wchar_t command[128];
        swprintf(command, 128, L"Z:\\usr\\bin\\xdotool mousemove %ld %ld", point.x, point.y);
        auto arrived = [&] {
            return e2e::WaitUntil(
                [&] {
                    POINT now = {};
                    return GetCursorPos(&now) && now.x == point.x && now.y == point.y;
                },
                15000, 1);
        };
        ULONGLONG before = GetTickCount64();
        const bool moved = e2e::StartUnixProgram(command) && arrived();
        if (!moved) {
            std::printf("xdotool could not move the pointer: SetCursorPos instead\n");
            before = GetTickCount64();
            SetCursorPos(point.x, point.y);
            arrived();
        }
        if (landed) *landed = GetTickCount64();
        return before;
    }

    // The first fire at or after the tick over the target, or none in time.
    bool WaitFire(ULONGLONG since, DWORD timeoutMs, TriggerLogEntry* out) {
        return e2e::WaitUntil(
            [&] {
                LONG count = log_->count;
                for (LONG i = 0; i < count && i < kTriggerLogCapacity; ++i) {
                    const TriggerLogEntry& entry = log_->entries[i];
                    if (entry.tick >= since && entry.processId == target_.Id()) {
                        *out = entry;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs, 5);
    }

    // Rests on the point and checks that the dwell fires after `expected` ms.
    void ExpectDwell(POINT point, ULONGLONG expected, int kind) {
        ULONGLONG landed = 0;
        ULONGLONG moved = MoveTo(point, &landed);
        TriggerLogEntry fire = {};
        ASSERT_TRUE(WaitFire(moved, static_cast<DWORD>(expected + 15000), &fire));
        EXPECT_GE(fire.dwellStart + 2, moved);
        ULONGLONG elapsed = fire.tick - moved;
        std::printf("rest %llu ms, expected %llu ms (move took %llu ms, dwell began %lld ms after it began)\n",
                    elapsed, expected, landed - moved, static_cast<long long>(fire.dwellStart - moved));
        EXPECT_GE(elapsed + 2, expected) << "fired early";
        EXPECT_GE(fire.tick, fire.dwellStart + expected) << "fired before its time had passed";
        EXPECT_EQ(fire.threshold, expected);
        EXPECT_EQ(fire.elementKind, kind);
        EXPECT_EQ(fire.causes, 0x2u);
        EXPECT_EQ(fire.x, point.x);
        EXPECT_EQ(fire.y, point.y);
    }

    UiaStandInRegistration registration_;
    e2e::Process target_;
    e2e::Process tq_;
    HWND main_ = nullptr;
    HWND button_ = nullptr;
    HWND edit_ = nullptr;
    HANDLE mapping_ = nullptr;
    TriggerLog* log_ = nullptr;
    UINT settingMessage_ = 0;
    std::wstring logPath_;
};

TEST_F(WatcherE2eTest, RestingPointerFiresAfterTheElementsDwellTime) {
    ASSERT_EQ(registration_.Result(), 0u);
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    struct Row {
        const char* name;
        int inputSpeed;
        bool onEdit;
        ULONGLONG expected;
    } rows[] = {
        {"button at speed 0", 0, false, 1000}, {"edit at speed 0", 0, true, 3000},
        {"button at speed 5", 5, false, 556},  {"edit at speed 5", 5, true, 1667},
        {"button at speed -5", -5, false, 1666},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Away from both, so that the next rest begins a new dwell.
        MoveTo(Inside(main_, 30, 10));
        Set(TEST_SETTING_INPUT_SPEED, row.inputSpeed);
        Sleep(50);
        HWND window = row.onEdit ? edit_ : button_;
        ExpectDwell(Inside(window, 20, 10), row.expected,
                    row.onEdit ? 50004 : 50000);
    }
}

TEST_F(WatcherE2eTest, MoveBeyondFiftyPixelsRestartsTheDwell) {
    ASSERT_EQ(registration_.Result(), 0u);
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    struct Row {
        const char* name;
        int step;
        bool restarts;
    } rows[] = {{"60 px restarts", 60, true}, {"30 px does not", 30, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MoveTo(Inside(main_, 30, 10));
        Sleep(50);
        ULONGLONG firstLanded = 0, secondLanded = 0;
        ULONGLONG first = MoveTo(Inside(edit_, 20, 10), &firstLanded);
        Sleep(1500);
        ULONGLONG second = MoveTo(Inside(edit_, 20 + row.step, 10), &secondLanded);
        TriggerLogEntry fire = {};
        ASSERT_TRUE(WaitFire(first, 6000, &fire));
        ULONGLONG from = row.restarts ? second : first;
        EXPECT_GE(fire.tick + 2, from + 3000);
        EXPECT_EQ(fire.dwellStart + 2 >= second, row.restarts);
    }
}

TEST_F(WatcherE2eTest, NothingFiresWhilePausedOrWithoutDwell) {
    ASSERT_EQ(registration_.Result(), 0u);
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    struct Row {
        const char* name;
        TestSetting setting;
        int value;
        int restore;
    } rows[] = {{"paused by the user", TEST_SETTING_PAUSE_FLAGS, 0x1, 0},
                {"stopped", TEST_SETTING_PAUSE_FLAGS, 0x8, 0},
                {"eye close only, trackerless", TEST_SETTING_INPUT_METHOD, 0x1, 0x2},
                {"controller only, no button down", TEST_SETTING_INPUT_METHOD, 0x4, 0x2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MoveTo(Inside(main_, 30, 10));
        Set(row.setting, row.value);
        ULONGLONG moved = MoveTo(Inside(button_, 20, 10));
        TriggerLogEntry fire = {};
        EXPECT_FALSE(WaitFire(moved, 1600, &fire));
        // Back to dwell: the resting pointer fires again.
        ULONGLONG restored = GetTickCount64();
        Set(row.setting, row.restore);
        ASSERT_TRUE(WaitFire(restored, 15000, &fire));
    }
}

TEST_F(WatcherE2eTest, MissingUiAutomationIsReportedOnceAndRecovers) {
    UnregisterUiaStandIn();
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    // The box comes from the program's process, with the system's text for
    // "class not registered" and the reason, once the start reaches the
    // pointer engine, whenever a loaded machine gets there.
    HWND box = e2e::WaitTopWindow(L"#32770", tq_.Id(), true, 120000);
    ASSERT_NE(box, nullptr);
    std::wstring text = e2e::WindowText(GetDlgItem(box, 0xFFFF));
    std::wstring systemText = e2e::SystemMessage(static_cast<DWORD>(REGDB_E_CLASSNOTREG));
    EXPECT_NE(text.find(systemText), std::wstring::npos) << "box text: " << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(L"UI Automation"), std::wstring::npos);
    EXPECT_EQ(e2e::WindowText(box), L"Tavimo");

    // The watcher is retried every second, but the same failure is told once.
    Sleep(2500);
    EXPECT_EQ(e2e::DialogBoxes(tq_.Id()).size(), 1u);

    // Nothing fired meanwhile; once UI Automation exists, dwell works.
    ULONGLONG moved = MoveTo(Inside(button_, 20, 10));
    TriggerLogEntry fire = {};
    EXPECT_FALSE(WaitFire(0, 1500, &fire));
    UiaStandInRegistration late;
    ASSERT_EQ(late.Result(), 0u);
    ASSERT_TRUE(WaitFire(moved, 6000, &fire));
    EXPECT_EQ(fire.elementKind, 50000);

    // With the box still open the program ends cleanly.
    PostMessageW(main_, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(tq_.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
