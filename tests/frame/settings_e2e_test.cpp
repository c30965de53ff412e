// The real program on real settings files in the test prefix: a fresh start,
// out-of-range values, profiles and the mirror's access entry.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <aclapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <cstring>
#include <functional>
#include <string>

using settings_test::ReadValue;
using settings_test::WriteIni;

namespace {

bool ModuleLoaded(DWORD pid, const wchar_t* name) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snap == INVALID_HANDLE_VALUE) {
        // A failed snapshot is reported as a test failure of its own. The callers expect false, so
        // returning it quietly would look like proof that the module isn't loaded.
        ADD_FAILURE() << "no module snapshot of the program: " << GetLastError();
        return false;
    }
    MODULEENTRY32W entry = {};
    // The size must be filled in first, or Module32FirstW refuses the structure.
    entry.dwSize = sizeof entry;
    bool found = false;
    // The search stops at the first match and ignores case, as module names may be spelled either
    // way.
    for (BOOL ok = Module32FirstW(snap, &entry); ok && !found; ok = Module32NextW(snap, &entry))
        found = _wcsicmp(entry.szModule, name) == 0;
    CloseHandle(snap);
    return found;
}

// The path ends in a backslash, so file names can be appended directly.
std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The tests share the real settings paths of the current account, so each one starts and ends with
// the settings files removed. They can't run side by side.
class SettingsE2eTest : public testing::Test {
protected:
    void SetUp() override {
        // Running copies go first: one that is still alive could write its settings again after
        // they were deleted.
        e2e::KillAllNamed(L"tq.exe");
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        // On a fresh system the folder is missing, and WriteIni returns without a word when it
        // can't open its file.
        CreateDirectoryW(user_.c_str(), nullptr);
        RemoveSettings();
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may have left the program running.
        e2e::KillAllNamed(L"tq.exe");
        RemoveSettings();
    }
    void RemoveSettings() {
        // These are the main file and the two profiles that the tests name. A leftover tq_3.ini
        // would turn the test of a missing profile into one of an existing profile.
        for (const wchar_t* name : {L"tq.ini", L"tq_2.ini", L"tq_3.ini"}) DeleteFileW((user_ + name).c_str());
        DeleteFileW(mirror_.c_str());
    }
    // Runs the program until its window shows, checks the mirror written at
    // start, then closes it and waits for its end.
    void RunOnce(const std::function<void()>& whileRunning = nullptr, DWORD* pid = nullptr,
                 const wchar_t* exe = L"tq.exe") {
        e2e::Process tq;
        ASSERT_TRUE(tq.Start(e2e::BinPath(exe), L""));
        // The search is tied to this process's id, so a window with the same name from another
        // process doesn't count.
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
        ASSERT_NE(window, nullptr);
        // The id is handed out before the callback runs, because a callback may read it through
        // the same variable, as the speech test does.
        if (pid) *pid = tq.Id();
        if (whileRunning) whileRunning();
        // The message is posted, not sent, so the test doesn't hang in the call if the program is
        // slow to close. The wait below has the time limit.
        PostMessageW(window, WM_CLOSE, 0, 0);
        // A start value other than 0, so that a code that was never filled in can't pass for a
        // clean exit.
        DWORD code = 99;
        // The end saves every setting and joins the program's threads; on a
        // loaded machine that can take many times its usual second.
        ASSERT_TRUE(tq.WaitExit(60000, &code)) << "still running 60 s after it was told to close";
        EXPECT_EQ(code, 0u);
    }
    // A missing key reads as "<absent>", which tells it apart from a key with an empty value:
    // INPUT_LIST2 is expected as the latter, RUN_AS_ADMIN as the former.
    std::wstring Setting(const wchar_t* file, const wchar_t* key, const wchar_t* section = L"SETTINGS") {
        return ReadValue(user_ + file, section, key);
    }
    std::wstring user_;
    std::wstring mirror_;
};

TEST_F(SettingsE2eTest, FreshStartWritesTheMirrorAndAtExitEveryDefault) {
    // PAUSED can be seen in the mirror only while the program runs, so it is read in the callback;
    // the checks after the exit expect it to be gone.
    RunOnce([this] {
        EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"INPUT_METHOD"), L"2") << "the mirror is written at start";
        EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"PAUSED"), L"0");
        EXPECT_EQ(ReadValue(mirror_, L"SHORTCUTS", L"HOTKEY1.KEY"), L"5,77");
    });
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } defaults[] = {
        {L"INPUT_SPEED", L"0"},      {L"MOVE_SPEED", L"0"},          {L"SCROLL", L"1"},
        {L"INPUT_METHOD", L"2"},     {L"PAUSE_WHEN", L"7"},          {L"VMC_PORT", L"-1"},
        {L"ALWAYS_ON_TOP", L"1"},    {L"AUTO_HIDE", L"1"},           {L"WINDOW_POS", L"-1"},
        {L"TRANSPARENT", L"0,127"},  {L"CALIBRATION_TYPE", L"0,9"},  {L"INPUT_LIST", L"0,1,2,3,5,-1"},
        {L"INPUT_LIST2", L""},       {L"SUB_TYPE", L"0"},            {L"MAGNIFIER", L"0"},
        {L"KEYBOARD_TYPE", L"0"},    {L"ZOOM_INCREMENT", L"100"},    {L"COLOR_TYPE", L"0"},
        {L"VK_DRAG", L"0"},          {L"EYE_TO_USE", L"0"},          {L"MOVE_METHOD", L"0"},
        {L"RUN_AS_ADMIN", L"<absent>"},                              {L"WINDOW_X", L"<absent>"},
        {L"COLOR_SEL_ACTION_BORDER", L"<absent>"},
    };
    for (const auto& row : defaults) {
        // The trace needs narrow text. Copying character by character is enough because the keys
        // are plain ASCII.
        SCOPED_TRACE(testing::Message() << std::string(row.key, row.key + wcslen(row.key)));
        EXPECT_EQ(Setting(L"tq.ini", row.key), row.value);
    }
    EXPECT_EQ(Setting(L"tq.ini", L"VK_JOY", L"VK_JOY"), L"0");
    EXPECT_NE(Setting(L"tq.ini", L"KEY1", L"SHORTCUTS"), L"<absent>") << "the default main-bar buttons";
    EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"PAUSED"), L"<absent>") << "removed at exit";
    EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"SID"), L"<absent>");
    EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"KEYBOARD_TYPE"), L"<absent>") << "not in the mirror subset";
}

TEST_F(SettingsE2eTest, NewProfileKeepsTheDefaultVoiceCommandsAcrossStarts) {
    // This first run creates the profile. The loop then checks, runs the program once more and
    // checks again, which makes two starts in all: the second has to read back the commands the
    // first one saved.
    RunOnce();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run ? "after the second start" : "after the first start");
        EXPECT_EQ(Setting(L"tq.ini", L"INPUT_TYPE", L"SP_RECO"), L"0,1,2,3");
        EXPECT_EQ(Setting(L"tq.ini", L"SP_RECO", L"SP_RECO"), L"0");
        const wchar_t* phrases[] = {L"Left click", L"Double click", L"Drag", L"Right click"};
        for (int i = 0; i < 4; ++i) {
            // The keys count from 1 and the array from 0, so i = 0 looks for "Left click" under
            // SP_RECO1.PHRASE.
            std::wstring key = L"SP_RECO" + std::to_wstring(i + 1) + L".PHRASE";
            EXPECT_EQ(Setting(L"tq.ini", key.c_str(), L"SP_RECO"), phrases[i]);
        }
        if (!run) RunOnce();
    }
}

// With voice commands off nothing needs the speech runtime: a start that makes
// the default commands leaves it unloaded (looked at once the start is done:
// the late start-up steps, the speech start among them, have run), and the
// exit still writes them.
TEST_F(SettingsE2eTest, DefaultVoiceCommandsLeaveTheSpeechRuntimeUnloaded) {
    // The log is shared memory that the test creates before any start and keeps open for both
    // cases, so it can follow the program's start-up steps from outside.
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(StepLog), TQ_STARTUP_LOG_NAME);
    ASSERT_NE(mapping, nullptr);
    auto* steps = static_cast<StepLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(StepLog)));
    ASSERT_NE(steps, nullptr);
    // The assertions below leave the function early, so the view and the mapping are released by a
    // destructor. It is declared after both were obtained, and so never gets a null.
    struct Unmap {
        HANDLE mapping;
        void* view;
        ~Unmap() {
            UnmapViewOfFile(view);
            CloseHandle(mapping);
        }
    } unmap = {mapping, steps};
    auto started = [&] {
        // The count is checked against the capacity as well, so a count larger than the array
        // doesn't lead to reading past its end.
        for (LONG i = 0; i < steps->count && i < kStepLogCapacity; ++i)
            if (strcmp(steps->entries[i].step, "connect loop begins") == 0) return true;
        return false;
    };
    const struct {
        const wchar_t* name;
        const wchar_t* file;   // null: no settings file
    } cases[] = {
        {L"a new profile", nullptr},
        {L"a profile without the voice section", L"[SETTINGS]\nINPUT_SPEED=1\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << std::string(row.name, row.name + wcslen(row.name)));
        // Without this the second case would start from the tq.ini that the first one saved at its
        // exit.
        RemoveSettings();
        if (row.file) WriteIni(user_ + L"tq.ini", row.file);
        // The log outlives a run. If it weren't cleared, the step found in the first case would
        // end the wait of the second at once, before its start-up had run.
        ZeroMemory(steps, sizeof(StepLog));
        DWORD pid = 0;
        RunOnce(
            [&] {
                // Looked at twice: here for a load before the window shows, and below for one in
                // the late start-up steps.
                EXPECT_FALSE(ModuleLoaded(pid, L"sapi.dll")) << "loaded as the window shows";
                // A failed assertion leaves only this lambda. RunOnce then goes on to close the
                // program and wait for its end.
                ASSERT_TRUE(e2e::WaitUntil(started, 60000)) << "the start-up did not end";
                EXPECT_FALSE(ModuleLoaded(pid, L"sapi.dll")) << "loaded during the start";
            },
            &pid, L"tq_hooked.exe");
        EXPECT_EQ(Setting(L"tq.ini", L"INPUT_TYPE", L"SP_RECO"), L"0,1,2,3");
        const wchar_t* phrases[] = {L"Left click", L"Double click", L"Drag", L"Right click"};
        for (int i = 0; i < 4; ++i) {
            std::wstring key = L"SP_RECO" + std::to_wstring(i + 1) + L".PHRASE";
            EXPECT_EQ(Setting(L"tq.ini", key.c_str(), L"SP_RECO"), phrases[i]);
        }
    }
}

TEST_F(SettingsE2eTest, OutOfRangeValuesAreClampedAndWrittenBackClamped) {
    // The values cover several outcomes. Some move to the nearest limit: INPUT_SPEED 9 becomes 5,
    // MOVE_SPEED -12 becomes -5, and the 300 in TRANSPARENT becomes 255. Others fall back to the
    // fresh-start default, as VMC_PORT 80 to -1 and PAUSE_WHEN 99999 to 7. The colour with a 999
    // in it is dropped as a whole, and INPUT_LIST 11,3,3,-4 loses the invalid and repeated
    // entries, leaving 3.
    WriteIni(user_ + L"tq.ini",
             L"[SETTINGS]\nINPUT_SPEED=9\nMOVE_SPEED=-12\nVMC_PORT=80\nPAUSE_WHEN=99999\nTRANSPARENT=1,300\n"
             L"WINDOW_POS=12\nEYE_TO_USE=9\nINPUT_METHOD=-4\nCALIBRATION_TYPE=1,40\nVK_DRAG=300\n"
             L"COLOR_SEL_ACTION_BORDER=1,2,999\nINPUT_LIST=11,3,3,-4\n");
    // The mirror is written at start, so a 5 here shows that the value was corrected on loading
    // and not just when it was saved at the exit.
    RunOnce([this] { EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"INPUT_SPEED"), L"5"); });
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } rows[] = {
        {L"INPUT_SPEED", L"5"},       {L"MOVE_SPEED", L"-5"},       {L"VMC_PORT", L"-1"},
        {L"PAUSE_WHEN", L"7"},        {L"TRANSPARENT", L"1,255"},   {L"WINDOW_POS", L"-1"},
        {L"EYE_TO_USE", L"0"},        {L"INPUT_METHOD", L"2"},      {L"CALIBRATION_TYPE", L"1,16"},
        {L"VK_DRAG", L"0"},           {L"COLOR_SEL_ACTION_BORDER", L"<absent>"},
        {L"INPUT_LIST", L"3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::string(row.key, row.key + wcslen(row.key)));
        EXPECT_EQ(Setting(L"tq.ini", row.key), row.value);
    }
}

TEST_F(SettingsE2eTest, ProfileSelectsItsOwnFile) {
    // The two files give different speeds, so the 3 in the mirror can only have come from
    // tq_2.ini. The profile number itself is read from tq.ini.
    WriteIni(user_ + L"tq.ini", L"[SETTINGS]\nPROFILE=2\nINPUT_SPEED=1\n");
    WriteIni(user_ + L"tq_2.ini", L"[SETTINGS]\nINPUT_SPEED=3\n");
    RunOnce([this] { EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"INPUT_SPEED"), L"3"); });
    EXPECT_EQ(Setting(L"tq_2.ini", L"INPUT_METHOD"), L"2") << "the profile's file is the one written";
    EXPECT_EQ(Setting(L"tq_2.ini", L"INPUT_SPEED"), L"3");
    // A save writes INPUT_METHOD into the file it goes to, so its absence shows that tq.ini was
    // left alone at the exit.
    EXPECT_EQ(Setting(L"tq.ini", L"INPUT_METHOD"), L"<absent>");
    EXPECT_EQ(Setting(L"tq.ini", L"INPUT_SPEED"), L"1");

    // A profile whose file does not exist leaves tq.ini current.
    RemoveSettings();
    WriteIni(user_ + L"tq.ini", L"[SETTINGS]\nPROFILE=3\nINPUT_SPEED=-2\n");
    RunOnce();
    EXPECT_EQ(Setting(L"tq.ini", L"INPUT_METHOD"), L"2");
    // Choosing a profile must not create its file either.
    EXPECT_EQ(GetFileAttributesW((user_ + L"tq_3.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

// BUILTIN\Users may write the mirror: a secure-desktop instance or a second
// user's instance must still be able to update it after this one saved.
bool UsersMayWrite(const std::wstring& path) {
    // As this list is part of the descriptor, only the descriptor is freed, after the loop.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    BYTE usersSid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(usersSid);
    CreateWellKnownSid(WinBuiltinUsersSid, nullptr, usersSid, &size);
    bool allowed = false;
    for (DWORD i = 0; dacl && i < dacl->AceCount && !allowed; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
        // The type decides the layout of the rest, so the entry is read as an allow entry only
        // after this check.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        // Either bit is enough, because a generic right may be stored in its mapped form:
        // GENERIC_WRITE then comes back as file rights that include FILE_WRITE_DATA.
        if (EqualSid(&ace->SidStart, usersSid) && (ace->Mask & (GENERIC_WRITE | FILE_WRITE_DATA))) allowed = true;
    }
    LocalFree(descriptor);
    return allowed;
}

// Whether this system keeps a DACL set on a file at all (the Wine here
// reports success and keeps nothing).
bool FileDaclsPersist() {
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    wcscat(path, L"tq_dacl_probe.tmp");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // The file only has to exist: the access list is read and set by its name. It was opened
    // without sharing, so the handle is closed first.
    CloseHandle(file);
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool kept = false;
    if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old, nullptr,
                              &descriptor) == ERROR_SUCCESS) {
        BYTE usersSid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(usersSid);
        CreateWellKnownSid(WinBuiltinUsersSid, nullptr, usersSid, &size);
        EXPLICIT_ACCESSW access = {};
        access.grfAccessPermissions = GENERIC_WRITE;
        // SET_ACCESS replaces what the old list allowed Users, so the entry read back is the one
        // set here and not an inherited one beside it.
        access.grfAccessMode = SET_ACCESS;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        // With the SID form the name field carries a pointer to the SID, not a text.
        access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(usersSid);
        PACL updated = nullptr;
        // The new list is a separate allocation that joins the old entries with this one. It needs
        // its own LocalFree, and the old list must stay valid until the call is over.
        if (SetEntriesInAclW(1, &access, old, &updated) == ERROR_SUCCESS) {
            SetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, updated, nullptr);
            LocalFree(updated);
            // The answer comes from reading the list back, not from the result of setting it.
            kept = UsersMayWrite(path);
        }
        LocalFree(descriptor);
    }
    DeleteFileW(path);
    return kept;
}

TEST_F(SettingsE2eTest, MirrorKeepsTheUsersAccessEntryAfterEverySave) {
    // A key map makes every mirror save rewrite its VK_JOY section too.
    WriteIni(user_ + L"tq.ini", L"[VK_JOY]\nVK_JOY=1\nVK_JOY1.KEY=65\nVK_JOY1.VJOY=257\n");
    // Found out beforehand, so that where no list is kept the runs and the value checks still take
    // place and only the access checks fall away.
    bool daclsPersist = FileDaclsPersist();
    RunOnce([&] {
        if (daclsPersist) {
            EXPECT_TRUE(UsersMayWrite(mirror_)) << "after the save at start";
        }
    });
    // Unlike PAUSED, the key map is expected to stay in the mirror after the exit. It also shows
    // that the section really was written.
    EXPECT_EQ(ReadValue(mirror_, L"VK_JOY", L"VK_JOY1.KEY"), L"65");
    if (daclsPersist) {
        EXPECT_TRUE(UsersMayWrite(mirror_)) << "after the save at exit";
    }
    // The first run had to create the mirror, while this one finds it in place, so the entry must
    // also last through saves over an existing file.
    RunOnce();
    if (daclsPersist) {
        EXPECT_TRUE(UsersMayWrite(mirror_)) << "after a second run over the existing mirror";
    }
    EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"PAUSED"), L"<absent>");
    EXPECT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"INPUT_SPEED", L"1", mirror_.c_str()));
    // The skip comes last, so a failure in the checks above is still reported on such a system.
    if (!daclsPersist) GTEST_SKIP() << "this system keeps no DACL set on a file: the access entry can't be observed";
}

}  // namespace
