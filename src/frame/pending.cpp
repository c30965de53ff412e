// Minimal forms of the frame's services that start-up needs, until their full
// forms are built: each does the least that lets the program start, show its
// window and end cleanly.
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include "mainwindow/mainwindow.h"
#include <shlobj.h>
#include <cwchar>

wchar_t g_SettingsPath[MAX_PATH] = L"";
bool g_RunAsAdmin = false;
uint32_t g_PauseFlags = 0;
uint32_t g_PauseWhen = 0;
bool g_DarkMode = false;
bool g_HighContrast = false;

int LoadSettings(bool) { return 1; }
int SaveSettings(bool, bool) { return g_InstanceMode == INSTANCE_NORMAL ? 1 : 0; }
void ResolveSettingsPath() {}
bool GetSettingsFilePath(bool, int, bool, wchar_t out[MAX_PATH]) {
    if (out) out[0] = 0;
    return false;
}
BOOL WriteIniValueIfChanged(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file) {
    return WritePrivateProfileStringW(section, key, value, file);
}
int RequestProfileSwitch(int) { return 1; }
bool IsElevatedTwinRunning() { return false; }
INT_PTR RestartSelf(const wchar_t*) { return 0; }

void RunSupervisor() {
    while (!g_QuitFlag) Sleep(100);
}

void JoinDownloadThread() {}

int ShowErrorMessage(HWND owner, const wchar_t*, DWORD code) {
    if (g_InstanceMode != INSTANCE_NORMAL || g_QuietErrors) return 0;
    wchar_t text[512];
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512,
                        nullptr))
        swprintf(text, 512, L"Unexpected error: %u.", static_cast<unsigned>(code));
    return MessageBoxW(owner, text, kProductName, MB_OK | MB_ICONERROR | MB_TOPMOST);
}

void PumpingWait(DWORD ms) {
    ULONGLONG start = GetTickCount64();
    for (;;) {
        ULONGLONG elapsed = GetTickCount64() - start;
        if (elapsed >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(ms - elapsed), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

namespace {
struct DialogSearch {
    HWND parent;
    HWND found;
};
BOOL CALLBACK FindDialogProc(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<DialogSearch*>(lParam);
    wchar_t className[16];
    if (!IsWindowVisible(window) || !GetClassNameW(window, className, 16) || wcscmp(className, L"#32770") != 0)
        return TRUE;
    if (search->parent && GetWindow(window, GW_OWNER) != search->parent) return TRUE;
    search->found = window;
    return FALSE;
}
}  // namespace

HWND FindOwnDialog(HWND parent) {
    DialogSearch search = {parent, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindDialogProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool FindInstallFolder(const wchar_t*, wchar_t out[MAX_PATH]) {
    if (out) out[0] = 0;
    return false;
}

int ReadWindowsVersionValue(const wchar_t* name) {
    if (!name || !name[0]) return -1;
    wchar_t text[64];
    DWORD bytes = sizeof(text);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion", name, RRF_RT_REG_SZ,
                     nullptr, text, &bytes) != ERROR_SUCCESS ||
        !text[0])
        return -1;
    return _wtoi(text);
}

HANDLE WINAPI ScrollBarThemeHook(HWND window, LPCWSTR classList) {
    if (!g_UxOpenNcThemeData) return nullptr;
    if (classList && wcscmp(classList, L"ScrollBar") == 0) return g_UxOpenNcThemeData(nullptr, L"Explorer::ScrollBar");
    return g_UxOpenNcThemeData(window, classList);
}
