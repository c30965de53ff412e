// The programs' folder as the installer makes it, and a user's settings
// removed as the uninstaller removes them. Wine keeps no descriptor of a
// file: it shows every file as owned by the user who runs it, with rights
// taken from the Unix mode (full for SYSTEM and the owner, and read or more
// for Everyone as the mode gives others). So descriptors Wine cannot hold
// (other owners, rights of Users or Authenticated Users, a Windows root) are
// given to the folders above through the plug-in's seam, and those Wine can
// hold (a folder anyone may change, which it shows as Everyone with every
// right) are set on the folders themselves.
#include "service/host_link_race.h"
#include "setup/setup_internal.h"
#include "shared/shared_internal.h"
#include "support/e2e.h"
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <map>
#include <string>

namespace {

std::wstring Descriptor(const std::wstring& path) { return e2e::FileDescriptorText(path); }

bool MakeFolder(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl && !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    bool made = CreateDirectoryW(path.c_str(), sddl ? &attributes : nullptr) != FALSE;
    if (descriptor) LocalFree(descriptor);
    return made;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WriteFile(const std::wstring& path, const char* text, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = ::WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr) != FALSE;
    CloseHandle(file);
    return ok;
}

std::string ReadFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    char buffer[256];
    DWORD read = 0;
    ::ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

// Descriptors of Windows itself, as an administrator's machine shows them.
// C:\ (owned by TrustedInstaller; Authenticated Users may make folders in it,
// and may change what they make).
const wchar_t kWindowsRoot[] =
    L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
    L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
// A folder an administrator made in C:\: it inherits Authenticated Users' Modify.
const wchar_t kMadeInTheRoot[] =
    L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)"
    L"(A;OICIIOID;SDGXGWGR;;;AU)";
const wchar_t kAdministratorsOnly[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Stands for a descriptor owned by the administrators with a NULL DACL,
// which Wine's SDDL reading cannot make.
const wchar_t kNullDacl[] = L"(NULL DACL)";

// The descriptor of the SDDL text, or kNullDacl's, in LocalAlloc'ed memory.
DWORD MakeDescriptor(const wchar_t* sddl, PSECURITY_DESCRIPTOR* out) {
    if (wcscmp(sddl, kNullDacl) != 0)
        return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, out, nullptr)
                   ? ERROR_SUCCESS
                   : GetLastError();
    alignas(8) BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    SECURITY_DESCRIPTOR absolute;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize) ||
        !InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&absolute, sid, FALSE) || !SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE))
        return GetLastError();
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    void* relative = LocalAlloc(LPTR, size);
    if (!relative) return ERROR_NOT_ENOUGH_MEMORY;
    if (!MakeSelfRelativeSD(&absolute, relative, &size)) {
        DWORD code = GetLastError();
        LocalFree(relative);
        return code;
    }
    *out = relative;
    return ERROR_SUCCESS;
}

// The descriptors the seam gives instead of the folders' own, by path.
std::map<std::wstring, std::wstring> g_GivenDescriptors;

DWORD GivenDescriptor(HANDLE folder, const wchar_t* path, PSECURITY_DESCRIPTOR* out) {
    for (const auto& [given, sddl] : g_GivenDescriptors)
        if (_wcsicmp(given.c_str(), path) == 0) return MakeDescriptor(sddl.c_str(), out);
    return SystemReadFolderDescriptor(folder, path, out);
}

std::wstring g_MadeMeanwhile;
void MakeItMeanwhile(const wchar_t* path) {
    if (_wcsicmp(path, g_MadeMeanwhile.c_str()) == 0) CreateDirectoryW(path, nullptr);
}

class ProgramFolder : public ::testing::Test {
protected:
    std::wstring base_;
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_TRUE(GetTempPathW(MAX_PATH, temp));
        base_ = std::wstring(temp) + L"tqsetup_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryW(base_.c_str(), nullptr)) << GetLastError();
        g_ProgramFolderSeam.readDescriptor = GivenDescriptor;
        g_GivenDescriptors.clear();
    }
    void TearDown() override {
        g_ProgramFolderSeam = {SystemReadFolderDescriptor, [](const wchar_t*) {}};
        g_GivenDescriptors.clear();
        // Folders a test left anyone may change keep nothing from going.
        SetNamedSecurityInfoW(&base_[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr);
        EXPECT_EQ(RemoveTree(base_.c_str()), 0u);
    }
    std::wstring At(const wchar_t* name) const { return base_ + L"\\" + name; }
    DWORD Prepare(const std::wstring& folder, const std::wstring& programFiles, const std::wstring& earlier,
                  std::wstring* concerned = nullptr) {
        wchar_t about[MAX_PATH] = L"";
        // Wine shows every file as owned by the user who runs it: the test
        // installer's trust of that user.
        DWORD code = PrepareProgramFolder(folder.c_str(), programFiles.c_str(), earlier.c_str(), true, about);
        if (concerned) *concerned = about;
        return code;
    }
    // What a folder made with the administrators' descriptor shows here, and
    // what one made with inherited rules shows: not the same, or the checks
    // against them would tell nothing.
    std::wstring SecureReference() {
        std::wstring path = At(L"secure_reference");
        if (!Exists(path)) {
            EXPECT_TRUE(MakeFolder(path, kProgramFolderDescriptor));
        }
        return Descriptor(path);
    }
    std::wstring InheritedReference(const std::wstring& folder) {
        std::wstring path = folder + L"\\inherited_reference";
        if (!Exists(path)) {
            EXPECT_TRUE(MakeFolder(path, nullptr));
        }
        return Descriptor(path);
    }
};

struct JudgeRow {
    const char* what;
    const wchar_t* sddl;
    DWORD expected;
    bool volumeRoot = false;
    bool selfTrusted = true;   // a test installer's; the shipped one trusts nobody for being itself
};

TEST(FolderDescriptor, OnlyTrustedAccountsMayRenameAFolderAboveOrChangeItsRights) {
    const wchar_t* self = L"S-1-5-21-1-2-3-1001";
    const JudgeRow rows[] = {
        {"the Windows root", kWindowsRoot, ERROR_SUCCESS},
        {"administrators only", kAdministratorsOnly, ERROR_SUCCESS},
        {"owned by SYSTEM", L"O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;WD)", ERROR_SUCCESS},
        {"owned by the installer's own user", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;S-1-5-21-1-2-3-1001)", ERROR_SUCCESS},
        {"Users may write files in it, not rename", L"O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", ERROR_SUCCESS},
        {"Authenticated Users' Modify only for what is made in it", L"O:BAD:(A;;FA;;;BA)(A;OICIIO;FA;;;AU)",
         ERROR_SUCCESS},
        {"a folder an administrator made in C:\\", kMadeInTheRoot, kParentOpenToOthers},
        {"Users DELETE", L"O:BAD:(A;;FA;;;BA)(A;;SD;;;BU)", kParentOpenToOthers},
        {"Authenticated Users DELETE", L"O:BAD:(A;;FA;;;BA)(A;;0x10000;;;AU)", kParentOpenToOthers},
        {"Users FILE_DELETE_CHILD", L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)", kParentOpenToOthers},
        {"Everyone WRITE_DAC", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;WD)", kParentOpenToOthers},
        {"Users WRITE_OWNER", L"O:BAD:(A;;FA;;;BA)(A;;WO;;;BU)", kParentOpenToOthers},
        {"Users GENERIC_ALL", L"O:BAD:(A;;FA;;;BA)(A;;GA;;;BU)", kParentOpenToOthers},
        {"another user's full access", L"O:BAD:(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1002)", kParentOpenToOthers},
        {"a NULL DACL", kNullDacl, kParentOpenToOthers},
        {"no DACL at all", L"O:BA", kParentOpenToOthers},
        {"owned by another user", L"O:S-1-5-21-1-2-3-1002D:(A;;FA;;;SY)(A;;FA;;;BA)", kParentOwnerUntrusted},
        {"owned by Users", L"O:BUD:(A;;FA;;;SY)(A;;FA;;;BA)", kParentOwnerUntrusted},
        {"a new data volume's root: Authenticated Users Modify", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)",
         ERROR_SUCCESS, true},
        {"the same on a folder", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", kParentOpenToOthers},
        {"a root whose folders anyone may rename", L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;AU)", kParentOpenToOthers, true},
        {"a root anyone may give rights to", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;AU)", kParentOpenToOthers, true},
        {"owned by the installing administrator", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;SY)(A;;FA;;;BA)",
         kParentOwnerUntrusted, false, false},
        {"the installing administrator's own profile folder",
         L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", kParentOpenToOthers, false, false},
        {"administrators only, whoever installs", kAdministratorsOnly, ERROR_SUCCESS, false, false},
    };
    PSID selfSid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(self, &selfSid));
    for (const JudgeRow& row : rows) {
        SCOPED_TRACE(row.what);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(MakeDescriptor(row.sddl, &descriptor), 0u);
        EXPECT_EQ(JudgeFolderDescriptor(descriptor, row.selfTrusted ? selfSid : nullptr, row.volumeRoot), row.expected);
        LocalFree(descriptor);
    }
    LocalFree(selfSid);
}

TEST_F(ProgramFolder, ANewFolderAndTheMissingOnesAboveItAreMadeWithTheAdministratorsDescriptor) {
    const std::wstring secure = SecureReference();
    ASSERT_NE(secure, InheritedReference(base_));
    const std::wstring folder = At(L"a\\b\\Tavimo");
    std::wstring concerned;
    ASSERT_EQ(Prepare(folder, L"C:\\Program Files", L"", &concerned), 0u);
    EXPECT_EQ(concerned, folder);
    for (const wchar_t* made : {L"a", L"a\\b", L"a\\b\\Tavimo"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(made)));
        EXPECT_EQ(Descriptor(At(made)), secure);
    }
}

struct ThereRow {
    const char* what;
    bool withFile;
    DWORD expected;
};

TEST_F(ProgramFolder, AFolderAlreadyThereIsRefusedAndLeftAsItWas) {
    const std::wstring secure = SecureReference();
    const ThereRow rows[] = {
        {"empty", false, kFolderExists},
        {"holding a file", true, kFolderNotEmpty},
    };
    for (const ThereRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring folder = At(row.withFile ? L"full" : L"empty");
        ASSERT_TRUE(MakeFolder(folder, nullptr));
        if (row.withFile) {
            ASSERT_TRUE(WriteFile(folder + L"\\version.dll", "MZ"));
        }
        const std::wstring before = Descriptor(folder);
        ASSERT_NE(before, secure);
        std::wstring concerned;
        EXPECT_EQ(Prepare(folder, L"C:\\Program Files", L"", &concerned), row.expected);
        EXPECT_EQ(concerned, folder);
        EXPECT_EQ(Descriptor(folder), before);
        if (row.withFile) {
            EXPECT_EQ(ReadFile(folder + L"\\version.dll"), "MZ");
        }
    }
}

TEST_F(ProgramFolder, TheEarlierInstallationsFolderIsTakenAsItIs) {
    const std::wstring folder = At(L"Tavimo");
    ASSERT_TRUE(MakeFolder(folder, nullptr));
    ASSERT_TRUE(WriteFile(folder + L"\\tq.exe", "MZ"));
    const std::wstring before = Descriptor(folder);
    ASSERT_NE(before, SecureReference());
    std::wstring earlier = folder + L"\\";
    CharUpperW(&earlier[0]);
    EXPECT_EQ(Prepare(folder, L"C:\\Program Files", earlier), 0u);
    EXPECT_EQ(Descriptor(folder), before);
    EXPECT_EQ(ReadFile(folder + L"\\tq.exe"), "MZ");

    // A file in its place is no folder to install into.
    const std::wstring file = At(L"file");
    ASSERT_TRUE(WriteFile(file, "x"));
    EXPECT_EQ(Prepare(file, L"C:\\Program Files", file), kFolderIsFile);
    // Gone since: made anew, as any new folder.
    const std::wstring gone = At(L"gone\\Tavimo");
    EXPECT_EQ(Prepare(gone, L"C:\\Program Files", gone), 0u);
    EXPECT_EQ(Descriptor(gone), SecureReference());
    // Another folder than the earlier one is not taken.
    const std::wstring other = At(L"other");
    ASSERT_TRUE(MakeFolder(other, nullptr));
    EXPECT_EQ(Prepare(other, L"C:\\Program Files", folder), kFolderExists);
}

struct EarlierRow {
    const char* what;
    const wchar_t* parentSddl;
    const wchar_t* folderSddl;
    DWORD expected;
    bool aboutParent;
};

// An earlier setup may have taken a folder without these checks: an upgrade
// refuses it rather than install the service's new files where others can
// move them away, and leaves it as it was.
TEST_F(ProgramFolder, TheEarlierInstallationsFolderIsTakenOnlyWhereOthersCannotMoveIt) {
    wchar_t root[MAX_PATH];
    ASSERT_TRUE(GetVolumePathNameW(base_.c_str(), root, MAX_PATH));
    const EarlierRow rows[] = {
        {"administrators' folders", kAdministratorsOnly, kAdministratorsOnly, ERROR_SUCCESS, false},
        {"in a folder an administrator made in C:\\", kMadeInTheRoot, kAdministratorsOnly, kEarlierFolderOpen, true},
        {"in a folder owned by another user", L"O:S-1-5-21-1-2-3-1002D:(A;;FA;;;SY)(A;;FA;;;BA)", kAdministratorsOnly,
         kEarlierFolderOpen, true},
        {"in a folder with a NULL DACL", kNullDacl, kAdministratorsOnly, kEarlierFolderOpen, true},
        {"itself made in C:\\ by an administrator", kAdministratorsOnly, kMadeInTheRoot, kEarlierFolderOpen, false},
        {"itself one anyone may give rights to", kAdministratorsOnly, L"O:BAD:(A;;FA;;;BA)(A;;WD;;;WD)",
         kEarlierFolderOpen, false},
        {"itself one users may add files to", kAdministratorsOnly, L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1201bf;;;BU)",
         kEarlierFolderOpen, false},
        {"itself giving users the files made in it", kAdministratorsOnly,
         L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OIIO;FA;;;BU)", kEarlierFolderOpen, false},
        {"itself giving their creator the files made in it", kAdministratorsOnly,
         L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)", ERROR_SUCCESS, false},
    };
    int n = 0;
    for (const EarlierRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring parent = At((L"earlier" + std::to_wstring(++n)).c_str());
        const std::wstring folder = parent + L"\\Tavimo";
        ASSERT_TRUE(MakeFolder(parent, nullptr));
        ASSERT_TRUE(MakeFolder(folder, nullptr));
        ASSERT_TRUE(WriteFile(folder + L"\\tq.exe", "MZ"));
        const std::wstring before = Descriptor(folder);
        g_GivenDescriptors = {{root, kWindowsRoot}, {parent, row.parentSddl}, {folder, row.folderSddl}};
        std::wstring concerned;
        EXPECT_EQ(Prepare(folder, L"C:\\Program Files", folder, &concerned), row.expected);
        EXPECT_EQ(concerned, row.aboutParent ? parent : folder);
        EXPECT_EQ(Descriptor(folder), before);
        EXPECT_EQ(ReadFile(folder + L"\\tq.exe"), "MZ");
    }
}

TEST_F(ProgramFolder, UnderProgramFilesTheFoldersKeepTheRulesTheyInherit) {
    const std::wstring programFiles = At(L"Program Files");
    ASSERT_TRUE(MakeFolder(programFiles, nullptr));
    const std::wstring inherited = InheritedReference(programFiles);
    ASSERT_NE(inherited, SecureReference());
    const std::wstring folder = programFiles + L"\\Maker\\Tavimo";
    EXPECT_EQ(Prepare(folder, programFiles + L"\\", L""), 0u);
    EXPECT_EQ(Descriptor(folder), inherited);
    // Already there: taken, as it always was.
    EXPECT_EQ(Prepare(folder, programFiles, L""), 0u);
    // A name that only passes through Program Files leads elsewhere.
    const std::wstring outside = programFiles + L"\\..\\Outside";
    EXPECT_EQ(Prepare(outside, programFiles, L""), 0u);
    EXPECT_EQ(Descriptor(At(L"Outside")), SecureReference());
}

struct AboveRow {
    const char* what;
    const wchar_t* sddl;
    DWORD expected;
};

TEST_F(ProgramFolder, AFolderAboveThatOthersCanChangeIsRefusedAndNothingIsMadeUnderIt) {
    wchar_t root[MAX_PATH];
    ASSERT_TRUE(GetVolumePathNameW(base_.c_str(), root, MAX_PATH));
    const AboveRow rows[] = {
        {"administrators only", kAdministratorsOnly, ERROR_SUCCESS},
        {"made by an administrator in C:\\", kMadeInTheRoot, kParentOpenToOthers},
        {"Users DELETE_CHILD", L"O:BAD:(A;;FA;;;BA)(A;;0x1200e9;;;BU)", kParentOpenToOthers},
        {"Authenticated Users DELETE", L"O:BAD:(A;;FA;;;BA)(A;;0x1301a9;;;AU)", kParentOpenToOthers},
        {"a NULL DACL", kNullDacl, kParentOpenToOthers},
        {"owned by another user", L"O:S-1-5-21-1-2-3-1002D:(A;;FA;;;SY)(A;;FA;;;BA)", kParentOwnerUntrusted},
    };
    int n = 0;
    for (const AboveRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring parent = At((L"parent" + std::to_wstring(++n)).c_str());
        ASSERT_TRUE(MakeFolder(parent, nullptr));
        g_GivenDescriptors = {{root, kWindowsRoot}, {parent, row.sddl}};
        const std::wstring folder = parent + L"\\Apps\\Tavimo";
        std::wstring concerned;
        EXPECT_EQ(Prepare(folder, L"C:\\Program Files", L"", &concerned), row.expected);
        if (row.expected) {
            EXPECT_EQ(concerned, parent);
            EXPECT_FALSE(Exists(parent + L"\\Apps"));
        } else {
            EXPECT_TRUE(Exists(folder));
        }
    }
    // The root itself is weighed too.
    g_GivenDescriptors = {{root, kNullDacl}};
    std::wstring concerned;
    EXPECT_EQ(Prepare(At(L"underopenroot\\Tavimo"), L"C:\\Program Files", L"", &concerned), kParentOpenToOthers);
    EXPECT_EQ(_wcsicmp(concerned.c_str(), root), 0) << testing::PrintToString(concerned);
    EXPECT_FALSE(Exists(At(L"underopenroot")));
}

// The shipped installer, run here, where every file shows as the running
// user's own: no folder outside Program Files is taken, and none is made.
TEST_F(ProgramFolder, AFolderAboveOwnedByTheInstallingUserIsRefused) {
    const std::wstring folder = At(L"mine\\Tavimo");
    wchar_t concerned[MAX_PATH] = L"";
    EXPECT_EQ(PrepareProgramFolder(folder.c_str(), L"C:\\Program Files", L"", false, concerned),
              kParentOwnerUntrusted);
    EXPECT_FALSE(Exists(At(L"mine")));
}

// A folder anyone may change, as Wine can hold it (and Windows, as a NULL DACL).
TEST_F(ProgramFolder, AFolderAboveThatAnyoneMayChangeIsRefused) {
    const std::wstring open = At(L"open");
    ASSERT_TRUE(MakeFolder(open, nullptr));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(open.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, nullptr, nullptr),
              0u);
    std::wstring concerned;
    EXPECT_EQ(Prepare(open + L"\\Tavimo", L"C:\\Program Files", L"", &concerned), kParentOpenToOthers)
        << testing::PrintToString(Descriptor(open));
    EXPECT_EQ(concerned, open);
    EXPECT_FALSE(Exists(open + L"\\Tavimo"));
}

// Whoever holds a folder above open with the right to delete it (opened
// while its rights still allowed that) could rename it whatever its rights
// say now: the installer, which holds each without delete sharing, cannot
// open it then, and stops.
TEST_F(ProgramFolder, AFolderAboveSomeoneHoldsWithDeleteAccessIsRefused) {
    const std::wstring held = At(L"held");
    ASSERT_TRUE(MakeFolder(held, nullptr));
    HANDLE handle = CreateFileW(held.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    std::wstring concerned;
    EXPECT_EQ(Prepare(held + L"\\Tavimo", L"C:\\Program Files", L"", &concerned), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(concerned, held);
    EXPECT_FALSE(Exists(held + L"\\Tavimo"));
    CloseHandle(handle);
    EXPECT_EQ(Prepare(held + L"\\Tavimo", L"C:\\Program Files", L""), 0u);
}

TEST_F(ProgramFolder, AFolderSomeoneElseMakesMeanwhileIsRefused) {
    g_MadeMeanwhile = At(L"a\\Tavimo");
    g_ProgramFolderSeam.beforeMake = MakeItMeanwhile;
    std::wstring concerned;
    EXPECT_EQ(Prepare(g_MadeMeanwhile, L"C:\\Program Files", L"", &concerned), kFolderExists);
    EXPECT_EQ(concerned, g_MadeMeanwhile);
    EXPECT_EQ(Descriptor(At(L"a")), SecureReference());
    EXPECT_NE(Descriptor(g_MadeMeanwhile), SecureReference());
}

// Wine makes neither junctions nor symbolic links; it follows Unix symbolic
// links as Windows follows those.
TEST_F(ProgramFolder, ALinkOnTheWayIsRefused) {
    const std::wstring real = At(L"real"), link = At(L"link");
    ASSERT_TRUE(MakeFolder(real, nullptr));
    ASSERT_TRUE(MakeHostLink(real, link));
    std::wstring concerned;
    EXPECT_EQ(Prepare(link + L"\\Tavimo", L"C:\\Program Files", L"", &concerned), kFolderIsLink);
    EXPECT_EQ(concerned, link);
    EXPECT_FALSE(Exists(real + L"\\Tavimo"));
    EXPECT_TRUE(RemoveHostLink(link));
}

TEST_F(ProgramFolder, ATreeGoesWithItsReadOnlyFiles) {
    const std::wstring tree = At(L"tree");
    ASSERT_TRUE(MakeFolder(tree, nullptr));
    ASSERT_TRUE(MakeFolder(tree + L"\\sub", nullptr));
    ASSERT_TRUE(MakeFolder(tree + L"\\sub\\deeper", nullptr));
    ASSERT_TRUE(WriteFile(tree + L"\\tq.ini", "x", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteFile(tree + L"\\sub\\deeper\\profile.ini", "y", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(RemoveTree(tree.c_str()), 0u);
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(RemoveTree(tree.c_str()), 0u) << "what is gone already is no failure";
}

// A read-only file whose removal fails (a mapping of it is open, which
// keeps it from going) stays read-only, as it was.
TEST_F(ProgramFolder, AnEntryThatStaysKeepsItsReadOnlyAttribute) {
    const std::wstring tree = At(L"tree"), file = tree + L"\\tq.ini";
    ASSERT_TRUE(MakeFolder(tree, nullptr));
    ASSERT_TRUE(WriteFile(file, "x", FILE_ATTRIBUTE_READONLY));
    HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingW(opened, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(opened);
    ASSERT_TRUE(mapping);
    const DWORD code = RemoveTree(tree.c_str());
    const DWORD attributes = GetFileAttributesW(file.c_str());
    CloseHandle(mapping);
    EXPECT_NE(code, 0u);
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << attributes;
    EXPECT_EQ(RemoveTree(tree.c_str()), 0u);
}

// The installer's own call, through the plug-in as makensis calls it: a path
// longer than the plug-in takes is refused whole, never cut down to the name
// of whatever its first characters name (here a file, which would go).
TEST_F(ProgramFolder, ThePlugInRefusesAPathTooLongForItRatherThanCuttingIt) {
    struct StackEntry {
        StackEntry* next;
        wchar_t text[1];
    };
    using Entry = void(__cdecl*)(HWND, int, wchar_t*, StackEntry**, void*);
    HMODULE plugIn = LoadLibraryW(e2e::BinPath(L"tqsetup.dll").c_str());
    ASSERT_NE(plugIn, nullptr);
    auto removeTree = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(plugIn, "RemoveTree")));
    auto prepareFolder = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(plugIn, "PrepareFolder")));
    ASSERT_TRUE(removeTree && prepareFolder);
    const int stringSize = 1024;
    auto push = [&](StackEntry** top, const std::wstring& text) {
        auto* entry = static_cast<StackEntry*>(GlobalAlloc(GPTR, sizeof(StackEntry) + stringSize * sizeof(wchar_t)));
        wcsncpy_s(entry->text, stringSize, text.c_str(), _TRUNCATE);
        entry->next = *top;
        *top = entry;
    };
    auto pop = [&](StackEntry** top) {
        std::wstring text = (*top)->text;
        StackEntry* next = (*top)->next;
        GlobalFree(*top);
        *top = next;
        return text;
    };
    // A file whose path is as long as the plug-in takes (MAX_PATH - 1).
    std::wstring file = base_ + L"\\";
    file += std::wstring(MAX_PATH - 1 - file.size(), L'a');
    ASSERT_TRUE(WriteFile(file, "x"));
    const std::wstring tooLong = file + L"\\Tavimo";
    StackEntry* top = nullptr;
    push(&top, tooLong);
    removeTree(nullptr, stringSize, nullptr, &top, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(pop(&top), std::to_wstring(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(top, nullptr);
    EXPECT_TRUE(Exists(file));

    push(&top, L"");
    push(&top, base_);
    push(&top, tooLong);
    prepareFolder(nullptr, stringSize, nullptr, &top, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(pop(&top), std::to_wstring(ERROR_FILENAME_EXCED_RANGE));
    ASSERT_NE(top, nullptr);
    pop(&top);
    EXPECT_EQ(top, nullptr);
    FreeLibrary(plugIn);
}

// The desktop user, as the seam gives what Wine cannot show: Wine has one
// account, whose shell runs as the test's own user and whose token this
// process always reaches, so another account's session, profile and hive
// are stood in for; the folders themselves are real, made under the test's
// folder, so that where each finally leads is the system's answer.
const wchar_t kDeskSid[] = L"S-1-5-21-1-2-3-1002";
const wchar_t kShellFoldersKey[] =
    L"S-1-5-21-1-2-3-1002\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kStartupBelow[] = L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
enum class Shell { own, none, refused };
struct DeskStandIn {
    Shell shell;
    DWORD sessionCode;   // the session's user: kDeskSid, or this failure
    std::map<std::wstring, std::wstring> values;   // "root\\key\\name" as the registry would hold them
    bool systemSession = false;   // the system's session and registry functions instead
};
DeskStandIn g_Desk;

DWORD StandInShellToken(HANDLE* out) {
    *out = nullptr;
    if (g_Desk.shell == Shell::refused) return ERROR_ACCESS_DENIED;
    if (g_Desk.shell == Shell::own && !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE, out))
        return GetLastError();
    return ERROR_SUCCESS;
}
DWORD StandInSessionUser(wchar_t out[kSidTextChars]) {
    if (g_Desk.systemSession) return SystemSessionUserSid(out);
    if (g_Desk.sessionCode) return g_Desk.sessionCode;
    wcscpy_s(out, kSidTextChars, kDeskSid);
    return ERROR_SUCCESS;
}
// The shell's token's folders: the system's, or those a row stands in
// ("token\\Profile", "token\\AppData", "token\\Startup").
DWORD StandInKnownFolder(const KNOWNFOLDERID& id, HANDLE token, wchar_t out[MAX_PATH]) {
    const wchar_t* name = id == FOLDERID_Profile ? L"Profile" : id == FOLDERID_RoamingAppData ? L"AppData" : L"Startup";
    const auto found = g_Desk.values.find(std::wstring(L"token\\") + name);
    if (found == g_Desk.values.end()) return SystemKnownFolder(id, token, out);
    wcscpy_s(out, MAX_PATH, found->second.c_str());
    return ERROR_SUCCESS;
}
DWORD StandInReadText(HKEY root, const wchar_t* key, const wchar_t* name, wchar_t out[MAX_PATH]) {
    if (g_Desk.systemSession) return SystemReadText(root, key, name, out);
    const std::wstring path = std::wstring(root == HKEY_USERS ? L"HKU\\" : L"HKLM\\") + key + L"\\" + name;
    const auto found = g_Desk.values.find(path);
    if (found == g_Desk.values.end()) return ERROR_FILE_NOT_FOUND;
    wcscpy_s(out, MAX_PATH, found->second.c_str());
    return ERROR_SUCCESS;
}

std::wstring OwnSid() {
    wchar_t sid[kSidTextChars] = L"";
    SystemTokenUserSid(nullptr, sid);
    return sid;
}

std::wstring OwnFolder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// Whose SID and folders: the test's own, the stood-in account's, or the
// test's own SID with the stood-in profile's folders (a token row whose
// folders are stood in).
enum class Found { own, desk, ownInDesk, nothing };
enum Left { kKeptBoth = 0, kLeftAppData = 1, kLeftStartup = 2 };
struct DesktopRow {
    const char* what;
    Shell shell;
    DWORD sessionCode;
    // The user's values in the hive (null: no value, the default place);
    // for Shell::own, the token's folders (null: the stood-in profile's).
    const wchar_t* appDataValue;
    const wchar_t* startupValue;
    DWORD expected;
    Found found;
    int left = kKeptBoth;   // the folders found empty
    bool systemSession = false;
};

class DesktopProfile : public ProgramFolder {};

// An administrator's password may elevate a standard user's uninstall: the
// sign-in start and "Remove my settings" are that user's, the user of the
// desktop, and not the administrator's whose profile the uninstaller has;
// and no folder the user's own values name may lead the removal out of that
// user's profile.
TEST_F(DesktopProfile, IsTheDesktopsUserThroughTheShellsTokenOrItsSessionAndStaysInItsProfile) {
    const std::wstring profile = At(L"desk"), elsewhere = At(L"elsewhere");
    const std::wstring appData = profile + L"\\AppData\\Roaming", startup = profile + kStartupBelow;
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, startup.c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(MakeFolder(elsewhere, nullptr));
    // Inside the profile by its name, elsewhere where it leads.
    const std::wstring linked = profile + L"\\Linked";
    ASSERT_TRUE(MakeHostLink(elsewhere, linked));
    const wchar_t* kStandardAppData = L"%USERPROFILE%\\AppData\\Roaming";
    const std::wstring standardStartup = std::wstring(L"%USERPROFILE%") + kStartupBelow;
    const std::wstring elsewhereValue = elsewhere, linkedValue = L"%userprofile%\\Linked";
    const DesktopRow rows[] = {
        {"the same account, through the shell's token", Shell::own, 0, nullptr, nullptr, ERROR_SUCCESS, Found::own},
        {"another account, through the shell's session", Shell::refused, 0, kStandardAppData, standardStartup.c_str(),
         ERROR_SUCCESS, Found::desk},
        {"another account without values: their default places", Shell::refused, 0, nullptr, nullptr, ERROR_SUCCESS,
         Found::desk},
        {"nobody signed in to the session", Shell::refused, ERROR_NO_SUCH_LOGON_SESSION, kStandardAppData,
         standardStartup.c_str(), ERROR_NO_SUCH_LOGON_SESSION, Found::nothing},
        {"a Startup folder outside the profile", Shell::refused, 0, kStandardAppData, elsewhereValue.c_str(),
         ERROR_SUCCESS, Found::desk, kLeftStartup},
        {"an AppData folder inside by name, elsewhere through a link", Shell::refused, 0, linkedValue.c_str(),
         standardStartup.c_str(), ERROR_SUCCESS, Found::desk, kLeftAppData},
        {"an AppData folder outside, and Startup in its default place below it", Shell::refused, 0,
         elsewhereValue.c_str(), nullptr, ERROR_SUCCESS, Found::desk, kLeftAppData | kLeftStartup},
        {"a variable of the uninstaller's own environment", Shell::refused, 0, L"%APPDATA%", standardStartup.c_str(),
         ERROR_SUCCESS, Found::desk, kLeftAppData},
        {"the shell's token, a Startup folder outside the profile", Shell::own, 0, nullptr, elsewhereValue.c_str(),
         ERROR_SUCCESS, Found::ownInDesk, kLeftStartup},
        {"the shell's token, an AppData folder elsewhere through a link", Shell::own, 0, linked.c_str(), nullptr,
         ERROR_SUCCESS, Found::ownInDesk, kLeftAppData},
        {"a service, where no shell runs: its own user", Shell::none, 0, nullptr, nullptr, ERROR_SUCCESS, Found::own},
        {"the system's session and registry (one account here)", Shell::refused, 0, nullptr, nullptr, ERROR_SUCCESS,
         Found::own, kKeptBoth, true},
    };
    const std::wstring ownSid = OwnSid();
    ASSERT_FALSE(ownSid.empty());
    for (const DesktopRow& row : rows) {
        SCOPED_TRACE(row.what);
        g_Desk = {row.shell, row.sessionCode, {}, row.systemSession};
        g_Desk.values[std::wstring(L"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") +
                      kDeskSid + L"\\ProfileImagePath"] = profile;
        const std::wstring shellFolders = std::wstring(L"HKU\\") + kShellFoldersKey + L"\\";
        if (row.appDataValue) g_Desk.values[shellFolders + L"AppData"] = row.appDataValue;
        if (row.startupValue) g_Desk.values[shellFolders + L"Startup"] = row.startupValue;
        if (row.found == Found::ownInDesk) {
            g_Desk.values[L"token\\Profile"] = profile;
            g_Desk.values[L"token\\AppData"] = row.appDataValue ? row.appDataValue : appData;
            g_Desk.values[L"token\\Startup"] = row.startupValue ? row.startupValue : startup;
        }
        g_DesktopUserSeam = {StandInShellToken, SystemTokenUserSid, StandInKnownFolder, StandInSessionUser,
                             StandInReadText};
        DesktopUser user = {L"untouched", L"untouched", L"untouched"};
        EXPECT_EQ(FindDesktopUser(&user), row.expected);
        g_DesktopUserSeam = {SystemOpenShellToken, SystemTokenUserSid, SystemKnownFolder, SystemSessionUserSid,
                             SystemReadText};
        std::wstring expected[3] = {L"untouched", L"untouched", L"untouched"};
        if (row.found == Found::desk)
            expected[0] = kDeskSid, expected[1] = appData, expected[2] = startup;
        if (row.found == Found::own)
            expected[0] = ownSid, expected[1] = OwnFolder(FOLDERID_RoamingAppData),
            expected[2] = OwnFolder(FOLDERID_Startup);
        if (row.found == Found::ownInDesk) expected[0] = ownSid, expected[1] = appData, expected[2] = startup;
        if (row.left & kLeftAppData) expected[1].clear();
        if (row.left & kLeftStartup) expected[2].clear();
        const wchar_t* found[3] = {user.sid, user.roamingAppData, user.startup};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(_wcsicmp(found[i], expected[i].c_str()), 0) << testing::PrintToString(std::wstring(found[i]));
    }
    EXPECT_TRUE(RemoveHostLink(linked));
}

// The uninstaller removes the folder of an update's installer copy that the
// program's record names, and only a folder of the shape the program makes:
// the record outlives the program, and nothing else may go through it.
TEST(UpdateInstallerCopy, OnlyAFolderOfTheProgramsOwnShapeInTheWindowsTempIsTaken) {
    wchar_t windows[MAX_PATH];
    ASSERT_TRUE(GetWindowsDirectoryW(windows, MAX_PATH));
    const std::wstring temp = std::wstring(windows) + L"\\Temp";
    const struct {
        std::wstring folder;
        bool taken;
    } rows[] = {
        {temp + L"\\tq7A5C", true},
        {temp + L"\\TQ7a5c", true},
        {temp + L"\\tq0F3A9C2E", true},
        {temp, false},
        {temp + L"\\", false},
        {temp + L"\\tq", false},
        {temp + L"\\other", false},
        {temp + L"\\tq7A5C\\Tavimo", false},
        {temp + L"\\tq..\\..", false},
        {temp + L"\\tq7A5C/..", false},
        {std::wstring(windows) + L"\\tq7A5C", false},
        {L"C:\\Temp\\tq7A5C", false},
        {L"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.folder));
        EXPECT_EQ(IsUpdateInstallerCopyFolder(row.folder.c_str()), row.taken);
    }
}

// What the folder above a tree becomes once its removal has begun: moved
// away, and its name a link to another tree of the same shape (a junction
// on Windows; a Unix link here, which Wine follows as Windows follows those).
struct Repointing {
    std::wstring above, movedTo, linkTarget;
    bool done = false;
    bool linked = false;
};
Repointing g_Repointing;
void RepointAboveOnce(const wchar_t*) {
    if (g_Repointing.done) return;
    g_Repointing.done = true;
    g_Repointing.linked = MoveFileW(g_Repointing.above.c_str(), g_Repointing.movedTo.c_str()) &&
                          MakeHostLink(g_Repointing.linkTarget, g_Repointing.above);
}

// The user owns the folders above a tree of their settings (their own
// %APPDATA%), and may swap one for a link between two entries: the tree the
// link names stays whole.
TEST_F(ProgramFolder, AFolderAboveATreeRepointedMeanwhileDoesNotLeadItsRemovalElsewhere) {
    const wchar_t* entries[] = {L"a.ini", L"b.ini", L"profiles\\c.ini", L"profiles\\d.ini"};
    auto fill = [&](const std::wstring& tree, const char* text) {
        ASSERT_TRUE(MakeFolder(tree, nullptr));
        ASSERT_TRUE(MakeFolder(tree + L"\\profiles", nullptr));
        for (const wchar_t* entry : entries) ASSERT_TRUE(WriteFile(tree + L"\\" + entry, text));
    };
    const std::wstring above = At(L"Roaming"), victim = At(L"victim");
    ASSERT_TRUE(MakeFolder(above, nullptr));
    ASSERT_TRUE(MakeFolder(victim, nullptr));
    fill(above + L"\\Tavimo", "settings");
    fill(victim + L"\\Tavimo", "kept");
    g_Repointing = {above, At(L"moved"), victim};
    g_RemoveTreeSeam.beforeChild = RepointAboveOnce;
    const DWORD code = RemoveTree((above + L"\\Tavimo").c_str());
    g_RemoveTreeSeam.beforeChild = [](const wchar_t*) {};
    ASSERT_TRUE(g_Repointing.linked);
    for (const wchar_t* entry : entries) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(entry)));
        EXPECT_EQ(ReadFile(victim + L"\\Tavimo\\" + entry), "kept");
    }
    // Windows opens each child through the held folder, which went to
    // "moved" with its entries: the tree the removal began with goes whole.
    // Wine opens each child by the held folder's former path, which now
    // leads through the link: every child shows elsewhere, is refused, and
    // the moved tree stays whole (nothing of it is taken by a path).
    if (e2e::RunsUnderWine()) {
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
        for (const wchar_t* entry : entries) EXPECT_EQ(ReadFile(At(L"moved\\Tavimo\\") + entry), "settings");
    } else {
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(Exists(At(L"moved\\Tavimo")));
    }
    EXPECT_TRUE(RemoveHostLink(above));
}

// A link in the tree (or the tree's own name as one) goes itself, or, where
// the system cannot open a link alone, stays: what it names always stays.
TEST_F(ProgramFolder, LinksInATreeNeverLeadItsRemovalElsewhere) {
    const std::wstring elsewhere = At(L"elsewhere");
    ASSERT_TRUE(MakeFolder(elsewhere, nullptr));
    ASSERT_TRUE(MakeFolder(elsewhere + L"\\inner", nullptr));
    ASSERT_TRUE(WriteFile(elsewhere + L"\\marker.txt", "kept"));
    ASSERT_TRUE(WriteFile(elsewhere + L"\\inner\\deep.txt", "kept"));
    const std::wstring tree = At(L"tree");
    ASSERT_TRUE(MakeFolder(tree, nullptr));
    ASSERT_TRUE(MakeFolder(tree + L"\\profiles", nullptr));
    ASSERT_TRUE(WriteFile(tree + L"\\profiles\\tq.ini", "x"));
    const std::wstring links[] = {tree + L"\\profiles\\junction", tree + L"\\marker.lnk"};
    ASSERT_TRUE(MakeHostLink(elsewhere, links[0]));
    ASSERT_TRUE(MakeHostLink(elsewhere + L"\\marker.txt", links[1]));
    const std::wstring whole = At(L"whole");
    ASSERT_TRUE(MakeHostLink(elsewhere, whole));

    DWORD code = RemoveTree(tree.c_str());
    EXPECT_EQ(ReadFile(elsewhere + L"\\marker.txt"), "kept");
    EXPECT_EQ(ReadFile(elsewhere + L"\\inner\\deep.txt"), "kept");
    EXPECT_FALSE(Exists(tree + L"\\profiles\\tq.ini"));
    const bool linksLeft = Exists(links[0]) || Exists(links[1]);
    EXPECT_EQ(code == 0, !linksLeft) << code;

    code = RemoveTree(whole.c_str());
    EXPECT_EQ(ReadFile(elsewhere + L"\\marker.txt"), "kept");
    EXPECT_EQ(ReadFile(elsewhere + L"\\inner\\deep.txt"), "kept");
    EXPECT_EQ(code == 0, !Exists(whole)) << code;
    for (const std::wstring& link : links) RemoveHostLink(link);
    RemoveHostLink(whole);
}

}  // namespace
