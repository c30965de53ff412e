// The pointer watcher inside the real program, trackerless: the physical
// pointer rests over the target application and the test build reports every
// trigger that fires. Without UI Automation the program tells the user once
// why clicking is off, and recovers as soon as UI Automation can be created.
#include "support/uia_registration.h"
#include "support/e2e.h"
#include "support/target_log.h"
#include "tools/call_counter.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// A window of the test's own process that appears over a point while the
// pointer rests there, shown without taking the foreground. Its thread makes
// it and answers its messages (the program asks it for its text) until the
// window is closed.
class CoverWindow {
public:
    CoverWindow() = default;
    CoverWindow(const CoverWindow&) = delete;
    CoverWindow& operator=(const CoverWindow&) = delete;
    ~CoverWindow() { Close(); }

    // Shows the button-class window centred on the point; the tick it was shown.
    bool Show(POINT at, ULONGLONG* shown) {
        at_ = at;
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, &threadId_);
        if (!thread_ || WaitForSingleObject(ready_, 10000) != WAIT_OBJECT_0 || !window_) return false;
        *shown = shownAt_;
        return true;
    }
    void Close() {
        if (thread_) {
            if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
            PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
            WaitForSingleObject(thread_, 10000);
            CloseHandle(thread_);
        }
        if (ready_) CloseHandle(ready_);
        thread_ = ready_ = nullptr;
        window_ = nullptr;
    }

private:
    static DWORD WINAPI ThreadMain(void* argument) {
        auto* self = static_cast<CoverWindow*>(argument);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"BUTTON", L"Cover",
                                      WS_POPUP, self->at_.x - 60, self->at_.y - 30, 120, 60, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        if (window)
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // Wine raises the notice of a new window before it is shown and none
        // for the show, which Windows raises: a hidden window made now gives
        // the notice that comes after the cover is visible, whatever the
        // machine's load makes of the time between the two.
        HWND nudge = window ? CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                              GetModuleHandleW(nullptr), nullptr)
                            : nullptr;
        self->shownAt_ = GetTickCount64();
        self->window_ = window;
        SetEvent(self->ready_);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (nudge) DestroyWindow(nudge);
        return 0;
    }

    POINT at_ = {};
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HWND volatile window_ = nullptr;
    volatile ULONGLONG shownAt_ = 0;
};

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
        return WaitAnyFire(since, timeoutMs, out, target_.Id());
    }
    // The first fire at or after the tick (over that process's windows only
    // when one is named), or none in time.
    bool WaitAnyFire(ULONGLONG since, DWORD timeoutMs, TriggerLogEntry* out, DWORD processId = 0) {
        return e2e::WaitUntil(
            [&] {
                LONG count = log_->count;
                for (LONG i = 0; i < count && i < kTriggerLogCapacity; ++i) {
                    const TriggerLogEntry& entry = log_->entries[i];
                    if (entry.tick >= since && (!processId || entry.processId == processId)) {
                        *out = entry;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs, 5);
    }

    LRESULT Read(TestReading which) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(main_, settingMessage_, TEST_SETTING_READ, which, SMTO_ABORTIFHUNG, 5000, &answer);
        return static_cast<LRESULT>(answer);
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

// A window that appears under a pointer that does not move is taken for the
// element under the point: at once when the system tells of it, within the
// look's timeout when it does not, and at the latest when the dwell would
// fire, which never acts on what an earlier look found. The pointer rests on
// the target's edit (3000 ms); the window, a button (1000 ms), appears 300 ms
// later. Without notices the look that finds it comes 100 ms after the one
// before, on the program's own clock: never sooner, and later only by as
// long as the watcher's passes were kept apart on the machine meanwhile
// (the test build notes the ticks of the looks and the passes).
TEST_F(WatcherE2eTest, AWindowAppearingUnderTheRestingPointerIsTheOneThatFires) {
    ASSERT_EQ(registration_.Result(), 0u);
    // The test build counts its calls only when the mapping exists at its start.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CallCountBlock),
                                        TQ_CALL_COUNTS_NAME);
    ASSERT_NE(mapping, nullptr);
    auto* block = static_cast<CallCountBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(block, nullptr);
    StartBoth();
    struct Row {
        const char* name;
        int lookFlags;        // WatcherLookTestFlags
        bool seenBeforeFire;  // the new dwell begins soon after the window appears
        bool byTheTimeout;    // the look that finds it is due by its age alone
    } rows[] = {
        {"told by the system's notice", 0x2, true, false},
        {"found when the look is 100 ms old", 0x1, true, true},
        {"found by the look before the fire", 0x3, false, false},
    };
    for (const Row& row : rows) {
        if (HasFatalFailure()) break;
        SCOPED_TRACE(row.name);
        MoveTo(Inside(main_, 30, 10));
        Set(TEST_SETTING_WATCHER_LOOK, row.lookFlags);
        Sleep(50);
        const POINT point = Inside(edit_, 20, 10);
        ULONGLONG moved = MoveTo(point);
        Sleep(300);
        for (CallCountThread& thread : block->thread) thread.longestPassGap = 0;
        CoverWindow cover;
        ULONGLONG shown = 0;
        ASSERT_TRUE(cover.Show(point, &shown));
        TriggerLogEntry fire = {};
        ASSERT_TRUE(WaitAnyFire(moved, 15000, &fire));
        std::printf("window shown %llu ms after the move, its dwell began %lld ms after it appeared\n",
                    shown - moved, static_cast<long long>(fire.dwellStart - shown));
        EXPECT_EQ(fire.processId, GetCurrentProcessId()) << "fired on the window that was under the point before";
        EXPECT_EQ(fire.elementKind, 50000);
        if (row.seenBeforeFire)
            EXPECT_LT(fire.dwellStart, shown + 1500);
        else
            EXPECT_GE(fire.dwellStart, moved + 3000) << "looked again before the edit's dwell ran out";
        if (row.byTheTimeout) {
            // The watcher's thread: the one that asks UI Automation the most.
            const CallCountThread* watcher = nullptr;
            for (const CallCountThread& thread : block->thread)
                if (thread.threadId && (!watcher || thread.counts[CALL_UIA] > watcher->counts[CALL_UIA]))
                    watcher = &thread;
            ASSERT_NE(watcher, nullptr);
            // The look that began the dwell on the window, and the one before
            // it. The program names the tick it read just before that look;
            // the dwell's own start is read later, and the pass after a new
            // element looks once more for the scrolling, so under load the
            // dwell's start can lie nearer that second look than the first.
            const LONG64 looks = watcher->counts[CALL_WINDOW_FROM_POINT];
            ULONGLONG found = 0, before = 0;
            for (LONG64 n = looks > kPointTickCount ? looks - kPointTickCount : 0; n < looks; ++n) {
                const ULONGLONG tick = watcher->pointTicks[n % kPointTickCount];
                if (tick >= fire.dwellLook) {
                    found = tick;
                    break;
                }
                before = tick;
            }
            const ULONGLONG gap = watcher->longestPassGap;
            std::printf("the look that found it came %lld ms after the one before; passes at most %llu ms apart\n",
                        static_cast<long long>(found - before), gap);
            ASSERT_NE(found, 0u) << "no look at " << fire.dwellLook << " (the dwell began at " << fire.dwellStart
                                 << "); the watcher's thread "
                                 << watcher->threadId << " made " << looks << " looks and " << watcher->passes
                                 << " passes; " << block->threads << " rows claimed";
            ASSERT_NE(before, 0u);
            EXPECT_GE(found - before, 99u) << "not before the look was 100 ms old";
            EXPECT_LE(found - before, 100 + gap + 2) << "at the first pass after it was 100 ms old";
        }
        cover.Close();
    }
    Set(TEST_SETTING_WATCHER_LOOK, 0);
    UnmapViewOfFile(block);
    CloseHandle(mapping);
}

// The notices of a changed interface come from a hook of the UI thread: the
// run after a restart inside the process hooks again.
TEST_F(WatcherE2eTest, NoticesOfAChangedInterfaceArriveAgainAfterARestartInsideTheProcess) {
    ASSERT_EQ(registration_.Result(), 0u);
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    const UINT restart = RegisterWindowMessageW(L"TavimoTestRestart");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "after the restart");
        const LRESULT before = Read(TEST_READ_UI_CHANGE_NOTICES);
        CoverWindow cover;
        ULONGLONG shown = 0;
        ASSERT_TRUE(cover.Show(Inside(button_, 20, 10), &shown));
        EXPECT_TRUE(e2e::WaitUntil([&] { return Read(TEST_READ_UI_CHANGE_NOTICES) > before; }, 10000));
        cover.Close();
        if (run == 1) break;
        HWND first = main_;
        ASSERT_TRUE(PostMessageW(first, restart, 0, 0));
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                main_ = e2e::FindTopWindow(L"Tavimo", tq_.Id(), true);
                return main_ && main_ != first && !IsWindow(first);
            },
            60000));
        EXPECT_TRUE(tq_.Running());
        Sleep(1000);
    }
}

// A resting pointer costs the watcher's pass the cursor and now and then a
// look, not a hit test of UI Automation every millisecond.
TEST_F(WatcherE2eTest, ARestingPointerIsLookedUpOnlyNowAndThen) {
    ASSERT_EQ(registration_.Result(), 0u);
    // The test build counts its calls only when the mapping exists at its start.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CallCountBlock),
                                        TQ_CALL_COUNTS_NAME);
    ASSERT_NE(mapping, nullptr);
    auto* block = static_cast<CallCountBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(block, nullptr);
    StartBoth();
    if (!HasFatalFailure()) {
        MoveTo(Inside(edit_, 20, 10));
        Sleep(500);
        CallCountBlock* before = new CallCountBlock(*block);
        Sleep(2000);
        CallCountBlock* after = new CallCountBlock(*block);
        // The watcher's thread: the one that asks UI Automation the most.
        const CallCountThread* watcher = nullptr;
        const CallCountThread* start = nullptr;
        for (int i = 0; i < static_cast<int>(sizeof after->thread / sizeof after->thread[0]); ++i) {
            if (!after->thread[i].threadId) continue;
            if (!watcher || after->thread[i].counts[CALL_UIA] > watcher->counts[CALL_UIA]) {
                watcher = &after->thread[i];
                start = &before->thread[i];
            }
        }
        ASSERT_NE(watcher, nullptr);
        const bool same = start->threadId == watcher->threadId;
        const double passes = static_cast<double>(watcher->passes - (same ? start->passes : 0));
        ASSERT_GT(passes, 100.0) << [&] {
            // Which threads counted, to tell a watcher that did not pass from
            // one that found no free row.
            std::string rows = std::to_string(after->threads) + " rows claimed; passes, UI Automation calls:";
            for (const CallCountThread& thread : after->thread)
                if (thread.threadId)
                    rows += " " + std::to_string(thread.passes) + "," + std::to_string(thread.counts[CALL_UIA]);
            return rows;
        }();
        auto perPass = [&](int kind) {
            return static_cast<double>(watcher->counts[kind] - (same ? start->counts[kind] : 0)) / passes;
        };
        std::printf("%.0f passes: UI Automation %.2f, window from point %.2f, cursor %.2f per pass\n", passes,
                    perPass(CALL_UIA), perPass(CALL_WINDOW_FROM_POINT), perPass(CALL_CURSOR));
        EXPECT_LT(perPass(CALL_UIA), 1.0);
        EXPECT_LT(perPass(CALL_WINDOW_FROM_POINT), 0.5);
        delete before;
        delete after;
    }
    UnmapViewOfFile(block);
    CloseHandle(mapping);
}

}  // namespace
