// One section of a settings file read at once. A profile has thousands of
// shortcut keys; asking the private-profile functions for each of them costs a
// search of the whole file per key, so the big sections are read whole and
// looked up here, by the same rules those functions apply.
#include "frame/store/settings.h"
#include "frame/store/frame_internal.h"
#include <algorithm>
#include <new>
#include <string>
#include <cwchar>
#include <cwctype>

namespace {
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The blanks the private-profile functions trim around lines, names and
// values (the end-of-file mark 0x1A among them).
bool IsProfileSpace(wchar_t c) { return iswspace(c) || c == 0x1A; }

// A settings file read once, for the reads of one thread (see IniFileReading).
struct FileReading {
    wchar_t file[MAX_PATH] = L"";
    std::wstring text;
    // Each line, trimmed; a header's name is what lies between its "[" and
    // its last "]", trimmed.
    struct Line {
        const wchar_t* begin;
        const wchar_t* end;
        bool header;
    };
    std::vector<Line> lines;
};
thread_local FileReading* t_reading = nullptr;

FileReading* ReadingOf(const wchar_t* file) {
    FileReading* reading = t_reading;
    return reading && file && _wcsicmp(reading->file, file) == 0 ? reading : nullptr;
}

// UTF-16 text with its mark, without the mark; anything else is left to the
// private-profile functions, which know the other encodings.
bool ReadMarkedText(const wchar_t* file, std::wstring& text) {
    HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool read = false;
    if (GetFileSizeEx(handle, &size) && size.QuadPart >= 2 && size.QuadPart <= (16 << 20)) {
        std::wstring buffer(static_cast<size_t>(size.QuadPart) / 2, L'\0');
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        DWORD done = 0;
        read = ReadFile(handle, buffer.data(), bytes, &done, nullptr) && done == bytes && buffer[0] == 0xFEFF;
        if (read) text.assign(buffer, 1, std::wstring::npos);
    }
    CloseHandle(handle);
    return read;
}

// Lines end at a line feed or a carriage return, as the private-profile
// functions split them.
void SplitProfileLines(FileReading* reading) {
    const wchar_t* at = reading->text.c_str();
    const wchar_t* end = at + reading->text.size();
    while (at < end) {
        const wchar_t* lineEnd = at;
        while (lineEnd < end && *lineEnd != L'\n' && *lineEnd != L'\r') ++lineEnd;
        const wchar_t* next = lineEnd < end ? lineEnd + 1 : end;
        while (at < lineEnd && IsProfileSpace(*at)) ++at;
        while (lineEnd > at && IsProfileSpace(lineEnd[-1])) --lineEnd;
        if (at < lineEnd) {
            FileReading::Line line = {at, lineEnd, false};
            if (*at == L'[') {
                const wchar_t* close = lineEnd;
                while (close > at && close[-1] != L']') --close;
                if (close > at + 1) {
                    line = {at + 1, close - 1, true};
                    while (line.begin < line.end && IsProfileSpace(*line.begin)) ++line.begin;
                    while (line.end > line.begin && IsProfileSpace(line.end[-1])) --line.end;
                }
            }
            reading->lines.push_back(line);
        }
        at = next;
    }
}

// A section's name as the private-profile functions look it up: trimmed.
std::wstring SectionName(const wchar_t* section) {
    while (IsProfileSpace(*section)) ++section;
    size_t length = wcslen(section);
    while (length && IsProfileSpace(section[length - 1])) --length;
    return std::wstring(section, length);
}

// The first header of the section; lines.size() when there is none.
size_t FindHeader(const FileReading& reading, const wchar_t* section) {
    std::wstring name = SectionName(section);
    for (size_t i = 0; i < reading.lines.size(); ++i) {
        const FileReading::Line& line = reading.lines[i];
        if (line.header && static_cast<size_t>(line.end - line.begin) == name.size() &&
            _wcsnicmp(line.begin, name.c_str(), name.size()) == 0)
            return i;
    }
    return reading.lines.size();
}

// The section as GetPrivateProfileSectionW gives it: "key=value" strings,
// each ended by a zero, the list by another; comments left out.
void SectionText(const FileReading& reading, const wchar_t* section, std::vector<wchar_t>& text) {
    text.clear();
    for (size_t i = FindHeader(reading, section) + 1; i < reading.lines.size() && !reading.lines[i].header; ++i) {
        const FileReading::Line& line = reading.lines[i];
        if (*line.begin == L';') continue;
        const wchar_t* equals = std::find(line.begin, line.end, L'=');
        const wchar_t* keyEnd = equals;
        while (keyEnd > line.begin && IsProfileSpace(keyEnd[-1])) --keyEnd;
        text.insert(text.end(), line.begin, keyEnd);
        if (equals < line.end) {
            const wchar_t* value = equals + 1;
            while (value < line.end && IsProfileSpace(*value)) ++value;
            text.push_back(L'=');
            text.insert(text.end(), value, line.end);
        }
        text.push_back(0);
    }
    text.push_back(0);
}
}  // namespace

IniFileReading::IniFileReading(const wchar_t* file) {
    if (t_reading || !file || !file[0] || wcslen(file) >= MAX_PATH) return;
    auto* reading = new (std::nothrow) FileReading;
    if (!reading) return;
    wcscpy_s(reading->file, file);
    if (!ReadMarkedText(file, reading->text)) {
        delete reading;
        return;
    }
    SplitProfileLines(reading);
    t_reading = reading;
    active_ = true;
}

IniFileReading::~IniFileReading() {
    if (!active_) return;
    delete t_reading;
    t_reading = nullptr;
}

void ForgetIniFileReading(const wchar_t* file) {
    FileReading* reading = ReadingOf(file);
    if (!reading) return;
    // The reading stays registered, empty of the file, until its owner ends:
    // reads of the file go to the private-profile functions again.
    reading->file[0] = 0;
}

bool IniFileHasSection(const wchar_t* file, const wchar_t* section) {
    if (!file || !section) return false;
    if (const FileReading* reading = ReadingOf(file)) return FindHeader(*reading, section) < reading->lines.size();
    std::vector<wchar_t> names(4096);
    for (;;) {
        DWORD length = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), file);
        if (length + 2 < names.size() || names.size() >= (1u << 20)) {
            names.resize(length + 1);
            names[length] = 0;
            break;
        }
        names.resize(names.size() * 4);
    }
    std::wstring wanted = SectionName(section);
    for (const wchar_t* name = names.data(); *name; name += wcslen(name) + 1)
        if (_wcsicmp(name, wanted.c_str()) == 0) return true;
    return false;
}

bool IniSection::Load(const wchar_t* file, const wchar_t* section) {
    text.clear();
    entries.clear();
    ordered.clear();
    if (!file || !section) return false;
    if (const FileReading* reading = ReadingOf(file)) {
        SectionText(*reading, section, text);
    } else {
        DWORD capacity = 65536;
        for (;;) {
            text.assign(capacity, 0);
            DWORD length = GetPrivateProfileSectionW(section, text.data(), capacity, file);
            if (length + 2 < capacity) {
                text.resize(length + 1);
                break;
            }
            if (capacity >= (1u << 24)) break;
            capacity *= 4;
        }
    }
    // "key=value" strings, each ended by a zero, the list by another zero.
    for (size_t i = 0; i < text.size() && text[i];) {
        wchar_t* line = text.data() + i;
        size_t length = wcslen(line);
        i += length + 1;
        wchar_t* equals = wcschr(line, L'=');
        if (!equals) continue;
        *equals = 0;
        wchar_t* key = line;
        while (IsBlank(*key)) ++key;
        wchar_t* keyEnd = equals;
        while (keyEnd > key && IsBlank(keyEnd[-1])) --keyEnd;
        *keyEnd = 0;
        wchar_t* value = equals + 1;
        while (IsBlank(*value)) ++value;
        wchar_t* valueEnd = value + wcslen(value);
        while (valueEnd > value && IsBlank(valueEnd[-1])) --valueEnd;
        *valueEnd = 0;
        // The private-profile functions hand a quoted value out without its
        // outer quotes.
        size_t valueLength = static_cast<size_t>(valueEnd - value);
        if (valueLength > 1 && (value[0] == L'"' || value[0] == L'\'') && value[valueLength - 1] == value[0]) {
            value[valueLength - 1] = 0;
            ++value;
        }
        entries.push_back({key, value});
    }
    ordered = entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return _wcsicmp(a.key, b.key) < 0; });
    return true;
}

const wchar_t* IniSection::Find(const wchar_t* key) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& entry, const wchar_t* k) { return _wcsicmp(entry.key, k) < 0; });
    if (it == entries.end() || _wcsicmp(it->key, key) != 0) return nullptr;
    return it->value;
}

void IniSection::String(const wchar_t* key, const wchar_t* fallback, wchar_t* out, size_t capacity) const {
    if (!out || !capacity) return;
    const wchar_t* value = Find(key);
    if (!value) value = fallback ? fallback : L"";
    wcsncpy(out, value, capacity - 1);
    out[capacity - 1] = 0;
}

int IniSection::Int(const wchar_t* key, int fallback) const {
    const wchar_t* value = Find(key);
    if (!value || !value[0]) return fallback;
    int32_t number = 0;
    ParseIntList(value, &number, 1);
    return number;
}

bool IniSectionHolds(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count) {
    IniSection own;
    const IniSection* session = SessionSection(file, section);
    if (!session && !own.Load(file, section)) return false;
    const IniSection& stored = session ? *session : own;
    if (stored.ordered.size() != count) return false;
    // An empty section still has to exist: its absence means "defaults".
    if (count == 0) return IniFileHasSection(file, section);
    for (size_t i = 0; i < count; ++i) {
        const IniSection::Entry& have = stored.ordered[i];
        const wchar_t* key = entries[i].key ? entries[i].key : L"";
        const wchar_t* value = entries[i].value ? entries[i].value : L"";
        if (wcscmp(have.key, key) != 0) return false;
        size_t length = wcslen(value);
        bool same = wcscmp(have.value, value) == 0 ||
                    (length > 2 && value[0] == L'"' && value[length - 1] == L'"' && wcslen(have.value) == length - 2 &&
                     wcsncmp(have.value, value + 1, length - 2) == 0);
        if (!same) return false;
    }
    return true;
}
