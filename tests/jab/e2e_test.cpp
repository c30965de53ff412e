// End to end: the program, started as an unelevated user would start it and
// with JAVA_HOME at the stand-in bridge's folder, starts the real tqjab once
// when the pointer rests on a Java frame, and the dwell clicks the frame's
// push button that only the bridge knows of.
#include <windows.h>
#include <tlhelp32.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <thread>
#include "jab/jab_internal.h"
#include "jab/restricted_start.h"
#include "jab/standin_script.h"
#include "pointer/click_e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"

namespace {

const RECT kFrame = {250, 200, 650, 500};
const RECT kButton = {40, 60, 200, 110};   // client coordinates, as the bridge reports it

std::atomic<LONG> g_Downs{0};
std::atomic<LONG> g_Ups{0};

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
        POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (PtInRect(&kButton, p)) (message == WM_LBUTTONDOWN ? g_Downs : g_Ups)++;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int CountProcesses(const wchar_t* exeName) {
    int count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, exeName) == 0) ++count;
    CloseHandle(snapshot);
    return count;
}

// The Java frame, topmost, on a thread of its own that logs the clicks.
class JavaFrame {
public:
    JavaFrame() {
        thread_ = std::thread([this] { Run(); });
        e2e::WaitUntil([this] { return ready_.load(); }, 10000);
    }
    ~JavaFrame() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    JavaFrame(const JavaFrame&) = delete;
    JavaFrame& operator=(const JavaFrame&) = delete;
    HWND window() const { return window_; }

private:
    void Run() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = FrameProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"SunAwtFrame";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(WS_EX_TOPMOST, L"SunAwtFrame", L"Java test frame", WS_POPUP | WS_VISIBLE,
                                  kFrame.left, kFrame.top, kFrame.right - kFrame.left, kFrame.bottom - kFrame.top,
                                  nullptr, nullptr, wc.hInstance, nullptr);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        threadId_ = GetCurrentThreadId();
        ready_ = true;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(window_);
    }
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> ready_{false};
    HWND window_ = nullptr;
};

// Whatever the outcome, neither the program nor the module outlives the test.
struct ProgramsEnded {
    ~ProgramsEnded() {
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqjab.exe");
    }
};

TEST(JabEndToEnd, DwellClicksTheJavaButtonThroughTheModule) {
    e2e::KillAllNamed(L"tq_hooked.exe");
    e2e::KillAllNamed(L"tqjab.exe");
    UiaStandInRegistration registration;
    ASSERT_EQ(registration.Result(), 0u);
    StandinScript script;
    ASSERT_TRUE(script.Ready());
    script->nodes[0].width = kFrame.right - kFrame.left;
    script->nodes[0].height = kFrame.bottom - kFrame.top;
    script->atNode = script.Add(0, L"push button", L"Save", L"", L"focusable,enabled,showing", kButton.left,
                                kButton.top, kButton.right - kButton.left, kButton.bottom - kButton.top);

    JavaFrame javaFrame;
    ASSERT_NE(javaFrame.window(), nullptr);
    ProgramsEnded ended;

    // Every click trigger's element, as the program saw it.
    HANDLE triggerMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TriggerLog),
                                           TQ_TRIGGER_LOG_NAME);
    ASSERT_NE(triggerMap, nullptr);
    auto* triggers = static_cast<TriggerLog*>(MapViewOfFile(triggerMap, FILE_MAP_WRITE, 0, 0, sizeof(TriggerLog)));
    ASSERT_NE(triggers, nullptr);

    // Away from the frame while the program starts.
    clicke2e::MovePointer(POINT{kFrame.right + 100, kFrame.top + 20});
    SetEnvironmentVariableW(L"JRE_HOME", nullptr);
    SetEnvironmentVariableW(L"JAVA_HOME", (e2e::BinDir() + L"\\jabhome").c_str());
    PROCESS_INFORMATION tq = {};
    ASSERT_TRUE(StartRestricted(e2e::BinPath(L"tq_hooked.exe"), L"", &tq));
    SetEnvironmentVariableW(L"JAVA_HOME", nullptr);
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq.dwProcessId, true, 30000);
    ASSERT_NE(main, nullptr);
    SetWindowPos(main, nullptr, 800, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_CLICK_ACTION,
                                    0, SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_EQ(CountProcesses(L"tqjab.exe"), 0);

    // The module starts when the pointer first rests on the frame, and until
    // it publishes, the program can only see the frame itself. Rest beside the
    // button until the module answers, then move onto the button.
    ASSERT_TRUE(clicke2e::MovePointer(POINT{kFrame.left + 300, kFrame.top + 250}));
    HANDLE jabMap = nullptr;
    const JabSharedBlock* published = nullptr;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            if (!jabMap) jabMap = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Tavimo JAB Map");
            if (jabMap && !published)
                published = static_cast<const JabSharedBlock*>(MapViewOfFile(jabMap, FILE_MAP_READ, 0, 0, 0));
            return published && published->controlType != 0;
        },
        30000, 20))
        << "the module never published the frame";
    ASSERT_TRUE(clicke2e::MovePointer(POINT{kFrame.left + 100, kFrame.top + 80}));
    EXPECT_TRUE(e2e::WaitUntil([] { return g_Downs >= 1 && g_Ups >= 1; }, 20000, 20))
        << "downs " << g_Downs << " ups " << g_Ups;
    // The click went to the element only the bridge knows: a button with the
    // bridge's rectangle in screen pixels.
    const RECT buttonOnScreen = {kFrame.left + kButton.left, kFrame.top + kButton.top, kFrame.left + kButton.right,
                                 kFrame.top + kButton.bottom};
    bool sawButton = false;
    for (LONG i = 0; i < triggers->count && i < kTriggerLogCapacity; ++i) {
        const TriggerLogEntry& e = triggers->entries[i];
        std::printf("trigger: kind %d rect %ld,%ld-%ld,%ld\n", e.elementKind, e.elementRect.left, e.elementRect.top,
                    e.elementRect.right, e.elementRect.bottom);
        if (e.elementKind == 50000 && EqualRect(&e.elementRect, &buttonOnScreen)) sawButton = true;
    }
    EXPECT_TRUE(sawButton);
    // Rest a while longer: the module is started once, and stays.
    Sleep(1500);
    EXPECT_EQ(CountProcesses(L"tqjab.exe"), 1);
    EXPECT_EQ(script->runCalls, 1);

    clicke2e::MovePointer(POINT{kFrame.right + 100, kFrame.top + 20});
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(tq.hProcess, 15000), WAIT_OBJECT_0);
    // Without the program the module ends too.
    EXPECT_TRUE(e2e::WaitUntil([] { return CountProcesses(L"tqjab.exe") == 0; }, 5000));
    EXPECT_EQ(script->handedOut, script->released);
    CloseHandle(tq.hProcess);
    CloseHandle(tq.hThread);
    if (published) UnmapViewOfFile(published);
    if (jabMap) CloseHandle(jabMap);
    UnmapViewOfFile(triggers);
    CloseHandle(triggerMap);
}

}  // namespace
