// The test build of the program: the real program with its main window's test
// seam filled. A registered message "TavimoTestRestart" asks for an in-process
// restart, as a profile switch would.
#include "frame/process.h"
#include "mainwindow/mainwindow.h"

namespace {

UINT g_RestartMessage = 0;

bool TestHook(HWND window, UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (!g_RestartMessage || message != g_RestartMessage) return false;
    g_RestartCode = RESTART_IN_PROCESS;
    PostMessageW(window, WM_CLOSE, 0, 0);
    *result = 1;
    return true;
}

struct InstallHook {
    InstallHook() {
        g_RestartMessage = RegisterWindowMessageW(L"TavimoTestRestart");
        g_MainWindowTestHook = TestHook;
    }
} g_InstallHook;

}  // namespace
