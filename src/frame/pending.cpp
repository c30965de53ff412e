// Minimal forms of the frame's services that start-up needs, until their full
// forms are built: each does the least that lets the program start, show its
// window and end cleanly.
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include "mainwindow/mainwindow.h"
#include <shlobj.h>
#include <cwchar>
#include <cstdarg>
#include <cstdio>
#include <share.h>
#include "shared/shared.h"

wchar_t g_SettingsPath[MAX_PATH] = L"";
bool g_DarkMode = false;
bool g_HighContrast = false;

// Settings-file primitives, just enough to find, create and write the files.
void ResolveSettingsPath() {
    wchar_t folder[MAX_PATH];
    if (g_SettingsPath[0]) {
        wcsncpy(folder, g_SettingsPath, MAX_PATH - 1);
        folder[MAX_PATH - 1] = 0;
        wchar_t* slash = wcsrchr(folder, L'\\');
        if (slash) slash[1] = 0;
    } else {
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder))) return;
        wcsncat(folder, L"\\Tavimo\\", MAX_PATH - wcslen(folder) - 1);
    }
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%lstq.ini", folder);
    int profile = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"PROFILE", 0, path));
    if (profile > 0) {
        wchar_t other[MAX_PATH];
        swprintf(other, MAX_PATH, L"%lstq_%d.ini", folder, profile);
        if (GetFileAttributesW(other) != INVALID_FILE_ATTRIBUTES) wcscpy(path, other);
    }
    wcscpy(g_SettingsPath, path);
}

bool GetSettingsFilePath(bool mirror, int profile, bool create, wchar_t out[MAX_PATH]) {
    if (!out) return false;
    if (mirror) {
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, out))) return false;
        wcsncat(out, L"\\Tavimo", MAX_PATH - wcslen(out) - 1);
        if (create) CreateDirectoryW(out, nullptr);
        wcsncat(out, L"\\tq.ini", MAX_PATH - wcslen(out) - 1);
    } else {
        if (!g_SettingsPath[0]) ResolveSettingsPath();
        wcscpy(out, g_SettingsPath);
        wchar_t* slash = wcsrchr(out, L'\\');
        if (profile >= 0 && slash) {
            if (profile == 0)
                swprintf(slash + 1, MAX_PATH - (slash + 1 - out), L"tq.ini");
            else
                swprintf(slash + 1, MAX_PATH - (slash + 1 - out), L"tq_%d.ini", profile);
        }
        if (create && slash) {
            wchar_t folder[MAX_PATH];
            wcsncpy(folder, out, slash - out);
            folder[slash - out] = 0;
            CreateDirectoryW(folder, nullptr);
        }
    }
    if (!create) return true;
    HANDLE file = CreateFileW(out, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    unsigned char mark[2] = {};
    DWORD read = 0;
    bool hasMark = false;
    bool empty = true;
    if (file != INVALID_HANDLE_VALUE) {
        hasMark = ReadFile(file, mark, 2, &read, nullptr) && read == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
        empty = read == 0;
        CloseHandle(file);
    }
    if (!hasMark && empty) {
        file = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const unsigned char bom[2] = {0xFF, 0xFE};
            DWORD written = 0;
            WriteFile(file, bom, 2, &written, nullptr);
            CloseHandle(file);
            if (mirror) GrantUsersAccess(out);
        }
    }
    return true;
}

bool GetSettingsFilePathCreate(bool mirror, bool create, wchar_t out[MAX_PATH]) {
    return GetSettingsFilePath(mirror, -1, create, out);
}

BOOL WriteIniValueIfChanged(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file) {
    if (!section || !key || !value || !file) return WritePrivateProfileStringW(section, key, value, file);
    wchar_t stored[520];
    GetPrivateProfileStringW(section, key, L"\n", stored, 520, file);
    if (wcscmp(stored, value) == 0) return TRUE;
    size_t length = wcslen(value);
    if (length > 2 && value[0] == L'"' && value[length - 1] == L'"' && wcslen(stored) == length - 2 &&
        wcsncmp(stored, value + 1, length - 2) == 0)
        return TRUE;
    return WritePrivateProfileStringW(section, key, value, file);
}

int FormatValueString(wchar_t out[520], const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int count = vswprintf(out, 520, format, args);
    va_end(args);
    if (count < 0) out[0] = 0;
    return count;
}

DWORD RewriteIniSection(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, file);
    WritePrivateProfileStringW(section, nullptr, nullptr, file);
    FILE* stream = _wfsopen(file, L"a+, ccs=UNICODE", _SH_DENYWR);
    if (!stream) {
        for (size_t i = 0; i < count; ++i) WritePrivateProfileStringW(section, entries[i].key, entries[i].value, file);
        return GetLastError();
    }
    fseek(stream, 0, SEEK_END);
    long size = ftell(stream);
    bool needNewline = false;
    if (size > 2) {
        FILE* check = _wfopen(file, L"rb");
        if (check) {
            wchar_t last = 0;
            fseek(check, -2, SEEK_END);
            fread(&last, 2, 1, check);
            fclose(check);
            needNewline = last != L'\n';
        }
    }
    if (needNewline) fputws(L"\n", stream);
    fwprintf(stream, L"[%ls]\n", section);
    for (size_t i = 0; i < count; ++i) fwprintf(stream, L"%ls=%ls\n", entries[i].key, entries[i].value);
    fclose(stream);
    return 0;
}

bool IsDarkModePreferred() {
    DWORD value = 1;
    DWORD bytes = sizeof(value);
    if (ReadWindowsVersionValue(L"ReleaseId") < 1809 && ReadWindowsVersionValue(L"CurrentBuild") < 17763) return false;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS)
        return false;
    return value == 0;
}

int RequestProfileSwitch(int) { return 1; }
bool IsElevatedTwinRunning() { return false; }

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
