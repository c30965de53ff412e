// Files of the machine-wide folder %ProgramData%\Tavimo, which every local
// user may change while the service (SYSTEM) and an elevated program write
// there: each file is opened once, never through a link, checked through that
// handle, and read through it with a cap.
#include "shared/shared_internal.h"
#include <aclapi.h>
#include <cstring>
#include <cwchar>

namespace {

// Attributes and link count through the two small queries (the whole
// record also asks the volume for its serial number, which is slow on some
// systems, and these files are checked before every write).
bool QueryFile(HANDLE file, DWORD* attributes, DWORD* links) {
    FILE_BASIC_INFO basic = {};
    FILE_STANDARD_INFO standard = {};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)))
        return false;
    *attributes = basic.FileAttributes | (standard.Directory ? FILE_ATTRIBUTE_DIRECTORY : 0);
    *links = standard.NumberOfLinks;
    return true;
}

DWORD CheckSharedFile(HANDLE file, const wchar_t* path) {
    DWORD attributes = 0, links = 0;
    if (!QueryFile(file, &attributes, &links)) return GetLastError();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_CANT_RESOLVE_FILENAME;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
    if (!IsAtExpectedPath(file, path)) return ERROR_CANT_RESOLVE_FILENAME;
    // A second name of a file that only SYSTEM, the administrators or the
    // installer may change is a hard link someone made to turn our write
    // into theirs. A file whose only name is here is ours, whoever made it
    // (an elevated start makes it owned by the administrators); a second link
    // to a user's own file gives nobody more than that user had.
    if (links > 1 && g_SharedFileSeam.isProtectedOwner(file)) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace

bool SystemIsProtectedOwner(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return true;   // unknown owner: treated as one we must not write for
    bool result = !owner || IsProtectedSid(owner);
    LocalFree(descriptor);
    return result;
}

SharedFileSeam g_SharedFileSeam = {SystemIsProtectedOwner};

namespace {
DWORD OpenCheckedFile(const wchar_t* path, DWORD access, bool create, HANDLE* out, bool* created);
}  // namespace

DWORD OpenSharedFolder(const wchar_t* folder, HANDLE* out) {
    if (!folder || !out) return ERROR_INVALID_PARAMETER;
    *out = INVALID_HANDLE_VALUE;
    // Without delete sharing: while the handle is open, nobody can rename the
    // folder away or put a junction in its place.
    HANDLE handle = CreateFileW(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD attributes = 0, links = 0, code = ERROR_SUCCESS;
    if (!QueryFile(handle, &attributes, &links))
        code = GetLastError();
    else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        code = ERROR_DIRECTORY;
    else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsAtExpectedPath(handle, folder))
        code = ERROR_CANT_RESOLVE_FILENAME;
    if (code != ERROR_SUCCESS) {
        CloseHandle(handle);
        return code;
    }
    *out = handle;
    return ERROR_SUCCESS;
}

bool GetFolderIdentity(const wchar_t* folder, FolderIdentity* out) {
    if (!folder || !out) return false;
    HANDLE handle = CreateFileW(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    bool ok = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
              !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    CloseHandle(handle);
    if (!ok) return false;
    out->volume = info.dwVolumeSerialNumber;
    out->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

DWORD OpenSharedFile(const wchar_t* path, DWORD access, bool create, HANDLE* out, bool* created) {
    if (!path || !out) return ERROR_INVALID_PARAMETER;
    *out = INVALID_HANDLE_VALUE;
    if (created) *created = false;
    if (wcslen(path) >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (access & g_SharedFileRefusedAccess) return ERROR_ACCESS_DENIED;
    access |= READ_CONTROL | FILE_READ_ATTRIBUTES;
    // A file is made only in the folder itself, held as checked meanwhile:
    // through a junction in its place it would be made wherever that points.
    HANDLE folder = INVALID_HANDLE_VALUE;
    if (create) {
        wchar_t parent[MAX_PATH];
        wcscpy_s(parent, path);
        wchar_t* slash = wcsrchr(parent, L'\\');
        if (!slash) return ERROR_INVALID_PARAMETER;
        *slash = 0;
        DWORD code = OpenSharedFolder(parent, &folder);
        if (code != ERROR_SUCCESS) return code;
    }
    DWORD code = OpenCheckedFile(path, access, create, out, created);
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    return code;
}

namespace {

bool GetFileIdentity(HANDLE file, FILE_ID_INFO* out) {
    if (GetFileInformationByHandleEx(file, FileIdInfo, out, sizeof(*out))) return true;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    *out = {};
    out->VolumeSerialNumber = info.dwVolumeSerialNumber;
    memcpy(out->FileId.Identifier, &info.nFileIndexLow, sizeof(DWORD));
    memcpy(out->FileId.Identifier + sizeof(DWORD), &info.nFileIndexHigh, sizeof(DWORD));
    return true;
}

// The name, opened once more, passes the checks and names the same file.
// Where the final path of a handle is worked out apart from its opening (as
// some systems do), a name swapped between the two could show the checked
// path for a file reached elsewhere; a second open that agrees closes that
// gap.
DWORD CheckSameFileAgain(HANDLE file, const wchar_t* path) {
    HANDLE again = CreateFileW(path, FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (again == INVALID_HANDLE_VALUE) return ERROR_CANT_RESOLVE_FILENAME;
    DWORD code = CheckSharedFile(again, path);
    FILE_ID_INFO first = {}, second = {};
    if (code == ERROR_SUCCESS &&
        (!GetFileIdentity(file, &first) || !GetFileIdentity(again, &second) ||
         first.VolumeSerialNumber != second.VolumeSerialNumber ||
         memcmp(&first.FileId, &second.FileId, sizeof(first.FileId)) != 0))
        code = ERROR_CANT_RESOLVE_FILENAME;
    CloseHandle(again);
    return code;
}

DWORD OpenCheckedFile(const wchar_t* path, DWORD access, bool create, HANDLE* out, bool* created) {
    // Never delete sharing: the name cannot be moved to another file while
    // the handle is open. The link itself is opened, never what it names.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && create && GetLastError() == ERROR_FILE_NOT_FOUND) {
        // A new file only where no name at all exists: a dangling link is a
        // name too, so nothing is ever created where it points.
        handle = CreateFileW(path, access, share, nullptr, CREATE_NEW, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            if (created) *created = true;
        } else if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
            handle = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        }
    }
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD code = CheckSharedFile(handle, path);
    if (code == ERROR_SUCCESS) code = CheckSameFileAgain(handle, path);
    if (code != ERROR_SUCCESS) {
        if (created) *created = false;
        CloseHandle(handle);
        return code;
    }
    *out = handle;
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadSharedText(HANDLE file, DWORD maxBytes, SharedText* out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    out->length = 0;
    out->text[0] = 0;
    if (maxBytes > kMaxSharedFileBytes) maxBytes = kMaxSharedFileBytes;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return GetLastError();
    if (size.QuadPart > maxBytes) return ERROR_FILE_TOO_LARGE;
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) return GetLastError();
    // One byte more than allowed shows a file that grew since its size was read.
    DWORD done = 0;
    if (!ReadFile(file, out->bytes, maxBytes + 1, &done, nullptr)) return GetLastError();
    if (done > maxBytes) return ERROR_FILE_TOO_LARGE;
    const BYTE* bytes = out->bytes;
    if (done >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        size_t units = (done - 2) / 2;
        memcpy(out->text, bytes + 2, units * sizeof(wchar_t));
        out->length = units;
    } else if (done > 0) {
        // Written by hand or by another tool: the ANSI code page, as the
        // private-profile functions read it.
        int units = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(done),
                                        out->text, static_cast<int>(kMaxSharedTextChars));
        if (units <= 0) return ERROR_INVALID_DATA;
        out->length = static_cast<size_t>(units);
    }
    out->text[out->length] = 0;
    return ERROR_SUCCESS;
}

DWORD WriteSharedText(HANDLE file, const wchar_t* text, size_t length) {
    if (!text && length) return ERROR_INVALID_PARAMETER;
    if (length > kMaxSharedTextChars) return ERROR_FILE_TOO_LARGE;
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) return GetLastError();
    static const BYTE kMark[2] = {0xFF, 0xFE};
    DWORD done = 0;
    if (!WriteFile(file, kMark, 2, &done, nullptr) || done != 2) return GetLastError();
    DWORD bytes = static_cast<DWORD>(length * sizeof(wchar_t));
    if (bytes && (!WriteFile(file, text, bytes, &done, nullptr) || done != bytes)) return GetLastError();
    return SetEndOfFile(file) ? ERROR_SUCCESS : GetLastError();
}

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool SameSpan(const wchar_t* span, size_t length, const wchar_t* name) {
    size_t nameLength = wcslen(name);
    return length == nameLength &&
           CompareStringOrdinal(span, static_cast<int>(length), name, static_cast<int>(nameLength), TRUE) ==
               CSTR_EQUAL;
}

void Trim(const wchar_t* text, size_t* begin, size_t* end) {
    while (*begin < *end && IsBlank(text[*begin])) ++*begin;
    while (*end > *begin && (IsBlank(text[*end - 1]) || text[*end - 1] == L'\r')) --*end;
}

}  // namespace

bool FindIniValue(const wchar_t* text, size_t length, const wchar_t* section, const wchar_t* key, size_t* start,
                  size_t* end) {
    if (!text || !section || !key) return false;
    bool inSection = false;
    size_t line = 0;
    while (line < length) {
        size_t lineEnd = line;
        while (lineEnd < length && text[lineEnd] != L'\n') ++lineEnd;
        size_t begin = line, finish = lineEnd;
        Trim(text, &begin, &finish);
        if (begin < finish && text[begin] == L'[') {
            size_t close = finish;
            while (close > begin && text[close - 1] != L']') --close;
            size_t nameBegin = begin + 1, nameEnd = close > begin + 1 ? close - 1 : finish;
            Trim(text, &nameBegin, &nameEnd);
            inSection = SameSpan(text + nameBegin, nameEnd - nameBegin, section);
        } else if (inSection && begin < finish) {
            size_t equals = begin;
            while (equals < finish && text[equals] != L'=') ++equals;
            size_t keyEnd = equals;
            Trim(text, &begin, &keyEnd);
            if (SameSpan(text + begin, keyEnd - begin, key)) {
                // The value runs from after "=" to the end of the line, blanks included.
                size_t valueStart = equals < finish ? equals + 1 : finish;
                size_t valueEnd = lineEnd;
                if (valueEnd > valueStart && text[valueEnd - 1] == L'\r') --valueEnd;
                *start = valueStart;
                *end = valueEnd;
                return true;
            }
        }
        line = lineEnd + 1;
    }
    return false;
}

bool GetIniText(const SharedText& text, const wchar_t* section, const wchar_t* key, wchar_t* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = 0;
    size_t start = 0, end = 0;
    if (!FindIniValue(text.text, text.length, section, key, &start, &end)) return false;
    Trim(text.text, &start, &end);
    // The private-profile functions hand a quoted value back without its quotes.
    if (end - start >= 2 && (text.text[start] == L'"' || text.text[start] == L'\'') &&
        text.text[end - 1] == text.text[start]) {
        ++start;
        --end;
    }
    size_t count = end - start;
    if (count >= capacity) count = capacity - 1;
    wmemcpy(out, text.text + start, count);
    out[count] = 0;
    return true;
}

int GetIniInt(const SharedText& text, const wchar_t* section, const wchar_t* key, int fallback) {
    wchar_t value[32];
    if (!GetIniText(text, section, key, value, 32)) return fallback;
    // As GetPrivateProfileIntW: an optional sign and the leading digits.
    const wchar_t* c = value;
    bool negative = false;
    if (*c == L'-' || *c == L'+') negative = *c++ == L'-';
    long long number = 0;
    for (; *c >= L'0' && *c <= L'9'; ++c) {
        number = number * 10 + (*c - L'0');
        if (number > 0xFFFFFFFFll) number = 0xFFFFFFFFll;
    }
    return static_cast<int>(static_cast<unsigned>(negative ? -number : number));
}
