// The settings files: where they lie, the UTF-16 rule every writer follows,
// the write that skips unchanged values and the whole-section rewrite.
#include "frame/store/frame_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "shared/shared.h"
#include <shlobj.h>
#include <cstdarg>
#include <atomic>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

wchar_t g_SettingsPath[MAX_PATH] = L"";
// Stands in for an empty section when the section has to be written key by
// key; no reader of any section takes it for data.
const wchar_t kSectionPlaceholderKey[] = L"KEEP.SECTION";
namespace {
DWORD GrantThroughHandle(HANDLE file, const wchar_t*) { return GrantUsersAccessToHandle(file); }
}  // namespace
DWORD (*g_GrantSharedFileAccess)(HANDLE file, const wchar_t* path) = GrantThroughHandle;

namespace {

const wchar_t kSettingsFolder[] = L"\\Tavimo";
const wchar_t kSettingsFileName[] = L"tq.ini";
// Settings files are small; anything much larger is not one of ours and is
// left alone rather than read into memory.
const DWORD kMaxConvertedFileBytes = 16 * 1024 * 1024;


// The program's own writers of the settings files, one at a time. Several
// threads write (the UI thread saves the mirror after every change, tracker
// threads store their calibration): a write that reads the whole file,
// changes it and writes it back would otherwise drop what another thread
// wrote in between. A critical section, since the whole-section rewrite and
// the encoding fix-up call the single writes.
class IniWriterLock {
public:
    IniWriterLock() { EnterCriticalSection(Section()); }
    ~IniWriterLock() { LeaveCriticalSection(Section()); }
    IniWriterLock(const IniWriterLock&) = delete;
    IniWriterLock& operator=(const IniWriterLock&) = delete;
    static bool TryTake() { return TryEnterCriticalSection(Section()) != FALSE; }
    static void Take() { EnterCriticalSection(Section()); }
    static void Give() { LeaveCriticalSection(Section()); }

private:
    static CRITICAL_SECTION* Section() {
        struct Holder {
            CRITICAL_SECTION section;
            Holder() { InitializeCriticalSection(&section); }
        };
        static Holder holder;
        return &holder.section;
    }
};

}  // namespace

void (*g_IniWorkingCopyMadeHook)(const wchar_t* copy) = nullptr;
void (*g_IniWritersBusyHook)() = nullptr;

IniWritersHeld::IniWritersHeld() {
    if (IniWriterLock::TryTake()) return;
    if (g_IniWritersBusyHook) g_IniWritersBusyHook();
    IniWriterLock::Take();
}

IniWritersHeld::~IniWritersHeld() { IniWriterLock::Give(); }

namespace {

// Position just past the last backslash (the file name), or the start.
size_t FileNameOffset(const wchar_t* path) {
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

// The folder the file goes in, made when it is missing.
void MakeFolderOf(const wchar_t* file) {
    wchar_t folder[MAX_PATH];
    size_t nameAt = FileNameOffset(file);
    if (nameAt > 0 && wcsncpy_s(folder, file, nameAt - 1) == 0) CreateDirectoryW(folder, nullptr);
}

// The machine's folder for all users does not move while the program runs,
// and the mirror's folder is asked for on every save and every write of a
// settings file: the shell is asked once (under Wine it also writes the
// answer to the registry each time).
const wchar_t* MirrorFolder() {
    struct Folder {
        wchar_t path[MAX_PATH] = L"";
        Folder() {
            wchar_t base[MAX_PATH];
            if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base)) ||
                swprintf_s(path, MAX_PATH, L"%s%s", base, kSettingsFolder) <= 0)
                path[0] = 0;
        }
    };
    static const Folder mirror;
    return mirror.path;
}

bool GetMirrorFolder(wchar_t folder[MAX_PATH]) {
    const wchar_t* path = MirrorFolder();
    return path[0] && wcscpy_s(folder, MAX_PATH, path) == 0;
}

// Files in the mirror's folder are shared with the service and other users.
bool IsInMirrorFolder(const wchar_t* file) {
    const wchar_t* folder = MirrorFolder();
    if (!file || !folder[0]) return false;
    size_t length = wcslen(folder);
    return _wcsnicmp(file, folder, length) == 0 && file[length] == L'\\';
}

bool ReadWholeFile(HANDLE file, std::vector<unsigned char>& bytes) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart > kMaxConvertedFileBytes) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD done = 0;
    return bytes.empty() ||
           (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size());
}

bool WriteWholeFile(HANDLE file, const void* data, size_t bytes) {
    LARGE_INTEGER zero = {};
    DWORD done = 0;
    return SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) &&
           WriteFile(file, data, static_cast<DWORD>(bytes), &done, nullptr) && done == bytes && SetEndOfFile(file);
}

// UTF-16LE text without a mark: most odd bytes of the opening text are 0 and
// the even ones are not (settings text is mostly ASCII).
bool LooksLikeUtf16WithoutMark(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 4 || bytes.size() % 2) return false;
    size_t units = bytes.size() / 2 < 256 ? bytes.size() / 2 : 256;
    size_t zeroHigh = 0, zeroLow = 0;
    for (size_t i = 0; i < units; ++i) {
        if (bytes[2 * i + 1] == 0) ++zeroHigh;
        if (bytes[2 * i] == 0) ++zeroLow;
    }
    return zeroHigh * 4 >= units * 3 && zeroLow * 8 < units;
}

// Turns bytes of another encoding into UTF-16LE text (without the mark).
// Lossless reports whether the encoding was recognised for certain.
bool DecodeToUtf16(const std::vector<unsigned char>& bytes, std::wstring& text, bool& lossless) {
    lossless = true;
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        text.clear();
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>((bytes[i] << 8) | bytes[i + 1]));
        return bytes.size() % 2 == 0;
    }
    if (LooksLikeUtf16WithoutMark(bytes)) {
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
        return true;
    }
    const char* start = reinterpret_cast<const char*>(bytes.data());
    int length = static_cast<int>(bytes.size());
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        start += 3;
        length -= 3;
    }
    if (length == 0) {
        text.clear();
        return true;
    }
    UINT codePage = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    int count = MultiByteToWideChar(codePage, flags, start, length, nullptr, 0);
    if (count <= 0) {
        // Not UTF-8: most likely the ANSI code page of a hand-edited file.
        lossless = false;
        codePage = CP_ACP;
        flags = 0;
        count = MultiByteToWideChar(codePage, flags, start, length, nullptr, 0);
        if (count <= 0) return false;
    }
    text.assign(static_cast<size_t>(count), L'\0');
    return MultiByteToWideChar(codePage, flags, start, length, text.data(), count) == count;
}

// The file was not in a text form the program knows: the user must know
// where the untouched original was kept.
void ReportKeptByteCopy(const wchar_t* backup) {
    char detail[2 * MAX_PATH + 8] = "\n";
    WideCharToMultiByte(CP_ACP, 0, backup, -1, detail + 1, sizeof(detail) - 1, nullptr, nullptr);
    ShowLastingErrorMessageWithDetail(ERROR_INVALID_DATA, detail);
}

// A byte-exact copy of the bytes read beside the file: "<file>.bak", or
// "<file>.bakN" when earlier copies exist. Never overwrites an earlier copy.
// Written from the bytes already read, since the file itself is held open.
// The copy is made only where no name at all exists, never through a link
// in its place: the folder may be one other programs can write to (the
// machine-wide one is every user's), and an elevated program would write the
// bytes wherever such a link pointed. In the machine-wide folder the new file
// is also checked as every file there is.
HANDLE CreateByteCopyFile(const wchar_t* backup, bool shared, bool* taken) {
    *taken = false;
    if (shared) {
        HANDLE copy = INVALID_HANDLE_VALUE;
        bool created = false;
        DWORD code = OpenSharedFile(backup, GENERIC_WRITE | DELETE, true, &copy, &created);
        if (code == ERROR_SUCCESS && created) return copy;
        if (code == ERROR_SUCCESS) CloseHandle(copy);
        // An earlier copy, a link or a folder under that name (a link to
        // nothing may also read as a name that exists and is not found):
        // another name.
        *taken = code == ERROR_SUCCESS || code == ERROR_CANT_RESOLVE_FILENAME || code == ERROR_ACCESS_DENIED ||
                 code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_NOT_FOUND;
        SetLastError(code == ERROR_SUCCESS ? ERROR_FILE_EXISTS : code);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE copy = CreateFileW(backup, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (copy == INVALID_HANDLE_VALUE) *taken = GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS;
    return copy;
}

bool KeepByteCopy(const wchar_t* file, const std::vector<unsigned char>& bytes, bool shared, wchar_t backup[MAX_PATH]) {
    for (int n = 0; n < 10; ++n) {
        int written = n == 0 ? swprintf_s(backup, MAX_PATH, L"%s.bak", file)
                             : swprintf_s(backup, MAX_PATH, L"%s.bak%d", file, n);
        if (written <= 0) return false;
        bool taken = false;
        HANDLE copy = CreateByteCopyFile(backup, shared, &taken);
        if (copy == INVALID_HANDLE_VALUE) {
            if (taken) continue;
            return false;
        }
        DWORD done = 0;
        bool ok = WriteFile(copy, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                  done == bytes.size() && FlushFileBuffers(copy);
        // A failed copy goes through its own handle, never by its name again.
        if (!ok) {
            FILE_DISPOSITION_INFO disposition = {TRUE};
            SetFileInformationByHandle(copy, FileDispositionInfo, &disposition, sizeof(disposition));
        }
        CloseHandle(copy);
        return ok;
    }
    return false;
}

DWORD CreateMarkedFile(const wchar_t* file, DWORD disposition) {
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    static const unsigned char mark[2] = {0xFF, 0xFE};
    DWORD code = WriteWholeFile(handle, mark, 2) ? ERROR_SUCCESS : GetLastError();
    CloseHandle(handle);
    return code;
}

// The last two bytes of the file are a UTF-16 line feed, or the file holds
// nothing but the mark.
bool EndsWithLineFeed(const wchar_t* file) {
    HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool result = false;
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle, &size)) {
        if (size.QuadPart <= 2) {
            result = true;
        } else {
            LARGE_INTEGER position;
            position.QuadPart = size.QuadPart - 2;
            unsigned char last[2] = {};
            DWORD done = 0;
            result = SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) &&
                     ReadFile(handle, last, 2, &done, nullptr) && done == 2 && last[0] == 0x0A && last[1] == 0;
        }
    }
    CloseHandle(handle);
    return result;
}

// Appends the section as UTF-16 text; other writers are kept out meanwhile.
DWORD AppendSection(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count) {
    HANDLE handle = CreateFileW(file, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    std::wstring text;
    if (!EndsWithLineFeed(file)) text += L"\r\n";
    text += L"[";
    text += section;
    text += L"]\r\n";
    for (size_t i = 0; i < count; ++i) {
        if (!entries[i].key || !entries[i].key[0]) continue;
        text += entries[i].key;
        text += L"=";
        if (entries[i].value) text += entries[i].value;
        text += L"\r\n";
    }
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD done = 0;
    DWORD code = WriteFile(handle, text.data(), bytes, &done, nullptr) && done == bytes ? ERROR_SUCCESS
                                                                                           : GetLastError();
    CloseHandle(handle);
    return code;
}

// Replaces the section in one file (the working copy, or the file itself when
// no copy could be made): the old section goes, the cache is flushed so the
// append sees the file as it now is, and the new one is appended; key by key
// when the file takes no append.
DWORD RewriteSectionIn(const wchar_t* working, const wchar_t* section, const IniEntry* entries, size_t count) {
    if (!WritePrivateProfileStringW(section, nullptr, nullptr, working)) {
        DWORD code = GetLastError();
        // Deleting a section that does not exist is no failure.
        if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return code;
    }
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, working);
    DWORD code = AppendSection(working, section, entries, count);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, working);
    if (code == ERROR_SUCCESS) return ERROR_SUCCESS;
    // The file cannot be appended to as a stream: key by key.
    return WriteSectionKeyByKey(working, section, entries, count);
}

}  // namespace

DWORD WriteSectionKeyByKey(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count) {
    IniWriterLock writer;
    // The placeholder makes the section exist even when no entry follows.
    if (!WritePrivateProfileStringW(section, kSectionPlaceholderKey, L"", file)) return GetLastError();
    DWORD code = ERROR_SUCCESS;
    for (size_t i = 0; i < count; ++i) {
        if (!entries[i].key || !entries[i].key[0]) continue;
        if (!WriteIniValueIfChanged(section, entries[i].key, entries[i].value ? entries[i].value : L"", file) &&
            code == ERROR_SUCCESS)
            code = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    }
    if (count > 0) WritePrivateProfileStringW(section, kSectionPlaceholderKey, nullptr, file);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, file);
    return code;
}

namespace {

// Brings the content of an open file into the form every writer expects:
// the UTF-16LE mark first. An empty file gets the mark (and, for a shared
// file, the Users entry); content in another encoding is converted in place.
DWORD ConvertThroughHandle(HANDLE handle, const wchar_t* file, bool grantUsers, wchar_t backupOut[MAX_PATH]) {
    // Asked before every write of a shared file: a marked file is not read further.
    unsigned char mark[2] = {};
    DWORD done = 0;
    if (ReadFile(handle, mark, 2, &done, nullptr) && done == 2 && mark[0] == 0xFF && mark[1] == 0xFE)
        return ERROR_SUCCESS;
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN)) return GetLastError();
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(handle, bytes)) return GetLastError() ? GetLastError() : ERROR_FILE_TOO_LARGE;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return ERROR_SUCCESS;   // already so
    if (bytes.empty()) {
        static const unsigned char kMark[2] = {0xFF, 0xFE};
        if (!WriteWholeFile(handle, kMark, 2)) return GetLastError();
        if (grantUsers) g_GrantSharedFileAccess(handle, file);
        return ERROR_SUCCESS;
    }
    // Content in another encoding: convert it in place, keeping every
    // readable line. When the encoding is only a guess, a byte-exact copy
    // is kept first so that nothing can be lost.
    std::wstring text;
    bool lossless = true;
    if (!DecodeToUtf16(bytes, text, lossless)) return ERROR_INVALID_DATA;
    wchar_t backup[MAX_PATH] = L"";
    if (!lossless && !KeepByteCopy(file, bytes, grantUsers, backup)) return GetLastError() ? GetLastError() : ERROR_CANNOT_MAKE;
    text.insert(text.begin(), static_cast<wchar_t>(0xFEFF));
    if (!WriteWholeFile(handle, text.data(), text.size() * sizeof(wchar_t))) {
        DWORD code = GetLastError();
        // Put the old bytes back rather than leave half a file.
        WriteWholeFile(handle, bytes.data(), bytes.size());
        return code;
    }
    if (backupOut && backup[0]) wcscpy_s(backupOut, MAX_PATH, backup);
    return ERROR_SUCCESS;
}

// A file of the machine-wide folder, held as checked while it is written.
struct SharedFilePins {
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE file = INVALID_HANDLE_VALUE;
    ~SharedFilePins() {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    }
};

// Every user may change the machine-wide folder, and an elevated program
// writes there: the folder and the file are opened once, without following
// links, and checked through their handles; a file that fails the checks is
// neither made, converted, granted nor written. The file is then read and
// written only through its handle, never again by path.
DWORD PinSharedIniFile(const wchar_t* file, wchar_t backupOut[MAX_PATH], SharedFilePins* pins) {
    wchar_t folder[MAX_PATH];
    if (wcscpy_s(folder, file) != 0) return ERROR_FILENAME_EXCED_RANGE;
    size_t nameAt = FileNameOffset(folder);
    if (nameAt == 0) return ERROR_INVALID_PARAMETER;
    folder[nameAt - 1] = 0;
    DWORD code = OpenSharedFolder(folder, &pins->folder);
    if (code != ERROR_SUCCESS) return code;
    bool created = false;
    code = OpenSharedFile(file, GENERIC_READ | GENERIC_WRITE, true, &pins->file, &created);
    if (code != ERROR_SUCCESS) return code;
    if (created) {
        static const unsigned char mark[2] = {0xFF, 0xFE};
        code = WriteWholeFile(pins->file, mark, 2) ? ERROR_SUCCESS : GetLastError();
        if (code == ERROR_SUCCESS) g_GrantSharedFileAccess(pins->file, file);
        return code;
    }
    return ConvertThroughHandle(pins->file, file, true, backupOut);
}

// One line of settings text: where it begins, where its text ends (before
// the line break) and where the next line begins.
struct TextLine {
    size_t begin, end, next;
};

std::vector<TextLine> SplitLines(const std::wstring& text) {
    std::vector<TextLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t feed = text.find(L'\n', at);
        size_t next = feed == std::wstring::npos ? text.size() : feed + 1;
        size_t end = feed == std::wstring::npos ? text.size() : feed;
        if (end > at && text[end - 1] == L'\r') --end;
        lines.push_back({at, end, next});
        at = next;
    }
    return lines;
}

void TrimSpan(const std::wstring& text, size_t* begin, size_t* end) {
    while (*begin < *end && (text[*begin] == L' ' || text[*begin] == L'\t')) ++*begin;
    while (*end > *begin && (text[*end - 1] == L' ' || text[*end - 1] == L'\t')) --*end;
}

bool SpanIs(const std::wstring& text, size_t begin, size_t end, const wchar_t* name) {
    size_t length = wcslen(name);
    return end - begin == length && _wcsnicmp(text.c_str() + begin, name, length) == 0;
}

// The section's name when the line is a section header.
bool IsHeaderOf(const std::wstring& text, const TextLine& line, const wchar_t* section) {
    size_t begin = line.begin, end = line.end;
    TrimSpan(text, &begin, &end);
    if (begin >= end || text[begin] != L'[') return false;
    if (!section) return true;
    size_t close = end;
    while (close > begin && text[close - 1] != L']') --close;
    size_t nameBegin = begin + 1, nameEnd = close > begin + 1 ? close - 1 : end;
    TrimSpan(text, &nameBegin, &nameEnd);
    return SpanIs(text, nameBegin, nameEnd, section);
}

// Changes the text as WritePrivateProfileStringW changes a file: a null key
// deletes the section, a null value the key; a new key goes at the end of
// its section, a new section at the end of the text.
// True when the text changed: deleting what is absent changes nothing.
bool EditIniText(std::wstring& text, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    std::vector<TextLine> lines = SplitLines(text);
    size_t first = lines.size(), last = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (first == lines.size()) {
            if (IsHeaderOf(text, lines[i], section)) first = i;
        } else if (IsHeaderOf(text, lines[i], nullptr)) {
            last = i;
            break;
        }
    }
    if (first == lines.size()) {
        if (!key || !value) return false;
        if (!text.empty() && text.back() != L'\n') text += L"\r\n";
        text.append(L"[").append(section).append(L"]\r\n").append(key).append(L"=").append(value).append(L"\r\n");
        return true;
    }
    size_t sectionEnd = last < lines.size() ? lines[last].begin : text.size();
    if (!key) {
        text.erase(lines[first].begin, sectionEnd - lines[first].begin);
        return true;
    }
    size_t lastFilled = first;
    for (size_t i = first + 1; i < last; ++i) {
        const TextLine& line = lines[i];
        size_t begin = line.begin, end = line.end;
        TrimSpan(text, &begin, &end);
        if (begin < end) lastFilled = i;
        size_t equals = text.find(L'=', begin);
        if (equals == std::wstring::npos || equals >= end) equals = end;
        size_t keyEnd = equals;
        TrimSpan(text, &begin, &keyEnd);
        if (!SpanIs(text, begin, keyEnd, key)) continue;
        if (!value) {
            text.erase(line.begin, line.next - line.begin);
        } else {
            size_t valueBegin = equals < end ? equals + 1 : end;
            text.replace(valueBegin, line.end - valueBegin, (equals < end ? L"" : L"=") + std::wstring(value));
        }
        return true;
    }
    if (!value) return false;
    size_t at = lines[lastFilled].next;
    std::wstring entry = std::wstring(key) + L"=" + value + L"\r\n";
    if (at == text.size() && !text.empty() && text.back() != L'\n') entry.insert(0, L"\r\n");
    text.insert(at, entry);
    return true;
}

// The section, wherever it stood, replaced by these entries at the end of
// the text.
void ReplaceSectionText(std::wstring& text, const wchar_t* section, const IniEntry* entries, size_t count) {
    EditIniText(text, section, nullptr, nullptr);
    if (!text.empty() && text.back() != L'\n') text += L"\r\n";
    text.append(L"[").append(section).append(L"]\r\n");
    for (size_t i = 0; i < count; ++i) {
        if (!entries[i].key || !entries[i].key[0]) continue;
        text.append(entries[i].key).append(L"=").append(entries[i].value ? entries[i].value : L"").append(L"\r\n");
    }
}

// Reads the checked file through its handle; the mark is left out.
DWORD ReadSharedIni(HANDLE file, std::wstring& text) {
    auto buffer = std::make_unique<SharedText>();
    DWORD code = ReadSharedText(file, kMaxSharedFileBytes, buffer.get());
    if (code == ERROR_SUCCESS) text.assign(buffer->text, buffer->length);
    return code;
}

// The text holds the value already, as the private-profile functions would
// hand it back (without outer quotes).
bool SharedTextHolds(const std::wstring& text, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    size_t start = 0, end = 0;
    if (!FindIniValue(text.c_str(), text.size(), section, key, &start, &end)) return false;
    std::wstring current(text, start, end - start);
    size_t b = 0, e = current.size();
    TrimSpan(current, &b, &e);
    current = current.substr(b, e - b);
    std::wstring stripped = current;
    if (stripped.size() >= 2 && (stripped.front() == L'"' || stripped.front() == L'\'') &&
        stripped.back() == stripped.front())
        stripped = stripped.substr(1, stripped.size() - 2);
    size_t length = wcslen(value);
    if (current == value || stripped == value) return true;
    return length > 2 && value[0] == L'"' && value[length - 1] == L'"' &&
           stripped == std::wstring(value + 1, length - 2);
}

// WriteIniValueIfChanged for a file of the machine-wide folder: compared,
// changed and written back through the one checked handle.
BOOL WriteSharedIniValueIfChanged(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                  const wchar_t* file) {
    SharedFilePins pins;
    std::wstring text;
    DWORD code = PinSharedIniFile(file, nullptr, &pins);
    if (code == ERROR_SUCCESS) code = ReadSharedIni(pins.file, text);
    if (code != ERROR_SUCCESS) {
        SetLastError(code);
        return FALSE;
    }
    if (section && key && value && SharedTextHolds(text, section, key, value)) return TRUE;
    if (!section) {
        // Nothing to change: only the system's cache of the file is let go.
        return WritePrivateProfileStringW(nullptr, nullptr, nullptr, file);
    }
    if (!EditIniText(text, section, key, value)) return TRUE;
    code = WriteSharedText(pins.file, text.data(), text.size());
    // Readers by path in this process must see the new content.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, file);
    if (code != ERROR_SUCCESS) {
        SetLastError(code);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// ---- A run of writes into one file (SaveSettings).

namespace {

// The file of the running save, on the thread that saves: its sections as
// stored (a settings file), or its text held through one checked handle (a
// file of the machine-wide folder).
struct WriteSession {
    DWORD thread = 0;
    wchar_t file[MAX_PATH] = L"";
    bool shared = false;
    std::vector<std::pair<std::wstring, std::unique_ptr<IniSection>>> sections;
    // A file of the machine-wide folder: held from the session's start.
    SharedFilePins pins;
    std::unique_ptr<IniWriterLock> writer;
    DWORD pinCode = ERROR_SUCCESS;
    std::wstring text;
    bool changed = false;
    bool rewritten = false;
    bool flushPending = true;   // the system's cache of the file, before the first write
    std::unique_ptr<IniFileReading> reading;

    const IniSection& Section(const wchar_t* section) {
        for (auto& [name, stored] : sections)
            if (_wcsicmp(name.c_str(), section) == 0) return *stored;
        sections.emplace_back(section, std::make_unique<IniSection>());
        sections.back().second->Load(file, section);
        return *sections.back().second;
    }
    void Forget(const wchar_t* section) {
        for (size_t i = 0; i < sections.size(); ++i)
            if (_wcsicmp(sections[i].first.c_str(), section) == 0) {
                sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
};
std::atomic<WriteSession*> s_session{nullptr};

// The session of this thread for the file; asked under the writers' lock,
// which keeps another thread's session from being freed meanwhile.
WriteSession* SessionFor(const wchar_t* file) {
    WriteSession* session = s_session.load();
    if (!session || !file || session->thread != GetCurrentThreadId() || _wcsicmp(session->file, file) != 0)
        return nullptr;
    return session;
}

// The stored text as a 520-character read gives it equals the value (the
// rule of WriteIniValueIfChanged); a null value matches an absent key.
bool StoredEquals(const IniSection& stored, const wchar_t* key, const wchar_t* value) {
    const wchar_t* text = stored.Find(key);
    if (!value) return text == nullptr;
    if (!text) return false;
    size_t storedLength = wcslen(text);
    if (storedLength > 519) storedLength = 519;
    size_t length = wcslen(value);
    if (length == storedLength && wcsncmp(text, value, length) == 0) return true;
    return length > 2 && value[0] == L'"' && value[length - 1] == L'"' && storedLength == length - 2 &&
           wcsncmp(text, value + 1, length - 2) == 0;
}

DWORD PinSession(WriteSession* session, wchar_t backupOut[MAX_PATH]);
void EndWriteSession();

}  // namespace

IniWriteSession::IniWriteSession(const wchar_t* file) {
    bool usable = file && file[0] && wcslen(file) < MAX_PATH;
    bool shared = usable && IsInMirrorFolder(file);
    // The machine-wide folder is made here, as GetSettingsFilePath makes it.
    if (shared) MakeFolderOf(file);
    // Writers of other threads ask whose the running session is under the
    // writers' lock (SessionFor): it is published, and freed, under it too.
    IniWriterLock writer;
    auto* session = usable && !s_session.load() ? new (std::nothrow) WriteSession : nullptr;
    if (!session) {
        WriteIniValueIfChanged(nullptr, nullptr, nullptr, file);
        // Without a session each write opens and checks a machine-wide file on
        // its own; it is made or converted here, as a session would.
        if (shared) status_ = PrepareIniFile(file, true, keptCopy_);
        return;
    }
    session->thread = GetCurrentThreadId();
    wcscpy_s(session->file, file);
    session->shared = shared;
    // The sections compared are taken from one reading of the file.
    if (!shared) session->reading = std::make_unique<IniFileReading>(file);
    s_session.store(session);
    active_ = true;
    // A machine-wide file is opened, checked (made or converted as need be)
    // and read once, now: every value is compared with that text.
    if (shared) status_ = PinSession(session, keptCopy_);
}

IniWriteSession::~IniWriteSession() {
    if (active_) EndWriteSession();
    // The box waits for the user: shown once no other writer waits on this save.
    if (keptCopy_[0]) ReportKeptByteCopy(keptCopy_);
}

namespace {

// The session's text written back through its handle when anything changed;
// other writers go on once the session is gone.
void EndWriteSession() {
    // A writer of another thread inside the lock may just be asking whose the
    // session is: it is freed only once that writer is done.
    IniWriterLock writer;
    WriteSession* session = s_session.exchange(nullptr);
    if (!session) return;
    if (session->shared && session->changed) {
        if (session->pinCode == ERROR_SUCCESS) {
            DWORD code = WriteSharedText(session->pins.file, session->text.data(), session->text.size());
            if (code == ERROR_SUCCESS && session->rewritten) g_GrantSharedFileAccess(session->pins.file, session->file);
        }
        // Readers by path in this process must see the new content.
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, session->file);
    }
    delete session;
}

// The machine-wide file opened, checked (made or converted as need be) and
// read once, when its session starts; other writers wait from then on.
DWORD PinSession(WriteSession* session, wchar_t backupOut[MAX_PATH]) {
    // Writers on other threads wait until the text is written back.
    session->writer = std::make_unique<IniWriterLock>();
    session->pinCode = PinSharedIniFile(session->file, backupOut, &session->pins);
    if (session->pinCode == ERROR_SUCCESS) session->pinCode = ReadSharedIni(session->pins.file, session->text);
    return session->pinCode;
}

// WriteIniValueIfChanged inside a session of the machine-wide file: the text
// held since the session opened the file is compared and changed; a value as
// stored is skipped.
BOOL WriteSessionText(WriteSession* session, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    if (!section) return TRUE;   // the text is written back at the end anyway
    if (session->pinCode != ERROR_SUCCESS) {
        SetLastError(session->pinCode);
        return FALSE;
    }
    if (key && value && SharedTextHolds(session->text, section, key, value)) return TRUE;
    if (EditIniText(session->text, section, key, value)) session->changed = true;
    return TRUE;
}

}  // namespace

DWORD PrepareIniFile(const wchar_t* file, bool grantUsers, wchar_t backupOut[MAX_PATH]) {
    IniWriterLock writer;
    if (backupOut) backupOut[0] = 0;
    if (!file || !file[0]) return ERROR_INVALID_PARAMETER;
    if (grantUsers) {
        SharedFilePins pins;
        return PinSharedIniFile(file, backupOut, &pins);
    }
    HANDLE handle = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            code = CreateMarkedFile(file, CREATE_NEW);
            if (code == ERROR_FILE_EXISTS) return PrepareIniFile(file, grantUsers, backupOut);
            return code;
        }
        // Read-only or held by another writer: an already marked file is fine
        // as it is (the writes that follow report their own failure).
        HANDLE reader = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (reader != INVALID_HANDLE_VALUE) {
            unsigned char mark[2] = {};
            DWORD done = 0;
            bool marked = ReadFile(reader, mark, 2, &done, nullptr) && done == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
            CloseHandle(reader);
            if (marked) return ERROR_SUCCESS;
        }
        return code;
    }
    DWORD code = ConvertThroughHandle(handle, file, false, backupOut);
    CloseHandle(handle);
    return code;
}

void ResolveSettingsPath() {
    wchar_t folder[MAX_PATH];
    if (g_SettingsPath[0]) {
        if (wcscpy_s(folder, g_SettingsPath) != 0) return;
        folder[FileNameOffset(folder)] = 0;
    } else {
        wchar_t appData[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return;
        if (swprintf_s(folder, L"%s%s\\", appData, kSettingsFolder) <= 0) return;
    }
    wchar_t profileZero[MAX_PATH];
    if (swprintf_s(profileZero, L"%s%s", folder, kSettingsFileName) <= 0) return;
    int profile = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"PROFILE", 0, profileZero));
    if (profile > 0) {
        wchar_t profileFile[MAX_PATH];
        if (swprintf_s(profileFile, L"%stq_%d.ini", folder, profile) > 0 && FileExists(profileFile)) {
            wcscpy_s(g_SettingsPath, profileFile);
            return;
        }
    }
    wcscpy_s(g_SettingsPath, profileZero);
}

bool GetSettingsFilePath(bool mirror, int profile, bool create, wchar_t out[MAX_PATH]) {
    if (!out) return false;
    wchar_t path[MAX_PATH];
    if (mirror) {
        if (!GetMirrorFolder(path)) return false;
        if (create) CreateDirectoryW(path, nullptr);
        if (wcscat_s(path, L"\\") != 0 || wcscat_s(path, kSettingsFileName) != 0) return false;
    } else {
        if (!g_SettingsPath[0]) ResolveSettingsPath();
        if (!g_SettingsPath[0] || wcscpy_s(path, g_SettingsPath) != 0) return false;
        size_t nameAt = FileNameOffset(path);
        if (profile >= 0) {
            int written = profile == 0 ? swprintf_s(path + nameAt, MAX_PATH - nameAt, L"%s", kSettingsFileName)
                                       : swprintf_s(path + nameAt, MAX_PATH - nameAt, L"tq_%d.ini", profile);
            if (written <= 0) return false;
        }
        if (create) MakeFolderOf(path);
    }
    bool ready = true;
    if (create) {
        wchar_t backup[MAX_PATH];
        DWORD code = PrepareIniFile(path, mirror, backup);
        ready = code == ERROR_SUCCESS;
        if (ready && backup[0]) ReportKeptByteCopy(backup);
    }
    wcscpy_s(out, MAX_PATH, path);
    return ready;
}

bool GetSettingsFilePathCreate(bool mirror, bool create, wchar_t out[MAX_PATH]) {
    return GetSettingsFilePath(mirror, -1, create, out);
}

BOOL WriteIniValueIfChanged(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file) {
    IniWriterLock writer;
    if (WriteSession* session = SessionFor(file)) {
        if (session->shared) return WriteSessionText(session, section, key, value);
        if (section && key) {
            if (StoredEquals(session->Section(section), key, value)) return TRUE;
            // The section is read again when it is asked for next.
            session->Forget(section);
        } else if (section) {
            session->Forget(section);
        }
        // Whatever follows writes through the system's cache, or flushes it.
        if (session->flushPending) {
            session->flushPending = false;
            if (section || key || value) WritePrivateProfileStringW(nullptr, nullptr, nullptr, file);
        }
    }
    // A file of the machine-wide folder is written only through its checked handle.
    if (file && (section || key || value) && IsInMirrorFolder(file)) {
        ForgetIniFileReading(file);
        return WriteSharedIniValueIfChanged(section, key, value, file);
    }
    if (!section || !key || !value || !file) {
        if (section) ForgetIniFileReading(file);
        return WritePrivateProfileStringW(section, key, value, file);
    }
    // The default (a lone line feed) never equals a stored value, so an absent
    // key is always written, even with an empty value. Long values are read
    // whole so that an unchanged one is not written again on every save.
    size_t length = wcslen(value);
    wchar_t small[520];
    std::vector<wchar_t> large;
    wchar_t* stored = small;
    DWORD capacity = 520;
    if (length + 2 > capacity) {
        large.resize(length + 3);
        stored = large.data();
        capacity = static_cast<DWORD>(large.size());
    }
    DWORD read = GetPrivateProfileStringW(section, key, L"\n", stored, capacity, file);
    if (read < capacity - 1) {
        if (wcscmp(stored, value) == 0) return TRUE;
        if (length > 2 && value[0] == L'"' && value[length - 1] == L'"' && read == length - 2 &&
            wcsncmp(stored, value + 1, length - 2) == 0)
            return TRUE;
    }
    ForgetIniFileReading(file);
    return WritePrivateProfileStringW(section, key, value, file);
}

BOOL ChangeIniValue(const wchar_t* section, const wchar_t* key, const wchar_t* file, IniValueChange change,
                    void* context) {
    IniWriterLock writer;
    wchar_t stored[520];
    GetPrivateProfileStringW(section, key, L"", stored, 520, file);
    wchar_t value[520];
    if (!change(stored, value, context)) return FALSE;
    return WriteIniValueIfChanged(section, key, value, file);
}

const IniSection* SessionSection(const wchar_t* file, const wchar_t* section) {
    IniWriterLock writer;
    WriteSession* session = SessionFor(file);
    if (!session || session->shared) return nullptr;
    return &session->Section(section);
}

int FormatValueString(wchar_t out[520], const wchar_t* format, ...) {
    if (!out || !format) return -1;
    va_list arguments;
    va_start(arguments, format);
    int count = _vsnwprintf_s(out, 520, _TRUNCATE, format, arguments);
    va_end(arguments);
    return count;
}

DWORD RewriteIniSection(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count) {
    IniWriterLock writer;
    if (!file || !file[0] || !section || !section[0] || (count && !entries)) return ERROR_INVALID_PARAMETER;
    // The settings file itself must be UTF-16 with its mark before anything is
    // appended to it or to its copy; content that cannot be made so is left
    // alone and the save reported as failed.
    ForgetIniFileReading(file);
    WriteSession* session = SessionFor(file);
    if (session && !session->shared) session->Forget(section);
    if (session && session->shared) {
        if (session->pinCode != ERROR_SUCCESS) return session->pinCode;
        ReplaceSectionText(session->text, section, entries, count);
        session->changed = session->rewritten = true;
        return ERROR_SUCCESS;
    }
    if (IsInMirrorFolder(file)) {
        // A shared file is never replaced (the replacement would come from a
        // path others cannot change into one they can): it is rewritten
        // through its checked handle, and granted through it.
            SharedFilePins pins;
        std::wstring text;
        DWORD code = PinSharedIniFile(file, nullptr, &pins);
        if (code == ERROR_SUCCESS) code = ReadSharedIni(pins.file, text);
        if (code != ERROR_SUCCESS) return code;
        ReplaceSectionText(text, section, entries, count);
        code = WriteSharedText(pins.file, text.data(), text.size());
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, file);
        if (code == ERROR_SUCCESS) g_GrantSharedFileAccess(pins.file, file);
        return code;
    }
    DWORD code = PrepareIniFile(file, false, nullptr);
    if (code != ERROR_SUCCESS) return code;
    WriteIniValueIfChanged(nullptr, nullptr, nullptr, file);

    wchar_t folder[MAX_PATH];
    wchar_t temporary[MAX_PATH] = L"";
    if (GetTempFolder(folder, true) && GetTempFileNameW(folder, L"", 0, temporary)) {
        if (!CopyFileW(file, temporary, FALSE)) {
            DeleteFileW(temporary);
            temporary[0] = 0;
        } else if (g_IniWorkingCopyMadeHook) {
            g_IniWorkingCopyMadeHook(temporary);
        }
    }
    if (!temporary[0]) return RewriteSectionIn(file, section, entries, count);

    code = RewriteSectionIn(temporary, section, entries, count);
    if (code == ERROR_SUCCESS && !MoveFileExW(temporary, file, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING))
        code = GetLastError();
    if (code == ERROR_SUCCESS) return ERROR_SUCCESS;
    DeleteFileW(temporary);
    // The file could not be replaced (another process holds it open without
    // sharing deletion): rewrite it in place instead, so the new section is
    // not lost. When even that fails, the file keeps its old section.
    return RewriteSectionIn(file, section, entries, count);
}
