// The real program started in the test prefix and observed from outside.
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class StartupTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
    }

    // Starts the program and waits for its visible main window. A start takes
    // 3-7 s under Wine here and five times that on a machine loaded by other
    // Wine sessions (a start without UI Automation once needed more than 20 s):
    // the wait only ends a start that never shows its window.
    HWND StartMain(e2e::Process& process, const wchar_t* exe = L"tq.exe", const wchar_t* args = L"") {
        if (!process.Start(e2e::BinPath(exe), args)) return nullptr;
        return e2e::WaitTopWindow(L"Tavimo", process.Id(), true, 90000);
    }
};

TEST_F(StartupTest, ShowsMainWindowAndEndsCleanlyOnClose) {
    e2e::Process tq;
    HWND window = StartMain(tq);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(e2e::WindowText(window), L"Tavimo");
    EXPECT_TRUE(e2e::MutexExists(L"Tavimo"));

    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq.WaitExit(60000, &code)) << "the process must end on WM_CLOSE";
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(e2e::MutexExists(L"Tavimo"));
}

TEST_F(StartupTest, SecondInstanceEndsAtOnceWithoutWindow) {
    e2e::Process first;
    HWND window = StartMain(first);
    ASSERT_NE(window, nullptr);

    e2e::Process second;
    ASSERT_TRUE(second.Start(e2e::BinPath(L"tq.exe"), L""));
    DWORD code = 99;
    ASSERT_TRUE(second.WaitExit(60000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(e2e::FindTopWindow(L"Tavimo", second.Id()), nullptr);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(e2e::FindTopWindow(L"Tavimo", first.Id(), true), window);
}

TEST_F(StartupTest, InProcessRestartKeepsProcessAndMakesNewWindow) {
    e2e::Process tq;
    HWND window = StartMain(tq, L"tq_hooked.exe");
    ASSERT_NE(window, nullptr);
    UINT restart = RegisterWindowMessageW(L"TavimoTestRestart");
    ASSERT_TRUE(PostMessageW(window, restart, 0, 0));

    HWND next = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            next = e2e::FindTopWindow(L"Tavimo", tq.Id(), true);
            return next && next != window && !IsWindow(window);
        },
        20000));
    EXPECT_TRUE(tq.Running());
    DWORD pid = 0;
    GetWindowThreadProcessId(next, &pid);
    EXPECT_EQ(pid, tq.Id());
    EXPECT_TRUE(e2e::MutexExists(L"Tavimo"));

    PostMessageW(next, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq.WaitExit(60000, &code));
    EXPECT_EQ(code, 0u);
}

// A restart inside the process (a profile switch with the own virtual pad
// connected) begins a new run: the end of hiding at the old run's exit must
// not keep the new run from hiding the cursors, by the command or at start.
TEST_F(StartupTest, TheRunAfterAnInProcessRestartHidesTheCursors) {
    const UINT restart = RegisterWindowMessageW(L"TavimoTestRestart");
    const UINT setting = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    struct Row {
        const char* name;
        bool hideAtStart;   // HIDE_POINTER_STARTUP=1; otherwise the hide-pointer command
    };
    const Row rows[] = {{"the hide-pointer command", false}, {"HIDE_POINTER_STARTUP", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::wstring settings = e2e::ResetSettingsFile();
        ASSERT_FALSE(settings.empty());
        if (r.hideAtStart) WritePrivateProfileStringW(L"SETTINGS", L"HIDE_POINTER_STARTUP", L"1", settings.c_str());
        e2e::Process tq;
        HWND window = StartMain(tq, L"tq_hooked.exe");
        ASSERT_NE(window, nullptr);
        // Hiding sets all sixteen system cursors (Wine keeps none of them,
        // and cannot put the user's back: the calls are what can be seen).
        auto sets = [&](HWND w) { return SendMessageW(w, setting, TEST_SETTING_READ, TEST_READ_SYSTEM_CURSOR_SETS); };
        auto hide = [&](HWND w) {
            const LRESULT before = r.hideAtStart ? 0 : sets(w);
            if (!r.hideAtStart) PostMessageW(w, WM_COMMAND, 40010, 0);
            return e2e::WaitUntil([&] { return sets(w) >= before + 16; }, 20000);
        };
        ASSERT_TRUE(hide(window)) << "the first run hides the cursors";
        const LRESULT firstRun = sets(window);
        ASSERT_TRUE(PostMessageW(window, restart, 0, 0));
        HWND next = nullptr;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                next = e2e::FindTopWindow(L"Tavimo", tq.Id(), true);
                return next && next != window && !IsWindow(window);
            },
            60000));
        if (r.hideAtStart) {
            EXPECT_TRUE(e2e::WaitUntil([&] { return sets(next) >= firstRun + 16; }, 20000))
                << "the run after the restart hides the cursors at its start";
        } else {
            EXPECT_TRUE(hide(next)) << "the run after the restart hides the cursors";
        }
        PostMessageW(next, WM_CLOSE, 0, 0);
        EXPECT_TRUE(tq.WaitExit(60000));
    }
    e2e::ResetSettingsFile();
}

// What the user sees of the program: each window of the process on the screen
// (shown and not minimised), by what it is, and the bar when minimised.
std::vector<std::string> WindowsOnScreen(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<std::string> seen;
    } search = {pid, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->pid || !IsWindowVisible(window)) return TRUE;
            const bool bar = e2e::WindowClass(window) == L"Tavimo";
            if (IsIconic(window)) s->seen.push_back(bar ? "the bar, minimised" : "a minimised window");
            else if (bar) s->seen.push_back("the bar");
            else if (GetDlgItem(window, 2001)) s->seen.push_back("separate window 2001");
            else {
                const std::wstring name = e2e::WindowClass(window), title = e2e::WindowText(window);
                s->seen.push_back("a window of class " + std::string(name.begin(), name.end()) + " titled \"" +
                                  std::string(title.begin(), title.end()) + "\"");
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    std::sort(search.seen.begin(), search.seen.end());
    return search.seen;
}

// A start from the default settings with STARTUP_MODE alone: normal shows the
// bar; simple mode (1) no bar, only its pause command as a separate window;
// minimised (2) the bar minimised and nothing else.
TEST_F(StartupTest, EachStartupModeShowsItsWindows) {
    const struct {
        const char* what;
        const wchar_t* mode;
        std::vector<std::string> seen;
    } rows[] = {
        {"normal", L"0", {"the bar"}},
        {"simple mode", L"1", {"separate window 2001"}},
        {"minimised", L"2", {"the bar, minimised"}},
    };
    UiaStandInRegistration automation;   // no box about its absence
    ASSERT_EQ(automation.Result(), 0u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring settings = e2e::ResetSettingsFile();
        ASSERT_FALSE(settings.empty());
        WritePrivateProfileStringW(L"SETTINGS", L"STARTUP_MODE", row.mode, settings.c_str());
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, settings.c_str());
        e2e::Process tq;
        ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq.Id(), false, 90000);
        ASSERT_NE(window, nullptr);
        std::vector<std::string> seen;
        EXPECT_TRUE(e2e::WaitUntil([&] { return (seen = WindowsOnScreen(tq.Id())) == row.seen; }, 30000))
            << testing::PrintToString(seen);
        // Whatever the start posted itself has run: still the same.
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result);
        EXPECT_EQ(WindowsOnScreen(tq.Id()), row.seen);
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(tq.WaitExit(60000));
    }
    e2e::ResetSettingsFile();
}

TEST_F(StartupTest, AtSwitchRunsHiddenPlaceholder) {
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L"/AT"));
    HWND placeholder = e2e::WaitTopWindow(L"Tavimo AT", tq.Id(), false, 20000);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(IsWindowVisible(placeholder));
    EXPECT_EQ(e2e::WindowText(placeholder), L"Tavimo");
    EXPECT_TRUE(e2e::MutexExists(L"Tavimo AT"));
    EXPECT_FALSE(e2e::MutexExists(L"Tavimo"));
    // It polls once a second and stays while the AT configuration cannot be read.
    Sleep(1500);
    EXPECT_TRUE(tq.Running());
    EXPECT_EQ(e2e::FindTopWindow(L"Tavimo", tq.Id()), nullptr);

    PostMessageW(placeholder, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq.WaitExit(60000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(e2e::MutexExists(L"Tavimo AT"));
}

TEST_F(StartupTest, AtPlaceholderEndsWhenConfigurationDropsTheProgram) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility", 0,
                              nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t listed[] = L"osk,kelmar-j_tavimo";
    RegSetValueExW(key, L"Configuration", 0, REG_SZ, reinterpret_cast<const BYTE*>(listed), sizeof(listed));

    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L"/AT"));
    ASSERT_NE(e2e::WaitTopWindow(L"Tavimo AT", tq.Id(), false, 20000), nullptr);
    Sleep(1500);
    EXPECT_TRUE(tq.Running()) << "listed: the placeholder stays";

    const wchar_t dropped[] = L"osk";
    RegSetValueExW(key, L"Configuration", 0, REG_SZ, reinterpret_cast<const BYTE*>(dropped), sizeof(dropped));
    DWORD code = 99;
    EXPECT_TRUE(tq.WaitExit(60000, &code));
    EXPECT_EQ(code, 0u);
    RegDeleteValueW(key, L"Configuration");
    RegCloseKey(key);
}

TEST_F(StartupTest, HardwareButtonLaunchAfterAtSwitchStartsNormally) {
    e2e::Process tq;
    HWND window = StartMain(tq, L"tq.exe", L"/AT /hardwarebuttonlaunch");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(e2e::FindTopWindow(L"Tavimo AT", tq.Id()), nullptr);
    EXPECT_FALSE(e2e::MutexExists(L"Tavimo AT"));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(60000));
}

// A fresh Wine prefix has no UI Automation: the program says so at start in
// a box of its own, which must draw its text and its button.
TEST_F(StartupTest, TheBoxAboutUiAutomationAtStartIsDrawn) {
    UnregisterUiaStandIn();
    e2e::Process tq;
    HWND window = StartMain(tq);
    ASSERT_NE(window, nullptr);
    std::vector<HWND> boxes;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !(boxes = e2e::ErrorBoxes(tq.Id())).empty(); }, 10000));
    std::wstring why;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::BoxDrawn(boxes[0], &why); }, 5000))
        << std::string(why.begin(), why.end());
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(60000));
}

// The start-up's step log, which the test build writes, and the event that
// lets a held step go on.
struct HeldSteps {
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(StepLog), TQ_STARTUP_LOG_NAME);
    StepLog* log = mapping ? static_cast<StepLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(StepLog)))
                           : nullptr;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, TQ_STEP_RELEASE_EVENT);
    HeldSteps() {
        if (log) ZeroMemory(log, sizeof(StepLog));
    }
    ~HeldSteps() {
        if (log) UnmapViewOfFile(log);
        if (mapping) CloseHandle(mapping);
        if (release) CloseHandle(release);
    }
    HeldSteps(const HeldSteps&) = delete;
    HeldSteps& operator=(const HeldSteps&) = delete;
    bool Ok() const { return log && release; }
    bool Logged(const char* step) const {
        for (LONG i = 0; i < log->count && i < kStepLogCapacity; ++i)
            if (strcmp(log->entries[i].step, step) == 0) return true;
        return false;
    }
};

// Under Wine a thread that makes a window while another thread of the process
// makes or shows one can stop both for good; the process then never ends. The
// box about missing UI Automation (a thread of its own) therefore waits until
// the UI thread has made and shown its start-up windows. The UI thread is held
// before its first window while the watcher finds UI Automation missing.
TEST_F(StartupTest, TheBoxAboutUiAutomationWaitsForTheStartupWindows) {
    UnregisterUiaStandIn();
    HeldSteps steps;
    ASSERT_TRUE(steps.Ok());
    HANDLE release = steps.release;
    auto logged = [&](const char* step) { return steps.Logged(step); };

    SetEnvironmentVariableW(TQ_STEP_HOLD_VARIABLE, L"UI thread: COM");
    e2e::Process tq;
    const bool started = tq.Start(e2e::BinPath(L"tq_hooked.exe"), L"");
    SetEnvironmentVariableW(TQ_STEP_HOLD_VARIABLE, nullptr);
    ASSERT_TRUE(started);
    // The UI thread reaches its hold on its own time (on a loaded machine
    // after the watcher): both are waited for. Then either the box waits (and
    // says so) or it is open beside the held thread.
    ASSERT_TRUE(e2e::WaitUntil([&] { return logged("UI thread: COM"); }, 90000)) << "the UI thread is held";
    ASSERT_TRUE(e2e::WaitUntil(
        [&] { return logged("UI Automation box waits") || !e2e::ErrorBoxes(tq.Id()).empty(); }, 90000));
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty()) << "the box opened while the UI thread was making its windows";
    EXPECT_EQ(e2e::FindTopWindow(L"Tavimo", tq.Id()), nullptr);

    SetEvent(release);
    HWND window = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 90000);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 90000))
        << "the box opens once the start-up windows are made";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(60000));
}

// A thread of the start that cannot be made (the supervisor's here) ends the
// program after its box, also when the UI thread is still making the bar: the
// box waits for the bar, and the bar closes once the box is answered, with no
// other input.
TEST_F(StartupTest, AThreadThatDoesNotStartEndsTheProgramAfterItsBox) {
    UiaStandInRegistration automation;
    ASSERT_EQ(automation.Result(), 0u);
    HeldSteps steps;
    ASSERT_TRUE(steps.Ok());
    HANDLE release = steps.release;
    auto logged = [&](const char* step) { return steps.Logged(step); };

    SetEnvironmentVariableW(TQ_STEP_HOLD_VARIABLE, L"UI thread: COM");
    SetEnvironmentVariableW(TQ_FAIL_SUPERVISOR_START_VARIABLE, L"1");
    e2e::Process tq;
    const bool started = tq.Start(e2e::BinPath(L"tq_hooked.exe"), L"");
    SetEnvironmentVariableW(TQ_STEP_HOLD_VARIABLE, nullptr);
    SetEnvironmentVariableW(TQ_FAIL_SUPERVISOR_START_VARIABLE, nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(e2e::WaitUntil([&] { return logged("UI thread: COM"); }, 90000)) << "the UI thread is held";
    ASSERT_TRUE(e2e::WaitUntil(
        [&] { return logged("thread start failed: box waits") || !e2e::ErrorBoxes(tq.Id()).empty(); }, 90000));
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty()) << "the box opened while the UI thread was making its windows";
    EXPECT_FALSE(logged("threads started"));

    SetEvent(release);
    std::vector<HWND> boxes;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !(boxes = e2e::ErrorBoxes(tq.Id())).empty(); }, 90000));
    EXPECT_NE(e2e::ChildTexts(boxes[0]).find(e2e::SystemMessage(ERROR_NOT_ENOUGH_MEMORY)), std::wstring::npos)
        << testing::PrintToString(e2e::ChildTexts(boxes[0]));
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    DWORD code = 99;
    EXPECT_TRUE(tq.WaitExit(60000, &code)) << "the bar stayed after the box";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(logged("UI thread: CreateMainWindow done"));
}

// WM_CLOSE ends the process with UI Automation, without it (its box open on a
// thread of its own) and with the box about a damaged profile open: the
// process once stayed for good while a box was open. (How long each step
// takes: bench_shutdown; the time-out here only ends a process that stays.)
TEST_F(StartupTest, ClosingEndsTheProcessWithItsBoxesOpen) {
    wchar_t appData[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData)));
    const std::wstring folder = std::wstring(appData) + L"\\Tavimo";
    const std::wstring profile = folder + L"\\tq.ini";
    const std::wstring kept = profile + L".bak";
    struct Row {
        const char* name;
        bool automation;
        bool damagedProfile;
        size_t boxes;
    };
    const Row rows[] = {{"with UI Automation", true, false, 0},
                        {"without UI Automation", false, false, 1},
                        {"with the box about a damaged profile", true, true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UnregisterUiaStandIn();
        std::unique_ptr<UiaStandInRegistration> automation;
        if (row.automation) {
            automation = std::make_unique<UiaStandInRegistration>();
            ASSERT_EQ(automation->Result(), 0u);
        }
        DeleteFileW(kept.c_str());
        if (row.damagedProfile) {
            // 4 KB that are neither UTF-16 nor UTF-8: kept as tq.ini.bak.
            CreateDirectoryW(folder.c_str(), nullptr);
            std::vector<unsigned char> bytes(4096);
            uint32_t state = 12345;
            for (unsigned char& b : bytes) b = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 16);
            bytes[0] = 0x80;
            bytes[1] = 0xFF;
            HANDLE file = CreateFileW(profile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(file);
        }
        e2e::Process tq;
        HWND window = StartMain(tq);
        ASSERT_NE(window, nullptr);
        if (row.boxes) {
            std::vector<HWND> boxes;
            ASSERT_TRUE(e2e::WaitUntil([&] { return (boxes = e2e::ErrorBoxes(tq.Id())).size() >= row.boxes; }, 10000));
            if (row.damagedProfile) {
                EXPECT_NE(e2e::ChildTexts(boxes[0]).find(kept), std::wstring::npos) << "the box says where the original is";
                EXPECT_NE(GetFileAttributesW(kept.c_str()), INVALID_FILE_ATTRIBUTES);
            }
        } else {
            Sleep(1000);
        }
        const ULONGLONG closed = GetTickCount64();
        PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(tq.WaitExit(60000, &code)) << "still running a minute after WM_CLOSE";
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(e2e::MutexExists(L"Tavimo"));
        std::printf("%s: WM_CLOSE to process end %llu ms\n", row.name,
                    static_cast<unsigned long long>(GetTickCount64() - closed));
        tq.Kill();
        DeleteFileW(profile.c_str());
        DeleteFileW(kept.c_str());
    }
}

// The whole content of a file ("<none>" when it is not there).
std::string FileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<none>";
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read) bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return path;
}

// On a desktop without a taskbar (the secure desktop; the test build is told
// there is none) the program runs from the settings mirror and writes no
// settings file, holding "Tavimo SD": beside a normal instance as its
// companion, the mirror's pause applying; started alone by the hardware
// button, the mirror's pause left aside.
TEST_F(StartupTest, WithoutATaskbarTheProgramRunsFromTheMirrorAndWritesNothing) {
    const std::wstring profile = KnownFolder(CSIDL_APPDATA) + L"\\Tavimo\\tq.ini";
    const std::wstring mirror = KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Tavimo\\tq.ini";
    struct Row {
        const char* what;
        bool besideANormalInstance;
        const wchar_t* arguments;
        bool pausedByUser;   // the mirror's pause applies
    } rows[] = {
        {"companion beside a normal instance", true, L"", true},
        {"alone, started by the hardware button", false, L"/hardwarebuttonlaunch", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        e2e::ResetSettingsFile();
        e2e::Process normal;
        if (row.besideANormalInstance) {
            // Paused on the desktop by its hot key, Alt+Shift+M: the mirror tells it.
            ASSERT_NE(StartMain(normal), nullptr);
            INPUT keys[6] = {};
            const WORD chord[3] = {VK_MENU, VK_SHIFT, 'M'};
            for (int i = 0; i < 3; ++i) {
                keys[i].type = keys[5 - i].type = INPUT_KEYBOARD;
                keys[i].ki.wVk = keys[5 - i].ki.wVk = chord[i];
                keys[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
            }
            ASSERT_EQ(SendInput(6, keys, sizeof(INPUT)), 6u);
            ASSERT_TRUE(e2e::WaitUntil(
                [&] { return GetPrivateProfileIntW(L"SETTINGS", L"PAUSED", 0, mirror.c_str()) == 1; }, 20000));
        } else {
            // A pause left in the mirror by the last run on the desktop.
            CreateDirectoryW((KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Tavimo").c_str(), nullptr);
            ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"PAUSED", L"1", mirror.c_str()));
            WritePrivateProfileStringW(nullptr, nullptr, nullptr, mirror.c_str());
        }
        const std::string profileBefore = FileBytes(profile), mirrorBefore = FileBytes(mirror);
        SetEnvironmentVariableW(L"TAVIMO_TEST_NO_TASKBAR", L"1");
        e2e::Process secure;
        ASSERT_TRUE(secure.Start(e2e::BinPath(L"tq_hooked.exe"), row.arguments));
        // Its bar may wait for the desktop it was started for: not shown here.
        HWND window = nullptr;
        e2e::WaitUntil([&] { return (window = e2e::FindTopWindow(L"Tavimo", secure.Id())) != nullptr; }, 90000);
        SetEnvironmentVariableW(L"TAVIMO_TEST_NO_TASKBAR", nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(e2e::MutexExists(L"Tavimo SD"));
        EXPECT_EQ(e2e::MutexExists(L"Tavimo"), row.besideANormalInstance);
        const LRESULT pauseFlags = SendMessageW(window, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE),
                                                TEST_SETTING_READ, TEST_READ_PAUSE_FLAGS);
        EXPECT_EQ(pauseFlags & 0x1, row.pausedByUser ? 1 : 0) << "pause flags " << pauseFlags;
        PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 99;
        ASSERT_TRUE(secure.WaitExit(60000, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(e2e::MutexExists(L"Tavimo SD"));
        EXPECT_EQ(FileBytes(profile), profileBefore) << "the profile file was written";
        EXPECT_EQ(FileBytes(mirror), mirrorBefore) << "the mirror was written";
        if (row.besideANormalInstance) {
            EXPECT_TRUE(normal.Running());
        }
        normal.Kill();
    }
    // The next program of the session starts unpaused.
    WritePrivateProfileStringW(L"SETTINGS", L"PAUSED", nullptr, mirror.c_str());
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, mirror.c_str());
}

}  // namespace
