// Rights of the process, the Users access entry on the mirror and on
// "Global\" objects (read back with the security API, also after a section
// rewrite), and the shell launch without a desktop shell.
#include "frame/store/frame_internal.h"
#include "frame/app/process.h"
#include "frame/app/restart_internal.h"
#include "frame/desktop_shell_standin.h"
#include "frame/frame_test_files.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "shared/shared.h"
#include <gtest/gtest.h>
#include "support/e2e.h"
#include <aclapi.h>
#include <exdisp.h>
#include <sddl.h>
#include <shlobj.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace testfiles;

namespace {

// The access mask of the allow entry for BUILTIN\Users, 0 when there is none.
ACCESS_MASK UsersAllowMask(const std::wstring& name, SE_OBJECT_TYPE type) {
    // The list returned in dacl lies inside the descriptor's memory, so only the descriptor is
    // freed, and only after the last entry has been read.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return 0;
    BYTE usersSid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(usersSid);
    CreateWellKnownSid(WinBuiltinUsersSid, nullptr, usersSid, &sidSize);
    ACCESS_MASK mask = 0;
    // A call that succeeds can still hand back a null list, which Windows treats as access for
    // everyone. Here it counts as no entry and gives 0, because the tests look for an explicit
    // entry.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        // Every entry starts with the same header, so the type may be read through this cast.
        // SidStart is meaningful only once the type has proved to be a plain allow entry.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // One SID can have several allow entries, for example one inherited and one set directly,
        // so their masks are joined. Deny entries are not subtracted.
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, usersSid))
            mask |= allowed->Mask;
    }
    LocalFree(descriptor);
    return mask;
}

// Read, write and execute, as generic rights or as the object's own rights.
bool GrantsReadWriteExecute(ACCESS_MASK mask, SE_OBJECT_TYPE type) {
    // All three generic bits must be there. A mask with only GENERIC_READ and GENERIC_WRITE falls
    // through to the specific rights below.
    const ACCESS_MASK generic = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE;
    if ((mask & generic) == generic) return true;
    // Windows may store generic rights already mapped to the object's own, so the mask read back
    // can lack the generic bits. The three file sets overlap in the standard rights, so the test
    // is against their union: 0x120089, 0x120116 and 0x1200A0 give 0x1201BF, which full access
    // (0x1F01FF) contains.
    if (type == SE_FILE_OBJECT)
        return (mask & (FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE)) ==
               (FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE);
    // For a section the three map rights are 4, 2 and 8, so the mask must contain 0xE. Extra bits
    // do no harm.
    return (mask & (SECTION_MAP_READ | SECTION_MAP_WRITE | SECTION_MAP_EXECUTE)) ==
           (SECTION_MAP_READ | SECTION_MAP_WRITE | SECTION_MAP_EXECUTE);
}

// The folder is shared by all users of the machine. The path has no trailing backslash, so callers
// put one before the file name.
std::wstring MirrorFolder() {
    wchar_t common[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common);
    return std::wstring(common) + L"\\Tavimo";
}

// Whether this system keeps an access list set on a file (Wine maps it to
// Unix modes and drops the entries).
bool FilesKeepAccessLists() {
    // The probe uses a throwaway file and the same grant function the tests check. Success from
    // the grant is not enough: the entry must also be found when the list is read back.
    TempFolder folder(L"tqprobe");
    std::wstring file = folder.File(L"probe");
    WriteBytes(file, {});
    return GrantUsersAccess(file.c_str()) == 0 && UsersAllowMask(file, SE_FILE_OBJECT) != 0;
}

// Whether named kernel objects keep an access list set by name.
bool NamedObjectsKeepAccessLists(const wchar_t* name) {
    // There is no separate probe object here: the grant is made on the object the caller named,
    // which must exist, and it stays on it afterwards.
    return GrantUsersAccess(name) == 0 && UsersAllowMask(name, SE_KERNEL_OBJECT) != 0;
}

// Records every grant of a shared file with the file's content at that time.
std::vector<std::pair<std::wstring, Bytes>> g_Grants;
// Stands in for the grant hook. The content is read before the grant is passed on, so each record
// shows what was at that path when the hook was called, and the caller still gets the real result.
DWORD RecordGrant(HANDLE handle, const wchar_t* file) {
    g_Grants.emplace_back(file, ReadBytes(file));
    return GrantUsersAccessToHandle(handle);
}

// Each test gets a file of its own inside the real mirror folder, so it works under that folder's
// inherited access without touching the mirror. The name is made from the process id and the tick
// count to keep runs apart.
class MirrorAccessTest : public testing::Test {
protected:
    void SetUp() override {
        g_QuietErrors = true;
        // The result is not looked at, since the call also fails when the folder is already there.
        CreateDirectoryW(MirrorFolder().c_str(), nullptr);
        wchar_t name[64];
        swprintf_s(name, L"\\rights_test_%lu_%lu.ini", GetCurrentProcessId(), GetTickCount());
        file_ = MirrorFolder() + name;
    }
    void TearDown() override {
        // The call with only nulls makes the profile API let go of what it has cached, before the
        // file behind it is deleted.
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
        DeleteFileW(file_.c_str());
    }
    std::wstring file_;
};

TEST_F(MirrorAccessTest, EveryReplacementOfASharedFileIsGrantedAfterTheMove) {
    // The list is global, so it is emptied first: the counts below start from zero.
    g_Grants.clear();
    auto saved = g_GrantSharedFileAccess;
    g_GrantSharedFileAccess = RecordGrant;
    ASSERT_EQ(PrepareIniFile(file_.c_str(), true, nullptr), 0u);
    ASSERT_EQ(g_Grants.size(), 1u) << "a new shared file is granted";
    EXPECT_EQ(g_Grants[0].first, file_);
    // This write and the section rewrite below may add only one grant between them: the count goes
    // from 1 after the preparation to 2. A value written in place keeps the file and its access
    // list, while a replacement brings a new file.
    ASSERT_TRUE(WriteIniValueIfChanged(L"SETTINGS", L"INPUT_SPEED", L"2", file_.c_str()));
    const IniEntry entries[] = {{L"HOTKEY1.KEY", L"2,112"}};
    ASSERT_EQ(RewriteIniSection(file_.c_str(), L"SHORTCUTS", entries, 1), 0u);
    g_GrantSharedFileAccess = saved;
    ASSERT_EQ(g_Grants.size(), 2u) << "the replaced file is granted again";
    EXPECT_EQ(g_Grants[1].first, file_);
    // Equal bytes prove the order. Had the grant come before the move, the record would hold the
    // old content, which lacks the SHORTCUTS section, and would differ from the file as it is now.
    EXPECT_EQ(g_Grants[1].second, ReadBytes(file_)) << "the grant comes after the new file is in place";
    EXPECT_EQ(ReadIni(file_, L"SHORTCUTS", L"HOTKEY1.KEY"), L"2,112");
}

TEST_F(MirrorAccessTest, NewSharedFileGetsTheUsersEntryAndKeepsItThroughRewrites) {
    if (!FilesKeepAccessLists()) GTEST_SKIP() << "this system keeps no access lists on files";
    ASSERT_EQ(PrepareIniFile(file_.c_str(), true, nullptr), 0u);
    // A new file holds just the UTF-16 byte order mark, which makes the profile API store Unicode
    // text in it.
    EXPECT_EQ(ReadBytes(file_), (Bytes{0xFF, 0xFE}));
    ACCESS_MASK mask = UsersAllowMask(file_, SE_FILE_OBJECT);
    EXPECT_TRUE(GrantsReadWriteExecute(mask, SE_FILE_OBJECT)) << std::hex << mask;

    ASSERT_TRUE(WriteIniValueIfChanged(L"SETTINGS", L"INPUT_SPEED", L"2", file_.c_str()));
    const IniEntry entries[] = {{L"HOTKEY1.KEY", L"2,112"}};
    // The second round rewrites a file that is itself a replacement, so the entry has to survive
    // more than the first exchange. The SETTINGS value is checked too, because a rewrite of one
    // section must carry the others over.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(RewriteIniSection(file_.c_str(), L"SHORTCUTS", entries, 1), 0u);
        mask = UsersAllowMask(file_, SE_FILE_OBJECT);
        EXPECT_TRUE(GrantsReadWriteExecute(mask, SE_FILE_OBJECT)) << "after a rewrite: " << std::hex << mask;
        EXPECT_EQ(ReadIni(file_, L"SETTINGS", L"INPUT_SPEED"), L"2");
        EXPECT_EQ(ReadIni(file_, L"SHORTCUTS", L"HOTKEY1.KEY"), L"2,112");
    }
}

TEST_F(MirrorAccessTest, RewriteOfAPrivateFileGrantsNothing) {
    TempFolder folder;
    std::wstring file = folder.File(L"tq.ini");
    ASSERT_EQ(PrepareIniFile(file.c_str(), false, nullptr), 0u);
    const IniEntry entries[] = {{L"KEY1", L"1,65"}};
    ASSERT_EQ(RewriteIniSection(file.c_str(), L"SHORTCUTS", entries, 1), 0u);
    // Inherited entries may give Users some access to the folder, so the check is that the full
    // read, write and execute set is missing, not that the mask is 0. It also holds where no
    // access lists are kept.
    EXPECT_FALSE(GrantsReadWriteExecute(UsersAllowMask(file, SE_FILE_OBJECT), SE_FILE_OBJECT));
}

TEST_F(MirrorAccessTest, TheMirrorItselfIsMadeWithTheMarkAndTheEntry) {
    wchar_t expected[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(true, -1, false, expected));
    // This must be asked between the two path calls: the call with true is the one expected to
    // leave a file behind, and afterwards it could not be told whether the mirror was there
    // before.
    bool existed = Exists(expected);
    wchar_t mirror[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(true, -1, true, mirror));
    EXPECT_STREQ(mirror, expected);
    Bytes bytes = ReadBytes(mirror);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    // A mirror that was already there may carry any access list, so the entry is required only of
    // one made by this test.
    if (!existed && FilesKeepAccessLists()) {
        EXPECT_TRUE(GrantsReadWriteExecute(UsersAllowMask(mirror, SE_FILE_OBJECT), SE_FILE_OBJECT));
    }
}

TEST(GlobalObjectAccess, GlobalSectionGetsTheUsersEntry) {
    wchar_t name[64];
    swprintf_s(name, L"Global\\Tavimo Test Map %lu", GetCurrentProcessId());
    // A 64-byte section backed by the paging file. The handle stays open to the end, because the
    // name disappears with the last handle and the calls by name would then find nothing.
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name);
    ASSERT_NE(section, nullptr) << GetLastError();
    // This check has already granted access once, so the grant below is a repeat on an object that
    // has the entry, and it must succeed as well.
    if (!NamedObjectsKeepAccessLists(name)) {
        CloseHandle(section);
        GTEST_SKIP() << "this system sets no access lists on kernel objects by name";
    }
    EXPECT_EQ(GrantUsersAccess(name), 0u);
    ACCESS_MASK mask = UsersAllowMask(name, SE_KERNEL_OBJECT);
    EXPECT_TRUE(GrantsReadWriteExecute(mask, SE_KERNEL_OBJECT)) << std::hex << mask;
    CloseHandle(section);
}

TEST(ProcessRights, UiAccessQueryAndUserSid) {
    // Without a manifest asking for it no process has UI access; a failed
    // query counts as none.
    EXPECT_FALSE(HasUiAccess());

    wchar_t sid[520];
    ASSERT_TRUE(GetCurrentUserSidString(sid));
    // The same SID found another way: by the account name.
    wchar_t user[256];
    DWORD userLength = 256;
    ASSERT_TRUE(GetUserNameW(user, &userLength));
    BYTE account[SECURITY_MAX_SID_SIZE];
    DWORD accountSize = sizeof(account);
    wchar_t domain[256];
    DWORD domainLength = 256;
    SID_NAME_USE use;
    // Both size arguments go in as the buffer's capacity and come back as the length used, so they
    // have to be set before the call.
    ASSERT_TRUE(LookupAccountNameW(nullptr, user, account, &accountSize, domain, &domainLength, &use));
    wchar_t* expected = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(account, &expected));
    EXPECT_STREQ(sid, expected);
    // The string was allocated by the conversion and belongs to the caller, who frees it with
    // LocalFree.
    LocalFree(expected);
    EXPECT_FALSE(GetCurrentUserSidString(nullptr));
}

// The administrator test asks the token this thread runs with: the process's
// own (every Wine process is an administrator), and one with the
// Administrators group kept for denying only, as an unelevated user's token has.
TEST(Rights, AdministratorIsTheTokensAdministratorsGroup) {
    HANDLE own = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE, &own));
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(administrators);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize));
    SID_AND_ATTRIBUTES disable = {administrators, 0};
    HANDLE restricted = nullptr;
    // Disabling the group doesn't take it out of the token: it stays there, marked for denying
    // only. A test that merely looked for the SID in the token would still answer yes, which is
    // what the second row rules out.
    ASSERT_TRUE(CreateRestrictedToken(own, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted));
    HANDLE ownCopy = nullptr, restrictedCopy = nullptr;
    // A thread can take on only an impersonation token, while the process's token and the
    // restricted one made from it are primary tokens. Hence the two copies.
    ASSERT_TRUE(DuplicateToken(own, SecurityImpersonation, &ownCopy));
    ASSERT_TRUE(DuplicateToken(restricted, SecurityImpersonation, &restrictedCopy));
    const struct {
        const char* what;
        HANDLE token;
        bool administrator;
    } rows[] = {{"the process's token", ownCopy, true}, {"Administrators for denying only", restrictedCopy, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A null thread means the current one. The token is dropped again at the end of each
        // round, so that later code doesn't run with the restricted one.
        ASSERT_TRUE(SetThreadToken(nullptr, row.token));
        EXPECT_EQ(IsUserAdministrator(), row.administrator);
        RevertToSelf();
    }
    // The answer must follow the token at each call: after the false of the last row it has to be
    // true again, so a remembered result would fail here. This and the first row need a test
    // process that runs as administrator.
    EXPECT_TRUE(IsUserAdministrator()) << "back on the process's token";
    CloseHandle(restrictedCopy);
    CloseHandle(ownCopy);
    CloseHandle(restricted);
    CloseHandle(own);
}

TEST(ShellLaunch, StartsTheProgramThroughTheDesktopShell) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    EXPECT_EQ(ShellExecuteAsDesktopUser(nullptr, nullptr, nullptr), E_INVALIDARG);
    // A copy left from an earlier run would own the window that the rows below take as the sign of
    // a start.
    e2e::KillAllNamed(L"tqtarget.exe");
    wchar_t log[MAX_PATH];
    GetTempPathW(MAX_PATH, log);
    wcscat_s(log, L"tq_shell_launch.log");
    const std::wstring target = e2e::BinPath(L"tqtarget.exe");
    // The quotes keep the log path one argument even when the temporary folder's name has spaces.
    const std::wstring arguments = std::wstring(L"\"") + log + L"\"";
    const struct {
        const char* what;
        int shell;   // -1 the system's (the prefix's desktop), else a stand-in kind
        HRESULT result;
        bool started;
    } rows[] = {
        {"the prefix's desktop shell starts the program", -1, S_OK, true},
        {"no desktop shell: its own result", DesktopShellStandIn::ABSENT, REGDB_E_CLASSNOTREG, false},
        {"a shell without a desktop window", DesktopShellStandIn::NO_DESKTOP, E_FAIL, false},
        {"the desktop's shell is asked as Windows asks it", DesktopShellStandIn::DESKTOP, S_OK, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<DesktopShellStandIn> shell;
        if (row.shell >= 0) {
            shell = std::make_unique<DesktopShellStandIn>(static_cast<DesktopShellStandIn::Kind>(row.shell));
            ASSERT_TRUE(shell->Registered());
        }
        EXPECT_EQ(ShellExecuteAsDesktopUser(target.c_str(), arguments.c_str(), e2e::BinDir().c_str()), row.result);
        // Without a shell there are no calls to compare. The shell without a desktop window must
        // still have been asked for it, but with no execute following: its count is 0.
        if (shell && row.shell != DesktopShellStandIn::ABSENT) {
            const DesktopShellCalls& calls = shell->Calls();
            EXPECT_EQ(calls.findWindowClass, SWC_DESKTOP);
            EXPECT_EQ(calls.findWindowOptions, SWFO_NEEDDISPATCH);
            EXPECT_EQ(calls.executes, row.started ? 1 : 0);
            if (row.started) {
                EXPECT_EQ(calls.file, target);
                EXPECT_EQ(calls.arguments, arguments);
                EXPECT_EQ(calls.folder, e2e::BinDir());
                EXPECT_EQ(calls.verb, L"open");
                EXPECT_EQ(calls.show, SW_SHOWNORMAL);
            }
        }
        if (row.started) {
            EXPECT_NE(e2e::WaitTopWindow(L"TqTarget", 0, true, 10000), nullptr) << "the program runs";
        } else {
            // A failure must not be made up for by starting the program some other way, so besides
            // the error code there must be no window.
            EXPECT_EQ(e2e::FindTopWindow(L"TqTarget"), nullptr) << "nothing was started";
        }
        // The window has to be gone before the next round, or a row that expects no start would
        // find the one from this row.
        e2e::KillAllNamed(L"tqtarget.exe");
        e2e::WaitUntil([] { return e2e::FindTopWindow(L"TqTarget") == nullptr; }, 10000);
    }
    DeleteFileW(log);
    CoUninitialize();
}

}  // namespace

namespace {

// A launch that succeeds without starting anything.
INT_PTR LaunchedWithoutStarting(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) { return 42; }

}  // namespace

TEST(InstanceMutex, EverySignedInUserMayWaitOnIt) {
    // An unelevated second start and the helpers watching for this instance's
    // end wait on the mutex of an elevated instance; the copy elevated with an
    // administrator's credentials (another account) on the one an instance
    // hands over with.
    const struct {
        const char* mutex;
        // A plain function pointer, so the lambdas capture nothing. Each of them leaves the mutex
        // it made in g_InstanceMutex, where the checks pick it up.
        bool (*take)();
        const wchar_t* name;
    } cases[] = {
        {"instance mutex", [] { return CreateInstanceMutex(L"rights test") == ERROR_SUCCESS; }, L"Tavimo rights test"},
        {"hand-over mutex",
         [] {
             g_RestartSeams.launch = LaunchedWithoutStarting;
             const INT_PTR result = HandOverToElevatedCopy(nullptr, false);
             g_RestartSeams.launch = nullptr;
             return result > 32;
         },
         L"Tavimo UAP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mutex);
        ASSERT_TRUE(c.take());
        ASSERT_NE(nullptr, g_InstanceMutex);
        EXPECT_TRUE(e2e::MutexExists(c.name));
        // The rights are read from the open handle, so this comes before the close. The close in
        // turn lets the next case start without a mutex.
        DWORD rights = e2e::SignedInUsersRights(g_InstanceMutex);
        CloseInstanceMutex();
        EXPECT_EQ(static_cast<DWORD>(SYNCHRONIZE), rights & SYNCHRONIZE);
        // Waiting needs SYNCHRONIZE alone. The rights ruled out here would let every signed-in
        // user change the mutex's access list or owner.
        EXPECT_EQ(0u, rights & (WRITE_DAC | WRITE_OWNER | DELETE));
    }
}
