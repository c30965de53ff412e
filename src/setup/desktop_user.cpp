// The user of the desktop, whose profile the uninstaller's per-user steps
// belong to. A standard user whose setup an administrator's password
// elevated runs the uninstaller as that administrator: the current user's
// profile and HKEY_CURRENT_USER are then the administrator's, not those of
// the user who chose the sign-in start and whose settings "Remove my
// settings" names. The desktop's shell runs as that user.
#include "setup/setup_internal.h"
#include <sddl.h>
#include <shlobj.h>
#include <cwchar>

namespace {

DWORD CopyText(wchar_t* out, size_t capacity, const wchar_t* text) {
    return wcsncpy_s(out, capacity, text, _TRUNCATE) == 0 ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE;
}

}  // namespace

DWORD SystemOpenShellToken(HANDLE* out) {
    HWND shell = GetShellWindow();
    if (!shell) shell = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!shell) {
        *out = nullptr;
        return ERROR_SUCCESS;
    }
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(shell, &processId) || !processId) return ERROR_INVALID_WINDOW_HANDLE;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return GetLastError();
    HANDLE token = nullptr;
    // SHGetKnownFolderPath impersonates the token it is given.
    const bool opened = OpenProcessToken(process, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &token) != FALSE;
    const DWORD code = opened ? ERROR_SUCCESS : GetLastError();
    CloseHandle(process);
    if (opened) *out = token;
    return code;
}

DWORD SystemTokenUserSid(HANDLE token, wchar_t out[kSidTextChars]) {
    HANDLE own = nullptr;
    if (!token) {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return GetLastError();
        token = own;
    }
    alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    DWORD code = ERROR_SUCCESS;
    wchar_t* text = nullptr;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        code = GetLastError();
    if (own) CloseHandle(own);
    if (code) return code;
    code = CopyText(out, kSidTextChars, text);
    LocalFree(text);
    return code;
}

DWORD SystemKnownFolder(const KNOWNFOLDERID& id, HANDLE token, wchar_t out[MAX_PATH]) {
    wchar_t* path = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, token, &path);
    DWORD code = ERROR_SUCCESS;
    if (FAILED(result))
        code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : ERROR_PATH_NOT_FOUND;
    else
        code = CopyText(out, MAX_PATH, path);
    CoTaskMemFree(path);
    return code;
}

DesktopUserSeam g_DesktopUserSeam = {SystemOpenShellToken, SystemTokenUserSid, SystemKnownFolder};

DWORD FindDesktopUser(DesktopUser* out) {
    HANDLE token = nullptr;
    // A shell whose token is out of reach is answered with the failure:
    // the current user is another account then, whose profile is not the
    // one meant.
    DWORD code = g_DesktopUserSeam.openShellToken(&token);
    if (code) return code;
    DesktopUser found = {};
    code = g_DesktopUserSeam.tokenUserSid(token, found.sid);
    if (!code) code = g_DesktopUserSeam.knownFolder(FOLDERID_RoamingAppData, token, found.roamingAppData);
    if (!code) code = g_DesktopUserSeam.knownFolder(FOLDERID_Startup, token, found.startup);
    if (token) CloseHandle(token);
    if (code) return code;
    *out = found;
    return ERROR_SUCCESS;
}
