// Test tool: shows the program's error boxes in a process of their own, so an
// end-to-end test can look at them from outside and press their buttons.
//   box CODE [INSTANCE_MODE [quiet]]   ShowErrorMessage; exit code = its result
//   settings PATH                      GetSettingsFilePath with create on that file;
//                                      exit code 1 when it is ready
//   wininet CODE                       ShowErrorMessage with the texts of wininet.dll
//   detail CODE                        ShowErrorMessageWithDetail with "\nlibrary.dll"
//   init CODE                          ShowAppInitFailure with "\nlibrary.dll"
//   plain 0                            the system's own box, not restyled
//   two CODE_A CODE_B                  two threads show a box each at the same time;
//                                      exit code = result A * 16 + result B
//   band CODE dark|light               ShowErrorMessage in that look, with the box's
//                                      own painting standing in for the system's,
//                                      which draws a light band behind the buttons
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <cwchar>
#include <cwctype>
#include <thread>

namespace {

// The system's message box paints a light band behind its buttons in its own
// dialog procedure (Wine's paints none): this one paints it over the bottom
// quarter of the box and passes every other message to the system's.
const COLORREF kStandInBand = RGB(0xF0, 0xF0, 0xF0);
DLGPROC g_SystemBoxProc = nullptr;

INT_PTR CALLBACK BandPaintingBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        if (HDC dc = BeginPaint(box, &paint)) {
            RECT client;
            GetClientRect(box, &client);
            client.top = client.bottom - (client.bottom - client.top) / 4;
            HBRUSH brush = CreateSolidBrush(kStandInBand);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            EndPaint(box, &paint);
        }
        return TRUE;
    }
    return g_SystemBoxProc ? g_SystemBoxProc(box, message, wParam, lParam) : FALSE;
}

// Puts the stand-in under the box's dialog procedure as the box starts.
LRESULT CALLBACK CallHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    wchar_t className[16];
    if (code == HC_ACTION && call->message == WM_INITDIALOG && !g_SystemBoxProc &&
        GetClassNameW(call->hwnd, className, 16) && wcscmp(className, L"#32770") == 0)
        g_SystemBoxProc = reinterpret_cast<DLGPROC>(SetWindowLongPtrW(
            call->hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(BandPaintingBoxProc)));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 100;
    DWORD code = iswdigit(argv[2][0]) ? wcstoul(argv[2], nullptr, 0) : 0;
    if (argc > 3 && iswdigit(argv[3][0])) g_InstanceMode = static_cast<uint32_t>(_wtoi(argv[3]));
    if (argc > 4 && wcscmp(argv[4], L"quiet") == 0) g_QuietErrors = true;
    if (wcscmp(argv[1], L"plain") == 0) return MessageBoxW(nullptr, L"plain", L"Tavimo", MB_OK);
    if (wcscmp(argv[1], L"settings") == 0) {
        wcscpy_s(g_SettingsPath, argv[2]);
        wchar_t path[MAX_PATH];
        return GetSettingsFilePath(false, -1, true, path) ? 1 : 0;
    }
    if (wcscmp(argv[1], L"wininet") == 0) {
        LoadLibraryW(L"wininet.dll");
        return ShowErrorMessage(nullptr, L"wininet.dll", code);
    }
    if (wcscmp(argv[1], L"box") == 0) return ShowErrorMessage(nullptr, nullptr, code);
    if (wcscmp(argv[1], L"detail") == 0) return ShowErrorMessageWithDetail(code, "\nlibrary.dll");
    if (wcscmp(argv[1], L"init") == 0) return ShowAppInitFailure(code, "\nlibrary.dll");
    if (wcscmp(argv[1], L"band") == 0 && argc > 3) {
        g_DarkMode = wcscmp(argv[3], L"dark") == 0;
        HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, CallHook, nullptr, GetCurrentThreadId());
        int result = ShowErrorMessage(nullptr, nullptr, code);
        if (hook) UnhookWindowsHookEx(hook);
        return result;
    }
    if (wcscmp(argv[1], L"two") == 0 && argc > 3) {
        DWORD other = wcstoul(argv[3], nullptr, 0);
        g_InstanceMode = INSTANCE_NORMAL;
        int first = 0;
        int second = 0;
        std::thread a([&] { first = ShowErrorMessage(nullptr, nullptr, code); });
        std::thread b([&] { second = ShowErrorMessage(nullptr, nullptr, other); });
        a.join();
        b.join();
        return first * 16 + second;
    }
    return 101;
}
