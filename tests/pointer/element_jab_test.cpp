// The Java Access Bridge link: the module is started once, on the first Java
// window, with the quoted Java home of that window's process; its block is
// read whole with the name bounded by its buffer. And the map-page test of
// automatic scrolling.
#include "pointer/watcher_internal.h"
#include "frame/look/ui.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <fstream>
#include <string>

namespace {

std::wstring ReadLog(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"";
    char bytes[4096];
    DWORD read = 0;
    ReadFile(file, bytes, sizeof(bytes) - 1, &read, nullptr);
    CloseHandle(file);
    wchar_t text[4096] = L"";
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(read), text, 4095);
    std::wstring result(text, n > 0 ? n : 0);
    if (!result.empty() && result[0] == 0xFEFF) result.erase(0, 1);
    return result;
}

TEST(ElementJab, ModuleStartsOnceWithTheQuotedJavaHome) {
    // A "Java" program: the target window run from <home>\bin\javaw.exe,
    // with a blank in the home's path.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + L"tq jab " + std::to_wstring(GetCurrentProcessId());
    std::wstring home = root + L"\\jre home";
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(home.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((home + L"\\bin").c_str(), nullptr));
    std::wstring java = home + L"\\bin\\javaw.exe";
    ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqtarget.exe").c_str(), java.c_str(), FALSE));
    std::wstring targetLog = root + L"\\target.log";
    std::wstring jabLog = root + L"\\jab.log";
    SetEnvironmentVariableW(L"TQ_JAB_STANDIN_LOG", jabLog.c_str());
    g_JabHelperFileName = L"tqjab_standin.exe";
    // Every Wine process is elevated, and the desktop user's shell start
    // does not exist here: the plain start path is the one tried.
    g_ElevatedOverride = 0;

    e2e::Process target;
    ASSERT_TRUE(target.Start(java, L"\"" + targetLog + L"\""));
    HWND window = e2e::WaitTopWindow(L"TqTarget", target.Id(), true, 20000);
    ASSERT_NE(window, nullptr);

    JabSharedBlock block = {};
    POINT inside = {15, 25};
    bool answered = e2e::WaitUntil([&] { return QueryJabInfoAt(window, inside, &block); }, 10000);
    ASSERT_TRUE(answered);
    // The module runs as the desktop user beside an elevated program: every
    // signed-in user may write the block.
    HANDLE map = OpenFileMappingW(READ_CONTROL, FALSE, L"Tavimo JAB Map");
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(static_cast<DWORD>(SECTION_MAP_WRITE), e2e::SignedInUsersRights(map) & SECTION_MAP_WRITE);
    CloseHandle(map);
    // More Java windows and points: no second start.
    for (int i = 0; i < 20; ++i) QueryJabInfoAt(window, POINT{500, 500}, &block);
    EXPECT_FALSE(StartJabHelper(home.c_str()));
    Sleep(500);

    wchar_t quoted[MAX_PATH + 2];
    wcscpy_s(quoted, home.c_str());
    PathQuoteSpacesW(quoted);
    EXPECT_EQ(ReadLog(jabLog), std::wstring(quoted) + L"\r\n");

    // The block: its name bounded by the buffer although the module wrote
    // no terminating zero, and the point tested against its rectangle.
    EXPECT_EQ(wcsnlen(block.name, 1024), 1023u);
    EXPECT_EQ(block.controlType, 50000);
    EXPECT_EQ(block.enabled, 1);
    EXPECT_FALSE(QueryJabInfoAt(window, POINT{110, 25}, &block));
    EXPECT_FALSE(QueryJabInfoAt(window, POINT{15, 70}, &block));
    EXPECT_TRUE(QueryJabInfoAt(window, POINT{109, 69}, &block));

    CloseJabMap();
    target.Kill();
    target.WaitExit(5000);
    Sleep(100);
    DeleteFileW(java.c_str());
    DeleteFileW(targetLog.c_str());
    DeleteFileW(jabLog.c_str());
    RemoveDirectoryW((home + L"\\bin").c_str());
    RemoveDirectoryW(home.c_str());
    RemoveDirectoryW(root.c_str());
}

TEST(ElementJab, CopyEndsTheNameWithinTheBuffer) {
    static JabSharedBlock source;
    for (wchar_t& c : source.name) c = L'x';
    source.controlType = 50005;
    JabSharedBlock out;
    memset(&out, 0xCC, sizeof(out));
    CopyJabBlock(&source, &out);
    EXPECT_EQ(out.name[1023], 0);
    EXPECT_EQ(out.name[1022], L'x');
    EXPECT_EQ(out.controlType, 50005);
}

TEST(ElementMapPage, Addresses) {
    struct Row {
        const wchar_t* address;
        bool map;
    } rows[] = {
        {L"https://maps.example.com/place", true}, {L"http://map.example.org", true},
        {L"https://www.example.com/maps?q=1", true}, {L"https://www.example.com/maps", true},
        {L"https://www.example.com/maps/@1,2", true}, {L"https://www.example.com/map#x", true},
        {L"https://www.example.com/maps5", false},     {L"https://www.example.com/mapsearch", false},
        {L"https://www.example.com/maps-x", true},    {L"https://www.example.com/search/maps", false},
        {L"ftp://maps.example.com", false},           {L"maps.example.com", false},
        {L"https://www.example.com", false},          {L"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::string(row.address, row.address + wcslen(row.address)));
        EXPECT_EQ(IsMapAddress(row.address), row.map);
    }
}

}  // namespace
