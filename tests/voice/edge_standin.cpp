// A stand-in for the browser that keeps the hidden speech page (Wine has
// none), copied by the tests to where the program looks for msedge.exe. It
// logs its command line and start folder, shows the page as the browser
// would to UI Automation (through the UI Automation stand-in's classes: a
// hidden "Chrome_WidgetWin_1" titled from the page file, its
// "Chrome_RenderWidgetHostHWND", the document with the page's address, the
// voice list, the text area and the speak button) and logs every voice chosen
// and every text spoken. Never shipped.
//   TQ_EDGE_LOG     the log file (UTF-8, appended)
//   TQ_EDGE_VOICES  the voices offered, separated by "|"
//   TQ_EDGE_CLOSE   "ignore": WM_CLOSE is ignored; "hang": the page stops
//                   answering on WM_CLOSE until its process is ended
//   TQ_EDGE_HOLD    a file: while it exists the page is not shown yet (a
//                   slow start), for at most a minute
//   TQ_EDGE_SLOW    set: the page's thread comes late to what arrives while
//                   it waits, as a busy browser or machine would
#include <windows.h>
#include <shellapi.h>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kListId = 1, kTextId = 2, kSpeakId = 3;
HWND g_List = nullptr, g_Text = nullptr;

// A setting from the environment, else from "edge_standin.env" beside this
// program (NAME=VALUE lines, UTF-16): a browser the desktop's shell starts
// gets the shell's environment, not the test's.
std::wstring Environment(const wchar_t* name) {
    wchar_t value[2048] = L"";
    if (GetEnvironmentVariableW(name, value, 2048)) return value;
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (!length || length >= MAX_PATH) return L"";
    if (wchar_t* slash = wcsrchr(path, L'\\')) wcscpy_s(slash + 1, MAX_PATH - (slash + 1 - path), L"edge_standin.env");
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"";
    std::wstring text(16384, L'\0');
    DWORD read = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr);
    CloseHandle(file);
    text.resize(read / sizeof(wchar_t));
    const std::wstring key = std::wstring(name) + L"=";
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
        start = end + 1;
    }
    return L"";
}

void Log(const std::wstring& line) {
    const std::wstring path = Environment(L"TQ_EDGE_LOG");
    if (path.empty()) return;
    std::wstring text = line + L"\n";
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    // The test may read while we write: a few tries when it holds the file.
    for (int i = 0; i < 50; ++i) {
        HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(file);
            return;
        }
        Sleep(20);
    }
}

std::wstring WindowText(HWND window) {
    wchar_t text[4096] = L"";
    GetWindowTextW(window, text, 4096);
    return text;
}

// Line breaks shown as "\n", so that one spoken text is one log line.
std::wstring OneLine(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') continue;
        if (text[i] == L'\n') out += L"\\n";
        else out += text[i];
    }
    return out;
}

std::wstring SelectedVoice() {
    LRESULT index = SendMessageW(g_List, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR) return L"";
    wchar_t name[512] = L"";
    if (SendMessageW(g_List, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0) < 512)
        SendMessageW(g_List, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(name));
    return name;
}

LRESULT CALLBACK DocumentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        if (LOWORD(wParam) == kSpeakId && HIWORD(wParam) == BN_CLICKED) {
            // The page speaks a non-empty text with the selected voice.
            std::wstring text = WindowText(g_Text);
            if (!text.empty()) Log(L"speak " + SelectedVoice() + L"|" + OneLine(text));
            return 0;
        }
        if (LOWORD(wParam) == kListId && HIWORD(wParam) == LBN_SELCHANGE) {
            Log(L"select " + SelectedVoice());
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        std::wstring mode = Environment(L"TQ_EDGE_CLOSE");
        if (mode == L"ignore") {
            Log(L"close ignored");
            return 0;
        }
        if (mode == L"hang") {
            Log(L"close hangs");
            Sleep(INFINITE);
        }
        Log(L"close");
    } else if (message == WM_DESTROY) {
        PostQuitMessage(0);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Register(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSW kind = {};
    kind.lpfnWndProc = procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = name;
    RegisterClassW(&kind);
}

// The page file's <title>, as the browser titles its window.
std::wstring PageTitle(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"";
    std::string bytes(65536, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    size_t start = bytes.find("<title>");
    size_t end = start == std::string::npos ? start : bytes.find("</title>", start);
    if (end == std::string::npos) return L"";
    std::string title = bytes.substr(start + 7, end - start - 7);
    int size = MultiByteToWideChar(CP_UTF8, 0, title.data(), static_cast<int>(title.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, title.data(), static_cast<int>(title.size()), wide.data(), size);
    return wide;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    Log(L"start " + std::wstring(GetCommandLineW()));
    wchar_t folder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);
    Log(L"folder " + std::wstring(folder));
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 2;
    std::wstring url, profile;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg.rfind(L"file:///", 0) == 0) url = arg;
        if (arg.rfind(L"--user-data-dir=", 0) == 0) profile = arg.substr(16);
    }
    LocalFree(argv);
    if (url.empty()) return 3;
    // The profile the browser keeps while it runs.
    if (!profile.empty()) {
        for (wchar_t& c : profile)
            if (c == L'/') c = L'\\';
        CreateDirectoryW(profile.c_str(), nullptr);
        CreateDirectoryW((profile + L"\\Default").c_str(), nullptr);
    }
    size_t query = url.find(L'?');
    std::wstring path = url.substr(8, query == std::wstring::npos ? std::wstring::npos : query - 8);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    // The document's address as the browser reports it: blanks escaped.
    std::wstring address = L"file:///";
    for (wchar_t c : url.substr(8)) address += c == L' ' ? std::wstring(L"%20") : std::wstring(1, c);

    std::wstring hold = Environment(L"TQ_EDGE_HOLD");
    for (int i = 0; !hold.empty() && i < 3000 && GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(20);
    Register(L"Chrome_WidgetWin_1", FrameProc);
    Register(L"Chrome_RenderWidgetHostHWND", DefWindowProcW);
    Register(L"TqUiaDocument", DocumentProc);
    Register(L"TqUiaListItem", DefWindowProcW);
    HWND frame = CreateWindowExW(0, L"Chrome_WidgetWin_1", PageTitle(path).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                 300, nullptr, nullptr, instance, nullptr);
    HWND render = CreateWindowExW(0, L"Chrome_RenderWidgetHostHWND", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300,
                                  frame, nullptr, instance, nullptr);
    HWND document = CreateWindowExW(0, L"TqUiaDocument", address.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 400, 300,
                                    render, nullptr, instance, nullptr);
    // The form's three elements, in the page's order; the list's text is its id.
    g_List = CreateWindowExW(0, L"LISTBOX", L"voice", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 0, 0, 200, 100, document,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), instance, nullptr);
    g_Text = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 100, 200, 100, document,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
    CreateWindowExW(0, L"BUTTON", L"spk", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 200, 100, 30, document,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSpeakId)), instance, nullptr);
    if (!frame || !render || !document || !g_List || !g_Text) return 4;
    std::wstring voices = Environment(L"TQ_EDGE_VOICES");
    int index = 0;
    for (size_t start = 0; start < voices.size();) {
        size_t bar = voices.find(L'|', start);
        if (bar == std::wstring::npos) bar = voices.size();
        std::wstring name = voices.substr(start, bar - start);
        start = bar + 1;
        if (name.empty()) continue;
        SendMessageW(g_List, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        CreateWindowExW(0, L"TqUiaListItem", name.c_str(), WS_CHILD, 0, 0, 10, 10, g_List,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(index++)), instance, nullptr);
    }
    Log(L"ready");
    MSG message;
    if (!Environment(L"TQ_EDGE_SLOW").empty()) {
        for (;;) {
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            Sleep(30);
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) return 0;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
