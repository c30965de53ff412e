// Prints how long the settings-file routines take for 2,000 keys across 10
// sections: key-by-key writes, an unchanged second save, reading back, and
// the same keys written as whole-section rewrites.
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The two constants give 2,000 keys. The words "10 rewrites" in the output are fixed text and have
// to change together with kSections.
const int kSections = 10;
const int kKeysPerSection = 200;

double Milliseconds(LARGE_INTEGER start, LARGE_INTEGER end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
}

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

std::wstring Section(int s) { return L"SECTION" + std::to_wstring(s); }
std::wstring Key(int k) { return L"KEY" + std::to_wstring(k); }
// Value(3, 7, 1) is 3,7,"text 1". The round's number makes a later value differ from the earlier
// one under the same key. The quotes enclose only the last part, so GetPrivateProfileStringW,
// which strips quotes around a whole value, leaves them and the comparison in ReadAll holds.
std::wstring Value(int s, int k, int round) {
    return std::to_wstring(s) + L"," + std::to_wstring(k) + L",\"text " + std::to_wstring(round) + L"\"";
}

// Reads every key back; the number that came back as written.
int ReadAll(const wchar_t* file, int round) {
    int good = 0;
    wchar_t value[520];
    for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeysPerSection; ++k) {
            GetPrivateProfileStringW(Section(s).c_str(), Key(k).c_str(), L"", value, 520, file);
            good += Value(s, k, round) == value;
        }
    return good;
}

}  // namespace

int wmain() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t file[MAX_PATH];
    // The process id in the name keeps two runs at the same time from sharing a file.
    swprintf_s(file, L"%stq_ini_bench_%lu.ini", temp, GetCurrentProcessId());
    // A file left by an earlier run would already hold these very values, and the first write
    // would then be timed as an unchanged save.
    DeleteFileW(file);
    PrepareIniFile(file, false, nullptr);
    const int total = kSections * kKeysPerSection;

    LARGE_INTEGER start = Now();
    int failures = 0;
    for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeysPerSection; ++k)
            failures += !WriteIniValueIfChanged(Section(s).c_str(), Key(k).c_str(), Value(s, k, 1).c_str(), file);
    // These nulls are the form with which WritePrivateProfileStringW flushes its cache. The call
    // stands before the time stamp, so its cost counts towards the first write.
    WriteIniValueIfChanged(nullptr, nullptr, nullptr, file);
    LARGE_INTEGER written = Now();
    // The same round number gives the same values, so each key is compared and found unchanged.
    // Failures add to the same counter, so the "failed" number printed for the first write covers
    // both passes.
    for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeysPerSection; ++k)
            failures += !WriteIniValueIfChanged(Section(s).c_str(), Key(k).c_str(), Value(s, k, 1).c_str(), file);
    LARGE_INTEGER unchanged = Now();
    int good = ReadAll(file, 1);
    LARGE_INTEGER read = Now();
    wprintf(L"%d keys in %d sections, key by key:\n", total, kSections);
    wprintf(L"  first write (WriteIniValueIfChanged)  %8.1f ms  (%d failed)\n", Milliseconds(start, written), failures);
    wprintf(L"  unchanged second save                 %8.1f ms\n", Milliseconds(written, unchanged));
    wprintf(L"  read back (GetPrivateProfileStringW)  %8.1f ms  (%d of %d as written)\n", Milliseconds(unchanged, read),
            good, total);

    // The same keys, changed, written as one section rewrite per section.
    std::vector<std::wstring> keys, values;
    // The entries point into these strings, and a short string keeps its text inside the object
    // itself, so a vector that grew would leave the pointers dangling. The room reserved here
    // survives clear().
    keys.reserve(kKeysPerSection);
    values.reserve(kKeysPerSection);
    start = Now();
    DWORD code = 0;
    for (int s = 0; s < kSections; ++s) {
        keys.clear();
        values.clear();
        std::vector<IniEntry> entries;
        for (int k = 0; k < kKeysPerSection; ++k) {
            keys.push_back(Key(k));
            values.push_back(Value(s, k, 2));
        }
        // The entries are built only once both lists are complete, and they are used before the
        // next section clears the lists.
        for (int k = 0; k < kKeysPerSection; ++k) entries.push_back({keys[k].c_str(), values[k].c_str()});
        DWORD result = RewriteIniSection(file, Section(s).c_str(), entries.data(), entries.size());
        // Only the first error is kept, and the remaining sections are still written, so the time
        // covers all of them.
        if (result && !code) code = result;
    }
    LARGE_INTEGER rewritten = Now();
    good = ReadAll(file, 2);
    read = Now();
    wprintf(L"%d keys in %d sections, whole-section rewrites:\n", total, kSections);
    wprintf(L"  10 rewrites (RewriteIniSection)       %8.1f ms  (first error %lu)\n", Milliseconds(start, rewritten),
            code);
    wprintf(L"  read back (GetPrivateProfileStringW)  %8.1f ms  (%d of %d as written)\n", Milliseconds(rewritten, read),
            good, total);
    DeleteFileW(file);
    // Success needs no failed write in either key-by-key pass, no rewrite error, and all 2,000
    // keys right in the second reading, whose count good holds by now.
    return good == total && failures == 0 && code == 0 ? 0 : 1;
}
