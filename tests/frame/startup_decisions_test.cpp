#include "frame/process.h"
#include <gtest/gtest.h>
#include <cwchar>
#include <vector>

namespace {

struct WalkCase {
    std::vector<const wchar_t*> args;   // after the program name
    const wchar_t* startParams;
    int32_t restartCode;
    bool atMode;
    bool calibrate;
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
        std::vector<const wchar_t*> argv = {L"tq.exe"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::wstring joined;
        for (const wchar_t* a : c.args) joined += std::wstring(a) + L" ";
        SCOPED_TRACE(testing::Message() << "args: " << std::string(joined.begin(), joined.end()));
        CommandLineRequest r = WalkCommandLine(static_cast<int>(argv.size()), argv.data(), c.startParams, c.restartCode);
        EXPECT_EQ(r.atMode, c.atMode);
        EXPECT_EQ(r.calibrate, c.calibrate);
        EXPECT_EQ(r.profile, c.profile);
    }
}

TEST(WalkCommandLine, NoArguments) {
    CommandLineRequest r = WalkCommandLine(0, nullptr, L"/AT", 0);
    EXPECT_FALSE(r.atMode);
    EXPECT_EQ(r.profile, -1);
}

int g_LogonAsked = 0;
bool LogonShows() { ++g_LogonAsked; return true; }
bool LogonAbsent() { ++g_LogonAsked; return false; }

TEST(DecideNoTaskbarMode, Table) {
    struct Case {
        bool normal, hardware, readable, listed;
        bool (*logon)();
        NoTaskbarOutcome outcome;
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
        NoTaskbarProbes probes = {c.normal, c.hardware, c.readable, c.listed, c.logon};
        EXPECT_EQ(DecideNoTaskbarMode(probes), c.outcome);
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
        wcscpy_s(list, c.before);
        EXPECT_TRUE(EditAtList(list, MAX_PATH, c.add));
        EXPECT_STREQ(list, c.after);
    }
}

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
    bool had = RegGetValueW(key, nullptr, L"Configuration", RRF_RT_REG_SZ, nullptr, saved, &bytes) == ERROR_SUCCESS;
    RegDeleteValueW(key, L"Configuration");
    EXPECT_TRUE(SetAtConfigured(false));
    EXPECT_TRUE(SetAtConfigured(true));
    wchar_t value[MAX_PATH] = L"";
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

}  // namespace
