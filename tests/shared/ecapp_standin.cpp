// Stands in for the Windows eye control app in tests: a frame window of the
// app frame class with an empty title and a core-window child, square when
// the argument "square" is given. Ends when its frame is closed.
#include <windows.h>
#include <cwchar>

namespace {
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    WNDCLASSW frameClass = {};
    frameClass.lpfnWndProc = FrameProc;
    frameClass.hInstance = instance;
    frameClass.lpszClassName = L"ApplicationFrameWindow";
    RegisterClassW(&frameClass);
    WNDCLASSW coreClass = {};
    coreClass.lpfnWndProc = DefWindowProcW;
    coreClass.hInstance = instance;
    coreClass.lpszClassName = L"Windows.UI.Core.CoreWindow";
    RegisterClassW(&coreClass);
    bool square = commandLine && wcsstr(commandLine, L"square");
    HWND frame = CreateWindowExW(WS_EX_TOOLWINDOW, L"ApplicationFrameWindow", L"", WS_POPUP, 10, 10,
                                 300, square ? 300 : 120, nullptr, nullptr, instance, nullptr);
    CreateWindowW(L"Windows.UI.Core.CoreWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, frame, nullptr, instance,
                  nullptr);
    // Shown only with its child, so that whoever finds the frame finds the app.
    ShowWindow(frame, SW_SHOWNOACTIVATE);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
