// Assistive-technology mode: when Windows starts the program through its AT
// registration, a hidden placeholder holds the "Tavimo AT" mutex until the
// user's AT configuration no longer lists the program.
#include "frame/app/process.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <cwchar>

namespace {

// Keeps a hidden window and the instance mutex alive while the program counts as a running
// assistive technology, and edits the machine-wide list that names it. RunAtMode takes the mutex,
// makes the window and pumps messages; AtWindowProc polls the user's list once a second and closes
// the window when the name is gone, which ends the loop and releases the mutex. The registry
// helpers above it supply the start parameters and settings, and SetAtConfigured adds or removes
// the program's name.
const wchar_t kAtWindowClass[] = L"Tavimo AT";
const UINT_PTR kAtPollTimer = 1;


}  // namespace

// Opens the 64-bit registry view, so a 32-bit build reads the same key as a 64-bit one and not its
// redirected copy. On entry *bytes is the size of out in bytes; a value of a type that flags does
// not allow is an error.
LSTATUS ReadAccessibilityValue(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD flags, void* out,
                               DWORD* bytes) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
    if (status != ERROR_SUCCESS) return status;
    status = RegGetValueW(key, nullptr, name, flags, nullptr, out, bytes);
    RegCloseKey(key);
    return status;
}

void ReadStartParams(wchar_t* out, DWORD capacity) {
    out[0] = 0;
    DWORD bytes = capacity * sizeof(wchar_t);
    // A missing, unreadable or empty value falls back to /AT, so out must hold at least 4
    // characters.
    if (ReadAccessibilityValue(HKEY_LOCAL_MACHINE, kAtKey, L"StartParams", RRF_RT_REG_SZ, out, &bytes) !=
            ERROR_SUCCESS ||
        !out[0])
        wcscpy_s(out, capacity, L"/AT");
}

// The caller must check the result: an empty list that was read gives true, a missing value false.
bool ReadAtConfiguration(HKEY root, wchar_t* out, DWORD capacity) {
    out[0] = 0;
    DWORD bytes = capacity * sizeof(wchar_t);
    return ReadAccessibilityValue(root, kAccessibilityKey, L"Configuration", RRF_RT_REG_SZ, out, &bytes) ==
           ERROR_SUCCESS;
}

// An absent or unreadable value counts as 1, so only an explicit 0 gives false.
bool AtModeEndsOnDesktopSwitch() {
    DWORD terminate = 1;
    DWORD bytes = sizeof(terminate);
    if (ReadAccessibilityValue(HKEY_LOCAL_MACHINE, kAtKey, L"TerminateOnDesktopSwitch", RRF_RT_REG_DWORD, &terminate,
                               &bytes) != ERROR_SUCCESS)
        terminate = 1;
    return terminate != 0;
}

LRESULT CALLBACK AtWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // In other instance modes no timer runs, and the window stays until something else closes
        // it.
        if (g_InstanceMode == INSTANCE_NORMAL) SetTimer(window, kAtPollTimer, 1000, nullptr);
        return 0;
    case WM_TIMER: {
        // Stopped during the check and set again only when the window stays, so ticks do not pile
        // up behind a slow read.
        KillTimer(window, kAtPollTimer);
        wchar_t configuration[MAX_PATH];
        DWORD bytes = sizeof(configuration);
        LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kAccessibilityKey, L"Configuration", RRF_RT_REG_SZ,
                                      nullptr, configuration, &bytes);
        // Only a list that was read and lacks the name ends the mode. A failed read proves
        // nothing, so polling goes on.
        if (status == ERROR_SUCCESS && !wcsstr(configuration, kAtName)) {
            // DefWindowProcW answers WM_CLOSE by destroying the window, and WM_DESTROY then posts
            // the quit message. The window is gone when this returns, so the timer must not be set
            // again.
            SendMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        SetTimer(window, kAtPollTimer, 1000, nullptr);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int RunAtMode(HINSTANCE instance) {
    // From Windows 8 (6.2) on, a TerminateOnDesktopSwitch of 0 means no placeholder is kept.
    if (IsWindowsVersionAtLeast(6, 2) && !AtModeEndsOnDesktopSwitch()) return 0;
    DWORD code = CreateInstanceMutex(L"AT");
    if (!g_InstanceMutex) {
        // A mutex that already exists means another placeholder is running: this one leaves
        // without a message.
        if (code != ERROR_ALREADY_EXISTS) ShowErrorMessage(nullptr, nullptr, code);
        return 0;
    }

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = AtWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kAtWindowClass;
    if (!RegisterClassW(&windowClass)) {
        ShowErrorMessage(nullptr, nullptr, GetLastError());
        CloseInstanceMutex();
        return 0;
    }
    wchar_t title[64];
    LoadText(201, title, 64);
    g_MainWindow = CreateWindowExW(0, kAtWindowClass, title, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!g_MainWindow) {
        ShowErrorMessage(nullptr, nullptr, GetLastError());
        UnregisterClassW(kAtWindowClass, instance);
        CloseInstanceMutex();
        return 0;
    }
    MSG message = {};
    for (;;) {
        // GetMessageW has three outcomes: 0 for WM_QUIT, -1 for an error and anything else for a
        // message. A plain truth test would take -1 for a message.
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) {
            ShowErrorMessage(nullptr, nullptr, GetLastError());
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    g_MainWindow = nullptr;
    UnregisterClassW(kAtWindowClass, instance);
    CloseInstanceMutex();
    return static_cast<int>(message.wParam);
}

bool SetAtConfigured(bool add) {
    wchar_t configuration[MAX_PATH + 32];
    // The read may fill only MAX_PATH characters of the buffer; the other 32 are left for the edit
    // to grow the list. A longer list fails the read and is never written back cut short.
    DWORD bytes = MAX_PATH * sizeof(wchar_t);
    LSTATUS read = ReadAccessibilityValue(HKEY_LOCAL_MACHINE, kAccessibilityKey, L"Configuration", RRF_RT_REG_SZ,
                                          configuration, &bytes);
    // A system that never had an assistive technology configured has no
    // list yet (nor, perhaps, the key): an empty one.
    if (read == ERROR_FILE_NOT_FOUND)
        configuration[0] = 0;
    else if (read != ERROR_SUCCESS)
        return false;
    bool present = wcsstr(configuration, kAtName) != nullptr;
    // Already in the wanted state: nothing is written, so the call succeeds even without write
    // access to the key.
    if (present == add) return true;
    if (!EditAtList(configuration, sizeof(configuration) / sizeof(configuration[0]), add)) return false;
    HKEY key;
    // Creates the key when it is missing, the case that was read as an empty list above. Writing
    // under HKEY_LOCAL_MACHINE normally needs administrator rights; without them the result is
    // false.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAccessibilityKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminator: a list of 3 characters is stored as 8
    // bytes.
    LSTATUS status = RegSetValueExW(key, L"Configuration", 0, REG_SZ, reinterpret_cast<const BYTE*>(configuration),
                                    static_cast<DWORD>((wcslen(configuration) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}
