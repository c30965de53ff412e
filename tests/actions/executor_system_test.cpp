// Executor pieces that need no window in front: the brightness step's
// checks of the values the system gives, program commands that toggle a
// setting, Bluetooth switch shortcuts, and the pause rule of repeating buttons.
#include "actions/actions_internal.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Brightness, StepIsDefinedOnlyForUsableValues) {
    struct Row {
        const char* what;
        long current;
        std::vector<long> levels;
        bool up;
        int result;
        int level;
    } rows[] = {
        {"up from the middle", 50, {0, 25, 50, 75, 100}, true, 1, 60},
        {"down from the middle", 50, {0, 25, 50, 75, 100}, false, 1, 40},
        {"up near the top is clamped", 95, {0, 100}, true, 1, 100},
        {"down near the bottom is clamped", 5, {0, 100}, false, 1, 0},
        {"up at the highest level", 100, {0, 100}, true, 0, -1},
        {"down at the lowest level", 0, {0, 100}, false, 0, -1},
        {"a single level", 40, {40}, true, 0, -1},
        {"no levels", 40, {}, true, -1, -1},
        {"current beyond 100", 150, {0, 100}, false, -1, -1},
        {"negative current", -3, {0, 100}, true, -1, -1},
        {"levels out of order", 50, {100, 0}, true, -1, -1},
        {"level beyond 100", 50, {0, 255}, true, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int level = -1;
        EXPECT_EQ(ComputeBrightnessStep(row.current, row.levels.empty() ? nullptr : row.levels.data(),
                                        static_cast<long>(row.levels.size()), row.up, &level),
                  row.result);
        EXPECT_EQ(level, row.level);
    }
    long levels[] = {0, 100};
    EXPECT_EQ(ComputeBrightnessStep(50, levels, 2, true, nullptr), -1);
}

// sethc's argument: "2" and the feature's digit, then 1 when sethc is to ask
// before switching it on.
TEST(AccessibilityToggle, SethcArgument) {
    const DWORD on = 0x1, hotKey = 0x4, confirm = 0x8;
    struct Row {
        const char* what;
        int type;
        DWORD flags;
        bool privileged;
        const wchar_t* argument;   // null: nothing toggled
    } rows[] = {
        {"Sticky Keys off, confirm, privileged", 376, hotKey | confirm, true, L"211"},
        {"Filter Keys off, confirm, privileged", 377, hotKey | confirm, true, L"221"},
        {"High Contrast off, confirm, privileged", 380, hotKey | confirm, true, L"251"},
        {"off, confirm, without rights", 378, hotKey | confirm, false, L"230"},
        {"on, confirm, privileged: switching off never asks", 379, hotKey | confirm | on, true, L"240"},
        {"off, no confirm", 376, hotKey, true, L"210"},
        {"hot key off", 376, confirm, true, nullptr},
        {"not a feature", 381, hotKey, true, nullptr},
        {"not a feature either", 375, hotKey, true, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        wchar_t argument[8] = L"-";
        EXPECT_EQ(AccessibilityToggleArgument(row.type, row.flags, row.privileged, argument), row.argument != nullptr);
        if (row.argument) {
            EXPECT_STREQ(argument, row.argument);
        }
    }
}

// The power and sleep buttons act as the power policy says for the line
// the computer runs on.
TEST(PowerButton, BatteryTakesTheDcActionMainsTheAc) {
    GLOBAL_POWER_POLICY policy = {};
    policy.user.PowerButtonAc.Action = PowerActionShutdown;
    policy.user.PowerButtonDc.Action = PowerActionHibernate;
    policy.user.SleepButtonAc.Action = PowerActionSleep;
    policy.user.SleepButtonDc.Action = PowerActionShutdownOff;
    struct Row {
        const char* what;
        BYTE line;
        bool sleepButton;
        const POWER_ACTION_POLICY* expected;
    } rows[] = {
        {"power button on battery", 0, false, &policy.user.PowerButtonDc},
        {"power button on mains", 1, false, &policy.user.PowerButtonAc},
        {"sleep button on battery", 0, true, &policy.user.SleepButtonDc},
        {"sleep button on mains", 1, true, &policy.user.SleepButtonAc},
        {"unknown line", 255, false, nullptr},
        {"unknown line, sleep button", 255, true, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(PowerButtonPolicy(policy, row.line, row.sleepButton), row.expected);
    }
}

// Whether SeShutdownPrivilege is enabled in this process's token: -1 when
// the token does not hold it at all.
int ShutdownPrivilegeEnabled() {
    LUID shutdown = {};
    HANDLE token = nullptr;
    if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &shutdown) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return -1;
    alignas(TOKEN_PRIVILEGES) BYTE buffer[4096];
    DWORD size = 0;
    int enabled = -1;
    if (GetTokenInformation(token, TokenPrivileges, buffer, sizeof(buffer), &size)) {
        const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
            if (privileges->Privileges[i].Luid.LowPart == shutdown.LowPart &&
                privileges->Privileges[i].Luid.HighPart == shutdown.HighPart)
                enabled = (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) ? 1 : 0;
    }
    CloseHandle(token);
    return enabled;
}

bool DisableShutdownPrivilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = 0;
    const bool ok = LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
                    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                    GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

struct SuspendCall {
    int calls;
    BOOLEAN hibernate;
    int privilege;   // ShutdownPrivilegeEnabled() at the call
};
SuspendCall g_Suspend = {};

BOOLEAN WINAPI StandInSuspend(BOOLEAN hibernate, BOOLEAN, BOOLEAN) {
    ++g_Suspend.calls;
    g_Suspend.hibernate = hibernate;
    g_Suspend.privilege = ShutdownPrivilegeEnabled();
    return TRUE;
}

// Sleep and hibernation from the sleep or power button: Windows refuses
// SetSuspendState unless the shutdown privilege is enabled, which the token
// holds disabled.
TEST(PowerButton, SleepAndHibernationRunWithTheShutdownPrivilegeEnabled) {
    ASSERT_GE(ShutdownPrivilegeEnabled(), 0) << "the token holds no shutdown privilege";
    const auto saved = g_SuspendSystem;
    g_SuspendSystem = StandInSuspend;
    struct Row {
        const char* what;
        BYTE line;
        bool sleepButton;
        POWER_ACTION action;
    } rows[] = {
        {"sleep on mains", 1, true, PowerActionSleep},     {"sleep on battery", 0, true, PowerActionSleep},
        {"hibernate on mains", 1, false, PowerActionHibernate}, {"hibernate on battery", 0, false, PowerActionHibernate},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GLOBAL_POWER_POLICY policy = {};
        POWER_ACTION_POLICY& button = row.sleepButton ? (row.line ? policy.user.SleepButtonAc : policy.user.SleepButtonDc)
                                                      : (row.line ? policy.user.PowerButtonAc : policy.user.PowerButtonDc);
        button.Action = row.action;
        ASSERT_TRUE(DisableShutdownPrivilege());
        ASSERT_EQ(ShutdownPrivilegeEnabled(), 0);
        g_Suspend = {};
        EXPECT_TRUE(PerformPowerPolicyAction(policy, row.line, row.sleepButton));
        EXPECT_EQ(g_Suspend.calls, 1);
        EXPECT_EQ(g_Suspend.hibernate != FALSE, row.action == PowerActionHibernate);
        EXPECT_EQ(g_Suspend.privilege, 1) << "suspended without the shutdown privilege enabled";
    }
    g_SuspendSystem = saved;
}

// "Web browser" and "Email": the protocol handed on, by Windows version and
// the protocols that have a handler, and the arguments of the handler's program.
const wchar_t* g_Registered = L"";
bool Registered(const wchar_t* protocol) { return wcsstr(g_Registered, protocol) != nullptr; }

TEST(BrowserAndMail, ProtocolArgumentAndProgramArguments) {
    struct Row {
        const char* what;
        bool mail;
        DWORD version;
        const wchar_t* registered;
        const wchar_t* argument;
    } rows[] = {
        {"browser, Windows 10, Edge's protocol", false, 0x0A00, L"microsoft-edge", L"microsoft-edge:"},
        {"browser, Windows 10, no Edge", false, 0x0A00, L"", L"http:"},
        {"browser before Windows 10", false, 0x0603, L"microsoft-edge", L":"},
        {"mail, Windows 10, mail app", true, 0x0A00, L"outlookmail", L"outlookmail:"},
        {"mail, Windows 10, no mail app", true, 0x0A00, L"ms-mail", L"mailto:"},
        {"mail, Windows 8.1", true, 0x0603, L"ms-mail", L"ms-mail:"},
        {"mail, Windows 8 without the app", true, 0x0602, L"", L"mailto:"},
        {"mail, Windows 7", true, 0x0601, L"outlookmail ms-mail", L":"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_Registered = row.registered;
        wchar_t argument[64] = L"-";
        BrowserMailProtocolArgument(row.mail, row.version, Registered, argument);
        EXPECT_STREQ(argument, row.argument);
    }
    struct Program {
        const wchar_t* file;
        const wchar_t* arguments;   // null: none
    } programs[] = {
        {L"LaunchWinApp.exe", L"microsoft-edge:"}, {L"openwith.exe", L"microsoft-edge:"},
        {L"chrome.exe", L"--force-renderer-accessibility"}, {L"MSEDGE.EXE", L"--force-renderer-accessibility"},
        {L"firefox.exe", nullptr},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(testing::Message() << program.file);
        const wchar_t* arguments = BrowserMailProgramArguments(program.file, L"microsoft-edge:");
        if (program.arguments) EXPECT_STREQ(arguments, program.arguments);
        else EXPECT_EQ(arguments, nullptr);
    }
}

class Commands : public testing::Test {
protected:
    void SetUp() override {
        ZeroMemory(g_MainButtonSlots, sizeof(g_MainButtonSlots));
        ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
        lock_ = g_LockSeparate;
        move_ = g_MovePointer;
        lost_ = g_TrackerLost;
    }
    void TearDown() override {
        DeleteAllActionTimers();
        ZeroMemory(g_MainButtonSlots, sizeof(g_MainButtonSlots));
        g_LockSeparate = lock_;
        g_MovePointer = move_;
        g_TrackerLost = lost_;
        g_PauseFlags = 0;
    }
    uint8_t lock_ = 0, move_ = 0, lost_ = 0;
};

TEST_F(Commands, TogglesFollowTheirButtons) {
    ShortcutSlot& lockSlot = g_ShortcutSlots[0];
    lockSlot = {1010, 666, SHORTCUT_COMMAND, 'L', 0, 0, 0, 0, 0, 0};
    g_MainButtonSlots[11].shortcut = &lockSlot;
    g_MainButtonSlots[40].shortcut = &lockSlot;
    g_LockSeparate = 0;
    EXPECT_TRUE(ExecuteShortcut(&lockSlot, true, false));
    EXPECT_EQ(g_LockSeparate, 1);
    EXPECT_EQ(g_MainButtonSlots[11].active, 1);
    EXPECT_EQ(g_MainButtonSlots[40].active, 1);
    EXPECT_TRUE(ExecuteShortcut(&lockSlot, false, true));   // either phase runs a command
    EXPECT_EQ(g_LockSeparate, 0);
    EXPECT_EQ(g_MainButtonSlots[40].active, 0);

    ShortcutSlot& moveSlot = g_ShortcutSlots[1];
    moveSlot = {0, 502, SHORTCUT_COMMAND, 'I', 0, 0, 0, 0, 0, 0};
    g_MovePointer = 0;
    g_TrackerLost = 1;   // no tracker: nothing changes, but it reports done
    EXPECT_TRUE(ExecuteShortcut(&moveSlot, true, true));
    EXPECT_EQ(g_MovePointer, 0);
    g_TrackerLost = 0;
    EXPECT_TRUE(ExecuteShortcut(&moveSlot, true, true));
    EXPECT_EQ(g_MovePointer, 1);

    ShortcutSlot unknown = {0, 999, SHORTCUT_COMMAND, 'Q', 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ExecuteShortcut(&unknown, true, true));
}

// What the main window receives from program commands, with the menu source
// slot as it stands when the command arrives.
struct Received {
    UINT message;
    WPARAM id;
    LPARAM lParam;
    int menuSource;
};
std::vector<Received> g_Received;

LRESULT CALLBACK RecordingMainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND || message == WM_SYSCOMMAND) {
        g_Received.push_back({message, wParam, lParam, g_MenuSourceSlot});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class CommandsToMainWindow : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = RecordingMainWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TqTestRecordingMain";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                  wc.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
        g_MainWindow = window_;
        g_Received.clear();
    }
    void TearDown() override {
        g_MainWindow = nullptr;
        g_Minimizing = 0;
        g_MenuSourceSlot = -1;
        if (window_) DestroyWindow(window_);
        Commands::TearDown();
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    HWND window_ = nullptr;
};

// A command fired by a hot key, a voice command or a shortcut button is no
// button menu's command. On the UI thread with no menu open it clears the
// menu source; elsewhere the source is left as it is (a button's menu may
// still be open on the UI thread), and the commands that would act for a
// menu's button say that they come from no menu.
TEST_F(CommandsToMainWindow, CommandsGoOutAsTheMainWindowsOwn) {
    struct Row {
        int type;
        WPARAM id;   // 0: nothing reaches the main window
        LPARAM lParam;
    } rows[] = {
        {304, 0, 0},     {305, 40002, 0}, {306, 40003, 0}, {307, 40008, 0}, {308, 40009, 0},
        {309, 40026, kCommandFromNoMenu}, {327, 40010, 0}, {395, 40033, 0}, {417, 40004, 0},
        {418, 40005, 0}, {419, 40006, 0}, {420, 40007, 0}, {464, 40009, 0}, {562, 40009, 0},
        {680, 40038, 0}, {666, 0, 0},     {999, 0, 0},
    };
    struct Context {
        const char* name;
        bool otherThread, menuOpen;
        int sourceAfter;
    } contexts[] = {
        {"UI thread", false, false, -1},
        {"UI thread with a menu open", false, true, 15},
        {"another thread", true, false, 15},
    };
    for (const Context& context : contexts) {
        for (const Row& row : rows) {
            // The settings sheet is made on the UI thread only.
            if (context.otherThread && row.type == 304) continue;
            SCOPED_TRACE(testing::Message() << context.name << ", type " << row.type);
            ShortcutSlot slot = {0, row.type, SHORTCUT_COMMAND, 'Q', 0, 0, 0, 0, 0, 0};
            g_MenuSourceSlot = 15;   // a button's context menu was the last one open
            g_InMenuLoop = context.menuOpen;
            g_Received.clear();
            bool done = false;
            if (context.otherThread) {
                std::atomic<bool> finished{false};
                std::thread worker([&] {
                    done = ExecuteShortcut(&slot, true, true);
                    finished = true;
                });
                // The window's thread serves the worker's sends meanwhile.
                while (!finished) {
                    Pump();
                    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
                }
                worker.join();
            } else {
                done = ExecuteShortcut(&slot, true, true);
            }
            EXPECT_EQ(done, row.type != 999);
            Pump();
            g_InMenuLoop = false;
            EXPECT_EQ(g_MenuSourceSlot, context.sourceAfter);
            if (row.id) {
                ASSERT_EQ(g_Received.size(), 1u);
                EXPECT_EQ(g_Received[0].message, static_cast<UINT>(WM_COMMAND));
                EXPECT_EQ(g_Received[0].id, row.id);
                EXPECT_EQ(g_Received[0].lParam, row.lParam);
                EXPECT_EQ(g_Received[0].menuSource, context.sourceAfter);
            } else {
                EXPECT_TRUE(g_Received.empty());
            }
        }
    }
}

// "Minimize Tavimo" minimises the main window, but not while the window is
// handling a minimise itself. (The window stays hidden: a test that showed a
// window would need the display.)
TEST_F(CommandsToMainWindow, MinimizeWaitsForAMinimiseInProgress) {
    struct Row {
        const char* what;
        uint8_t minimizing;
        WPARAM expected;   // 0: nothing sent
    } rows[] = {
        {"no minimise in progress", 0, SC_MINIMIZE},
        {"minimise in progress", 1, 0},
    };
    ShortcutSlot slot = {0, 483, SHORTCUT_COMMAND, 'N', 0, 0, 0, 0, 0, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_Minimizing = row.minimizing;
        g_Received.clear();
        EXPECT_TRUE(ExecuteShortcut(&slot, true, false));
        if (row.expected) {
            ASSERT_EQ(g_Received.size(), 1u);
            EXPECT_EQ(g_Received[0].message, static_cast<UINT>(WM_SYSCOMMAND));
            EXPECT_EQ(g_Received[0].id, row.expected);
        } else {
            EXPECT_TRUE(g_Received.empty());
        }
    }
}

TEST_F(Commands, SwitchShortcutGoesThroughTheButtonsTimers) {
    ShortcutSlot& slot = g_ShortcutSlots[100];
    slot.flags = SHORTCUT_CUSTOM | SHORTCUT_SWITCH;
    slot.key2 = 0xC0FF;
    slot.key3 = 0xEE123456;
    slot.key4 = 72 << 8;   // a Bot in push mode
    // Without a button the command is sent at once (no Bluetooth here: fails).
    EXPECT_FALSE(ExecuteShortcut(&slot, true, true));
    EXPECT_EQ(CountActionTimerSlots(), 0);
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    g_MainButtonSlots[12].button = window;
    g_MainButtonSlots[12].shortcut = &slot;
    EXPECT_TRUE(ExecuteShortcut(&slot, true, true));
    EXPECT_EQ(CountActionTimerSlots(), 1);   // the press command, 10 ms later
    DeleteAllActionTimers();
    DestroyWindow(window);
}

// The keys of the process as a low-level keyboard hook sees them: presses of
// F24 are counted, and a press of F23 that the test sends itself comes after
// every key sent before it.
class KeyCount {
public:
    KeyCount() {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Run, this, 0, &threadId_);
        WaitForSingleObject(ready_, 10000);
    }
    ~KeyCount() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    KeyCount(const KeyCount&) = delete;
    KeyCount& operator=(const KeyCount&) = delete;
    bool Hooked() const { return hooked_; }
    LONG Presses() const { return presses_; }
    // Sends F23 and waits until the hook has seen it.
    bool Mark() {
        const LONG before = marks_;
        SendKeyEvent(VK_F23, false);
        SendKeyEvent(VK_F23, true);
        return WaitFor([&] { return marks_ > before; });
    }
    template <typename Condition>
    static bool WaitFor(Condition condition) {
        for (ULONGLONG end = GetTickCount64() + 10000; !condition();) {
            if (GetTickCount64() > end) return false;
            Sleep(5);
        }
        return true;
    }

private:
    static DWORD WINAPI Run(void* self) {
        auto* count = static_cast<KeyCount*>(self);
        s_count = count;
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, Hook, GetModuleHandleW(nullptr), 0);
        count->hooked_ = hook != nullptr;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        SetEvent(count->ready_);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        if (hook) UnhookWindowsHookEx(hook);
        s_count = nullptr;
        return 0;
    }
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        if (code == HC_ACTION && s_count && wParam == WM_KEYDOWN) {
            if (info->vkCode == VK_F24) InterlockedIncrement(&s_count->presses_);
            if (info->vkCode == VK_F23) InterlockedIncrement(&s_count->marks_);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline KeyCount* s_count = nullptr;
    HANDLE ready_ = nullptr, thread_ = nullptr;
    DWORD threadId_ = 0;
    volatile bool hooked_ = false;
    volatile LONG presses_ = 0, marks_ = 0;
};

// A held button that repeats (said more than once, no release time) takes a
// turn every 50 ms: its keys go out and the next turn is set. While a
// calibration runs, the turns go on and send nothing; so they do in any
// other pause, except the pause of the hot keys or the stop where only mouse
// control stops (PAUSE_WHEN 0x8000): there the keys go on. Once the pause
// ends, the turns that went on send the keys again.
TEST_F(Commands, RepeatingButtonSkipsTurnsWhileCalibrating) {
    KeyCount keys;
    ASSERT_TRUE(keys.Hooked());
    ShortcutSlot& slot = g_ShortcutSlots[100];
    slot.flags = SHORTCUT_CUSTOM;
    slot.vk = VK_F24;   // a key no program here acts on
    slot.times = 2;
    MainButtonSlot& button = g_MainButtonSlots[50];
    button.shortcut = &slot;
    const uint32_t savedWhen = g_PauseWhen;
    struct Row {
        const char* name;
        uint32_t flags, pauseWhen;
        bool keysGoOut;
    } rows[] = {
        {"calibrating", PAUSE_CALIBRATING, 0, false},
        {"calibrating, only mouse control stops", PAUSE_CALIBRATING, 0x8000, false},
        {"paused by the hot key", PAUSE_BY_USER, 0, false},
        {"paused by the hot key, only mouse control stops", PAUSE_BY_USER, 0x8000, true},
        {"stopped, only mouse control stops", PAUSE_STOPPED, 0x8000, true},
        {"running", 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_PauseFlags = row.flags;
        g_PauseWhen = row.pauseWhen;
        button.active = 1;
        const LONG before = keys.Presses();
        ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_BUTTON, 50, 0));
        if (row.keysGoOut) {
            EXPECT_TRUE(KeyCount::WaitFor([&] { return keys.Presses() - before >= 3; })) << "the keys repeat";
        } else {
            // Each turn leaves its slot to the sweep and sets a new one: three
            // slots more than the first are three turns taken.
            EXPECT_TRUE(KeyCount::WaitFor([&] { return CountActionTimerSlots() >= 4; })) << "the turns go on";
            ASSERT_TRUE(keys.Mark());
            EXPECT_EQ(keys.Presses(), before) << "no key went out";
            g_PauseFlags = 0;
            EXPECT_TRUE(KeyCount::WaitFor([&] { return keys.Presses() > before; })) << "the keys again after the pause";
        }
        button.active = 0;   // released: the next turn ends it
        EXPECT_TRUE(KeyCount::WaitFor([&] {
            SweepActionTimerSlots();
            return CountActionTimerSlots() == 0;
        })) << "the turns end with the release";
        DeleteAllActionTimers();
    }
    g_PauseWhen = savedWhen;
}

}  // namespace
