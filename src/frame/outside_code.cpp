// Code of other vendors this program loads: every such DLL comes through
// LoadOutsideLibrary, by full path, with the folder and its DLLs held open
// from the check through the load so that nobody can swap them in between.
#include "frame/ui.h"
#include "shared/shared.h"
#include <delayimp.h>
#include <cstdio>
#include <cwchar>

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

// Holds every DLL beside the loaded one too: the loader takes its dependencies
// from the same folder. The named file is files[0].
DWORD PinFolder(const wchar_t* folder, const wchar_t* path, const wchar_t* name, bool requireAll, PinnedFolder* pin) {
    pin->folder = OpenFolderPinned(folder);
    if (pin->folder == INVALID_HANDLE_VALUE) return GetLastError();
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

HMODULE LoadOutsideLibrary(const wchar_t* folder, const wchar_t* name, PinnedFileCheck check, void* context,
                           DWORD* error) {
    DWORD code = ERROR_SUCCESS;
    HMODULE module = nullptr;
    wchar_t own[MAX_PATH];
    wchar_t base[MAX_PATH];
    wchar_t path[MAX_PATH];
    if (!name || !name[0] || wcschr(name, L'\\') || wcschr(name, L'/')) {
        code = ERROR_INVALID_PARAMETER;
    } else if (!folder || !folder[0]) {
        // The program's own folder.
        DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
        wchar_t* slash = length && length < MAX_PATH ? wcsrchr(own, L'\\') : nullptr;
        if (slash) *slash = 0;
        folder = own;
        if (!slash) code = ERROR_FILENAME_EXCED_RANGE;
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
        code = PinFolder(base, path, name, check != nullptr, &pin);
        if (code == ERROR_SUCCESS && check) {
            if (!check(pin.folder, context)) code = ERROR_ACCESS_DENIED;
            for (int i = 0; code == ERROR_SUCCESS && i < pin.count; ++i)
                if (!check(pin.files[i], context)) code = ERROR_ACCESS_DENIED;
        }
        if (code == ERROR_SUCCESS && g_OutsideLibraryCheckedHook) g_OutsideLibraryCheckedHook(base);
        // Where the system lets a held folder be renamed, the names must still
        // lead to what was checked.
        if (code == ERROR_SUCCESS && (!StillSame(base, pin.folder, true) || !StillSame(path, pin.files[0], false)))
            code = ERROR_ACCESS_DENIED;
        if (code == ERROR_SUCCESS) {
            // Dependencies from the DLL's own folder and System32 only: never
            // the current folder or PATH.
            module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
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
