// The service loop over a folder every user may change: it answers through
// the file it checked, never through a link to a file the user may not
// change, keeps answering when the folder is renamed, deleted or given a
// second link, and reads oversized files neither whole nor at all.
#include <gtest/gtest.h>
#include "service/host_link_race.h"
#include "service/restricted_start.h"
#include "service/service.h"
#include "shared/shared_internal.h"
#include "support/e2e.h"
#include <shellapi.h>
#include <psapi.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_Applied{0};
bool CountingApply(const DeviceNode&, unsigned) {
    ++g_Applied;
    return true;
}
void OneTobiiNode(DeviceNodeVisitor visit, void* context) {
    DeviceNode node = {L"TOBII\\EYETRACKER_HID", true, 0, nullptr};
    visit(context, node);
}

// Wine keeps no owners on files: the file the test calls protected (owned by
// SYSTEM on Windows) is known by its identity.
BY_HANDLE_FILE_INFORMATION g_ProtectedInfo = {};
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}
bool ProtectedByIdentity(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileInformationByHandle(file, &info) && SameFile(info, g_ProtectedInfo);
}

std::wstring ReadAll(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"(missing)";
    std::string bytes(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), read / 2);
}

void WriteAll(const std::wstring& path, const std::wstring& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    std::wstring marked = L"\xFEFF" + text;
    WriteFile(file, marked.data(), static_cast<DWORD>(marked.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
}

std::wstring StampIn(const std::wstring& path) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
    wchar_t text[MAX_PATH];
    GetPrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", L"(missing)", text, MAX_PATH, path.c_str());
    return text;
}

size_t WorkingSet() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.WorkingSetSize;
}

class RequestFolder : public testing::Test {
protected:
    void SetUp() override {
        savedNodes_ = g_DeviceNodeSeam;
        savedShared_ = g_SharedFileSeam;
        g_DeviceNodeSeam.isAdministrator = [] { return true; };
        g_DeviceNodeSeam.enumerateNodes = OneTobiiNode;
        g_DeviceNodeSeam.applyState = CountingApply;
        g_Applied = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        base_ = std::wstring(temp) + L"tqrf" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(GetTickCount64());
        CreateDirectoryW(base_.c_str(), nullptr);
        folder_ = base_ + L"\\Tavimo";
        CreateDirectoryW(folder_.c_str(), nullptr);
        ini_ = folder_ + L"\\tqsvc.ini";
        WriteAll(ini_, L"[PARAMETERS]\r\n");
        protected_ = base_ + L"\\protected.dat";
        WriteAll(protected_, L"[PARAMETERS]\r\nTIMESTAMP=untouchable\r\n");
        HANDLE file = CreateFileW(protected_.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        GetFileInformationByHandle(file, &g_ProtectedInfo);
        CloseHandle(file);
        g_SharedFileSeam.isProtectedOwner = ProtectedByIdentity;
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        StopService();
        CloseHandle(stop_);
        StopForwarding();
        g_DeviceNodeSeam = savedNodes_;
        g_SharedFileSeam = savedShared_;
        RemoveTree(base_);
    }
    static int RemoveTree(const std::wstring& path) {
        std::wstring from = path + L'\0';
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        return SHFileOperationW(&op);
    }
    void StartService() {
        running_ = false;
        ResetEvent(ServiceReady());
        thread_ = std::thread([this] {
            exitCode_ = ServeRequestFolder(folder_.c_str(), stop_, [] { SetEvent(ServiceReady()); });
            running_ = false;
        });
        running_ = true;
        // The service takes what is there at its start as asked before: a
        // request written before that would never be answered.
        ASSERT_EQ(WaitForSingleObject(ServiceReady(), 60000), WAIT_OBJECT_0) << "the service takes its start values";
    }
    // Set by the service once it has taken its start values.
    static HANDLE ServiceReady() {
        static HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return ready;
    }
    void StopService() {
        if (!thread_.joinable()) return;
        SetEvent(stop_);
        thread_.join();
    }
    // Writes a request as the program does and answers whether it was
    // answered within the time.
    bool Request(DWORD timeoutMs = 30000) {
        static unsigned stamp = 1000;
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
        std::wstring text = std::to_wstring(++stamp);
        WritePrivateProfileStringW(L"PARAMETERS", L"INDEX", L"1", ini_.c_str());
        WritePrivateProfileStringW(L"PARAMETERS", L"STATE", L"2", ini_.c_str());
        WritePrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", text.c_str(), ini_.c_str());
        return e2e::WaitUntil([&] { return StampIn(ini_).empty(); }, timeoutMs, 10);
    }

    DeviceNodeSeam savedNodes_ = {};
    SharedFileSeam savedShared_ = {};
    std::wstring base_, folder_, ini_, protected_;
    HANDLE stop_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};
    DWORD exitCode_ = 99;
};

TEST_F(RequestFolder, AnswersThroughTheCheckedFileAndNeverThroughALinkToAProtectedOne) {
    StartService();
    ASSERT_TRUE(Request());
    EXPECT_EQ(g_Applied, 1);

    // A second name of the user's own file gives nobody more rights: it is
    // answered as before (it used to leave every request unanswered).
    std::wstring second = folder_ + L"\\second.ini";
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), ini_.c_str(), nullptr));
    ASSERT_TRUE(Request());
    EXPECT_EQ(g_Applied, 2);
    DeleteFileW(second.c_str());

    // The request file made a link to a protected file that holds a request.
    std::wstring before = ReadAll(protected_);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    // The service may hold the file for a moment.
    ASSERT_TRUE(e2e::WaitUntil([&] { return DeleteFileW(ini_.c_str()) != FALSE; }, 3000, 5));
    WriteAll(protected_, L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=777\r\n");
    before = ReadAll(protected_);
    ASSERT_TRUE(CreateHardLinkW(ini_.c_str(), protected_.c_str(), nullptr));
    Sleep(2500);   // two full rounds of the loop's own look
    EXPECT_EQ(ReadAll(protected_), before);
    EXPECT_EQ(g_Applied, 2) << "a request read through the link was carried out";

    StopService();
    EXPECT_EQ(exitCode_, 0u);
}

TEST_F(RequestFolder, RenamedDeletedOrReplacedFolderIsWatchedAnew) {
    StartService();
    ASSERT_TRUE(Request());

    // Renamed away and made anew: the old watch would follow the old folder.
    std::wstring old = base_ + L"\\Tavimo.old";
    ASSERT_TRUE(MoveFileW(folder_.c_str(), old.c_str()));
    // The service, woken by the rename, may make the folder again first.
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    WriteAll(ini_, L"[PARAMETERS]\r\n");
    ASSERT_TRUE(Request());
    // Later requests are answered at the pace of the change watch again, not
    // only by the look once a second (Wine may drop a change that comes while
    // the watch is set again, so one quick answer of five shows the watch).
    ULONGLONG quickest = ~0ull;
    for (int i = 0; i < 5; ++i) {
        ULONGLONG start = GetTickCount64();
        ASSERT_TRUE(Request());
        quickest = std::min(quickest, GetTickCount64() - start);
    }
    EXPECT_LT(quickest, 600u);

    // Deleted: the service makes the folder again and goes on.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    // The service may hold a file of it for a moment.
    ASSERT_TRUE(e2e::WaitUntil([&] { return RemoveTree(folder_) == 0; }, 30000, 5));
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(folder_.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000));
    WriteAll(ini_, L"[PARAMETERS]\r\n");
    ASSERT_TRUE(Request());
    EXPECT_TRUE(running_) << "the loop ended on its own";

    StopService();
    EXPECT_EQ(exitCode_, 0u);
}

TEST_F(RequestFolder, OversizedFilesAreNeverReadWholeAndEveryRequestIsAnswered) {
    std::wstring mirror = folder_ + L"\\tq.ini";
    // A mirror of 48 MB that keeps growing while requests come.
    {
        HANDLE file = CreateFileW(mirror.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 48; ++i) {
            DWORD written = 0;
            WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
        }
        CloseHandle(file);
    }
    StartService();
    size_t baseline = WorkingSet();
    std::atomic<bool> writing{true};
    std::thread grower([&] {
        while (writing) {
            HANDLE file = CreateFileW(mirror.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            DWORD written = 0;
            WriteFile(file, "EYE_TO_USE=1\r\n", 14, &written, nullptr);
            CloseHandle(file);
            Sleep(100);
        }
    });
    // Every request is answered while the mirror grows; how fast is the benchmarks' business (a loaded
    // machine stretches any bound), so the slowest answer is only printed.
    ULONGLONG slowest = 0;
    for (int i = 0; i < 10; ++i) {
        ULONGLONG start = GetTickCount64();
        EXPECT_TRUE(Request()) << i;
        slowest = std::max(slowest, GetTickCount64() - start);
    }
    writing = false;
    grower.join();
    printf("slowest answer beside a growing 48 MB mirror: %llu ms\n", slowest);
    // Reading the mirror whole would have taken 48 MB and more.
    EXPECT_LT(WorkingSet(), baseline + (8u << 20));

    // A request file far over its size is not read at all; the next normal
    // one is answered.
    std::wstring big = L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=4242\r\n" + std::wstring(20000, L';');
    int applied = g_Applied;
    WriteAll(ini_, big);
    Sleep(1500);
    EXPECT_EQ(g_Applied, applied);
    WriteAll(ini_, L"[PARAMETERS]\r\n");
    EXPECT_TRUE(Request());
}

// Thousands of rounds of an ordinary user swapping the request file for a
// hard link to a protected file while requests are answered.
TEST_F(RequestFolder, AnOrdinaryUserRacingHardLinksNeverChangesAProtectedFile) {
    std::wstring before = ReadAll(protected_);
    StartService();
    std::wstring report = base_ + L"\\report.txt";
    HANDLE racer = StartRestricted(e2e::BinPath(L"tqlinkracer.exe"),
                                   L"\"" + ini_ + L"\" \"" + protected_ + L"\" 3000 20000 request \"" + report + L"\"");
    ASSERT_TRUE(racer) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(racer, 60000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(racer, &code);
    CloseHandle(racer);
    ASSERT_EQ(code, 0u) << "3: the racer ran as an administrator";
    std::string counts(64, '\0');
    {
        HANDLE file = CreateFileW(report.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD read = 0;
        ReadFile(file, counts.data(), 63, &read, nullptr);
        CloseHandle(file);
        counts.resize(read);
    }
    unsigned rounds = 0, links = 0, refused = 0;
    ASSERT_EQ(sscanf(counts.c_str(), "%u %u %u", &rounds, &links, &refused), 3) << counts;
    RecordProperty("rounds", static_cast<int>(rounds));
    printf("racer: %u rounds, %u links placed, %u refused; %d requests carried out\n", rounds, links, refused,
           g_Applied.load());
    EXPECT_GT(links, rounds / 2);
    EXPECT_EQ(ReadAll(protected_), before);
    // The service still answers once the racer has gone.
    EXPECT_TRUE(Request());
    EXPECT_EQ(ReadAll(protected_), before);
}

// Links Wine follows (Unix symbolic links, as junctions and symbolic links
// on Windows) swapped in and out thousands of times.
TEST_F(RequestFolder, LinksSwappedInNeverLeadTheServiceOutOfTheFolder) {
    std::wstring plain = base_ + L"\\plain.ini";
    WriteAll(plain, L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=31337\r\n");
    WriteAll(protected_, L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=4711\r\n");
    std::wstring before = ReadAll(protected_);
    std::wstring absent = base_ + L"\\absent.ini";
    std::wstring done = base_ + L"\\done.txt";
    StartService();
    ASSERT_TRUE(StartHostLinkRace(ini_, plain, protected_, absent, done, 2000, true)) << "no Unix program could be started";
    // The race's 2000 rounds pause three times each; a loaded machine
    // stretches those pauses many times over, so its end is waited for
    // generously.
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 300000,
                               50));
    printf("link race: %d requests carried out\n", g_Applied.load());
    EXPECT_EQ(ReadAll(protected_), before);
    EXPECT_EQ(GetFileAttributesW(absent.c_str()), INVALID_FILE_ATTRIBUTES) << "made through a link";
    EXPECT_GT(g_Applied, 0) << "no plain request was seen at all";
    EXPECT_TRUE(Request());
    EXPECT_EQ(ReadAll(protected_), before);
}

}  // namespace
