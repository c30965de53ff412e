// The rules of profiles as tables: which files are profiles, unique names,
// copy names, the list order, row texts, the start-up switch decision and
// the restart verb.
#include <gtest/gtest.h>
#include "frame/store/profiles.h"
#include "frame/app/restart_internal.h"
#include "frame/store/settings.h"
#include "frame/frame_test_files.h"
#include "frame/look/ui.h"
#include <set>
#include <string>

namespace {

WIN32_FIND_DATAW Entry(const wchar_t* name, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    WIN32_FIND_DATAW entry = {};
    entry.dwFileAttributes = attributes;
    wcscpy_s(entry.cFileName, name);
    return entry;
}

TEST(ProfilesTest, ProfileFileNames) {
    struct Case { const wchar_t* name; DWORD attributes; bool profile; int number; } cases[] = {
        {L"tq.ini", FILE_ATTRIBUTE_NORMAL, true, 0},
        {L"TQ.INI", FILE_ATTRIBUTE_ARCHIVE, true, 0},
        {L"tq_1.ini", FILE_ATTRIBUTE_NORMAL, true, 1},
        {L"TQ_12.INI", FILE_ATTRIBUTE_NORMAL, true, 12},
        {L"tq_123456789.ini", FILE_ATTRIBUTE_NORMAL, true, 123456789},   // 16 characters
        {L"tq_1234567890.ini", FILE_ATTRIBUTE_NORMAL, false, -1},        // 17
        {L"tq_01.ini", FILE_ATTRIBUTE_NORMAL, false, -1},
        {L"tq_.ini", FILE_ATTRIBUTE_NORMAL, false, -1},
        {L"tq_1a.ini", FILE_ATTRIBUTE_NORMAL, false, -1},
        {L"tq_-1.ini", FILE_ATTRIBUTE_NORMAL, false, -1},
        {L"tq_1.ini.bak", FILE_ATTRIBUTE_NORMAL, false, -1},
        {L"tq_2.ini", FILE_ATTRIBUTE_HIDDEN, false, 2},
        {L"tq_3.ini", FILE_ATTRIBUTE_SYSTEM, false, 3},
        {L"tq_4.ini", FILE_ATTRIBUTE_DIRECTORY, false, 4},
        {L"tq.ini", FILE_ATTRIBUTE_HIDDEN, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsProfileFileName(Entry(c.name, c.attributes)), c.profile) << testing::PrintToString(std::wstring(c.name));
        EXPECT_EQ(ProfileNumberOfName(c.name), c.number) << testing::PrintToString(std::wstring(c.name));
    }
}

bool InSet(int profile, void* context) { return static_cast<std::set<int>*>(context)->count(profile) != 0; }

TEST(ProfilesTest, NewNumberSkipsRowsAndExistingFiles) {
    ProfileRow rows[] = {{0, L"(Default profile)"}, {3, L"A"}, {1, L"B"}};
    std::set<int> files;
    EXPECT_EQ(NewProfileNumber(rows, 3, InSet, &files), 2);
    EXPECT_EQ(NewProfileNumber(rows, 1, InSet, &files), 1);
    // A hidden tq_1.ini beside only the default profile: never reused.
    files = {1};
    EXPECT_EQ(NewProfileNumber(rows, 1, InSet, &files), 2);
    files = {2, 4};
    EXPECT_EQ(NewProfileNumber(rows, 3, InSet, &files), 5);
    EXPECT_EQ(NewProfileNumber(nullptr, 0, nullptr, nullptr), 1);
}

std::wstring Unique(const std::vector<std::wstring>& names, const wchar_t* name) {
    std::vector<ProfileRow> rows;
    for (size_t i = 0; i < names.size(); ++i) rows.push_back({static_cast<int>(i), names[i].c_str()});
    wchar_t buffer[kProfileNameLength + 1];
    wcsncpy_s(buffer, kProfileNameLength + 1, name, _TRUNCATE);
    MakeProfileNameUnique(rows.data(), static_cast<int>(rows.size()), buffer, L"New profile", L"- Copy");
    return buffer;
}

TEST(ProfilesTest, UniqueNames) {
    std::vector<std::wstring> rows = {L"(Default profile)"};
    EXPECT_EQ(Unique(rows, L""), L"New profile");
    EXPECT_EQ(Unique(rows, L" \x3000\xA0"), L"New profile");
    rows.push_back(L"New profile");
    EXPECT_EQ(Unique(rows, L""), L"New profile (2)");
    EXPECT_EQ(Unique(rows, L"  new PROFILE "), L"new PROFILE (2)");   // trimmed, taken without case

    // Copying Work three times.
    rows = {L"(Default profile)", L"Work"};
    wchar_t copy[kProfileNameLength + 1];
    MakeCopyName(L"Work", L"- Copy", copy);
    EXPECT_EQ(Unique(rows, copy), L"Work - Copy");
    rows.push_back(L"Work - Copy");
    EXPECT_EQ(Unique(rows, copy), L"Work - Copy (2)");
    rows.push_back(L"Work - Copy (2)");
    EXPECT_EQ(Unique(rows, copy), L"Work - Copy (3)");

    // Unsorted rows, and a row whose name merely begins like the candidate
    // ahead of the one that carries it: every row counts, not the first match.
    rows = {L"Home (2)x", L"(Default profile)", L"Home (2)", L"Home"};
    EXPECT_EQ(Unique(rows, L"Home"), L"Home (3)");

    // A 64-character name: the copy ends in " - Copy" within 64 characters,
    // and its numbered form keeps the suffix too.
    std::wstring longName(64, L'x');
    MakeCopyName(longName.c_str(), L"- Copy", copy);
    std::wstring copied = copy;
    EXPECT_EQ(copied.size(), 64u);
    EXPECT_EQ(copied.substr(57), L" - Copy");
    rows = {L"(Default profile)", longName, copied};
    std::wstring second = Unique(rows, copy);
    EXPECT_EQ(second.size(), 64u);
    EXPECT_EQ(second.substr(53), L" - Copy (2)");
    std::wstring plain = Unique({longName}, longName.c_str());
    EXPECT_EQ(plain.size(), 64u);
    EXPECT_EQ(plain.substr(60), L" (2)");
}

TEST(ProfilesTest, ListOrder) {
    EXPECT_LT(CompareProfileRows(0, L"zzz", 1, L"aaa"), 0);
    EXPECT_GT(CompareProfileRows(1, L"aaa", 0, L"zzz"), 0);
    EXPECT_LT(CompareProfileRows(1, L"Profile 2", 2, L"Profile 10"), 0);   // numbers as numbers
    EXPECT_LT(CompareProfileRows(5, L"apple", 2, L"Banana"), 0);          // without case
    EXPECT_LT(CompareProfileRows(2, L"Same", 5, L"Same"), 0);             // then the number
    EXPECT_GT(CompareProfileRows(5, L"Same", 2, L"Same"), 0);
}

TEST(ProfilesTest, RowTexts) {
    wchar_t out[MAX_PATH];
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    FormatProfileRowText(L"Work", L"", false, english, out, MAX_PATH);
    EXPECT_STREQ(out, L"Work");
    FormatProfileRowText(L"Work", L"Ctrl+F5", false, english, out, MAX_PATH);
    EXPECT_STREQ(out, L"Work (Ctrl+F5)");
    FormatProfileRowText(L"Work", L"Ctrl+F5", true, english, out, MAX_PATH);
    EXPECT_STREQ(out, L"Work\x061C (Ctrl+F5)");
    FormatProfileRowText(L"W", L"K", false, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), out, MAX_PATH);
    EXPECT_STREQ(out, L"W(K)");
    FormatProfileRowText(L"W", L"K", false, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), out, MAX_PATH);
    EXPECT_STREQ(out, L"W (K)");
    FormatProfileRowText(L"W", L"K", false, MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), out, MAX_PATH);
    EXPECT_STREQ(out, L"W(K)");
}

// The default profile's row as the profile page shows it under Korean and
// Chinese Windows, its name from the language's own table.
TEST(ProfilesTest, RowTextsWithTheTextsOfTheLanguage) {
    struct Row {
        LANGID language;
        const wchar_t* text;
    };
    const Row rows[] = {
        {MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), L"(기본 프로필)(Ctrl+F5)"},
        {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), L"(默认配置文件)(Ctrl+F5)"},
        {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), L"(預設設定檔) (Ctrl+F5)"},
    };
    const LANGID kept = g_UiTableLanguage;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.language);
        g_UiTableLanguage = ChooseUiTableLanguage(row.language);
        wchar_t name[MAX_PATH], out[MAX_PATH];
        ASSERT_TRUE(GetProfileDisplayName(0, name));
        FormatProfileRowText(name, L"Ctrl+F5", false, row.language, out, MAX_PATH);
        EXPECT_STREQ(out, row.text);
    }
    g_UiTableLanguage = kept;
}

TEST(ProfilesTest, StartupSwitchDecision) {
    struct Case { int profile; ProfileSwitchFacts facts; int result; } cases[] = {
        {-1, {true, 0, true, false, 0, true}, -1},
        {3, {true, 0, false, false, 0, true}, 0},                              // posted to our own window
        {3, {false, ERROR_ALREADY_EXISTS, false, true, 0, true}, 0},           // handed to the running one
        {3, {false, ERROR_ALREADY_EXISTS, false, false, 0, true}, -1},         // no window answers
        {3, {false, ERROR_ACCESS_DENIED, false, false, 0, true}, -1},
        {3, {false, 0, true, false, 0, true}, 1},
        {3, {false, 0, true, false, 3, true}, 2},                              // already current
        {7, {false, 0, true, false, 0, false}, 2},                             // no tq_7.ini
        {0, {false, 0, true, false, 2, true}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(DecideProfileSwitch(c.profile, c.facts), c.result) << c.profile;
}

TEST(ProfilesTest, RestartVerb) {
    EXPECT_STREQ(ChooseRestartVerb(false, false), L"open");
    EXPECT_STREQ(ChooseRestartVerb(false, true), L"open");
    EXPECT_STREQ(ChooseRestartVerb(true, true), L"open");
    EXPECT_STREQ(ChooseRestartVerb(true, false), L"runas");
}

// Profile hot keys are registered as 200 + N on the main window, and the
// system takes an application's ids from 0x0000 to 0xBFFF only, 0xBFFF being
// the key dialogs' trial id: profile 48950 (id 0xBFFE) is the last with a key.
// A profile file made by hand with a higher number gets none, rather than the
// trial's id or one that wraps into the system's range; and every id that was
// registered goes again.
TEST(ProfilesTest, HotKeyIdsStayInTheApplicationRange) {
    testfiles::TempFolder folder(L"tq_hotkeys");
    wchar_t savedPath[MAX_PATH];
    wcscpy_s(savedPath, g_SettingsPath);
    wcscpy_s(g_SettingsPath, folder.File(L"tq.ini").c_str());
    ASSERT_TRUE(testfiles::WriteBytes(folder.File(L"tq.ini"), testfiles::Utf16(L"[SETTINGS]\r\n")));
    // Ctrl+Alt+Shift with F21 to F23: keys nothing else in the session holds.
    struct Row {
        int profile;
        const wchar_t* key;
        bool registered;
    } rows[] = {
        {kLastProfileWithHotkey, L"7,132", true},         // id 0xBFFE
        {kLastProfileWithHotkey + 1, L"7,133", false},    // would be 0xBFFF, the trial id
        {114736, L"7,134", false},                        // 0x1C0F8, 0xC0F8 in 16 bits
    };
    for (const Row& row : rows) {
        const std::wstring name = L"tq_" + std::to_wstring(row.profile) + L".ini";
        ASSERT_TRUE(testfiles::WriteBytes(folder.File(name.c_str()),
                                          testfiles::Utf16(std::wstring(L"[SHORTCUTS]\r\nHOTKEY31.KEY=") + row.key +
                                                           L"\r\n")));
    }
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(kLastProfileWithHotkey, 48950);
    RegisterProfileHotkeys(window);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        const int id = kProfileHotkeyBase + row.profile;
        EXPECT_EQ(ProfileHotkeyId(row.profile, 0), row.registered ? id : 0);
        // Only a registered id can be removed; it is registered again at once.
        const bool removed = UnregisterHotKey(window, id) != FALSE;
        EXPECT_EQ(removed, row.registered);
        if (removed) {
            EXPECT_TRUE(RegisterHotKey(window, id, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F21));
        }
        if (id > 0xFFFF) {
            EXPECT_FALSE(UnregisterHotKey(window, id & 0xFFFF));
        }
    }
    EXPECT_FALSE(UnregisterHotKey(window, 0xBFFF)) << "the trial id stays free";
    UnregisterProfileHotkeys(window);
    EXPECT_FALSE(UnregisterHotKey(window, kProfileHotkeyBase + kLastProfileWithHotkey)) << "removed with the others";
    DestroyWindow(window);
    wcscpy_s(g_SettingsPath, savedPath);
}

}  // namespace
