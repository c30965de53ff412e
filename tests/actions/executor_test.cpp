// The executor observed by the test target window (tqtarget), which logs
// every key message it receives: key order and timing, typed text, held and
// repeating buttons, overlapping windows, and the programs a shortcut starts.
#include "actions/actions_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/desktop_shell_standin.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "support/e2e.h"
#include "support/target_log.h"
#include "voice/sapi_registration.h"
#include "voice/voice.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Message = e2e::TargetMessage;

// Each test follows the same round: remember how long the target's log is, run a shortcut, then
// read what was logged after that point. Key input goes to whichever window has the focus, so the
// target must be in front while a test sends keys. The target's process, window and log path are
// static and serve a whole suite, while mark_ belongs to one test.
class ExecutorTest : public testing::Test {
protected:
    // Inherited by ProgramShortcut, which counts as a suite of its own: this runs once more for it
    // and fills the same static members again. The process id in the log's name keeps two test
    // runs at the same time from sharing a file.
    static void SetUpTestSuite() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        wchar_t path[MAX_PATH];
        swprintf(path, MAX_PATH, L"%lstq_executor_%lu.log", folder, GetCurrentProcessId());
        logPath_ = path;
        target_ = new e2e::Process();
        window_ = e2e::StartTarget(*target_, logPath_, 15000);
        // A failed start leaves window_ null. The same check in SetUp then stops each test before
        // its body runs.
        ASSERT_NE(window_, nullptr);
    }
    static void TearDownTestSuite() {
        DeleteAllActionTimers();
        delete target_;
        target_ = nullptr;
        DeleteFileW(logPath_.c_str());
    }

    void SetUp() override {
        ASSERT_NE(window_, nullptr);
        // The tests share these global tables and write to fixed places in them, such as shortcut
        // 100 and buttons 34, 40 and 41. Clearing them here means a test has to set just the
        // fields it is about; hold time, repeat and the other keys start as zero.
        ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
        ZeroMemory(g_MainButtonSlots, sizeof(g_MainButtonSlots));
        g_InstanceMode = INSTANCE_NORMAL;
        g_PauseFlags = 0;
        SetForegroundWindow(window_);
        e2e::WaitUntil([] { return GetForegroundWindow() == window_; }, 3000);
        // The target takes a moment to answer after it came to the front:
        // its receive times would bunch up otherwise.
        Sleep(250);
        // The log grows through the whole suite and is not emptied between tests, so its present
        // length marks where this test's messages begin.
        mark_ = ReadLog().size();
    }
    void TearDown() override {
        // The timers go before the records and buttons: a timer still works on its button after
        // the activating call has returned, as the held and repeating buttons show.
        DeleteAllActionTimers();
        FreeCustomShortcuts();
        ZeroMemory(g_MainButtonSlots, sizeof(g_MainButtonSlots));
        g_InstanceMode = INSTANCE_NORMAL;
    }

    // Mouse moves are dropped because they can arrive at any moment and would upset the counts.
    // mark_ is an index into this filtered list, so it must be taken from here and not from the
    // raw log.
    static std::vector<Message> ReadLog() {
        std::vector<Message> messages;
        for (const Message& m : e2e::ReadTargetLog(logPath_))
            if (m.name != "WM_MOUSEMOVE") messages.push_back(m);
        return messages;
    }

    // Key-down and key-up messages since the mark (characters apart).
    std::vector<Message> Keys(size_t expected, DWORD settleMs = 150) {
        std::vector<Message> result;
        auto collect = [&] {
            result.clear();
            std::vector<Message> all = ReadLog();
            for (size_t i = mark_; i < all.size(); ++i)
                if (all[i].name != "WM_CHAR") result.push_back(all[i]);
        };
        // Running out of time is no failure here: the caller gets what did arrive, and its
        // comparison then shows the difference. With 0 expected, the wait ends after the first
        // read.
        e2e::WaitUntil([&] {
            collect();
            return result.size() >= expected;
        }, 15000);
        // The second look after a pause is what finds surplus messages. Without it, a list that
        // reached the expected count would be returned before an unwanted extra key could be
        // logged.
        Sleep(settleMs);
        collect();
        return result;
    }
    // Collects the typed characters, which Keys leaves out. It returns as soon as enough have come
    // and has no settling time, so a caller who must rule out further characters has to wait and
    // ask again.
    std::wstring Chars(size_t expected) {
        std::wstring text;
        e2e::WaitUntil([&] {
            text.clear();
            std::vector<Message> all = ReadLog();
            for (size_t i = mark_; i < all.size(); ++i)
                if (all[i].name == "WM_CHAR") text += static_cast<wchar_t>(all[i].wParam);
            return text.size() >= expected;
        }, 15000);
        return text;
    }
    // Puts messages into one comparable string: v or ^ for down or up, an s for the system
    // variants, then the key in hex. WM_KEYUP of A gives "^41 ", WM_SYSKEYDOWN of F4 gives "vs73
    // ". A token without the s is four characters long, which the tests use to work out how many
    // messages a string stands for.
    static std::string Describe(const std::vector<Message>& messages) {
        std::string text;
        for (const Message& m : messages) {
            char item[64];
            snprintf(item, sizeof(item), "%s%s%02llX ", m.name.find("UP") != std::string::npos ? "^" : "v",
                     m.name.find("SYS") != std::string::npos ? "s" : "", m.wParam);
            text += item;
        }
        return text;
    }

    static inline e2e::Process* target_ = nullptr;
    static inline HWND window_ = nullptr;
    static inline std::wstring logPath_;
    // Index of the first message that counts. Tests with several steps move it forward so that
    // each step is compared alone.
    size_t mark_ = 0;
};

// Builds a shortcut of up to three keys plus modifiers. A 0 for key2 or key3 means no such key.
// The hold and repeat fields stay zero, so the button tests add the one they need.
ShortcutSlot KeySlot(uint32_t mods, int vk, int key2 = 0, int key3 = 0) {
    ShortcutSlot slot = {};
    slot.type = -1;
    slot.flags = mods | SHORTCUT_CUSTOM;
    slot.vk = vk;
    slot.key2 = key2;
    slot.key3 = key3;
    return slot;
}

TEST_F(ExecutorTest, KeysGoDownInOrderAndUpInReverse50msLater) {
    struct Row {
        const char* what;
        ShortcutSlot slot;
        const char* expected;   // v down, ^ up, with the reported virtual key
    } rows[] = {
        {"Ctrl+Shift+A", KeySlot(SHORTCUT_CTRL | SHORTCUT_SHIFT, 'A'), "v11 v10 v41 ^41 ^10 ^11 "},
        {"A then B", KeySlot(0, 'A', 'B'), "v41 v42 ^42 ^41 "},
        {"Ctrl+F5+G+H", KeySlot(SHORTCUT_CTRL, VK_F5, 'G', 'H'), "v11 v74 v47 v48 ^48 ^47 ^74 ^11 "},
        {"Shift+Delete (extended)", KeySlot(SHORTCUT_SHIFT, VK_DELETE), "v10 v2E ^2E ^10 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new mark for each row keeps the previous row's messages out of the comparison.
        mark_ = ReadLog().size();
        ASSERT_TRUE(ExecuteShortcut(&row.slot, true, true));
        // Four characters per token: the 24 characters of the first row mean waiting for six
        // messages.
        std::vector<Message> got = Keys(strlen(row.expected) / 4);
        EXPECT_EQ(Describe(got), row.expected);
        // Every key that goes down also comes up, so the first half of the list is presses. With
        // six messages, got[2] is the last press and got[3] the first release, and the pause under
        // test lies between these two.
        const size_t downs = got.size() / 2;
        if (got.size() >= 2 && downs >= 1) {
            const long gap = static_cast<long>(got[downs].sent - got[downs - 1].sent);
            // About 50 ms as the keys were made, never less (a busy machine
            // may make it longer).
            EXPECT_GE(gap, 45);
        }
        if (row.slot.vk == VK_DELETE && got.size() == 4) {
            // Shift is got[0], so got[1] is the press of Delete. The extended flag tells the
            // separate Delete key from the one on the number pad, which has the same virtual key.
            EXPECT_EQ(got[1].extended, 1);
        }
    }
}

TEST_F(ExecutorTest, PressOnlyHoldsUntilTheReleasePhase) {
    ShortcutSlot slot = KeySlot(SHORTCUT_SHIFT, 'Q');
    ASSERT_TRUE(ExecuteShortcut(&slot, true, false));
    // The longer settling time gives a release that should not happen the chance to show up.
    EXPECT_EQ(Describe(Keys(2, 200)), "v10 v51 ");
    mark_ = ReadLog().size();
    ASSERT_TRUE(ExecuteShortcut(&slot, false, true));
    EXPECT_EQ(Describe(Keys(2)), "^51 ^10 ");
    // With neither phase asked for, or with no shortcut, there is nothing to do and the result is
    // false.
    EXPECT_FALSE(ExecuteShortcut(&slot, false, false));
    EXPECT_FALSE(ExecuteShortcut(nullptr, true, true));
}

TEST_F(ExecutorTest, KeyCombinationCallersHoldAndReleaseThroughATemporaryButton) {
    // The modifier flags are unsigned and the field is signed, so the braces would reject the
    // value as a narrowing conversion without the cast.
    const KeyCombo keys = {static_cast<int32_t>(SHORTCUT_CTRL), 'K', 0, 0, 0};
    ASSERT_EQ(RunKeyCombination(&keys, true, false), 1);
    EXPECT_EQ(Describe(Keys(2, 200)), "v11 v4B ");
    mark_ = ReadLog().size();
    ASSERT_EQ(RunKeyCombination(&keys, false, true), 1);
    EXPECT_EQ(Describe(Keys(2)), "^4B ^11 ");
    mark_ = ReadLog().size();
    ASSERT_EQ(RunKeyCombination(&keys, true, true), 1);
    std::vector<Message> got = Keys(4);
    EXPECT_EQ(Describe(got), "v11 v4B ^4B ^11 ");
    if (got.size() == 4) {
        EXPECT_GE(static_cast<long>(got[2].sent - got[1].sent), 45);
    }
    // Three calls have gone through, one of them a press whose release came in a separate call.
    // None may leave a timer slot taken.
    EXPECT_EQ(CountActionTimerSlots(), 0);
}

TEST_F(ExecutorTest, TypedTextTurnsLineEndsIntoOneEnterEach) {
    ShortcutSlot& slot = g_ShortcutSlots[100];
    slot.flags = SHORTCUT_CUSTOM | SHORTCUT_TYPE_TEXT;
    // The text is not part of the slot. It sits in a record fetched under the slot's own index,
    // which FreeCustomShortcuts gives back in TearDown.
    CustomShortcut* record = GetCustomShortcut(100, true);
    ASSERT_NE(record, nullptr);
    wcscpy_s(record->text, L"a\r\nb\nc\rd\x00e9");
    ASSERT_TRUE(ExecuteShortcut(&slot, true, true));
    // All three kinds of line end arrive as one carriage return: a, Enter, b, Enter, c, Enter, d
    // and the accented letter make eight characters. A CR LF pair counted twice would make nine.
    EXPECT_EQ(Chars(8), std::wstring(L"a\rb\rc\rd\x00e9"));
    int enters = 0;
    // The Enters must also be real key presses and not just characters. A key's press is logged
    // before its character, so with all eight characters present the presses are in the log
    // already.
    for (const Message& m : Keys(1))
        if (m.name == "WM_KEYDOWN" && m.wParam == VK_RETURN) ++enters;
    EXPECT_EQ(enters, 3);

    record->text[0] = 0;
    EXPECT_TRUE(ExecuteShortcut(&slot, true, true));   // an empty text is done at once
}

// A read-aloud text that begins with markup is spoken as it stands; it is
// typed only when the shortcut also types, and then as its plain text.
TEST_F(ExecutorTest, MarkupTextIsSpokenAndTypedOnlyWhenAskedFor) {
    Registration sapi;   // the stand-in voice logs what it speaks
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_spoken_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ShortcutSlot& slot = g_ShortcutSlots[100];
    CustomShortcut* record = GetCustomShortcut(100, true);
    ASSERT_NE(record, nullptr);
    wcscpy_s(record->text, L"<b>Hi</b>");
    struct Row {
        const char* what;
        uint32_t kind;
        const wchar_t* typed;
    } rows[] = {
        {"read aloud only", SHORTCUT_READ_ALOUD, L""},
        {"read aloud and typed", SHORTCUT_READ_ALOUD | SHORTCUT_TYPE_TEXT, L"Hi"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both rows speak the same text, so a log left from the first would satisfy the second at
        // once.
        DeleteFileW(log.c_str());
        slot.flags = SHORTCUT_CUSTOM | row.kind;
        mark_ = ReadLog().size();
        EXPECT_TRUE(ExecuteShortcut(&slot, true, true));
        std::string spoken;
        EXPECT_TRUE(e2e::WaitUntil([&] {
            spoken.clear();
            for (const std::string& line : e2e::ReadLines(log)) spoken += line + "\n";
            return spoken.find("<b>Hi</b>") != std::string::npos;
        }, 10000)) << spoken;
        // In the first row nothing is to be typed, so this waits for 0 characters and returns
        // after one read. The same check after the pause is the one that would catch markup typed
        // late.
        EXPECT_EQ(Chars(wcslen(row.typed)), std::wstring(row.typed));
        Sleep(300);   // nothing more arrives
        EXPECT_EQ(Chars(wcslen(row.typed)), std::wstring(row.typed));
    }
    // The voice is a COM object and has to be released while COM is still initialised on this
    // thread.
    ReleaseSpeechVoice();
    CoUninitialize();
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", nullptr);
    DeleteFileW(log.c_str());
}

TEST_F(ExecutorTest, HeldButtonIsReleasedAfterItsHoldTime) {
    ShortcutSlot& slot = g_ShortcutSlots[100];
    slot = KeySlot(0, 'H');
    // The field counts tenths of a second.
    slot.sec = 3;   // 300 ms
    MainButtonSlot& button = g_MainButtonSlots[40];
    button.shortcut = &slot;
    // Returns while the key is still down; the button stays active until its timer lets the key
    // go.
    ASSERT_TRUE(ActivateShortcutButton(&button, false));
    EXPECT_EQ(button.active, 1);
    std::vector<Message> got = Keys(2, 100);
    ASSERT_EQ(Describe(got), "v48 ^48 ");
    const long held = static_cast<long>(got[1].sent - got[0].sent);
    // The lower limit leaves a little room for timer accuracy under the nominal 300 ms. The upper
    // one is wide for a slow machine, yet still tells a timed release from a key that hangs.
    EXPECT_GE(held, 280);
    EXPECT_LT(held, 1000);
    EXPECT_EQ(button.active, 0);
    SweepActionTimerSlots();
    EXPECT_EQ(CountActionTimerSlots(), 0);
}

TEST_F(ExecutorTest, RepeatingButtonRepeatsUntilStopped) {
    ShortcutSlot& slot = g_ShortcutSlots[100];
    slot = KeySlot(0, 'R');
    slot.times = 3;   // not a limit: repeats every 50 ms while active
    MainButtonSlot& button = g_MainButtonSlots[41];
    button.shortcut = &slot;
    ASSERT_TRUE(ActivateShortcutButton(&button, false));
    EXPECT_EQ(button.active, 1);
    // Each turn is 50 ms down and the 50 ms timer: five turns need ~500 ms.
    Keys(12, 0);
    // The button is still repeating here. Sweeping must leave its timer alone, or the log would
    // stop growing by itself and the next call would start the button instead of stopping it.
    SweepActionTimerSlots();
    ASSERT_TRUE(ActivateShortcutButton(&button, false));   // stops it
    EXPECT_EQ(button.active, 0);
    // Lets a turn that was under way at the stop finish, so that its last key-up is counted before
    // the two sizes are compared.
    Sleep(300);
    std::vector<Message> got = Keys(0, 0);
    int downs = 0;
    for (const Message& m : got) downs += m.name == "WM_KEYDOWN";
    // The wait above was for 12 messages, a press and a release per turn, which makes at least six
    // presses. That is twice the value in times, so times did not end the repeating.
    EXPECT_GE(downs, 6);
    Sleep(300);
    EXPECT_EQ(Keys(0, 0).size(), got.size()) << "no turn after the stop";
}

TEST_F(ExecutorTest, OverlappingWindowsPressTogetherAndReleaseTogether) {
    HWND windows[2] = {};
    for (int i = 0; i < 2; ++i) {
        // The windows span x from 10 to 70 and from 30 to 90 at the same height, so they share a
        // strip 40 pixels wide. The no-activate style helps to keep the target in front to receive
        // the keys.
        windows[i] = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 10 + 20 * i, 10,
                                     60, 60, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(windows[i], nullptr);
    }
    g_ShortcutSlots[100] = KeySlot(0, 'J');
    g_ShortcutSlots[101] = KeySlot(0, 'K');
    for (int i = 0; i < 2; ++i) {
        MainButtonSlot& b = g_MainButtonSlots[34 + i];
        b.button = windows[i];
        b.hot = 1;
        b.shortcut = &g_ShortcutSlots[100 + i];
    }
    // Only the first button is activated; the second takes part because its window overlaps.
    ASSERT_TRUE(ActivateShortcutButton(&g_MainButtonSlots[34], true));
    std::vector<Message> got = Keys(4);
    // Both keys are down before either goes up, and the releases follow the order of the buttons.
    // This differs from the keys within one shortcut, which go up in reverse.
    EXPECT_EQ(Describe(got), "v4A v4B ^4A ^4B ");
    if (got.size() == 4) {
        EXPECT_GE(static_cast<long>(got[2].sent - got[1].sent), 45);
    }
    for (HWND w : windows) DestroyWindow(w);
}

// Adds a shortcut in slot 100 that runs a small logging program. That program writes its start
// folder as the first line and then one line per argument, to the file named in TQ_ARGS_LOG, which
// it finds in the environment it inherits. The tests read this file to learn whether, where and
// with what the program ran.
class ProgramShortcut : public ExecutorTest {
protected:
    void SetUp() override {
        // Has to come first: it clears the shortcut table and would wipe the flags set for slot
        // 100 below.
        ExecutorTest::SetUp();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        swprintf(argsLog_, MAX_PATH, L"%lstq_args_%lu.log", temp, GetCurrentProcessId());
        swprintf(folder_, MAX_PATH, L"%lstq_start_%lu", temp, GetCurrentProcessId());
        CreateDirectoryW(folder_, nullptr);
        DeleteFileW(argsLog_);
        SetEnvironmentVariableW(L"TQ_ARGS_LOG", argsLog_);
        g_ShortcutSlots[100].flags = SHORTCUT_CUSTOM | SHORTCUT_RUN;
        record_ = GetCustomShortcut(100, true);
        ASSERT_NE(record_, nullptr);
        wcscpy_s(record_->appPath, e2e::BinPath(L"tqargslogger.exe").c_str());
        // The quotes keep "two words" together, so this is three arguments and, with the folder
        // line, four lines in the file.
        wcscpy_s(record_->appArgs, L"one \"two words\" three");
        // Every Wine process is elevated; the rows that are about it say so.
        g_ElevatedOverride = 0;
    }
    void TearDown() override {
        // The override is global and would otherwise carry over into later tests.
        g_ElevatedOverride = -1;
        DeleteFileW(argsLog_);
        RemoveDirectoryW(folder_);
        SetEnvironmentVariableW(L"TQ_ARGS_LOG", nullptr);
        // Comes last because it frees the record that record_ points to.
        ExecutorTest::TearDown();
    }
    // The lines once there are `expected` of them: the program moves its
    // whole file into place, yet opening it fails (a sharing violation) until
    // the move has closed its own handle to it.
    std::vector<std::wstring> ReadArgs(DWORD timeoutMs, size_t expected = 4) {
        std::vector<std::wstring> lines;
        e2e::WaitUntil([&] {
            // Each attempt reads the file from the start, so lines from an earlier, incomplete
            // attempt must not be counted again.
            lines.clear();
            FILE* file = _wfopen(argsLog_, L"r, ccs=UTF-8");
            if (!file) return false;
            // A line of 600 characters or more would be read in pieces and raise the count; the
            // folder and arguments used here are far shorter.
            wchar_t line[600];
            while (fgetws(line, 600, file)) {
                size_t n = wcslen(line);
                while (n && (line[n - 1] == L'\n' || line[n - 1] == L'\r')) line[--n] = 0;
                lines.push_back(line);
            }
            fclose(file);
            return lines.size() >= expected;
        }, timeoutMs);
        return lines;
    }
    wchar_t argsLog_[MAX_PATH] = {};
    wchar_t folder_[MAX_PATH] = {};
    CustomShortcut* record_ = nullptr;
};

TEST_F(ProgramShortcut, StartsWithTheExactArgumentsAndFolder) {
    wcscpy_s(record_->appDir, folder_);
    ASSERT_TRUE(ExecuteShortcut(&g_ShortcutSlots[100], true, true));
    std::vector<std::wstring> lines = ReadArgs(10000);
    ASSERT_EQ(lines.size(), 4u);
    // Windows paths do not depend on case, and the program may report its folder in another case
    // than it was given.
    EXPECT_EQ(_wcsicmp(lines[0].c_str(), (std::wstring(L"folder=") + folder_).c_str()), 0) << lines[0];
    EXPECT_EQ(lines[1], L"arg=one");
    EXPECT_EQ(lines[2], L"arg=two words");
    EXPECT_EQ(lines[3], L"arg=three");
}

TEST_F(ProgramShortcut, ElevatedInstanceStartsItAsTheDesktopUser) {
    // The settings file that names the program is the user's to write: an
    // elevated instance must not run it with its own rights.
    wcscpy_s(record_->appDir, folder_);
    const struct {
        const char* what;
        int elevated;
        int throughShell;
    } rows[] = {
        {"unelevated: started directly", 0, 0},
        {"elevated: started by the desktop's shell", 1, 1},
    };
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, so its call count starts at zero and can be compared directly
        // with throughShell.
        DesktopShellStandIn shell(DesktopShellStandIn::DESKTOP);
        ASSERT_TRUE(shell.Registered());
        // Removes the previous row's output; otherwise its four lines would pass for this row's.
        DeleteFileW(argsLog_);
        g_ElevatedOverride = row.elevated;
        EXPECT_TRUE(ExecuteShortcut(&g_ShortcutSlots[100], true, true));
        EXPECT_EQ(row.throughShell, shell.Calls().executes);
        if (row.throughShell) {
            // The shell must get the program, its arguments and its folder as three separate
            // values, just as the record holds them.
            EXPECT_EQ(std::wstring(record_->appPath), shell.Calls().file);
            EXPECT_EQ(std::wstring(record_->appArgs), shell.Calls().arguments);
            EXPECT_EQ(std::wstring(folder_), shell.Calls().folder);
        }
        EXPECT_EQ(4u, ReadArgs(10000).size()) << "the program runs either way";
    }
}

TEST_F(ProgramShortcut, WithoutAFolderStartsInTheProgramsFolder) {
    wchar_t expected[MAX_PATH];
    // appDir is left empty here, so the folder has to be worked out from the program's path.
    GetProgramStartFolder(record_, expected);
    // Closing backslashes are taken off both sides, since a folder means the same with or without
    // one.
    std::wstring bin = e2e::BinDir();
    while (!bin.empty() && bin.back() == L'\\') bin.pop_back();
    std::wstring got = expected;
    while (!got.empty() && got.back() == L'\\') got.pop_back();
    EXPECT_EQ(_wcsicmp(got.c_str(), bin.c_str()), 0);

    // A program inside the Windows folder starts in the profile folder.
    CustomShortcut system = {};
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The path is put in quotes, so the folder must be recognised through them.
    swprintf(system.appPath, MAX_PATH, L"\"%ls\\notepad.exe\"", windows);
    GetProgramStartFolder(&system, expected);
    wchar_t profile[MAX_PATH];
    GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    EXPECT_EQ(_wcsicmp(expected, profile), 0) << expected;
}

TEST_F(ProgramShortcut, SecureDesktopInstanceNeverStartsAProgram) {
    // Its shortcuts come from the machine-wide mirror, which every user can
    // write: a program start there would run another user's choice.
    for (uint32_t mode : {INSTANCE_COMPANION, INSTANCE_ALONE}) {
        SCOPED_TRACE(mode);
        g_InstanceMode = mode;
        EXPECT_FALSE(MayStartProgram(mode));
        // Both ways in are tried, the direct call here and the button below, as each has to refuse
        // by itself.
        EXPECT_FALSE(ExecuteShortcut(&g_ShortcutSlots[100], true, true));
        MainButtonSlot button = {};
        button.shortcut = &g_ShortcutSlots[100];
        EXPECT_FALSE(ActivateShortcutButton(&button, false));
    }
    // That nothing started can only be shown by waiting: a program wrongly started gets a second
    // to write its file.
    Sleep(1000);
    EXPECT_EQ(GetFileAttributesW(argsLog_), INVALID_FILE_ATTRIBUTES) << "the program ran";
    // Shortcuts that start no program still run there.
    SetForegroundWindow(window_);
    e2e::WaitUntil([] { return GetForegroundWindow() == window_; }, 3000);
    Sleep(250);
    mark_ = ReadLog().size();
    ShortcutSlot keys = KeySlot(0, 'S');
    EXPECT_TRUE(ExecuteShortcut(&keys, true, true));
    EXPECT_EQ(Describe(Keys(2)), "v53 ^53 ");
    g_InstanceMode = INSTANCE_NORMAL;
}

// "Voice Access" starts the system's program when it is there and not yet
// running; otherwise its keys (Win+Ctrl+S) go to the application in front.
TEST_F(ProgramShortcut, VoiceAccessStartsTheProgramElseSendsItsKeys) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // The logging program is copied to this path to play the system's program, so a start can be
    // seen in its output file.
    const std::wstring program = std::wstring(system) + L"\\VoiceAccess.exe";
    const ShortcutSlot voiceAccess = {0, 675, SHORTCUT_WIN | SHORTCUT_CTRL, 'S', 0, 0, 0, 0, 0, 0xE66D};
    struct Row {
        const char* what;
        bool installed;
        const char* keys;   // what the application in front receives
    } rows[] = {
        {"installed, not running", true, ""},
        {"not installed", false, "v5B v11 v53 ^53 ^11 ^5B "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeleteFileW(argsLog_);
        if (row.installed) {
            ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqargslogger.exe").c_str(), program.c_str(), FALSE));
        }
        mark_ = ReadLog().size();
        EXPECT_TRUE(ExecuteShortcut(&voiceAccess, true, true));
        if (row.installed) {
            std::vector<std::wstring> lines;
            // Waits for the file to appear before reading it. ReadArgs is then asked for one line
            // only, as a start without arguments writes just the folder.
            ASSERT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(argsLog_) != INVALID_FILE_ATTRIBUTES; }, 10000));
            lines = ReadArgs(10000, 1);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(_wcsicmp(lines[0].c_str(), (std::wstring(L"folder=") + system).c_str()), 0) << lines[0];
            EXPECT_EQ(lines.size(), 1u) << "no arguments";
        }
        // For the installed row the string is empty, so this waits for 0 messages, lets 300 ms
        // pass and expects that no key reached the application. The other row waits for six.
        EXPECT_EQ(Describe(Keys(strlen(row.keys) / 4, 300)), row.keys);
        // The next row needs the program to be absent.
        DeleteFileW(program.c_str());
    }
}

TEST_F(ExecutorTest, CloseDoesNothingOverTheProgramsOwnWindow) {
    HWND own = CreateWindowExW(0, L"STATIC", L"own", WS_POPUP | WS_VISIBLE, 200, 200, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    // The window belongs to the test process, which is the program itself here, so Alt+F4 would
    // close one of its own windows.
    SetForegroundWindow(own);
    e2e::WaitUntil([&] { return GetForegroundWindow() == own; }, 3000);
    ShortcutSlot close = {0, 279, SHORTCUT_ALT, VK_F4, 0, 0, 0, 0, 0, 0xE8BB};
    EXPECT_FALSE(ExecuteShortcut(&close, true, true));
    // Asking for the press alone must be refused as well, or Alt and F4 would be left held down.
    EXPECT_FALSE(ExecuteShortcut(&close, true, false));
    DestroyWindow(own);
    SetForegroundWindow(window_);
    e2e::WaitUntil([] { return GetForegroundWindow() == window_; }, 3000);
    // With the target back in front, a further 200 ms must bring no key either, so the refused
    // calls sent nothing late.
    EXPECT_EQ(Keys(0, 200).size(), 0u);
}

// Closing the application in front often brings one of the program's own
// windows forward before the release held back for overlapping windows: Alt
// and F4 go up all the same, or they stay held for every later input.
TEST_F(ExecutorTest, CloseLetsGoOfAltF4WhicheverWindowCameToTheFront) {
    // An application of its own to close: the shared target stays.
    const std::wstring closedLog = logPath_ + L".closed";
    e2e::Process closed;
    HWND foreign = e2e::StartTarget(closed, closedLog, 15000);
    ASSERT_NE(foreign, nullptr);
    SetForegroundWindow(foreign);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == foreign; }, 3000));
    const ShortcutSlot close = {0, 279, SHORTCUT_ALT, VK_F4, 0, 0, 0, 0, 0, 0xE8BB};
    // Only the press phase: Alt and F4 stay down after this call, as they do while a release is
    // held back.
    ASSERT_TRUE(ExecuteShortcut(&close, true, false));
    // The press must have reached the other application before the front window changes, or it
    // could land in the window created next. The log is read directly because ReadLog knows only
    // the shared target's file.
    EXPECT_TRUE(e2e::WaitUntil([&] {
        for (const Message& m : e2e::ReadTargetLog(closedLog))
            if (m.name == "WM_SYSKEYDOWN" && m.wParam == VK_F4) return true;
        return false;
    }, 15000)) << "Alt+F4 went down in the application in front";

    HWND own = CreateWindowExW(0, L"STATIC", L"own", WS_POPUP | WS_VISIBLE, 200, 200, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    SetForegroundWindow(own);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == own; }, 3000));
    // The same window in front would refuse a press, but the release must go through.
    EXPECT_TRUE(ExecuteShortcut(&close, false, true));
    // The keys now come to this thread's window.
    std::string got;
    e2e::WaitUntil([&] {
        MSG m;
        // This thread runs no message loop of its own here, so the test has to take the key
        // messages out of the queue itself.
        while (PeekMessageW(&m, own, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
            if (m.message == WM_CHAR || m.message == WM_SYSCHAR) continue;
            char item[8];
            // Normal and system variants are treated alike, because which one a key-up arrives as
            // depends on whether Alt is still down.
            const bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
            snprintf(item, sizeof(item), "%s%02X ", up ? "^" : "v", static_cast<unsigned>(m.wParam));
            got += item;
        }
        // Two tokens of four characters each: F4 is 73 and Alt is 12. Window messages report the
        // general Alt key even when the left one was sent.
        return got.size() >= 8;
    }, 5000);
    EXPECT_EQ(got, "^73 ^12 ");
    if (got != "^73 ^12 ") {
        // No key stays held for the tests after this one.
        SendKeyEvent(VK_F4, true);
        SendKeyEvent(VK_LMENU, true);
    }
    DestroyWindow(own);
    // Alt+F4 may or may not have ended the application by now. It is stopped before its log is
    // deleted, as a file still in use might not go away.
    closed.Kill();
    DeleteFileW(closedLog.c_str());
}

}  // namespace
