// The program's writes into the machine-wide folder, which every user may
// change: a file there is made, converted, granted and written only as the
// checked file, never through a link, and never replaced.
#include <gtest/gtest.h>
#include "frame/store/frame_internal.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "service/host_link_race.h"
#include "service/restricted_start.h"
#include "shared/shared_internal.h"
#include "support/e2e.h"
#include "support/own_imports.h"
#include <shlobj.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

BY_HANDLE_FILE_INFORMATION g_ProtectedInfo = {};
bool IsProtected(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileInformationByHandle(file, &info) && info.dwVolumeSerialNumber == g_ProtectedInfo.dwVolumeSerialNumber &&
           info.nFileIndexHigh == g_ProtectedInfo.nFileIndexHigh && info.nFileIndexLow == g_ProtectedInfo.nFileIndexLow;
}
// Wine keeps no owners on files: the protected file (owned by SYSTEM on
// Windows) is known by its identity.
bool ProtectedByIdentity(HANDLE file) { return IsProtected(file); }

int g_ProtectedGrants = 0;
int g_Grants = 0;
DWORD CountGrant(HANDLE file, const wchar_t*) {
    ++g_Grants;
    if (IsProtected(file)) ++g_ProtectedGrants;
    return ERROR_SUCCESS;
}
DWORD CountingGrant(HANDLE file, const wchar_t* path) {
    CountGrant(file, path);
    return GrantUsersAccessToHandle(file);
}

std::string ReadBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Windows follows a symbolic link whose target does not exist when a file is
// created by its name (the target is made), unless the link itself is asked
// for; Wine refuses any name that exists. The test's own imports of
// CreateFileW, which the program's code in this test goes through, get the
// Windows behaviour for one planted link.
std::wstring g_PlantedLink, g_LinkTarget;
decltype(&CreateFileW) g_RealCreateFile = nullptr;
HANDLE WINAPI CreateFollowingLinks(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    if (name && creates && !(flags & FILE_FLAG_OPEN_REPARSE_POINT) && !g_PlantedLink.empty() &&
        _wcsicmp(name, g_PlantedLink.c_str()) == 0)
        name = g_LinkTarget.c_str();
    return g_RealCreateFile(name, access, share, security, disposition, flags, templateFile);
}

class MirrorLinks : public testing::Test {
protected:
    void SetUp() override {
        saved_ = g_SharedFileSeam;
        savedGrant_ = g_GrantSharedFileAccess;
        wchar_t common[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)));
        folder_ = std::wstring(common) + L"\\Tavimo";
        CreateDirectoryW(folder_.c_str(), nullptr);
        std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount64());
        file_ = folder_ + L"\\race_" + tag + L".ini";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        protected_ = std::wstring(temp) + L"tqprot_" + tag + L".ini";
        WriteBytes(protected_, std::string("\xFF\xFE", 2) + std::string("P\0R\0O\0T\0E\0C\0T\0E\0D\0", 18));
        HANDLE file = CreateFileW(protected_.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        GetFileInformationByHandle(file, &g_ProtectedInfo);
        CloseHandle(file);
        g_SharedFileSeam.isProtectedOwner = ProtectedByIdentity;
        g_GrantSharedFileAccess = CountingGrant;
        g_Grants = g_ProtectedGrants = 0;
        g_QuietErrors = true;
    }
    void TearDown() override {
        g_SharedFileSeam = saved_;
        g_GrantSharedFileAccess = savedGrant_;
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
        DeleteFileW(file_.c_str());
        DeleteFileW(protected_.c_str());
    }
    SharedFileSeam saved_ = {};
    DWORD (*savedGrant_)(HANDLE, const wchar_t*) = nullptr;
    std::wstring folder_, file_, protected_;
};

TEST_F(MirrorLinks, ALinkToAProtectedFileIsNeitherConvertedGrantedNorWritten) {
    // ANSI content: a plain file would be converted in place.
    WriteBytes(protected_, "[SETTINGS]\r\nKEY=protected\r\n");
    std::string before = ReadBytes(protected_);
    ASSERT_TRUE(CreateHardLinkW(file_.c_str(), protected_.c_str(), nullptr));
    EXPECT_NE(PrepareIniFile(file_.c_str(), true, nullptr), 0u);
    EXPECT_FALSE(WriteIniValueIfChanged(L"SETTINGS", L"KEY", L"written", file_.c_str()));
    const IniEntry entries[] = {{L"HOTKEY1.KEY", L"2,112"}};
    EXPECT_NE(RewriteIniSection(file_.c_str(), L"SHORTCUTS", entries, 1), 0u);
    EXPECT_EQ(ReadBytes(protected_), before);
    EXPECT_EQ(g_ProtectedGrants, 0);

    // The user's own file under the same name is written, granted and rewritten in place.
    ASSERT_TRUE(DeleteFileW(file_.c_str()));
    ASSERT_EQ(PrepareIniFile(file_.c_str(), true, nullptr), 0u);
    EXPECT_EQ(g_Grants, 1);
    EXPECT_TRUE(WriteIniValueIfChanged(L"SETTINGS", L"KEY", L"written", file_.c_str()));
    EXPECT_EQ(RewriteIniSection(file_.c_str(), L"SHORTCUTS", entries, 1), 0u);
    wchar_t value[64];
    GetPrivateProfileStringW(L"SHORTCUTS", L"HOTKEY1.KEY", L"", value, 64, file_.c_str());
    EXPECT_STREQ(value, L"2,112");
    GetPrivateProfileStringW(L"SETTINGS", L"KEY", L"", value, 64, file_.c_str());
    EXPECT_STREQ(value, L"written");
}

// The shared file is written through its handle, no longer by the
// private-profile functions: what they read back must be what they would
// have written themselves.
TEST_F(MirrorLinks, WritesThroughTheHandleReadBackAsPrivateProfileWrites) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring reference = std::wstring(temp) + L"tqref_" + std::to_wstring(GetCurrentProcessId()) + L".ini";
    const std::string start = std::string("\xFF\xFE", 2);
    auto utf16 = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    };
    std::string initial = start + utf16(L"[SETTINGS]\r\nA=1\r\n  B = two \r\nC=\"q\"\r\n\r\n[OTHER]\r\nX=9\r\n"
                                         L"[settings]\r\nD=late\r\n[LAST]\r\nZ=1");
    WriteBytes(file_, initial);
    WriteBytes(reference, initial);
    struct Step {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    } steps[] = {
        {L"SETTINGS", L"A", L"10"},    {L"settings", L"b", L"2"},      {L"SETTINGS", L"C", L"\"q\""},
        {L"SETTINGS", L"NEW", L"n"},   {L"OTHER", L"X", nullptr},      {L"OTHER", L"Y", L"\"  spaced  \""},
        {L"FRESH", L"K", L"v"},        {L"LAST", L"Z2", L"2"},         {L"SETTINGS", L"A", L""},
        {L"OTHER", nullptr, nullptr},  {L"MISSING", L"K", nullptr},    {L"SETTINGS", L"D", L"x"},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(WriteIniValueIfChanged(step.section, step.key, step.value, file_.c_str()));
        WritePrivateProfileStringW(step.section, step.key, step.value, reference.c_str());
    }
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    const wchar_t* sections[] = {L"SETTINGS", L"OTHER", L"FRESH", L"LAST", L"MISSING"};
    const wchar_t* keys[] = {L"A", L"B", L"C", L"D", L"NEW", L"X", L"Y", L"K", L"Z", L"Z2"};
    for (const wchar_t* section : sections) {
        for (const wchar_t* key : keys) {
            SCOPED_TRACE(testing::Message() << std::wstring(section).size() << " " << std::wstring(key).size());
            wchar_t ours[128], theirs[128];
            GetPrivateProfileStringW(section, key, L"(absent)", ours, 128, file_.c_str());
            GetPrivateProfileStringW(section, key, L"(absent)", theirs, 128, reference.c_str());
            EXPECT_STREQ(ours, theirs) << "[" << std::string(section, section + wcslen(section)) << "] "
                                       << std::string(key, key + wcslen(key));
        }
    }
    DeleteFileW(reference.c_str());
}

// Thousands of rounds of an ordinary user swapping a file of the folder for a
// hard link to a protected file while the program writes and rewrites it.
TEST_F(MirrorLinks, AnOrdinaryUserRacingHardLinksNeverChangesAProtectedFile) {
    std::string before = ReadBytes(protected_);
    std::wstring report = protected_ + L".report";
    HANDLE racer = StartRestricted(e2e::BinPath(L"tqlinkracer.exe"),
                                   L"\"" + file_ + L"\" \"" + protected_ + L"\" 3000 20000 plain \"" + report + L"\"");
    ASSERT_TRUE(racer) << GetLastError();
    const IniEntry entries[] = {{L"HOTKEY1.KEY", L"2,112"}};
    int writes = 0, written = 0;
    while (WaitForSingleObject(racer, 0) == WAIT_TIMEOUT) {
        wchar_t value[32];
        swprintf_s(value, L"%d", writes);
        if (writes % 20 == 19)
            written += RewriteIniSection(file_.c_str(), L"SHORTCUTS", entries, 1) == 0;
        else
            written += WriteIniValueIfChanged(L"SETTINGS", L"RACE", value, file_.c_str()) != FALSE;
        if (writes % 50 == 0) PrepareIniFile(file_.c_str(), true, nullptr);
        ++writes;
    }
    DWORD code = 99;
    GetExitCodeProcess(racer, &code);
    CloseHandle(racer);
    ASSERT_EQ(code, 0u) << "3: the racer ran as an administrator";
    std::string counts = ReadBytes(report);
    DeleteFileW(report.c_str());
    unsigned rounds = 0, links = 0, refused = 0;
    ASSERT_EQ(sscanf(counts.c_str(), "%u %u %u", &rounds, &links, &refused), 3) << counts;
    printf("racer: %u rounds, %u links placed, %u refused; program: %d writes, %d done\n", rounds, links, refused,
           writes, written);
    EXPECT_GT(links, rounds / 2);
    EXPECT_GT(written, 0);
    EXPECT_EQ(ReadBytes(protected_), before);
    EXPECT_EQ(g_ProtectedGrants, 0);
}

// Links Wine follows (Unix symbolic links, as junctions and symbolic links
// on Windows) swapped in and out thousands of times while the program writes.
TEST_F(MirrorLinks, LinksSwappedInNeverLeadTheWritesOutOfTheFolder) {
    std::wstring plain = protected_ + L".plain";
    WriteBytes(plain, std::string("\xFF\xFE", 2));
    std::string before = ReadBytes(protected_);
    std::wstring absent = protected_ + L".absent";
    std::wstring done = protected_ + L".done";
    // The Linux side renames over a name while the program holds its file
    // without delete sharing, which Windows refuses. Wine then reopens the
    // held file by its name for the grant (reaching whatever the name is by
    // now), and its SetSecurityInfo reads before the start of the empty name
    // such a reopened file can have: a page fault in Wine. So here the grants
    // are counted and checked against the protected file, not carried out.
    g_GrantSharedFileAccess = CountGrant;
    ASSERT_TRUE(StartHostLinkRace(file_, plain, protected_, absent, done, 2000, false)) << "no Unix program could be started";
    const IniEntry entries[] = {{L"HOTKEY1.KEY", L"2,112"}};
    int writes = 0, written = 0;
    // A loaded machine slows the loop's pauses many times over: its end is
    // waited for generously.
    ULONGLONG end = GetTickCount64() + 300000;
    while (GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < end) {
        wchar_t value[32];
        swprintf_s(value, L"%d", writes);
        if (writes % 20 == 19)
            written += RewriteIniSection(file_.c_str(), L"SHORTCUTS", entries, 1) == 0;
        else
            written += WriteIniValueIfChanged(L"SETTINGS", L"RACE", value, file_.c_str()) != FALSE;
        ++writes;
    }
    printf("link race: program %d writes, %d done\n", writes, written);
    EXPECT_NE(GetFileAttributesW(done.c_str()), INVALID_FILE_ATTRIBUTES) << "the race did not end";
    EXPECT_EQ(ReadBytes(protected_), before);
    EXPECT_EQ(GetFileAttributesW(absent.c_str()), INVALID_FILE_ATTRIBUTES) << "made through a link";
    EXPECT_EQ(g_ProtectedGrants, 0);
    EXPECT_GT(written, 0);
    DeleteFileW(plain.c_str());
    DeleteFileW(done.c_str());
}

// A file of another encoding keeps a byte copy beside it when it is
// converted. In the machine-wide folder that copy is made only as a new file
// of the folder: through a link planted under its name an elevated program
// would write the bytes wherever the link points.
TEST_F(MirrorLinks, TheByteCopyOfAConvertedFileIsNeverMadeThroughALink) {
    const std::string bytes = "[SETTINGS]\r\nNAME=\xE9t\xE9\r\n";   // not UTF-8: converted by guess
    WriteBytes(file_, bytes);
    g_PlantedLink = file_ + L".bak";
    g_LinkTarget = protected_ + L".made";
    ASSERT_TRUE(MakeHostLink(g_LinkTarget, g_PlantedLink));
    g_RealCreateFile = reinterpret_cast<decltype(&CreateFileW)>(
        PatchOwnImport("CreateFileW", reinterpret_cast<void*>(&CreateFollowingLinks)));
    ASSERT_TRUE(g_RealCreateFile);
    wchar_t backup[MAX_PATH] = L"";
    DWORD code = PrepareIniFile(file_.c_str(), true, backup);
    PatchOwnImport("CreateFileW", reinterpret_cast<void*>(g_RealCreateFile));
    EXPECT_TRUE(RemoveHostLink(g_PlantedLink));
    EXPECT_EQ(GetFileAttributesW(g_LinkTarget.c_str()), INVALID_FILE_ATTRIBUTES) << "made through the link";
    DeleteFileW(g_LinkTarget.c_str());
    // The conversion still keeps its copy, under the next free name.
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(std::wstring(backup), file_ + L".bak1");
    EXPECT_EQ(ReadBytes(backup), bytes);
    DeleteFileW(backup);
    g_PlantedLink.clear();
}

}  // namespace
