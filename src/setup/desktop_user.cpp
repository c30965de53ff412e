// The user of the desktop, whose profile the uninstaller's per-user steps
// belong to. A standard user whose setup an administrator's password
// elevated runs the uninstaller as that administrator: the current user's
// profile and HKEY_CURRENT_USER are then the administrator's, not those of
// the user who chose the sign-in start and whose settings "Remove my
// settings" names. The desktop's shell runs as that user; its token is out
// of an administrator's reach when it is another account's, and that user
// is then read from the session, the machine's list of profiles and the
// user's own hive, with no token at all.
#include "setup/setup_internal.h"
#include "shared/shared.h"
#include <sddl.h>
#include <shlobj.h>
#include <wtsapi32.h>
#include <cwchar>

namespace {

constexpr wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
constexpr wchar_t kUserShellFoldersKey[] = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kStartupBelowAppData[] = L"\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
constexpr wchar_t kUserProfileVariable[] = L"%USERPROFILE%";

DWORD CopyText(wchar_t* out, size_t capacity, const wchar_t* text) {
    return wcsncpy_s(out, capacity, text, _TRUNCATE) == 0 ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE;
}

DWORD SidText(PSID sid, wchar_t out[kSidTextChars]) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return GetLastError();
    const DWORD code = CopyText(out, kSidTextChars, text);
    LocalFree(text);
    return code;
}

bool StartsWithText(const wchar_t* text, const wchar_t* start) {
    const int length = static_cast<int>(wcslen(start));
    return static_cast<int>(wcslen(text)) >= length &&
           CompareStringOrdinal(text, length, start, length, TRUE) == CSTR_EQUAL;
}

// A drive's path ("C:\...") or a share's ("\\server\..."): anything else
// would be taken relative to this process's own current folder.
bool IsAbsolute(const wchar_t* path) {
    return (path[0] && path[1] == L':' && path[2] == L'\\') || (path[0] == L'\\' && path[1] == L'\\');
}

// The profile folder of the user, from the machine's list of profiles
// (which only administrators and the system can change).
DWORD ProfileOfSid(const wchar_t* sid, wchar_t out[MAX_PATH]) {
    wchar_t key[MAX_PATH], stored[MAX_PATH];
    if (swprintf_s(key, L"%ls%ls", kProfileListKey, sid) <= 0) return ERROR_FILENAME_EXCED_RANGE;
    if (DWORD code = g_DesktopUserSeam.readText(HKEY_LOCAL_MACHINE, key, L"ProfileImagePath", stored)) return code;
    // Only the machine's own variables (%SystemDrive%) stand in this value.
    const DWORD chars = ExpandEnvironmentStringsW(stored, out, MAX_PATH);
    if (chars == 0 || chars > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    return IsAbsolute(out) ? ERROR_SUCCESS : ERROR_BAD_PATHNAME;
}

// The user's folder of that name in the user's own hive, with
// %USERPROFILE% standing for the user's profile folder, never this
// process's: a missing value is the folder's default place (fallback), and
// any other variable, which would be this process's, refuses it.
DWORD UserShellFolder(const wchar_t* sid, const wchar_t* name, const wchar_t* profile, const wchar_t* fallback,
                      wchar_t out[MAX_PATH]) {
    wchar_t key[MAX_PATH], stored[MAX_PATH];
    if (swprintf_s(key, L"%ls%ls", sid, kUserShellFoldersKey) <= 0) return ERROR_FILENAME_EXCED_RANGE;
    DWORD code = g_DesktopUserSeam.readText(HKEY_USERS, key, name, stored);
    if (code == ERROR_FILE_NOT_FOUND) return CopyText(out, MAX_PATH, fallback);
    if (code) return code;
    const wchar_t* rest = stored;
    wchar_t folder[MAX_PATH] = L"";
    if (StartsWithText(stored, kUserProfileVariable)) {
        code = CopyText(folder, MAX_PATH, profile);
        rest = stored + wcslen(kUserProfileVariable);
    }
    if (!code && wcscat_s(folder, rest) != 0) code = ERROR_FILENAME_EXCED_RANGE;
    if (!code && (wcschr(folder, L'%') || !IsAbsolute(folder))) code = ERROR_BAD_PATHNAME;
    if (!code) code = CopyText(out, MAX_PATH, folder);
    return code;
}

// Where the path leads once every link on the way is followed, as the
// system shows the open folder (without the \\?\ form). A part that does
// not exist yet is taken as named below the nearest folder that does: no
// link can be in a part that is not there.
DWORD FinalFolderPath(const wchar_t* path, wchar_t out[MAX_PATH]) {
    if (!IsAbsolute(path)) return ERROR_BAD_PATHNAME;
    wchar_t full[MAX_PATH], existing[MAX_PATH];
    DWORD chars = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (chars == 0 || chars >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    wcscpy_s(existing, full);
    for (;;) {
        HANDLE handle = CreateFileW(existing, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            wchar_t final[kMaxSharedPath];
            chars = GetFinalPathNameByHandleW(handle, final, kMaxSharedPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            const DWORD code = chars == 0 ? GetLastError() : ERROR_SUCCESS;
            CloseHandle(handle);
            if (code) return code;
            if (chars >= kMaxSharedPath) return ERROR_FILENAME_EXCED_RANGE;
            wchar_t shown[kMaxSharedPath] = L"";
            if (wcsncmp(final, L"\\\\?\\UNC\\", 8) == 0)
                swprintf_s(shown, L"\\\\%ls", final + 8);
            else
                wcscpy_s(shown, wcsncmp(final, L"\\\\?\\", 4) == 0 ? final + 4 : final);
            size_t length = wcslen(shown);
            if (length && shown[length - 1] == L'\\') shown[length - 1] = 0;
            if (wcscat_s(shown, full + wcslen(existing)) != 0) return ERROR_FILENAME_EXCED_RANGE;
            return CopyText(out, MAX_PATH, shown);
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return code;
        wchar_t* slash = wcsrchr(existing, L'\\');
        if (!slash || !slash[1] || slash <= existing + 2) return code;
        *slash = 0;
    }
}

// The folder, taken where it finally leads, lies inside the profile folder
// (taken the same way): a folder the user redirected, or one named by a
// value or a link the user planted, must not lead the removal of that user's
// start and settings to another user's files or the machine's. On success
// folder becomes where it leads.
DWORD KeepInsideProfile(const wchar_t* profile, wchar_t folder[MAX_PATH]) {
    wchar_t profileFinal[MAX_PATH], folderFinal[MAX_PATH];
    if (FinalFolderPath(profile, profileFinal) || FinalFolderPath(folder, folderFinal)) return kFolderOutsideProfile;
    const size_t length = wcslen(profileFinal);
    if (!StartsWithText(folderFinal, profileFinal) || folderFinal[length] != L'\\' || !folderFinal[length + 1])
        return kFolderOutsideProfile;
    return CopyText(folder, MAX_PATH, folderFinal);
}

// A folder of the user's that could not be read (code), or that does not
// lie inside the profile, is left empty: the user is still known, and only
// what lies in that folder is in doubt.
void KeepFolder(DWORD code, const wchar_t* profile, wchar_t folder[MAX_PATH]) {
    if (code || !folder[0] || KeepInsideProfile(profile, folder)) folder[0] = 0;
}

// The desktop user through the shell's token (null: this process's user).
DWORD FindThroughToken(HANDLE token, DesktopUser* found, wchar_t profile[MAX_PATH]) {
    DWORD code = g_DesktopUserSeam.tokenUserSid(token, found->sid);
    if (!code) code = g_DesktopUserSeam.knownFolder(FOLDERID_Profile, token, profile);
    if (code) return code;
    KeepFolder(g_DesktopUserSeam.knownFolder(FOLDERID_RoamingAppData, token, found->roamingAppData), profile,
               found->roamingAppData);
    KeepFolder(g_DesktopUserSeam.knownFolder(FOLDERID_Startup, token, found->startup), profile, found->startup);
    return ERROR_SUCCESS;
}

// The desktop user of another account, whose token is out of reach: the
// session's user, that user's profile and hive.
DWORD FindThroughSession(DesktopUser* found, wchar_t profile[MAX_PATH]) {
    DWORD code = g_DesktopUserSeam.sessionUserSid(found->sid);
    if (!code) code = ProfileOfSid(found->sid, profile);
    if (code) return code;
    wchar_t fallback[MAX_PATH];
    DWORD appDataCode = ERROR_FILENAME_EXCED_RANGE;
    if (swprintf_s(fallback, L"%ls\\AppData\\Roaming", profile) > 0)
        appDataCode = UserShellFolder(found->sid, L"AppData", profile, fallback, found->roamingAppData);
    // Without a value of its own, Startup lies below AppData: where AppData
    // could not be read, that default place is unknown too (left empty).
    if (appDataCode) found->roamingAppData[0] = 0;
    fallback[0] = 0;
    if (found->roamingAppData[0] && swprintf_s(fallback, L"%ls%ls", found->roamingAppData, kStartupBelowAppData) <= 0)
        fallback[0] = 0;
    const DWORD startupCode = UserShellFolder(found->sid, L"Startup", profile, fallback, found->startup);
    KeepFolder(appDataCode, profile, found->roamingAppData);
    KeepFolder(startupCode, profile, found->startup);
    return ERROR_SUCCESS;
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
    const DWORD code = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) ? ERROR_SUCCESS
                                                                                           : GetLastError();
    if (own) CloseHandle(own);
    if (code) return code;
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, out);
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

DWORD SystemSessionUserSid(wchar_t out[kSidTextChars]) {
    // The session of the desktop this setup shows on (its shell's), else
    // the one at the machine's console.
    DWORD session = WTSGetActiveConsoleSessionId();
    HWND shell = GetShellWindow();
    if (!shell) shell = FindWindowW(L"Shell_TrayWnd", nullptr);
    DWORD processId = 0, shellSession = 0;
    if (shell && GetWindowThreadProcessId(shell, &processId) && processId &&
        ProcessIdToSessionId(processId, &shellSession))
        session = shellSession;
    if (session == 0xFFFFFFFF) return ERROR_NO_SUCH_LOGON_SESSION;
    wchar_t* user = nullptr;
    wchar_t* domain = nullptr;
    DWORD bytes = 0;
    DWORD code = ERROR_SUCCESS;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &user, &bytes) ||
        !WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSDomainName, &domain, &bytes))
        code = GetLastError();
    wchar_t account[512] = L"";
    if (!code && (!user || !user[0])) code = ERROR_NO_SUCH_LOGON_SESSION;
    if (!code && swprintf_s(account, domain && domain[0] ? L"%ls\\%ls" : L"%ls%ls", domain && domain[0] ? domain : L"",
                            user) <= 0)
        code = ERROR_FILENAME_EXCED_RANGE;
    if (user) WTSFreeMemory(user);
    if (domain) WTSFreeMemory(domain);
    if (code) return code;
    alignas(8) BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    wchar_t sidDomain[256];
    DWORD sidDomainChars = 256;
    SID_NAME_USE use = SidTypeUnknown;
    if (!LookupAccountNameW(nullptr, account, sid, &sidSize, sidDomain, &sidDomainChars, &use)) return GetLastError();
    return SidText(sid, out);
}

DWORD SystemReadText(HKEY root, const wchar_t* key, const wchar_t* name, wchar_t out[MAX_PATH]) {
    DWORD bytes = MAX_PATH * sizeof(wchar_t);
    return static_cast<DWORD>(
        RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, out, &bytes));
}

DesktopUserSeam g_DesktopUserSeam = {SystemOpenShellToken, SystemTokenUserSid, SystemKnownFolder,
                                     SystemSessionUserSid, SystemReadText};

DWORD FindDesktopUser(DesktopUser* out) {
    HANDLE token = nullptr;
    DesktopUser found = {};
    wchar_t profile[MAX_PATH] = L"";
    // A shell whose token is out of reach runs as another account than
    // this process's (an administrator's token reaches its own programs).
    DWORD code = g_DesktopUserSeam.openShellToken(&token);
    if (code == ERROR_SUCCESS) {
        code = FindThroughToken(token, &found, profile);
        if (token) CloseHandle(token);
    } else {
        code = FindThroughSession(&found, profile);
    }
    if (code) return code;
    *out = found;
    return ERROR_SUCCESS;
}
