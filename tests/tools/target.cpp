// tqtarget: a window with a button, an edit box, a list and a window of the
// class "Start" (as the Windows 7 start button's) that logs every
// mouse, wheel and key message it receives, with a high-resolution time stamp,
// to the file named on its command line. Tests read the log.
//   tqtarget LOGFILE
#include <windows.h>
#include <cstdio>
#include <cwchar>

namespace {

// Opens a top-level window with four child windows, then pumps their messages on a single thread
// until the main window is destroyed. MainProc serves the main window and ChildProc is put in
// front of each child's own procedure; both pass a message to Log before it gets its normal
// handling. Log keeps only the messages MessageName knows. The log file and counter frequency must
// be set before the first window exists, because creating a window already calls MainProc.
FILE* g_Log = nullptr;
LARGE_INTEGER g_Frequency;
// Procedure each child had before ChildProc replaced it, at the same index as its window in
// g_Children.
WNDPROC g_ChildProcs[4];
HWND g_Children[4];

// Doubles as the log's filter: nullptr means the message is not logged, so a new case here is
// enough to log another one.
const wchar_t* MessageName(UINT message) {
    switch (message) {
    case WM_MOUSEMOVE: return L"WM_MOUSEMOVE";
    case WM_LBUTTONDOWN: return L"WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return L"WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK: return L"WM_LBUTTONDBLCLK";
    case WM_RBUTTONDOWN: return L"WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return L"WM_RBUTTONUP";
    case WM_RBUTTONDBLCLK: return L"WM_RBUTTONDBLCLK";
    case WM_MBUTTONDOWN: return L"WM_MBUTTONDOWN";
    case WM_MBUTTONUP: return L"WM_MBUTTONUP";
    case WM_MOUSEWHEEL: return L"WM_MOUSEWHEEL";
    case WM_MOUSEHWHEEL: return L"WM_MOUSEHWHEEL";
    case WM_KEYDOWN: return L"WM_KEYDOWN";
    case WM_KEYUP: return L"WM_KEYUP";
    case WM_SYSKEYDOWN: return L"WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return L"WM_SYSKEYUP";
    case WM_CHAR: return L"WM_CHAR";
    default: return nullptr;
    }
}

// Every line decodes lParam both as a point and as key data, and only the reading that fits the
// message has meaning. For a key message with lParam 0x011C0001, scan=0x1c and ext=1 count, while
// x=1 and y=284 are the same bits read as a point.
void Log(const wchar_t* where, UINT message, WPARAM wParam, LPARAM lParam) {
    const wchar_t* name = MessageName(message);
    if (!name || !g_Log) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // At 10,000,000 counts a second, a counter of 25,000,000 gives 2500.000 ms. Converting before
    // multiplying keeps the product from overflowing 64 bits.
    double ms = static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(g_Frequency.QuadPart);
    // Key messages: virtual key, scan code and the extended flag from lParam.
    // sent: the message's own time (when the input was injected), which a
    // busy machine does not delay the way it delays the receipt.
    fwprintf(g_Log, L"%.3f %ls %ls wParam=0x%llx lParam=0x%llx x=%d y=%d scan=0x%x ext=%d sent=%lu\n", ms, where, name,
             static_cast<unsigned long long>(wParam), static_cast<unsigned long long>(static_cast<ULONG_PTR>(lParam)),
             static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
             static_cast<unsigned>((lParam >> 16) & 0xFF), static_cast<int>((lParam >> 24) & 1),
             static_cast<unsigned long>(GetMessageTime()));
    // Flushed line by line so that a test can read the log while this program still runs.
    fflush(g_Log);
}

LRESULT CALLBACK ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    for (int i = 0; i < 4; ++i) {
        if (g_Children[i] != window) continue;
        // Order must match the indices given to g_Children in wWinMain.
        static const wchar_t* const kNames[] = {L"button", L"edit", L"list", L"start"};
        Log(kNames[i], message, wParam, lParam);
        return CallWindowProcW(g_ChildProcs[i], window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Log(L"main", message, wParam, lParam);
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Without an argument, or when the open fails, g_Log stays null and the window works unlogged.
    // An existing log is emptied, and the ccs mode requires wide output such as fwprintf.
    if (argv && argc >= 2) g_Log = _wfopen(argv[1], L"w, ccs=UTF-8");
    QueryPerformanceFrequency(&g_Frequency);

    WNDCLASSW windowClass = {};
    // Without CS_DBLCLKS a second quick press arrives as another button-down, never as a DBLCLK
    // message.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = MainProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"TqTarget";
    RegisterClassW(&windowClass);
    HWND main = CreateWindowExW(0, L"TqTarget", L"Tavimo test target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                600, 400, nullptr, nullptr, instance, nullptr);
    g_Children[0] = CreateWindowExW(0, L"BUTTON", L"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 120, 40,
                                    main, reinterpret_cast<HMENU>(1), instance, nullptr);
    g_Children[1] = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 20, 80,
                                    300, 30, main, reinterpret_cast<HMENU>(2), instance, nullptr);
    g_Children[2] = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 20, 130,
                                    300, 200, main, reinterpret_cast<HMENU>(3), instance, nullptr);
    // Fifty items in a list 200 high leave 4 pixels each, so the list overflows and has something
    // to scroll.
    for (int i = 0; i < 50; ++i) {
        wchar_t item[32];
        swprintf(item, 32, L"Item %d", i);
        SendMessageW(g_Children[2], LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    WNDCLASSW startClass = {};
    startClass.style = CS_DBLCLKS;
    startClass.lpfnWndProc = DefWindowProcW;
    startClass.hInstance = instance;
    startClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    startClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    startClass.lpszClassName = L"Start";
    RegisterClassW(&startClass);
    g_Children[3] = CreateWindowExW(0, L"Start", L"Start", WS_CHILD | WS_VISIBLE, 400, 20, 120, 40, main,
                                    reinterpret_cast<HMENU>(4), instance, nullptr);
    // ChildProc finds its window through g_Children, so all four must be stored first.
    // SetWindowLongPtrW returns the procedure it replaces, which ChildProc then calls.
    for (int i = 0; i < 4; ++i)
        g_ChildProcs[i] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(g_Children[i], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ChildProc)));
    SetForegroundWindow(main);
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Posts the WM_CHAR messages for key presses; without it none would reach the log.
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (g_Log) fclose(g_Log);
    if (argv) LocalFree(argv);
    return 0;
}
