// The main window of class "Tavimo".
#include "mainwindow/mainwindow.h"
#include "frame/process.h"
#include "frame/ui.h"

HWND g_MainWindow = nullptr;
HWND g_SettingsSheet = nullptr;
bool g_QuietErrors = false;
MainWindowMessageHook g_MainWindowTestHook = nullptr;

namespace {

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT hooked = 0;
    if (g_MainWindowTestHook && g_MainWindowTestHook(window, message, wParam, lParam, &hooked)) return hooked;
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

BOOL CreateMainWindow(HINSTANCE instance, int showCommand) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kProductName;
    if (!RegisterClassExW(&windowClass)) {
        ShowErrorMessage(nullptr, nullptr, GetLastError());
        return FALSE;
    }
    wchar_t title[64];
    if (LoadStringW(instance, 201, title, 64) <= 0) wcscpy_s(title, kProductName);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, kProductName, title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU |
                                  WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT, 420, 160, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) {
        ShowErrorMessage(nullptr, nullptr, GetLastError());
        UnregisterClassW(kProductName, instance);
        return FALSE;
    }
    g_MainWindow = window;
    ShowWindow(window, showCommand == SW_HIDE ? SW_SHOWNORMAL : showCommand);
    UpdateWindow(window);
    return TRUE;
}

BOOL UpdatePauseState(HWND) { return TRUE; }
