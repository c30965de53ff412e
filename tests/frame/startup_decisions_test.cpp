#include "frame/app/process.h"
#include "support/own_imports.h"
#include <gtest/gtest.h>
#include <string>
#include <cwchar>
#include <vector>

namespace {

struct WalkCase {
    std::vector<const wchar_t*> args;   // after the program name
    const wchar_t* startParams;
    // 0 is a first run. The rows for a restarted run use negative codes, and there the same
    // /PROFILE 3 that otherwise gives 3 has to leave -1.
    int32_t restartCode;
    bool atMode;
    bool calibrate;
    // -1 means that no profile was asked for. It differs from 0, which is what an argument that is
    // not a number gives.
    int profile;
};

TEST(WalkCommandLine, Table) {
    const WalkCase cases[] = {
        {{}, L"/AT", 0, false, false, -1},
        {{L"/AT"}, L"/AT", 0, true, false, -1},
        {{L"/at"}, L"/AT", 0, true, false, -1},                         // case-insensitive
        {{L"/ATX"}, L"/AT", 0, false, false, -1},                       // whole argument only
        {{L"/AT", L"/hardwarebuttonlaunch"}, L"/AT", 0, false, false, -1},  // the launch wins
        {{L"/hardwarebuttonlaunch", L"/AT"}, L"/AT", 0, false, false, -1},  // the walk ends there
        {{L"/MyStart"}, L"/MyStart", 0, true, false, -1},               // StartParams from the registry
        {{L"/AT"}, L"", 0, true, false, -1},                            // empty StartParams means /AT
        {{L"/AT"}, nullptr, 0, true, false, -1},
        {{L"eyegaze:calibrate:"}, L"/AT", 0, false, true, -1},
        {{L"eyegaze:calibrate:", L"/AT"}, L"/AT", 0, true, true, -1},   // AT mode is tested first
        {{L"/PROFILE", L"3"}, L"/AT", 0, false, false, 3},
        {{L"/profile", L"12"}, L"/AT", 0, false, false, 12},
        {{L"/PROFILE"}, L"/AT", 0, false, false, -1},                   // last argument: ignored
        {{L"/PROFILE", L"3"}, L"/AT", -1, false, false, -1},            // restarted run: ignored
        {{L"/PROFILE", L"3"}, L"/AT", -2, false, false, -1},
        {{L"/PROFILE", L"/AT"}, L"/AT", 0, false, false, 0},            // the number is skipped, read as _wtoi
        {{L"/PROFILE", L"abc"}, L"/AT", 0, false, false, 0},
        {{L"/PROFILE", L"-4"}, L"/AT", 0, false, false, -4},
        {{L"/PROFILE", L"2", L"/PROFILE", L"5"}, L"/AT", 0, false, false, 5},
        {{L"/SETTINGS", L"3"}, L"/AT", 0, false, false, -1},            // others ignored
    };
    for (const WalkCase& c : cases) {
        // The program name takes index 0 as in a real argv, so a walk that started there or
        // stopped one short would shift the results of the rows.
        std::vector<const wchar_t*> argv = {L"tq.exe"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::wstring joined;
        for (const wchar_t* a : c.args) joined += std::wstring(a) + L" ";
        // Narrowing character by character is enough for the trace, because the arguments in the
        // table are plain ASCII.
        SCOPED_TRACE(testing::Message() << "args: " << std::string(joined.begin(), joined.end()));
        CommandLineRequest r = WalkCommandLine(static_cast<int>(argv.size()), argv.data(), c.startParams, c.restartCode);
        EXPECT_EQ(r.atMode, c.atMode);
        EXPECT_EQ(r.calibrate, c.calibrate);
        EXPECT_EQ(r.profile, c.profile);
    }
}

// With a count of 0 the array pointer is null, so the walk may not read even the program name
// before it looks at the count.
TEST(WalkCommandLine, NoArguments) {
    CommandLineRequest r = WalkCommandLine(0, nullptr, L"/AT", 0);
    EXPECT_FALSE(r.atMode);
    EXPECT_EQ(r.profile, -1);
}

// The probe is a plain function pointer and can carry no state of its own, so both fakes count
// their calls here. The test sets it to 0 before each row.
int g_LogonAsked = 0;
bool LogonShows() { ++g_LogonAsked; return true; }
bool LogonAbsent() { ++g_LogonAsked; return false; }

TEST(DecideNoTaskbarMode, Table) {
    struct Case {
        bool normal, hardware, readable, listed;
        bool (*logon)();
        NoTaskbarOutcome outcome;
        // Whether the logon probe may be called at all. The rows expect it only when neither
        // normal nor hardware is set, the list is readable and the program is listed; in the other
        // rows an earlier answer already settles the outcome.
        bool asksLogon;
    };
    const Case cases[] = {
        {true, false, true, true, LogonShows, NO_TASKBAR_COMPANION, false},
        {true, true, false, false, LogonAbsent, NO_TASKBAR_COMPANION, false},
        {false, true, false, false, LogonAbsent, NO_TASKBAR_ALONE, false},
        {false, false, true, true, LogonShows, NO_TASKBAR_ALONE, true},
        {false, false, true, true, LogonAbsent, NO_TASKBAR_AT_PLACEHOLDER, true},
        {false, false, true, false, LogonShows, NO_TASKBAR_AT_PLACEHOLDER, false},
        {false, false, false, true, LogonShows, NO_TASKBAR_AT_PLACEHOLDER, false},
        {false, false, true, true, nullptr, NO_TASKBAR_AT_PLACEHOLDER, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        g_LogonAsked = 0;
        // Filled by position: the order has to match the fields of NoTaskbarProbes. Four
        // neighbouring values are bools, so a swap would still compile.
        NoTaskbarProbes probes = {c.normal, c.hardware, c.readable, c.listed, c.logon};
        EXPECT_EQ(DecideNoTaskbarMode(probes), c.outcome);
        // Compares only whether the probe was called, so asking more than once would pass too.
        EXPECT_EQ(g_LogonAsked > 0, c.asksLogon);
    }
}

TEST(EditAtList, Table) {
    struct Case {
        const wchar_t* before;
        bool add;
        const wchar_t* after;
    };
    const Case cases[] = {
        {L"", true, L"kelmar-j_tavimo"},
        {L"osk", true, L"osk,kelmar-j_tavimo"},
        {L"osk,kelmar-j_tavimo", true, L"osk,kelmar-j_tavimo"},                 // already present
        {L"kelmar-j_tavimo", false, L""},
        {L"kelmar-j_tavimo,osk", false, L"osk"},                                // front
        {L"osk,kelmar-j_tavimo,narrator", false, L"osk,narrator"},              // middle
        {L"osk,kelmar-j_tavimo", false, L"osk"},                                // end
        {L"osk,narrator", false, L"osk,narrator"},                              // absent
        {L"", false, L""},                                                      // empty
        {L"osk,KELMAR-J_TAVIMO", false, L"osk,KELMAR-J_TAVIMO"},                // case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.before, c.before + wcslen(c.before)) << (c.add ? " +" : " -"));
        wchar_t list[MAX_PATH];
        // The edit happens in place, so each row works on a writable copy of its literal. The
        // buffer has room for the longest row with the name added.
        wcscpy_s(list, c.before);
        EXPECT_TRUE(EditAtList(list, MAX_PATH, c.add));
        EXPECT_STREQ(list, c.after);
    }
}

// The 10 characters present, a comma and the 15 of the name make 26, or 27 with the terminator,
// which is more than the 20 the buffer holds. The refusal has to leave the list whole, not cut
// short or half extended.
TEST(EditAtList, RefusesWhatDoesNotFit) {
    wchar_t list[20] = L"abcdefghij";
    EXPECT_FALSE(EditAtList(list, 20, true));
    EXPECT_STREQ(list, L"abcdefghij");
}

// A system that never had an assistive technology configured has no list:
// adding the program makes one.
TEST(SetAtConfigured, AddsToAMissingList) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAccessibilityKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    wchar_t saved[MAX_PATH] = L"";
    DWORD bytes = sizeof(saved);
    // Remembers whether a value existed, since an empty text in the buffer could also mean an
    // empty value. The end of the test writes the text back or deletes the value accordingly.
    bool had = RegGetValueW(key, nullptr, L"Configuration", RRF_RT_REG_SZ, nullptr, saved, &bytes) == ERROR_SUCCESS;
    RegDeleteValueW(key, L"Configuration");
    // Removing from a missing list has to count as success as well. From here on the checks are
    // EXPECT, not ASSERT, so a failure still reaches the lines that restore the user's value.
    EXPECT_TRUE(SetAtConfigured(false));
    EXPECT_TRUE(SetAtConfigured(true));
    wchar_t value[MAX_PATH] = L"";
    // RegGetValueW replaced the size with the number of bytes it found, so it has to be set to the
    // full buffer again before the next read.
    bytes = sizeof(value);
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Configuration", RRF_RT_REG_SZ, nullptr, value, &bytes), ERROR_SUCCESS);
    EXPECT_STREQ(value, L"kelmar-j_tavimo");
    if (had)
        RegSetValueExW(key, L"Configuration", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved),
                       static_cast<DWORD>((wcslen(saved) + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, L"Configuration");
    RegCloseKey(key);
}

// The x86 build runs under WOW64, where a name under HKLM\Software opens the
// 32-bit view (Software\Wow6432Node) unless the 64-bit view is asked for, and
// where RegGetValueW's RRF_SUBKEY_WOW6464KEY is refused before Windows 10.
// The test's registry imports answer as such a process on such a system does;
// the Accessibility values Windows reads (the 64-bit view) are what the
// program reads and writes, and the 32-bit view's stay as they were.
const wchar_t kSoftware[] = L"Software\\";
const wchar_t kRedirected[] = L"Software\\Wow6432Node\\";

// Gives the path a 32-bit process would reach: Software\Microsoft under HKEY_LOCAL_MACHINE becomes
// Software\Wow6432Node\Microsoft. The prefix is compared without case, as registry names are. A
// path below an already opened key stays as it is, because that key was placed in a view when it
// was opened. A null subkey gives an empty string.
std::wstring ViewOf(HKEY root, const wchar_t* subkey, bool sixtyFour) {
    const size_t prefix = wcslen(kSoftware);
    if (root != HKEY_LOCAL_MACHINE || !subkey || sixtyFour || _wcsnicmp(subkey, kSoftware, prefix) != 0) return subkey ? subkey : L"";
    return kRedirected + std::wstring(subkey + prefix);
}

decltype(&RegOpenKeyExW) g_RealOpen = nullptr;
decltype(&RegCreateKeyExW) g_RealCreate = nullptr;
decltype(&RegGetValueW) g_RealGet = nullptr;

LSTATUS WINAPI OpenAs32Bit(HKEY root, LPCWSTR subkey, DWORD options, REGSAM access, PHKEY out) {
    // The view is chosen by the path alone, so the flag is taken out of the access mask before the
    // real call. A null subkey is passed on as null and not as the empty string ViewOf returns.
    const std::wstring path = ViewOf(root, subkey, access & KEY_WOW64_64KEY);
    return g_RealOpen(root, subkey ? path.c_str() : nullptr, options, access & ~KEY_WOW64_64KEY, out);
}

LSTATUS WINAPI CreateAs32Bit(HKEY root, LPCWSTR subkey, DWORD reserved, LPWSTR className, DWORD options,
                             REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY out, LPDWORD disposition) {
    const std::wstring path = ViewOf(root, subkey, access & KEY_WOW64_64KEY);
    return g_RealCreate(root, path.c_str(), reserved, className, options, access & ~KEY_WOW64_64KEY, security, out,
                        disposition);
}

LSTATUS WINAPI GetAs32BitBeforeWindows10(HKEY root, LPCWSTR subkey, LPCWSTR name, DWORD flags, LPDWORD type,
                                         PVOID data, LPDWORD bytes) {
    if (flags & 0x00010000) return ERROR_INVALID_PARAMETER;   // RRF_SUBKEY_WOW6464KEY
    // With the flag refused above, a read that names HKEY_LOCAL_MACHINE directly can only land in
    // the 32-bit view. The 64-bit values are reached by opening the key with KEY_WOW64_64KEY and
    // reading through that handle, whose path is not redirected.
    const std::wstring path = ViewOf(root, subkey, false);
    return g_RealGet(root, subkey ? path.c_str() : nullptr, name, flags, type, data, bytes);
}

// A value of HKLM, read and written without redirection (this test is 64-bit).
struct SavedValue {
    std::wstring key, name;
    DWORD type = 0;
    std::vector<BYTE> bytes;
    bool had = false;
    SavedValue(const std::wstring& k, const wchar_t* n) : key(k), name(n) {
        BYTE data[1024];
        DWORD size = sizeof(data);
        had = g_RealGet(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_ANY, &type, data, &size) == ERROR_SUCCESS;
        if (had) bytes.assign(data, data + size);
    }
    ~SavedValue() {
        HKEY handle = nullptr;
        if (g_RealCreate(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
            ERROR_SUCCESS)
            return;
        if (had) RegSetValueExW(handle, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
        else RegDeleteValueW(handle, name.c_str());
        RegCloseKey(handle);
    }
};

// An ASSERT that fails here returns from this helper only; the calling test goes on.
void SetText(const std::wstring& key, const wchar_t* name, const wchar_t* text) {
    HKEY handle = nullptr;
    ASSERT_EQ(g_RealCreate(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

void SetNumber(const std::wstring& key, const wchar_t* name, DWORD value) {
    HKEY handle = nullptr;
    ASSERT_EQ(g_RealCreate(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(handle);
}

// A missing value gets a text of its own, so that a failed comparison tells it apart from an empty
// one.
std::wstring Text(const std::wstring& key, const wchar_t* name) {
    wchar_t value[MAX_PATH] = L"";
    DWORD bytes = sizeof(value);
    if (g_RealGet(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
        return L"<absent>";
    return value;
}

TEST(AccessibilityKey, TheX86BuildReachesThe64BitViewOnEveryWindows) {
    g_RealOpen = reinterpret_cast<decltype(&RegOpenKeyExW)>(
        PatchOwnImport("RegOpenKeyExW", reinterpret_cast<void*>(&OpenAs32Bit), "advapi32.dll"));
    g_RealCreate = reinterpret_cast<decltype(&RegCreateKeyExW)>(
        PatchOwnImport("RegCreateKeyExW", reinterpret_cast<void*>(&CreateAs32Bit), "advapi32.dll"));
    g_RealGet = reinterpret_cast<decltype(&RegGetValueW)>(
        PatchOwnImport("RegGetValueW", reinterpret_cast<void*>(&GetAs32BitBeforeWindows10), "advapi32.dll"));
    // Stands before the ASSERT so that a partly failed patching is undone as well: only the
    // imports that gave back a real function are restored. Being declared before the saved values,
    // it is destroyed after them.
    struct Restore {
        ~Restore() {
            if (g_RealOpen) PatchOwnImport("RegOpenKeyExW", reinterpret_cast<void*>(g_RealOpen), "advapi32.dll");
            if (g_RealCreate) PatchOwnImport("RegCreateKeyExW", reinterpret_cast<void*>(g_RealCreate), "advapi32.dll");
            if (g_RealGet) PatchOwnImport("RegGetValueW", reinterpret_cast<void*>(g_RealGet), "advapi32.dll");
        }
    } restore;
    ASSERT_TRUE(g_RealOpen && g_RealCreate && g_RealGet);
    const std::wstring list64 = kAccessibilityKey, at64 = kAtKey;
    const std::wstring list32 = ViewOf(HKEY_LOCAL_MACHINE, kAccessibilityKey, false);
    const std::wstring at32 = ViewOf(HKEY_LOCAL_MACHINE, kAtKey, false);
    // Has to follow the patching, since the constructor reads through g_RealGet, and precede the
    // writes below, or it would keep the test's own values.
    SavedValue saved[] = {{list64, L"Configuration"}, {list32, L"Configuration"}, {at64, L"StartParams"},
                          {at64, L"TerminateOnDesktopSwitch"}};
    // The two views get different lists, so a read from the wrong one shows as "narrator". /ATX
    // likewise differs from the /AT that an empty StartParams stands for.
    SetText(list64, L"Configuration", L"osk,kelmar-j_tavimo");
    SetText(list32, L"Configuration", L"narrator");
    SetText(at64, L"StartParams", L"/ATX");
    SetNumber(at64, L"TerminateOnDesktopSwitch", 0);
    // The 32-bit list was written after this one. If both paths led to the same key, this would
    // now read "narrator" and the checks below would prove nothing.
    ASSERT_EQ(Text(list64, L"Configuration"), L"osk,kelmar-j_tavimo") << "the views are apart in this prefix";

    wchar_t read[MAX_PATH];
    EXPECT_TRUE(ReadAtConfiguration(HKEY_LOCAL_MACHINE, read, MAX_PATH));
    EXPECT_STREQ(read, L"osk,kelmar-j_tavimo");
    ReadStartParams(read, MAX_PATH);
    EXPECT_STREQ(read, L"/ATX");
    EXPECT_FALSE(AtModeEndsOnDesktopSwitch());
    // The name is taken out and added again at the end, so the list goes from
    // "osk,kelmar-j_tavimo" to "osk" and back to the same text. The 32-bit list has to come
    // through both edits unchanged.
    EXPECT_TRUE(SetAtConfigured(false));
    EXPECT_EQ(Text(list64, L"Configuration"), L"osk");
    EXPECT_TRUE(SetAtConfigured(true));
    EXPECT_EQ(Text(list64, L"Configuration"), L"osk,kelmar-j_tavimo");
    EXPECT_EQ(Text(list32, L"Configuration"), L"narrator");
}

}  // namespace
