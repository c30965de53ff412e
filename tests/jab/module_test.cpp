// tqjab under Wine, started as an unelevated user would start it (restricted
// token), against the stand-in bridge and a window of the Java frame class:
// the block it publishes into this test's own mapping, and its lifecycle.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include "jab/jab_internal.h"
#include "jab/restricted_start.h"
#include "jab/standin_script.h"
#include "support/e2e.h"

namespace {

const wchar_t kModuleExe[] = L"tqjab.exe";
const RECT kJavaRect = {200, 150, 600, 450};     // the frame's client area on the screen
const RECT kNativeRect = {650, 150, 850, 450};
const uint8_t kFill = 0xA5;

std::wstring Name(const JabSharedBlock& block) { return std::wstring(block.name, wcsnlen(block.name, 1024)); }

// Topmost windows on a thread of their own: a Java frame and a native one.
class TestWindows {
public:
    TestWindows() {
        thread_ = std::thread([this] { Run(); });
        // A process's first windows take seconds under Wine on a busy machine.
        e2e::WaitUntil([this] { return ready_.load(); }, 60000);
    }
    ~TestWindows() {
        if (threadId_) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND java() const { return java_; }

private:
    void Run() {
        threadId_ = GetCurrentThreadId();
        HINSTANCE instance = GetModuleHandleW(nullptr);
        for (const wchar_t* name : {L"SunAwtFrame", L"TqJabNative"}) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = instance;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            wc.lpszClassName = name;
            RegisterClassW(&wc);
        }
        java_ = Make(L"SunAwtFrame", kJavaRect);
        native_ = Make(L"TqJabNative", kNativeRect);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ready_ = true;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(java_);
        DestroyWindow(native_);
    }
    static HWND Make(const wchar_t* className, const RECT& r) {
        HWND w = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, className, L"", WS_POPUP | WS_VISIBLE, r.left,
                                 r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        return w;
    }
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> ready_{false};
    HWND java_ = nullptr;
    HWND native_ = nullptr;
};

class JabModuleTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(kModuleExe);
        SetEnvironmentVariableW(L"JAVA_HOME", nullptr);
        SetEnvironmentVariableW(L"JRE_HOME", nullptr);
        ASSERT_TRUE(script_.Ready());
        map_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(JabSharedBlock),
                                  L"Tavimo JAB Map");
        ASSERT_NE(map_, nullptr);
        view_ = static_cast<JabSharedBlock*>(MapViewOfFile(map_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(JabSharedBlock)));
        ASSERT_NE(view_, nullptr);
        memset(view_, kFill, sizeof(*view_));
        mainMutex_ = CreateMutexW(nullptr, FALSE, L"Tavimo");
        ASSERT_NE(mainMutex_, nullptr);
    }

    void TearDown() override {
        if (mainMutex_) CloseHandle(mainMutex_);
        if (info_.hProcess) {
            if (WaitForSingleObject(info_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 9);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
        e2e::KillAllNamed(kModuleExe);
        if (view_) UnmapViewOfFile(view_);
        if (map_) CloseHandle(map_);
    }

    static std::wstring Home(const wchar_t* folder) { return L"\"" + e2e::BinDir() + L"\\" + folder + L"\""; }

    bool StartUnelevated(const std::wstring& arguments) {
        return StartRestricted(e2e::BinPath(kModuleExe), arguments, &info_);
    }

    bool WaitExit(DWORD timeoutMs, DWORD* code) {
        if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
        return GetExitCodeProcess(info_.hProcess, code) != FALSE;
    }

    bool Untouched() const {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(view_);
        for (size_t i = 0; i < sizeof(JabSharedBlock); ++i)
            if (bytes[i] != kFill) return false;
        return true;
    }

    bool IsZero() const {
        static const JabSharedBlock kZero = {};
        return memcmp(view_, &kZero, sizeof(kZero)) == 0;
    }

    // Waits until the module publishes the expected element under the point
    // (client coordinates of the Java frame).
    bool WaitFor(int x, int y, const wchar_t* name, int32_t type, JabSharedBlock* seen) {
        const POINT target = {kJavaRect.left + x, kJavaRect.top + y};
        SetCursorPos(target.x, target.y);
        return e2e::WaitUntil(
            [&] {
                // Under load Wine may still deliver a motion of the previous
                // position after the move, which puts the pointer back.
                POINT now;
                if (GetCursorPos(&now) && (now.x != target.x || now.y != target.y)) SetCursorPos(target.x, target.y);
                memcpy(seen, view_, sizeof(*seen));
                return seen->controlType == type && Name(*seen) == name;
            },
            10000, 5);
    }

    StandinScript script_;
    HANDLE map_ = nullptr;
    JabSharedBlock* view_ = nullptr;
    HANDLE mainMutex_ = nullptr;
    PROCESS_INFORMATION info_ = {};
};

TEST_F(JabModuleTest, PublishesTheElementUnderTheCursorAndEndsWithTheProgram) {
    TestWindows windows;
    ASSERT_NE(windows.java(), nullptr);
    // A push button without a name, a label in a table in a list, and an
    // element whose bounds miss the point inside a panel.
    int button = script_.Add(0, L"push button", L"", L"Saves the file", L"focusable,enabled,showing", 10, 10, 80, 30);
    int list = script_.Add(0, L"list", L"", L"", L"enabled", 100, 0, 200, 200);
    int table = script_.Add(list, L"table", L"", L"", L"enabled", 100, 0, 200, 200);
    int label = script_.Add(table, L"label", L"Row 3", L"", L"showing", 110, 40, 100, 20);
    int panel = script_.Add(0, L"panel", L"Lower panel", L"", L"enabled", 0, 220, 400, 80);
    int stray = script_.Add(panel, L"check box", L"Elsewhere", L"", L"enabled", 300, 0, 20, 20);
    script_->atNode = button;
    // The pointer already rests on the frame: sampling must still wait for
    // Windows_run to return.
    script_->runDelayMs = 500;
    SetCursorPos(kJavaRect.left + 20, kJavaRect.top + 20);
    ASSERT_TRUE(StartUnelevated(Home(L"jabhome")));

    // Its hidden window, which only runs the watchdog.
    HWND module = e2e::WaitTopWindow(L"Tavimo JAB", info_.dwProcessId, false, 20000);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(e2e::WindowText(module), L"Tavimo module for Java Access Bridge");
    EXPECT_FALSE(IsWindowVisible(module));
    EXPECT_EQ(GetWindowLongW(module, GWL_STYLE) & (WS_SYSMENU | WS_VISIBLE | WS_CHILD), WS_SYSMENU);

    JabSharedBlock seen;
    ASSERT_TRUE(WaitFor(20, 20, L"Saves the file", 50000, &seen)) << "type " << seen.controlType;
    EXPECT_EQ(seen.left, kJavaRect.left + 10);
    EXPECT_EQ(seen.top, kJavaRect.top + 10);
    EXPECT_EQ(seen.right, kJavaRect.left + 90);
    EXPECT_EQ(seen.bottom, kJavaRect.top + 40);
    EXPECT_EQ(seen.enabled, 1);
    EXPECT_EQ(script_->runCalls, 1);

    script_->atNode = label;
    ASSERT_TRUE(WaitFor(120, 45, L"Row 3", 50007, &seen)) << "type " << seen.controlType;
    EXPECT_EQ(seen.enabled, 0);

    script_->atNode = stray;
    ASSERT_TRUE(WaitFor(50, 250, L"Lower panel", 50032, &seen)) << "type " << seen.controlType;
    EXPECT_EQ(seen.top, kJavaRect.top + 220);

    // Texts filling their fields without a closing zero.
    wmemset(script_->nodes[button].name, L'N', 1024);
    wmemset(script_->nodes[button].states, L'e', 256);
    script_->atNode = button;
    ASSERT_TRUE(WaitFor(20, 20, std::wstring(1023, L'N').c_str(), 50000, &seen))
        << "type " << seen.controlType << ", name of " << wcsnlen(seen.name, 1024) << " characters starting "
        << std::string(seen.name, seen.name + (wcsnlen(seen.name, 1024) < 12 ? wcsnlen(seen.name, 1024) : 12));
    EXPECT_EQ(seen.name[1023], 0);
    EXPECT_EQ(seen.enabled, 0);

    // A parent chain that loops: each pass ends, the block is zero, and the
    // module still answers afterwards.
    int loopA = script_.Add(-1, L"panel", L"A", L"", L"", 0, 0, 1, 1);
    int loopB = script_.Add(loopA, L"panel", L"B", L"", L"", 0, 0, 1, 1);
    script_->nodes[loopA].parent = loopB;
    script_->atNode = loopB;
    LONG before = script_->infoCalls;
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsZero(); }, 10000, 5));
    EXPECT_TRUE(e2e::WaitUntil([&] { return script_->infoCalls - before > 2000; }, 10000));
    script_->atNode = label;
    ASSERT_TRUE(WaitFor(120, 45, L"Row 3", 50007, &seen));

    // A native window: all zero.
    SetCursorPos(kNativeRect.left + 50, kNativeRect.top + 50);
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsZero(); }, 10000, 5));
    SetCursorPos(kJavaRect.left + 120, kJavaRect.top + 45);
    ASSERT_TRUE(WaitFor(120, 45, L"Row 3", 50007, &seen));

    // The main program ends: the module zeroes the block and ends.
    CloseHandle(mainMutex_);
    mainMutex_ = nullptr;
    ULONGLONG gone = GetTickCount64();
    DWORD code = 99;
    ASSERT_TRUE(WaitExit(10000, &code));
    printf("the module ended %llu ms after the main program\n", GetTickCount64() - gone);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(IsZero());
    EXPECT_EQ(script_->handedOut, script_->released);
    EXPECT_GT(script_->handedOut, 100);
    EXPECT_EQ(script_->badReleases, 0);
    EXPECT_EQ(script_->runCalls, 1);
    EXPECT_EQ(script_->callsBeforeRun, 0);
    EXPECT_EQ(script_->callsOnRunThread, 0);
}

// A pass every millisecond: over a Java frame each pass asks the bridge for
// the element at the cursor once, so the stand-in's count of those questions
// is the module's pace. A sleep of one scheduler tick (about 15.6 ms on
// Windows unless the resolution is raised) would give about 64 a second.
TEST_F(JabModuleTest, SamplesAboutEveryMillisecond) {
    TestWindows windows;
    ASSERT_NE(windows.java(), nullptr);
    script_->atNode = script_.Add(0, L"push button", L"Save", L"", L"enabled", 10, 10, 80, 30);
    SetCursorPos(kJavaRect.left + 20, kJavaRect.top + 20);
    ASSERT_TRUE(StartUnelevated(Home(L"jabhome")));
    JabSharedBlock seen;
    ASSERT_TRUE(WaitFor(20, 20, L"Save", 50000, &seen)) << "type " << seen.controlType;
    if (e2e::RunsUnderWine())
        GTEST_SKIP() << "under Wine each pass goes through the wineserver several times, and two loaded cores took "
                        "from 1.8 s to 10 s for 1000 passes: LoopPace.AThousandRoundsWithinFiveSeconds asserts the "
                        "pace itself there";
    // 1000 passes within 2 s (500 a second): a pace of one scheduler tick
    // would take 15 s.
    const LONG before = script_->atCalls;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const bool reached = e2e::WaitUntil([&] { return script_->atCalls - before >= 1000; }, 2000, 1);
    QueryPerformanceCounter(&end);
    const double seconds =
        static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    printf("%ld passes in %.0f ms\n", static_cast<long>(script_->atCalls - before), seconds * 1000);
    EXPECT_TRUE(reached) << "1000 passes within 2 s";
}

TEST_F(JabModuleTest, EndsAtOnceWhenItMayNotRun) {
    const struct {
        const char* name;
        bool elevated;
        bool secondInstance;
        const wchar_t* home;
    } rows[] = {
        {"started as an administrator", true, false, L"jabhome"},
        {"a second instance", false, true, L"jabhome"},
        {"no bridge", false, false, L"no such home"},
        {"a bridge lacking a function", false, false, L"jabhome_lacking"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script_.Clear();
        memset(view_, kFill, sizeof(*view_));
        HANDLE other = row.secondInstance ? CreateMutexW(nullptr, FALSE, L"Tavimo JAB") : nullptr;
        DWORD code = 99;
        if (row.elevated) {
            e2e::Process module;
            ASSERT_TRUE(module.Start(e2e::BinPath(kModuleExe), Home(row.home)));
            ASSERT_TRUE(module.WaitExit(20000, &code));
        } else {
            ASSERT_TRUE(StartUnelevated(Home(row.home)));
            ASSERT_TRUE(WaitExit(20000, &code));
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
            info_ = {};
        }
        if (other) CloseHandle(other);
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(Untouched());
        EXPECT_EQ(script_->runCalls, 0);
    }
}

// Only a 32-bit bridge and an installation under "\Program Files\": the x86
// build at the " (X86)" path starts with the quoted Java home (a stand-in
// that logs its argument takes its place).
TEST_F(JabModuleTest, StartsTheX86BuildForA32BitBridge) {
    wchar_t drive[MAX_PATH];
    ASSERT_TRUE(GetEnvironmentVariableW(L"ProgramFiles", drive, MAX_PATH));
    std::wstring programFiles = drive;
    // The 64-bit folder's name: the x86 folder is the same plus " (x86)".
    ASSERT_EQ(_wcsicmp(programFiles.c_str() + 2, L"\\Program Files"), 0) << "unexpected folder";
    std::wstring leaf = L"\\TavimoJabTest" + std::to_wstring(GetCurrentProcessId());
    std::wstring x64 = programFiles + leaf;
    std::wstring x86 = programFiles + L" (x86)" + leaf;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring home = std::wstring(temp) + L"tqjab java32 " + std::to_wstring(GetCurrentProcessId());
    std::wstring log = std::wstring(temp) + L"tqjab_x86_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    CreateDirectoryW((programFiles + L" (x86)").c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(x64.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(x86.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(home.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((home + L"\\bin").c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(e2e::BinPath(kModuleExe).c_str(), (x64 + L"\\tqjab.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqjab_standin.exe").c_str(), (x86 + L"\\tqjab.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqjab_standin.exe").c_str(), (home + L"\\bin\\windowsaccessbridge-32.dll").c_str(),
                          FALSE));
    SetEnvironmentVariableW(L"TQ_JAB_STANDIN_LOG", log.c_str());

    e2e::Process module;
    ASSERT_TRUE(module.Start(x64 + L"\\tqjab.exe", L"\"" + home + L"\""));
    DWORD code = 99;
    ASSERT_TRUE(module.WaitExit(20000, &code));
    EXPECT_EQ(code, 0u);
    // The stand-in, which may still run after the module ended, writes the
    // log's byte-order mark when it opens the file and its line when it
    // closes it: the line is there once the file holds a line end.
    std::string text;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            std::ifstream in(log.c_str(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return text.find('\n') != std::string::npos;
        },
        20000))
        << text;
    const std::vector<std::string> lines = e2e::ReadLines(log);
    std::string expected = "\"";
    for (wchar_t c : home) expected += static_cast<char>(c);
    expected += "\"";
    ASSERT_EQ(lines.size(), 1u);
    // The stand-in writes its log as UTF-8 with a byte-order mark.
    std::string line = lines[0].rfind("\xEF\xBB\xBF", 0) == 0 ? lines[0].substr(3) : lines[0];
    EXPECT_EQ(line, expected);

    SetEnvironmentVariableW(L"TQ_JAB_STANDIN_LOG", nullptr);
    DeleteFileW(log.c_str());
    DeleteFileW((home + L"\\bin\\windowsaccessbridge-32.dll").c_str());
    RemoveDirectoryW((home + L"\\bin").c_str());
    RemoveDirectoryW(home.c_str());
    e2e::WaitUntil([&] { return DeleteFileW((x86 + L"\\tqjab.exe").c_str()) != FALSE; }, 5000);
    DeleteFileW((x64 + L"\\tqjab.exe").c_str());
    RemoveDirectoryW(x86.c_str());
    RemoveDirectoryW(x64.c_str());
}

}  // namespace
