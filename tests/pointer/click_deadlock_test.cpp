// The choose action's command reaches the main window while the main
// window's thread itself takes the injection lock with a blocking wait (as
// it does while moving its window or stepping the magnifier). Many rounds of
// both at once must never hang.
#include "pointer/watcher_internal.h"
#include "mainwindow/mainwindow.h"
#include <gtest/gtest.h>
#include <atomic>

namespace {

std::atomic<long> g_Commands{0};
std::atomic<bool> g_StopUi{false};
std::atomic<long> g_Moves{0};

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == 1009) {
        ++g_Commands;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The main window's thread: serves its messages and, between them, moves its
// window under the injection lock, waiting for the lock without serving
// anything, as the frame menu's Move does.
DWORD WINAPI UiThread(void* ready) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = StandInProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqDeadlockStandIn";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, L"TqDeadlockStandIn", L"", WS_POPUP, 0, 0, 50, 50, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    g_MainWindow = window;
    SetEvent(static_cast<HANDLE>(ready));
    int x = 0;
    while (!g_StopUi) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        AcquireSRWLockExclusive(&g_InputInjectionMutex);
        SetWindowPos(window, nullptr, x, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        x = (x + 1) % 100;
        ++g_Moves;
        ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    }
    DestroyWindow(window);
    return 0;
}

const int kRounds = 400;

DWORD WINAPI EngineThread(void*) {
    FireContext fire = {};
    fire.point = POINT{10, 10};
    int held = -1;
    for (int i = 0; i < kRounds; ++i) {
        // The popups show: this fire is the user's choice.
        g_ClickTypePopupShown = true;
        PerformClickAction(5, fire, false, &held);
    }
    return 0;
}

TEST(ClickDeadlock, ChooseCommandWhileTheUiThreadWaitsForTheLock) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ui = CreateThread(nullptr, 0, UiThread, ready, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
    HANDLE engine = CreateThread(nullptr, 0, EngineThread, nullptr, 0, nullptr);
    DWORD waited = WaitForSingleObject(engine, 30000);
    if (waited != WAIT_OBJECT_0) {
        std::printf("hang: %ld of %d commands served, %ld moves\n", g_Commands.load(), kRounds, g_Moves.load());
        std::fflush(stdout);
        ADD_FAILURE() << "the engine and the UI thread hang on the injection lock";
        // Both threads are stuck for good: end the test program here.
        TerminateProcess(GetCurrentProcess(), 3);
    }
    g_StopUi = true;
    EXPECT_EQ(WaitForSingleObject(ui, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(g_Commands.load(), kRounds);
    EXPECT_GT(g_Moves.load(), 0);
    EXPECT_FALSE(g_ClickTypePopupShown);
    // The lock is free again.
    EXPECT_TRUE(TryAcquireSRWLockExclusive(&g_InputInjectionMutex));
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    std::printf("%ld commands, %ld window moves\n", g_Commands.load(), g_Moves.load());
    CloseHandle(engine);
    CloseHandle(ui);
    CloseHandle(ready);
}

}  // namespace
