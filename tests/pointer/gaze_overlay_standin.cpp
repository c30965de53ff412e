// A stand-in for the Tobii overlay program (GazeNative8.exe): a window of class
// "GazeTraceWindow" titled "Tobii Streaming Gaze Overlay". It appends
// "started", "shown"/"hidden" and "close" to the log named by
// TAVIMO_GAZE_OVERLAY_LOG and ends when it is closed. Never shipped.
#include <windows.h>
#include <cstdio>

namespace {

void Log(const char* text) {
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"TAVIMO_GAZE_OVERLAY_LOG", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[64];
    int used = snprintf(line, sizeof(line), "%s\r\n", text);
    DWORD written = 0;
    if (used > 0) WriteFile(file, line, static_cast<DWORD>(used), &written, nullptr);
    CloseHandle(file);
}

LRESULT CALLBACK OverlayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SHOWWINDOW: Log(wParam ? "shown" : "hidden"); break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) Log("close");
        break;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OverlayProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"GazeTraceWindow";
    RegisterClassW(&wc);
    Log("started");
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT, L"GazeTraceWindow",
                                  L"Tobii Streaming Gaze Overlay", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr,
                                  nullptr, instance, nullptr);
    if (!window) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
