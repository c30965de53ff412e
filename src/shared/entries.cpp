// Entries of folders taken as themselves: where a handle leads, and a tree
// removed through handles, never through a link. Shared by the program, the
// service and the installer's plug-in, which all act with rights the users
// who can write in those folders lack.
#include "shared/shared_internal.h"
#include <winternl.h>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

bool IsProtectedSid(PSID sid) {
    static const WELL_KNOWN_SID_TYPE kProtected[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};
    for (WELL_KNOWN_SID_TYPE type : kProtected)
        if (IsWellKnownSid(sid, type)) return true;
    // NT SERVICE\TrustedInstaller: S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464.
    static const DWORD kTrustedInstaller[] = {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464};
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID trusted = nullptr;
    if (!AllocateAndInitializeSid(&nt, 6, kTrustedInstaller[0], kTrustedInstaller[1], kTrustedInstaller[2],
                                  kTrustedInstaller[3], kTrustedInstaller[4], kTrustedInstaller[5], 0, 0, &trusted))
        return false;
    bool equal = EqualSid(sid, trusted) != FALSE;
    FreeSid(trusted);
    return equal;
}

namespace {

// The last name of a path in its long form (a short 8.3 name, which always
// holds a tilde, is looked up; any other name is already its own).
bool LongLastName(const wchar_t* full, const wchar_t* name, wchar_t out[kMaxSharedPath]) {
    if (wcschr(name, L'~')) {
        wchar_t longer[kMaxSharedPath];
        DWORD chars = GetLongPathNameW(full, longer, kMaxSharedPath);
        if (chars > 0 && chars < kMaxSharedPath)
            if (const wchar_t* slash = wcsrchr(longer, L'\\')) return wcscpy_s(out, kMaxSharedPath, slash + 1) == 0;
    }
    return wcscpy_s(out, kMaxSharedPath, name) == 0;
}

// The path with the \\?\ form GetFinalPathNameByHandleW gives, in long names.
bool ExpectedFinalPath(const wchar_t* path, wchar_t out[kMaxSharedPath]) {
    wchar_t full[kMaxSharedPath];
    DWORD chars = GetFullPathNameW(path, kMaxSharedPath, full, nullptr);
    if (chars == 0 || chars >= kMaxSharedPath) return false;
    // Only a short (8.3) name, which always holds a tilde, needs its long
    // form: looking it up reads every folder on the way.
    wchar_t longer[kMaxSharedPath];
    const wchar_t* use = full;
    if (wcschr(full, L'~')) {
        chars = GetLongPathNameW(full, longer, kMaxSharedPath);
        if (chars > 0 && chars < kMaxSharedPath) use = longer;
    }
    if (wcsncmp(use, L"\\\\?\\", 4) == 0) return wcscpy_s(out, kMaxSharedPath, use) == 0;
    return swprintf_s(out, kMaxSharedPath, L"\\\\?\\%ls", use) > 0;
}

bool SameText(const wchar_t* a, const wchar_t* b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool IsAtExpectedPath(HANDLE handle, const wchar_t* path) {
    // Every name on the way counts: a folder of the machine-wide place that
    // another user swapped for a link leads elsewhere as surely as a linked
    // file does.
    wchar_t expected[kMaxSharedPath], actual[kMaxSharedPath];
    if (!ExpectedFinalPath(path, expected)) return false;
    DWORD chars = GetFinalPathNameByHandleW(handle, actual, kMaxSharedPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (chars == 0 || chars >= kMaxSharedPath) return false;
    return SameText(actual, expected);
}

bool IsOwnEntryOfItsFolder(HANDLE handle, const wchar_t* path) {
    // The folder the entry is in may well be reached another way (a moved
    // profile folder behind a junction, a SUBST or network drive): what it
    // names is taken as the system resolves it now, and the entry must be
    // that folder's own entry of that name. A link in the entry's place, which
    // the system followed to somewhere else, shows as another final path.
    wchar_t full[kMaxSharedPath];
    DWORD chars = GetFullPathNameW(path, kMaxSharedPath, full, nullptr);
    if (chars == 0 || chars >= kMaxSharedPath) return false;
    wchar_t* slash = wcsrchr(full, L'\\');
    if (!slash || !slash[1]) return false;
    wchar_t name[kMaxSharedPath];
    if (!LongLastName(full, slash + 1, name)) return false;
    // A drive's root keeps its backslash ("C:" alone is that drive's current folder).
    size_t parentLength = static_cast<size_t>(slash - full);
    if (parentLength == 2 && full[1] == L':') ++parentLength;
    full[parentLength] = 0;
    HANDLE parent = CreateFileW(full, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (parent == INVALID_HANDLE_VALUE) return false;
    wchar_t expected[kMaxSharedPath], actual[kMaxSharedPath];
    chars = GetFinalPathNameByHandleW(parent, expected, kMaxSharedPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(parent);
    if (chars == 0 || chars >= kMaxSharedPath) return false;
    if (expected[chars - 1] != L'\\' && wcscat_s(expected, L"\\") != 0) return false;
    if (wcscat_s(expected, name) != 0) return false;
    chars = GetFinalPathNameByHandleW(handle, actual, kMaxSharedPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (chars == 0 || chars >= kMaxSharedPath) return false;
    return SameText(actual, expected);
}

namespace {

// The names in a folder, read through its handle: a second open of the
// folder by its name (as a search by name makes) would conflict with the
// handle's delete access on some systems. ERROR_SUCCESS or a Win32 code.
DWORD ListFolder(HANDLE folder, std::vector<std::wstring>* names) {
    // On the heap, not in thread-local storage: the installer's plug-in that
    // links this is unloaded after each call.
    constexpr DWORD kBufferBytes = 32 * 1024;
    std::vector<unsigned char> buffer(kBufferBytes);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), kBufferBytes)) {
            DWORD code = GetLastError();
            return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
        }
        kind = FileIdBothDirectoryInfo;
        for (size_t at = 0;;) {
            auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names->push_back(std::move(name));
            if (!entry->NextEntryOffset) break;
            at += entry->NextEntryOffset;
        }
    }
}

}  // namespace

bool FolderHoldsOnly(HANDLE folder, const wchar_t* name) {
    // Listed through a new handle of the same folder, opened from the held
    // one and never by path: a handle listed before may answer from what the
    // folder held then (Wine keeps a handle's first listing).
    HANDLE listing = ReOpenFile(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                FILE_FLAG_BACKUP_SEMANTICS);
    if (listing == INVALID_HANDLE_VALUE) return false;
    std::vector<std::wstring> names;
    const bool only =
        ListFolder(listing, &names) == ERROR_SUCCESS && names.size() == 1 && SameText(names[0].c_str(), name);
    CloseHandle(listing);
    return only;
}

// Asked with whatever an open of an entry itself asks: its attributes tell
// a link or a folder, and its handle waits synchronously.
constexpr DWORD kAskedWithEveryOpen = FILE_READ_ATTRIBUTES | SYNCHRONIZE;

namespace {

// NtCreateFile and the translation of its status: a name opened relative to
// a folder handle goes through that folder alone, which no name above it can
// re-point. ntdll is in every process; bound once, here.
using NtCreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtStatusToErrorFunction = ULONG(NTAPI*)(LONG);
struct RelativeOpen {
    NtCreateFileFunction create = nullptr;
    NtStatusToErrorFunction toError = nullptr;
    RelativeOpen() {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (!ntdll) return;
        create = reinterpret_cast<NtCreateFileFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtCreateFile")));
        toError = reinterpret_cast<NtStatusToErrorFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
};

// Opens the entry name of the held folder itself, as OpenEntryItself opens a
// path: never what a link in its place names, sharing reading and writing but
// not deleting.
DWORD OpenChildItself(HANDLE folder, const std::wstring& name, DWORD access, HANDLE* out, DWORD* attributes) {
    static const RelativeOpen ntdll;
    if (!ntdll.create || !ntdll.toError) return ERROR_PROC_NOT_FOUND;
    // A bare name: anything else would step out of the folder.
    if (name.empty() || name.size() > 255 || name.find_first_of(L"\\/") != std::wstring::npos)
        return ERROR_INVALID_NAME;
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE handle = nullptr;
    constexpr ULONG kOpen = 0x00000001;                   // FILE_OPEN
    constexpr ULONG kOptions = 0x00200000 | 0x00004000 |  // FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT
                               0x00000020;                // FILE_SYNCHRONOUS_IO_NONALERT
    LONG status = ntdll.create(&handle, access | kAskedWithEveryOpen, &object, &io, nullptr, 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, kOpen, kOptions, nullptr, 0);
    if (status < 0) return ntdll.toError(status);
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic))) {
        DWORD code = GetLastError();
        CloseHandle(handle);
        return code;
    }
    *out = handle;
    *attributes = basic.FileAttributes;
    return ERROR_SUCCESS;
}

// Where the system shows the open entry to be; false when it cannot say or
// the path does not fit.
bool FinalPath(HANDLE handle, wchar_t out[kMaxSharedPath]) {
    DWORD chars = GetFinalPathNameByHandleW(handle, out, kMaxSharedPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return chars > 0 && chars < kMaxSharedPath;
}

// The child opened is the folder's own entry of that name: a system that
// followed a link in its place (Wine follows its Unix links whatever the
// open asks) shows it elsewhere.
bool IsChildOf(HANDLE child, const wchar_t* folderFinal, const std::wstring& name) {
    wchar_t expected[kMaxSharedPath], actual[kMaxSharedPath];
    if (wcscpy_s(expected, folderFinal) != 0) return false;
    size_t length = wcslen(expected);
    if ((length == 0 || expected[length - 1] != L'\\') && wcscat_s(expected, L"\\") != 0) return false;
    if (wcscat_s(expected, name.c_str()) != 0) return false;
    return FinalPath(child, actual) && SameText(actual, expected);
}

// Opens an entry for its removal: the start by its path (folder null), a
// child by its bare name through its held folder. A list that grants deleting
// and listing but not the change of attributes (the sealed copy of an
// update's installer, as the account that made it sees it) is still obeyed:
// the entry is then opened without that right, and *mayClear says so.
DWORD OpenForRemoval(HANDLE folder, const wchar_t* name, HANDLE* out, DWORD* attributes, bool* mayClear) {
    DWORD code = ERROR_ACCESS_DENIED;
    for (const bool clears : {true, false}) {
        const DWORD access = DELETE | FILE_LIST_DIRECTORY | (clears ? FILE_WRITE_ATTRIBUTES : 0);
        code = g_RemoveTreeSeam.openRefused(access | kAskedWithEveryOpen);
        if (code == ERROR_SUCCESS)
            code = folder ? OpenChildItself(folder, name, access, out, attributes)
                          : OpenEntryItself(name, access, out, attributes);
        *mayClear = clears;
        if (code != ERROR_ACCESS_DENIED) break;
    }
    return code;
}

// Removes the open entry and, for a folder, everything in it, each child
// opened through its folder's handle by its bare name, never by a path: the
// folders above the tree's start, which its caller does not hold (a user's
// own %APPDATA%), cannot re-point the removal anywhere once it has begun. A
// link is removed itself and what it names is never touched; where the
// system opened what a link names instead, the entry is left alone. The
// first failure is the result, and the rest is still removed. Closes handle.
// holdEach, when given, is held around each entry of this folder and its own
// removal (see RemoveTree). mayClear: the handle may change the attributes,
// so a read-only entry can be made deletable.
DWORD RemoveOpenEntry(HANDLE handle, DWORD attributes, bool mayClear, int depth,
                      void (*holdEach)(bool held) = nullptr) {
    DWORD code = ERROR_SUCCESS;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Held meanwhile, without delete sharing: the folder whose entries go
        // is this one, and nobody can rename it away or put a link in its place.
        std::vector<std::wstring> names;
        wchar_t folderFinal[kMaxSharedPath];
        code = depth >= 64 ? ERROR_FILENAME_EXCED_RANGE : ListFolder(handle, &names);
        // Without its own place the folder's children cannot be told from
        // what a link in their place names: none is taken.
        if (code == ERROR_SUCCESS && !names.empty() && !FinalPath(handle, folderFinal)) {
            code = ERROR_FILENAME_EXCED_RANGE;
            names.clear();
        }
        // An entry that stays (a link left alone) keeps the folder, not the rest.
        for (size_t i = 0; i < names.size(); ++i) {
            g_RemoveTreeSeam.beforeChild(names[i].c_str());
            if (holdEach) holdEach(true);
            HANDLE child = INVALID_HANDLE_VALUE;
            DWORD childAttributes = 0;
            bool childClears = false;
            DWORD childCode = OpenForRemoval(handle, names[i].c_str(), &child, &childAttributes, &childClears);
            if (childCode == ERROR_FILE_NOT_FOUND || childCode == ERROR_PATH_NOT_FOUND) continue;
            if (childCode == ERROR_SUCCESS) {
                if ((childAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || IsChildOf(child, folderFinal, names[i])) {
                    childCode = RemoveOpenEntry(child, childAttributes, childClears, depth + 1);
                } else {
                    CloseHandle(child);
                    childCode = ERROR_CANT_RESOLVE_FILENAME;
                }
            }
            if (holdEach) holdEach(false);
            if (code == ERROR_SUCCESS) code = childCode;
        }
    }
    if (holdEach) holdEach(true);
    bool cleared = false;
    if (code == ERROR_SUCCESS && mayClear && (attributes & FILE_ATTRIBUTE_READONLY)) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) ? (attributes & ~FILE_ATTRIBUTE_READONLY)
                                                                       : FILE_ATTRIBUTE_NORMAL;
        cleared = SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
    }
    if (code == ERROR_SUCCESS) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)))
            code = GetLastError();
    }
    // An entry that stays keeps the protection it had.
    if (code != ERROR_SUCCESS && cleared) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = attributes;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic));
    }
    CloseHandle(handle);
    if (holdEach) holdEach(false);
    return code;
}

}  // namespace

DWORD CreateChildItself(HANDLE folder, const wchar_t* name, bool isFolder, PSECURITY_DESCRIPTOR rights, DWORD access,
                        HANDLE* out) {
    *out = INVALID_HANDLE_VALUE;
    static const RelativeOpen ntdll;
    if (!ntdll.create || !ntdll.toError) return ERROR_PROC_NOT_FOUND;
    const size_t length = wcslen(name);
    // A bare name: anything else would step out of the folder.
    if (!length || length > 255 || wcspbrk(name, L"\\/") || !wcscmp(name, L".") || !wcscmp(name, L".."))
        return ERROR_INVALID_NAME;
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name);
    text.Length = text.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, rights);
    IO_STATUS_BLOCK io = {};
    HANDLE handle = nullptr;
    constexpr ULONG kCreate = 0x00000002;                    // FILE_CREATE: never one already there
    constexpr ULONG kSynchronous = 0x00000020;               // FILE_SYNCHRONOUS_IO_NONALERT
    constexpr ULONG kFolder = 0x00000001 | 0x00200000;       // FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT
    constexpr ULONG kFile = 0x00000040 | 0x00200000;         // FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT
    LONG status = ntdll.create(&handle, access | kAskedWithEveryOpen, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, kCreate, (isFolder ? kFolder : kFile) | kSynchronous,
                               nullptr, 0);
    if (status < 0) return ntdll.toError(status);
    *out = handle;
    return ERROR_SUCCESS;
}

RemoveTreeSeam g_RemoveTreeSeam = {[](const wchar_t*) {}, [](DWORD) -> DWORD { return ERROR_SUCCESS; }};

DWORD OpenEntryItself(const wchar_t* path, DWORD access, HANDLE* out, DWORD* attributes) {
    HANDLE handle = CreateFileW(path, access | kAskedWithEveryOpen, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic))) {
        DWORD code = GetLastError();
        CloseHandle(handle);
        return code;
    }
    *out = handle;
    *attributes = basic.FileAttributes;
    return ERROR_SUCCESS;
}

bool JoinPath(wchar_t out[MAX_PATH], const wchar_t* folder, const wchar_t* name) {
    size_t head = wcslen(folder), tail = wcslen(name);
    if (head + 1 + tail >= MAX_PATH) return false;
    wmemcpy(out, folder, head);
    out[head] = L'\\';
    wmemcpy(out + head + 1, name, tail + 1);
    return true;
}

DWORD RemoveTree(const wchar_t* path, void (*holdEach)(bool held)) {
    if (!path[0]) return ERROR_INVALID_PARAMETER;
    if (wcslen(path) + 2 > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    // The start alone is opened by its path, and must be its folder's own
    // entry of that name; below it every entry is taken through its folder.
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    bool mayClear = false;
    if (DWORD code = OpenForRemoval(nullptr, path, &handle, &attributes, &mayClear))
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : code;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsOwnEntryOfItsFolder(handle, path)) {
        CloseHandle(handle);
        return ERROR_CANT_RESOLVE_FILENAME;
    }
    return RemoveOpenEntry(handle, attributes, mayClear, 0, holdEach);
}

bool IsUpdateInstallerCopyFolder(const wchar_t* folder) {
    wchar_t start[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(start, MAX_PATH);
    if (!length || length >= MAX_PATH || wcscat_s(start, L"\\Temp\\tq") != 0) return false;
    const size_t startLength = wcslen(start);
    if (_wcsnicmp(folder, start, startLength) != 0) return false;
    const wchar_t* name = folder + startLength;
    // One name of its own: not the Temp folder, nothing below or above it.
    return name[0] && !wcspbrk(name, L"\\/") && wcscmp(name, L".") != 0 && wcsstr(name, L"..") == nullptr;
}
