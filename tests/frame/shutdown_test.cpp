// The process's end as ShutdownProcess runs it, observed on what it keeps
// and lets go.
#include "frame/app/process.h"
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

}  // namespace
