// The process's end as ShutdownProcess runs it, observed on what it keeps
// and lets go.
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <xinput.h>

namespace {

// The controller thread has polled the system's XInput library, whose own
// device thread then runs; the end clears the three entry points and keeps
// the library loaded. That thread tells an unload of the library that it has
// ended and then still returns through the library's code: a free would
// unmap that code under it.
TEST(Shutdown, ClearsTheXInputEntryPointsAndKeepsTheLibraryLoaded) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));   // the end leaves COM
    g_XInputModule = LoadLibraryExW(L"xinput1_4.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(g_XInputModule, nullptr);
    const FARPROC bound = GetProcAddress(g_XInputModule, "XInputGetState");
    ASSERT_NE(bound, nullptr);
    const auto getState = reinterpret_cast<XInputGetStateFn>(reinterpret_cast<void (*)()>(bound));
    g_XInputGetState = getState;
    g_XInputGetKeystroke = reinterpret_cast<XInputGetKeystrokeFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(g_XInputModule, "XInputGetKeystroke")));
    g_XInputSetState = reinterpret_cast<XInputSetStateFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(g_XInputModule, "XInputSetState")));
    ASSERT_TRUE(g_XInputGetKeystroke && g_XInputSetState);
    XINPUT_STATE state = {};
    getState(0, &state);

    ShutdownProcess();

    EXPECT_EQ(g_XInputGetState, nullptr);
    EXPECT_EQ(g_XInputGetKeystroke, nullptr);
    EXPECT_EQ(g_XInputSetState, nullptr);
    HMODULE loaded = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    EXPECT_TRUE(GetModuleHandleExW(flags, reinterpret_cast<const wchar_t*>(bound), &loaded))
        << "the XInput library was unloaded";
    EXPECT_EQ(loaded, g_XInputModule);
}

// Threads that wait for something else wait for the quit event too: it is
// set with the quit flag as a run ends, and a restart in the process clears
// both, or the next run's waits would end at once; the restart also lifts
// the pauses the ended run left. Without a restart asked (or in an instance
// that never restarts) all stay as they are.
TEST(Shutdown, TheQuitEventFollowsTheQuitFlagThroughARestartInTheProcess) {
    const uint32_t mode = g_InstanceMode;
    const int32_t restartCode = g_RestartCode;
    const uint32_t pauses = g_PauseFlags;
    const struct {
        uint32_t mode;
        int32_t restart;
        bool restarts;
    } cases[] = {{INSTANCE_NORMAL, RESTART_IN_PROCESS, true},
                 {INSTANCE_NORMAL, RESTART_TO_PROFILE_PAGE, true},
                 {INSTANCE_NORMAL, RESTART_NONE, false},
                 {INSTANCE_COMPANION, RESTART_IN_PROCESS, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", restart " << c.restart);
        g_InstanceMode = c.mode;
        g_RestartCode = c.restart;
        g_PauseFlags = PAUSE_BY_USER | PAUSE_STOPPED;
        SetQuitFlag(true);
        EXPECT_EQ(1, g_QuitFlag);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(QuitEvent(), 0)) << "a run's end";
        EXPECT_EQ(c.restarts, TakeInProcessRestart());
        EXPECT_EQ(c.restarts ? 0 : 1, g_QuitFlag);
        EXPECT_EQ(c.restarts ? WAIT_TIMEOUT : WAIT_OBJECT_0, WaitForSingleObject(QuitEvent(), 0));
        EXPECT_EQ(c.restarts ? -c.restart : c.restart, g_RestartCode);
        EXPECT_EQ(c.restarts ? 0u : static_cast<uint32_t>(PAUSE_BY_USER | PAUSE_STOPPED), g_PauseFlags.load());
    }
    SetQuitFlag(false);
    g_PauseFlags = pauses;
    g_RestartCode = restartCode;
    g_InstanceMode = mode;
}

}  // namespace
