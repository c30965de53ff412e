// Stands in for the accessibility tools the program starts (Magnify.exe,
// osk.exe, TabTip.exe, GazeSelection.exe), which Wine lacks. Copied under the
// tool's name where the program looks for it; each start appends its
// arguments, start folder and show command to "<its path>.log", and the
// first instance shows the tool's window (class by the file name) and logs
// the system commands that window receives. SC_CLOSE ends it.
#include <windows.h>
#include <shellapi.h>
#include <cstdio>
#include <cwchar>

namespace {

wchar_t g_Log[MAX_PATH + 8];

void Log(const wchar_t* format, ...) {
    FILE* file = _wfopen(g_Log, L"a, ccs=UTF-8");
    if (!file) return;
    va_list args;
    va_start(args, format);
    vfwprintf(file, format, args);
    va_end(args);
    fclose(file);
}

LRESULT CALLBACK ToolProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND) {
        UINT command = static_cast<UINT>(wParam & 0xFFF0);
        Log(L"syscommand=%ls\n", command == SC_CLOSE ? L"close" : command == SC_MINIMIZE ? L"minimize"
                                 : command == SC_RESTORE ? L"restore" : L"other");
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    swprintf(g_Log, MAX_PATH + 8, L"%ls.log", self);
    const wchar_t* name = wcsrchr(self, L'\\') ? wcsrchr(self, L'\\') + 1 : self;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    Log(L"start folder=%ls show=%d\n", folder, show);
    for (int i = 1; argv && i < argc; ++i) Log(L"arg=%ls\n", argv[i]);
    if (argv) LocalFree(argv);
    const wchar_t* className = L"StandInTool";
    const wchar_t* title = L"";
    if (_wcsicmp(name, L"Magnify.exe") == 0) className = L"MagUIClass";
    else if (_wcsicmp(name, L"osk.exe") == 0) className = L"OSKMainClass";
    else if (_wcsicmp(name, L"TabTip.exe") == 0) className = L"IPTip_Main_Window";
    else if (_wcsicmp(name, L"GazeSelection.exe") == 0) {
        className = L"GazeSelection.exe.Keyboard";
        title = L"GazeSelectionKeyboardWindow";
    }
    // One window per tool: later starts only log their arguments.
    if (FindWindowW(className, nullptr)) return 0;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ToolProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, className, title, WS_OVERLAPPEDWINDOW, 600, 500, 200, 100, nullptr,
                                  nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, show == SW_MINIMIZE ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
