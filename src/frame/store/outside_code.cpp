// Code of other vendors this program loads: every such DLL comes through
// LoadOutsideLibrary, by full path, with the folder and its DLLs held open
// from the check through the load so that nobody can swap them in between.
#include "frame/store/outside_code.h"
#include "frame/look/ui.h"
#include "shared/shared.h"
#include <aclapi.h>
#include <delayimp.h>
#include <shellapi.h>
#include <shlobj.h>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

int g_ElevatedOverride = -1;
void (*g_OutsideLibraryCheckedHook)(const wchar_t* folder) = nullptr;

namespace {
// The system DLLs that are linked to load at their first call come from
// System32 only, as the loader takes them at start; never from the
// program's or the current folder. A DLL or function that cannot be had
// raises the loader's own exception (no stand-in answers in its place:
// a signature check must never read as passed).
FARPROC WINAPI LoadDelayedSystemDll(unsigned reason, PDelayLoadInfo info) {
    if (reason != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    HMODULE module = LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {   // a loader without the search flags
        char path[MAX_PATH];
        UINT length = GetSystemDirectoryA(path, MAX_PATH);
        if (length && length < MAX_PATH && snprintf(path + length, MAX_PATH - length, "\\%s", info->szDll) > 0)
            module = LoadLibraryA(path);
    }
    return reinterpret_cast<FARPROC>(module);
}
}  // namespace
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = LoadDelayedSystemDll;
}

namespace {

constexpr int kMaxPinnedFiles = 256;

constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// NT SERVICE\TrustedInstaller, which owns much of Program Files.
bool IsTrustedInstaller(PSID sid) {
    static const DWORD kRids[5] = {956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u};
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (*GetSidSubAuthorityCount(sid) != 6 || memcmp(GetSidIdentifierAuthority(sid), &nt, sizeof(nt)) != 0 ||
        *GetSidSubAuthority(sid, 0) != SECURITY_SERVICE_ID_BASE_RID)
        return false;
    for (DWORD i = 0; i < 5; ++i)
        if (*GetSidSubAuthority(sid, i + 1) != kRids[i]) return false;
    return true;
}

bool IsTrustedSid(PSID sid, PSID user) {
    if (!sid || !IsValidSid(sid)) return false;
    if (user && EqualSid(sid, user)) return true;
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsTrustedInstaller(sid);
}

struct UserSid {
    std::unique_ptr<unsigned char[]> buffer;
    PSID sid = nullptr;
};
bool CurrentUser(UserSid* out) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bool ok = false;
    if (size) {
        out->buffer.reset(new (std::nothrow) unsigned char[size]);
        if (out->buffer && GetTokenInformation(token, TokenUser, out->buffer.get(), size, &size)) {
            out->sid = reinterpret_cast<TOKEN_USER*>(out->buffer.get())->User.Sid;
            ok = true;
        }
    }
    CloseHandle(token);
    return ok;
}

struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    DWORD attributes = 0;
};

bool IdentityOf(HANDLE file, FileIdentity* out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    out->volume = info.dwVolumeSerialNumber;
    out->high = info.nFileIndexHigh;
    out->low = info.nFileIndexLow;
    out->attributes = info.dwFileAttributes;
    return true;
}

HANDLE OpenFolderPinned(const wchar_t* folder) {
    // No delete sharing: while this handle lives the folder cannot be renamed
    // away and replaced. A junction is held itself, not followed.
    return CreateFileW(folder, FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

HANDLE OpenFilePinned(const wchar_t* path) {
    // Nobody may write, rename or delete the file while it is held.
    return CreateFileW(path, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The path still names the object held open.
bool StillSame(const wchar_t* path, HANDLE held, bool folder) {
    FileIdentity before, now;
    if (!IdentityOf(held, &before)) return false;
    HANDLE fresh = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr);
    if (fresh == INVALID_HANDLE_VALUE) return false;
    bool same = IdentityOf(fresh, &now) && now.volume == before.volume && now.high == before.high &&
                now.low == before.low;
    CloseHandle(fresh);
    return same;
}

struct PinnedFolder {
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE files[kMaxPinnedFiles];
    int count = 0;
    PinnedFolder() = default;
    PinnedFolder(const PinnedFolder&) = delete;
    PinnedFolder& operator=(const PinnedFolder&) = delete;
    ~PinnedFolder() {
        for (int i = 0; i < count; ++i) CloseHandle(files[i]);
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    }
};

// Windows itself keeps ordinary users out of the Program Files folders and
// the Windows folder: what an installer put there is an administrator's.
// Judged by the held folder's real path, so no link leads out of them.
bool InProtectedPlace(HANDLE folder) {
    wchar_t actual[MAX_PATH + 8];
    DWORD chars = GetFinalPathNameByHandleW(folder, actual, MAX_PATH + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (chars == 0 || chars >= MAX_PATH + 8) return false;
    const wchar_t* path = wcsncmp(actual, L"\\\\?\\", 4) == 0 ? actual + 4 : actual;
    static const int kPlaces[] = {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_WINDOWS};
    for (int place : kPlaces) {
        wchar_t root[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, place, nullptr, SHGFP_TYPE_CURRENT, root))) continue;
        size_t length = wcslen(root);
        while (length && root[length - 1] == L'\\') --length;
        if (length >= 3 && _wcsnicmp(path, root, length) == 0 && (path[length] == 0 || path[length] == L'\\'))
            return true;
    }
    return false;
}

// Elevated, a folder outside the program's own and the protected places is
// used only when nobody but the administrators may change it or its files:
// else any program of this user could put code there that would then run
// with the administrator's rights.
bool NeedsTrustCheck(HANDLE folder, bool exempt) { return !exempt && RunsElevated() && !InProtectedPlace(folder); }

bool TrustedWhenElevated(HANDLE held) { return IsHeldPlaceTrusted(held, false); }

// Holds every DLL beside the loaded one too: the loader takes its dependencies
// from the same folder. The named file is files[0]. *trustCheck: the folder
// and every DLL in it must pass the elevated check (and all be held).
DWORD PinFolder(const wchar_t* folder, const wchar_t* path, const wchar_t* name, bool requireAll, bool exempt,
                PinnedFolder* pin, bool* trustCheck) {
    pin->folder = OpenFolderPinned(folder);
    if (pin->folder == INVALID_HANDLE_VALUE) return GetLastError();
    *trustCheck = NeedsTrustCheck(pin->folder, exempt);
    if (*trustCheck) requireAll = true;
    FileIdentity identity;
    if (!IdentityOf(pin->folder, &identity)) return GetLastError();
    if (!(identity.attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    if (requireAll && (identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_ACCESS_DENIED;
    HANDLE named = OpenFilePinned(path);
    if (named == INVALID_HANDLE_VALUE) return GetLastError();
    pin->files[pin->count++] = named;
    if (!IdentityOf(named, &identity)) return GetLastError();
    if (identity.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_ACCESS_DENIED;
    wchar_t pattern[MAX_PATH];
    if (swprintf(pattern, MAX_PATH, L"%ls\\*.dll", folder) < 0) return ERROR_FILENAME_EXCED_RANGE;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
    DWORD result = ERROR_SUCCESS;
    do {
        if (_wcsicmp(data.cFileName, name) == 0 || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        wchar_t companion[MAX_PATH];
        HANDLE file = INVALID_HANDLE_VALUE;
        if (pin->count < kMaxPinnedFiles && swprintf(companion, MAX_PATH, L"%ls\\%ls", folder, data.cFileName) > 0)
            file = OpenFilePinned(companion);
        if (file != INVALID_HANDLE_VALUE) {
            pin->files[pin->count++] = file;
        } else if (requireAll) {
            result = ERROR_SHARING_VIOLATION;
        }
    } while (result == ERROR_SUCCESS && FindNextFileW(find, &data));
    FindClose(find);
    return result;
}

}  // namespace

bool RunsElevated() {
    if (g_ElevatedOverride >= 0) return g_ElevatedOverride != 0;
    return IsUserAdministrator();
}

bool (*g_IsPlaceTrustedWhenElevated)(HANDLE held) = TrustedWhenElevated;

bool IsWritableOnlyByTrusted(PSECURITY_DESCRIPTOR descriptor, PSID user) {
    if (!descriptor) return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // The owner may always change the rights.
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !IsTrustedSid(owner, user)) return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
    if (!present || !dacl) return false;   // no list: everyone may do anything
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return false;
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;   // for children, checked on their own
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;   // conditional or object entries: unknown
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if (!(allowed->Mask & kChangeRights)) continue;
        if (!IsTrustedSid(reinterpret_cast<PSID>(&allowed->SidStart), user)) return false;
    }
    return true;
}

bool IsHeldPlaceTrusted(HANDLE held, bool trustUser) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(held, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    UserSid user;
    bool trusted = (!trustUser || CurrentUser(&user)) && IsWritableOnlyByTrusted(descriptor, user.sid);
    LocalFree(descriptor);
    return trusted;
}

namespace {

// The load, or with load false only its checks (nothing is loaded).
HMODULE LoadOrCheckOutsideLibrary(const wchar_t* folder, const wchar_t* name, PinnedFileCheck check, void* context,
                                  bool load, DWORD* error) {
    DWORD code = ERROR_SUCCESS;
    HMODULE module = nullptr;
    wchar_t own[MAX_PATH];
    wchar_t base[MAX_PATH];
    wchar_t path[MAX_PATH];
    // The program's own folder.
    DWORD ownLength = GetModuleFileNameW(nullptr, own, MAX_PATH);
    wchar_t* ownSlash = ownLength && ownLength < MAX_PATH ? wcsrchr(own, L'\\') : nullptr;
    if (ownSlash) *ownSlash = 0;
    if (!name || !name[0] || wcschr(name, L'\\') || wcschr(name, L'/')) {
        code = ERROR_INVALID_PARAMETER;
    } else if (!folder || !folder[0]) {
        folder = own;
        if (!ownSlash) code = ERROR_FILENAME_EXCED_RANGE;
    }
    if (code == ERROR_SUCCESS) {
        size_t length = wcslen(folder);
        while (length > 1 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/')) --length;
        // A folder given by a relative path would depend on the current folder.
        bool absolute = length >= 3 && folder[1] == L':' && folder[2] == L'\\';
        bool unc = length >= 2 && folder[0] == L'\\' && folder[1] == L'\\';
        if ((!absolute && !unc) || length >= MAX_PATH) {
            code = ERROR_BAD_PATHNAME;
        } else {
            wmemcpy(base, folder, length);
            base[length] = 0;
            if (swprintf(path, MAX_PATH, L"%ls\\%ls", base, name) < 0) code = ERROR_FILENAME_EXCED_RANGE;
        }
    }
    if (code == ERROR_SUCCESS) {
        PinnedFolder pin;
        bool trustCheck = false;
        // A check of the caller's own replaces the elevated one; the
        // program's own folder is as trusted as the program itself.
        const bool programFolder = ownSlash && _wcsicmp(base, own) == 0;
        code = PinFolder(base, path, name, check != nullptr, programFolder || check, &pin, &trustCheck);
        if (code == ERROR_SUCCESS && check) {
            if (!check(pin.folder, context)) code = ERROR_ACCESS_DENIED;
            for (int i = 0; code == ERROR_SUCCESS && i < pin.count; ++i)
                if (!check(pin.files[i], context)) code = ERROR_ACCESS_DENIED;
        }
        if (code == ERROR_SUCCESS && trustCheck) {
            if (!g_IsPlaceTrustedWhenElevated(pin.folder)) code = ERROR_ACCESS_DENIED;
            for (int i = 0; code == ERROR_SUCCESS && i < pin.count; ++i)
                if (!g_IsPlaceTrustedWhenElevated(pin.files[i])) code = ERROR_ACCESS_DENIED;
        }
        if (code == ERROR_SUCCESS && load && g_OutsideLibraryCheckedHook) g_OutsideLibraryCheckedHook(base);
        // Where the system lets a held folder be renamed, the names must still
        // lead to what was checked.
        if (code == ERROR_SUCCESS && load &&
            (!StillSame(base, pin.folder, true) || !StillSame(path, pin.files[0], false)))
            code = ERROR_ACCESS_DENIED;
        if (code == ERROR_SUCCESS && load) {
            // Dependencies from the DLL's own folder, the program's folder (a
            // runtime installed beside it) and System32 only: never the
            // current folder or PATH, which ordinary users may write.
            module = LoadLibraryExW(path, nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                        LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (!module && GetLastError() == ERROR_INVALID_PARAMETER)   // a loader without the search flags
                module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            if (!module) code = GetLastError();
        }
    }
    // Reported as the loader reports a DLL that is not there.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_PATHNAME)
        code = ERROR_MOD_NOT_FOUND;
    if (error) *error = code;
    if (!module) SetLastError(code);
    return module;
}

}  // namespace

HMODULE LoadOutsideLibrary(const wchar_t* folder, const wchar_t* name, PinnedFileCheck check, void* context,
                           DWORD* error) {
    return LoadOrCheckOutsideLibrary(folder, name, check, context, true, error);
}

DWORD CheckOutsideLibrary(const wchar_t* folder, const wchar_t* name, PinnedFileCheck check, void* context) {
    DWORD code = ERROR_SUCCESS;
    LoadOrCheckOutsideLibrary(folder, name, check, context, false, &code);
    return code;
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    // A loader without the search flags: the full path in System32.
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (!length || length >= MAX_PATH || swprintf(path + length, MAX_PATH - length, L"\\%ls", name) < 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadOutsideLibraryAt(const wchar_t* path, DWORD* error) {
    wchar_t folder[MAX_PATH];
    const wchar_t* slash = path ? wcsrchr(path, L'\\') : nullptr;
    if (!slash || static_cast<size_t>(slash - path) >= MAX_PATH) {
        if (error) *error = ERROR_MOD_NOT_FOUND;
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    wmemcpy(folder, path, slash - path);
    folder[slash - path] = 0;
    return LoadOutsideLibrary(folder, slash + 1, nullptr, nullptr, error);
}

HANDLE HoldProgramFile(const wchar_t* path, DWORD* error) {
    DWORD code = ERROR_SUCCESS;
    HANDLE file = path && path[0] ? OpenFilePinned(path) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        code = path && path[0] ? GetLastError() : ERROR_INVALID_PARAMETER;
    } else {
        FileIdentity identity;
        if (!IdentityOf(file, &identity))
            code = GetLastError();
        else if (identity.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            code = ERROR_ACCESS_DENIED;
        else if (!IsAtExpectedPath(file, path))
            code = ERROR_CANT_RESOLVE_FILENAME;
        if (code != ERROR_SUCCESS) {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
    }
    if (error) *error = code;
    if (file == INVALID_HANDLE_VALUE) SetLastError(code);
    return file;
}

bool StillHeldAt(HANDLE held, const wchar_t* path) {
    if (g_OutsideLibraryCheckedHook) {
        wchar_t folder[MAX_PATH];
        const wchar_t* slash = wcsrchr(path, L'\\');
        if (slash && static_cast<size_t>(slash - path) < MAX_PATH) {
            wmemcpy(folder, path, slash - path);
            folder[slash - path] = 0;
            g_OutsideLibraryCheckedHook(folder);
        }
    }
    return held != INVALID_HANDLE_VALUE && IsAtExpectedPath(held, path) && StillSame(path, held, false);
}

INT_PTR StartOutsideProgram(const wchar_t* path, const wchar_t* arguments) {
    // A missing program is not handed to the shell, which could ask the user
    // about it.
    if (!path || !FileExists(path)) return SE_ERR_FNF;
    wchar_t folder[MAX_PATH];
    const wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash || static_cast<size_t>(slash - path) >= MAX_PATH) return SE_ERR_FNF;
    wmemcpy(folder, path, slash - path);
    folder[slash - path] = 0;
    // The program and its folder are held from the check through the start.
    HANDLE heldFolder = OpenFolderPinned(folder);
    if (heldFolder == INVALID_HANDLE_VALUE) return SE_ERR_FNF;
    INT_PTR result = SE_ERR_ACCESSDENIED;
    HANDLE held = HoldProgramFile(path, nullptr);
    if (held != INVALID_HANDLE_VALUE) {
        bool allowed = !NeedsTrustCheck(heldFolder, false) ||
                       (g_IsPlaceTrustedWhenElevated(heldFolder) && g_IsPlaceTrustedWhenElevated(held));
        if (allowed && StillHeldAt(held, path) && StillSame(folder, heldFolder, true))
            result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path, arguments, folder,
                                                             SW_SHOWNORMAL));
        CloseHandle(held);
    }
    CloseHandle(heldFolder);
    return result;
}
