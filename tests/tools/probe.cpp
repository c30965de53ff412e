// tqprobe: looks at and pokes the programs in the Wine prefix from outside,
// for scripts and by hand.
//   tqprobe find CLASS [TIMEOUT_MS] [visible]   prints the window handle
//   tqprobe text HWND | rect HWND | style HWND | visible HWND | pid HWND
//   tqprobe children HWND                       lists child windows
//   tqprobe post HWND MSG WPARAM LPARAM | send HWND MSG WPARAM LPARAM
//   tqprobe command HWND ID                     posts WM_COMMAND
//   tqprobe mapping NAME BYTES                  hex dump of a named mapping
//   tqprobe mutex NAME                          exit 0 when it exists
//   tqprobe cursor                              prints the pointer position
//   tqprobe screenshot FILE.png [HWND]
//   tqprobe wheel                               exit code: wheel lines * 100 + wheel characters
#include "support/e2e.h"
#include <cstdio>
#include <cwchar>
#include <cstdlib>

namespace {

HWND ParseWindow(const wchar_t* text) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(text, nullptr, 0))); }
UINT_PTR ParseNumber(const wchar_t* text) { return static_cast<UINT_PTR>(wcstoll(text, nullptr, 0)); }

int Usage() {
    fwprintf(stderr, L"usage: tqprobe find|text|rect|style|visible|pid|children|post|send|command|mapping|mutex|cursor|screenshot ...\n");
    return 2;
}

BOOL CALLBACK PrintChild(HWND window, LPARAM) {
    RECT r;
    GetWindowRect(window, &r);
    wprintf(L"0x%llx %ls id=%d visible=%d enabled=%d rect=%ld,%ld,%ld,%ld \"%ls\"\n",
            static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), e2e::WindowClass(window).c_str(),
            GetDlgCtrlID(window), IsWindowVisible(window) ? 1 : 0, IsWindowEnabled(window) ? 1 : 0, r.left, r.top,
            r.right, r.bottom, e2e::WindowText(window).c_str());
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const wchar_t* verb = argv[1];
    if (!wcscmp(verb, L"find") && argc >= 3) {
        DWORD timeout = argc >= 4 ? static_cast<DWORD>(ParseNumber(argv[3])) : 0;
        bool visible = argc >= 5 && !wcscmp(argv[4], L"visible");
        HWND window = e2e::WaitTopWindow(argv[2], 0, visible, timeout);
        if (!window) return 1;
        wprintf(L"0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
        return 0;
    }
    if (!wcscmp(verb, L"cursor")) {
        POINT p;
        if (!GetCursorPos(&p)) return 1;
        wprintf(L"%ld %ld\n", p.x, p.y);
        return 0;
    }
    if (!wcscmp(verb, L"wheel")) {
        // A fresh process reads what the system holds now, not a cached copy.
        UINT lines = 0, chars = 0;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0);
        return static_cast<int>((lines % 100) * 100 + chars % 100);
    }
    if (!wcscmp(verb, L"mutex") && argc >= 3) return e2e::MutexExists(argv[2]) ? 0 : 1;
    if (!wcscmp(verb, L"mapping") && argc >= 4) {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, argv[2]);
        if (!mapping) return 1;
        size_t bytes = ParseNumber(argv[3]);
        auto* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, bytes));
        if (!view) return 1;
        for (size_t i = 0; i < bytes; ++i) wprintf(L"%02x%ls", view[i], (i % 16 == 15 || i + 1 == bytes) ? L"\n" : L" ");
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return 0;
    }
    if (!wcscmp(verb, L"screenshot") && argc >= 3) {
        HWND window = argc >= 4 ? ParseWindow(argv[3]) : nullptr;
        return e2e::SaveScreenshot(argv[2], window) ? 0 : 1;
    }
    if (argc < 3) return Usage();
    HWND window = ParseWindow(argv[2]);
    if (!IsWindow(window)) return 1;
    if (!wcscmp(verb, L"text")) {
        wprintf(L"%ls\n", e2e::WindowText(window).c_str());
    } else if (!wcscmp(verb, L"rect")) {
        RECT r;
        GetWindowRect(window, &r);
        wprintf(L"%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    } else if (!wcscmp(verb, L"style")) {
        wprintf(L"0x%08lx 0x%08lx\n", static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)));
    } else if (!wcscmp(verb, L"visible")) {
        return IsWindowVisible(window) ? 0 : 1;
    } else if (!wcscmp(verb, L"pid")) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        wprintf(L"%lu\n", static_cast<unsigned long>(pid));
    } else if (!wcscmp(verb, L"children")) {
        EnumChildWindows(window, PrintChild, 0);
    } else if ((!wcscmp(verb, L"post") || !wcscmp(verb, L"send")) && argc >= 6) {
        UINT message = static_cast<UINT>(ParseNumber(argv[3]));
        WPARAM wParam = ParseNumber(argv[4]);
        LPARAM lParam = static_cast<LPARAM>(ParseNumber(argv[5]));
        if (verb[0] == L'p') return PostMessageW(window, message, wParam, lParam) ? 0 : 1;
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result)) return 1;
        wprintf(L"%lld\n", static_cast<long long>(result));
    } else if (!wcscmp(verb, L"command") && argc >= 4) {
        return PostMessageW(window, WM_COMMAND, ParseNumber(argv[3]), 0) ? 0 : 1;
    } else {
        return Usage();
    }
    return 0;
}
