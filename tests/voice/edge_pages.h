// Where the tests put the stand-in browser, and the voice pages it shows.
#pragma once
#include "support/e2e.h"
#include <windows.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace edge_pages {

// The folder where the program looks for the browser.
inline std::wstring EdgeFolder() {
    wchar_t folder[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, folder);
    return std::wstring(folder) + L"\\Microsoft\\Edge\\Application";
}

// The page windows of the stand-in browser now open.
inline std::vector<HWND> PageWindows() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            if (e2e::WindowClass(window) == L"Chrome_WidgetWin_1" &&
                FindWindowExW(window, nullptr, L"Chrome_RenderWidgetHostHWND", nullptr))
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Ends the stand-in browsers a test left (a page that hangs on WM_CLOSE).
inline void EndPageProcesses() {
    for (HWND window : PageWindows()) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
}

}  // namespace edge_pages
