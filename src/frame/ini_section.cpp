// One section of a settings file read at once. A profile has thousands of
// shortcut keys; asking the private-profile functions for each of them costs a
// search of the whole file per key, so the big sections are read whole and
// looked up here, by the same rules those functions apply.
#include "frame/settings.h"
#include "frame/frame_internal.h"
#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace {
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
}  // namespace

bool IniSection::Load(const wchar_t* file, const wchar_t* section) {
    text.clear();
    entries.clear();
    ordered.clear();
    if (!file || !section) return false;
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
    if (count == 0) {
        // An empty section still has to exist: its absence means "defaults".
        wchar_t names[4096];
        DWORD length = GetPrivateProfileSectionNamesW(names, 4096, file);
        bool present = false;
        for (const wchar_t* name = names; name < names + length && *name && !present; name += wcslen(name) + 1)
            present = _wcsicmp(name, section) == 0;
        return present;
    }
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
