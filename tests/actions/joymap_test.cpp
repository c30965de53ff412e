// Titan One records as another process reads them from "Tavimo Joy Map":
// their exact bytes and their spacing.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "actions/actions.h"
#include "actions/held_flag.h"
#include "support/e2e.h"

namespace {

struct Seen {
    double ms;
    std::vector<uint8_t> bytes;
};

std::vector<Seen> ReadReaderLog(const std::wstring& path) {
    std::vector<Seen> records;
    std::ifstream in(path.c_str());
    std::string line;
    while (std::getline(in, line)) {
        if (line == "ready") continue;
        std::istringstream fields(line);
        Seen seen;
        fields >> seen.ms;
        unsigned value;
        while (fields >> std::hex >> value) seen.bytes.push_back(static_cast<uint8_t>(value));
        records.push_back(seen);
    }
    return records;
}

std::wstring TempFile(const wchar_t* tag) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + tag + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(GetTickCount64()) + L".txt";
}

void Put32(std::vector<uint8_t>& bytes, int offset, uint32_t value) { memcpy(bytes.data() + offset, &value, 4); }

uint64_t Stamp(const std::vector<uint8_t>& bytes) {
    uint64_t stamp;
    memcpy(&stamp, bytes.data() + 88, 8);
    return stamp;
}

// The writes as the writer made them, timed with the performance counter: the
// tick count the stamps carry may trail real time (Wine updates it late on a
// loaded machine), and the reader sees a record when the machine lets it run.
struct Stored {
    uint64_t stamp;
    double ms;
};
Stored g_Stored[8];
volatile LONG g_StoredCount = 0;

double PerformanceMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

void NoteStored(const JoyMapRecord& record) {
    const LONG index = g_StoredCount;
    if (index >= 8) return;
    g_Stored[index] = {record.stamp, PerformanceMs()};
    g_StoredCount = index + 1;
}

class JoyMapTest : public testing::Test {
protected:
    void SetUp() override {
        log_ = TempFile(L"joymap_reader_");
        g_T1Output = 3;
        g_StoredCount = 0;
        g_JoyMapStoredTestHook = NoteStored;
    }
    void TearDown() override {
        g_JoyMapStoredTestHook = nullptr;
        StopTitanOneHelper(false);
        DeleteFileW(log_.c_str());
        g_T1Output = 0;
    }
    bool StartReader(int records) {
        if (!reader_.Start(e2e::BinPath(L"joymap_reader.exe"), L"\"" + log_ + L"\" " + std::to_wstring(records) +
                                                                     L" 10000"))
            return false;
        return e2e::WaitUntil([&] { return std::ifstream(log_.c_str()).peek() == 'r'; }, 10000);
    }
    std::wstring log_;
    e2e::Process reader_;
};

TEST_F(JoyMapTest, RecordBytesAndSpacingAsTheModuleReadsThem) {
    ASSERT_TRUE(StartReader(4));

    VirtualPadOutput first = {};
    first.kind = 21;
    first.axes[PAD_X] = 32768;
    first.axes[PAD_RZ] = 20000;
    first.axes[PAD_WHEEL] = 5;
    first.buttons = 0x801;
    first.hats[0] = 9001;
    first.hats[1] = 27001;             // odd: must not read as a press flag
    first.hats[2] = 18001;
    first.buttonsHigh[0] = 0x10;       // buttons 33..64 do not reach the module
    first.buttonsHigh[1] = 0x12345678;
    first.buttonsHigh[2] = 0x80000001;
    VirtualPadOutput second = {};
    second.kind = 30;
    second.hats[1] = 9001;
    second.buttons = 4;

    ULONGLONG before = GetTickCount64();
    ASSERT_TRUE(SendVirtualPadOutput(&first, true, false));
    ASSERT_TRUE(SendVirtualPadOutput(&second, false, true));   // release only
    ASSERT_TRUE(SendVirtualPadOutput(&first, true, true));
    const double thirdReturned = PerformanceMs();
    const ULONGLONG secondCalled = GetTickCount64();
    const double fourthAsked = PerformanceMs();
    ASSERT_TRUE(SendVirtualPadOutput(&second, false, false));  // neither phase: still a record
    DWORD code = 99;
    ASSERT_TRUE(reader_.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);

    std::vector<Seen> seen = ReadReaderLog(log_);
    ASSERT_EQ(seen.size(), 4u);

    std::vector<uint8_t> expectFirst(108, 0);
    expectFirst[0] = 21;
    Put32(expectFirst, 16, 32768);
    Put32(expectFirst, 36, 20000);
    Put32(expectFirst, 48, 5);
    Put32(expectFirst, 76, 0x801);
    Put32(expectFirst, 80, 9001);
    Put32(expectFirst, 84, 1);            // press only
    Put32(expectFirst, 96, 3);            // T1_OUTPUT
    Put32(expectFirst, 100, 0x12345678);
    Put32(expectFirst, 104, 0x80000001);
    std::vector<uint8_t> expectSecond(108, 0);
    expectSecond[0] = 30;
    Put32(expectSecond, 76, 4);
    Put32(expectSecond, 84, 2);           // release only, whatever hat 2 holds
    Put32(expectSecond, 96, 3);
    std::vector<uint8_t> expectThird = expectFirst;
    Put32(expectThird, 84, 3);
    std::vector<uint8_t> expectFourth = expectSecond;
    Put32(expectFourth, 84, 0);
    const std::vector<uint8_t>* expected[4] = {&expectFirst, &expectSecond, &expectThird, &expectFourth};

    ASSERT_EQ(g_StoredCount, 4);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        ASSERT_EQ(seen[i].bytes.size(), 108u);
        std::vector<uint8_t> withoutStamp = seen[i].bytes;
        memset(withoutStamp.data() + 88, 0, 8);
        EXPECT_EQ(withoutStamp, *expected[i]);
        EXPECT_GE(Stamp(seen[i].bytes), before);
        EXPECT_EQ(Stamp(seen[i].bytes), g_Stored[i].stamp) << "the reader saw another record than was written";
        if (i > 0) {
            // Both on the writer's clocks: its stamps, which a reader compares,
            // and the real time between the writes.
            EXPECT_GE(Stamp(seen[i].bytes) - Stamp(seen[i - 1].bytes), 66u) << "stamps closer than 66 ms";
            EXPECT_GE(g_Stored[i].ms - g_Stored[i - 1].ms, 66.0) << "records written closer than 66 ms";
        }
    }
    // The press-and-release record kept the lock 50 ms longer: a record asked for
    // within the spacing of its stamp waits the whole spacing after that. Asked for
    // later (a loaded machine may run this thread late), it only keeps the spacing.
    if (secondCalled - Stamp(seen[2].bytes) + 4 < 66u) {
        EXPECT_GE(g_Stored[3].ms - fourthAsked, 66.0) << "the spacing was not waited whole";
    }
    EXPECT_GE(thirdReturned - g_Stored[2].ms, 50.0) << "the lock was let go before the 50 ms";
}

TEST_F(JoyMapTest, StoppingTheLinkWhileOutputsAreWritten) {
    // The view goes only under the write lock: writers on other threads keep
    // finding a valid view or open it again.
    VirtualPadOutput pad = {};
    pad.kind = 21;
    pad.buttons = 1;
    bool allWritten = true;
    std::thread writer([&] {
        for (int i = 0; i < 5; ++i) allWritten &= SendVirtualPadOutput(&pad, true, false);
    });
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(StopTitanOneHelper(false));
        Sleep(5);
    }
    writer.join();
    EXPECT_TRUE(allWritten);
}

TEST(TitanOneLink, HelperFolder) {
    struct Row {
        const wchar_t* own;
        const wchar_t* folder;
    } rows[] = {
        {L"C:\\Program Files\\X\\tq.exe", L"C:\\PROGRAM FILES (X86)\\X"},
        {L"D:\\program files\\Tavimo\\bin\\tq.exe", L"D:\\PROGRAM FILES (X86)\\TAVIMO\\BIN"},
        {L"C:\\Tools\\Tavimo\\tq.exe", L"C:\\TOOLS\\TAVIMO"},
        {L"C:\\Program Files (x86)\\X\\tq.exe", L"C:\\PROGRAM FILES (X86)\\X"},
        {L"tq.exe", L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::string(row.own, row.own + wcslen(row.own)));
        wchar_t folder[MAX_PATH] = L"unchanged";
        ASSERT_TRUE(TitanOneHelperFolder(row.own, folder));
        EXPECT_STREQ(folder, row.folder);
    }
}

TEST(TitanOneLink, ConsoleTypeFromSettingWithoutModule) {
    g_T1Output = 3;
    EXPECT_EQ(GetTitanOneConsoleType(), 3);
    g_T1Output = 0;
    EXPECT_EQ(GetTitanOneConsoleType(), 3) << "the last known console stays";
    EXPECT_FALSE(IsTitanOneHelperRunning());
    EXPECT_FALSE(CheckTitanOneConnection(false));
}

// A module whose window thread hangs in a device call: it would answer
// "connected" only once the test lets it go, after the check came back.
HANDLE g_LetGo = nullptr;
HANDLE g_ModuleUp = nullptr;
LRESULT CALLBACK HangingModuleProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TITANONE_CHECK) {
        WaitForSingleObject(g_LetGo, INFINITE);
        return 1;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}
DWORD WINAPI RunHangingModule(void*) {
    WNDCLASSW type = {};
    type.lpfnWndProc = HangingModuleProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"Tavimo T1";
    RegisterClassW(&type);
    HWND window = CreateWindowW(L"Tavimo T1", L"Tavimo module for Titan One", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    SetEvent(g_ModuleUp);
    if (!window) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

TEST(TitanOneLink, AHangingModuleReadsAsNotConnected) {
    g_LetGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_ModuleUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE module = CreateThread(nullptr, 0, RunHangingModule, nullptr, 0, nullptr);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(WaitForSingleObject(g_ModuleUp, 60000), WAIT_OBJECT_0);
    ASSERT_TRUE(IsTitanOneHelperRunning());
    EXPECT_FALSE(CheckTitanOneConnection(false));
    SetEvent(g_LetGo);
    if (HWND window = FindWindowW(L"Tavimo T1", nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(module, 60000), WAIT_OBJECT_0);
    CloseHandle(module);
    CloseHandle(g_ModuleUp);
    CloseHandle(g_LetGo);
}

// A thread that holds the held-output turn and wants it again (a timer or
// device-change message handled while its own send waits) goes on instead of
// waiting on itself.
DWORD WINAPI TakeTheTurnTwice(void*) {
    HeldOutputTurn outer;
    HeldOutputTurn inner;
    return outer.Taken() && inner.Taken() ? 1 : 0;
}

TEST(HeldOutputTurn, ItsHolderNeverWaitsOnItself) {
    HANDLE thread = CreateThread(nullptr, 0, TakeTheTurnTwice, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the thread waits for its own turn";
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 1u);
    // Both ended: another thread gets the turn.
    HeldOutputTurn after(HeldOutputTurn::IfFree{});
    EXPECT_TRUE(after.Taken());
}

// The first Titan One send of a session starts the module. Other holders of
// controller outputs (the pointer engine among them) never wait for that
// start: it runs once the sender's turn has ended.
DWORD WINAPI TakeTheTurnIfFree(void*) {
    HeldOutputTurn turn(HeldOutputTurn::IfFree{});
    return turn.Taken() ? 1 : 0;
}
int g_Starts = 0;
bool g_TurnFreeAtStart = false;
HINSTANCE WINAPI StartHelperStandIn(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
    ++g_Starts;
    HANDLE other = CreateThread(nullptr, 0, TakeTheTurnIfFree, nullptr, 0, nullptr);
    DWORD code = 0;
    if (other && WaitForSingleObject(other, 60000) == WAIT_OBJECT_0) GetExitCodeThread(other, &code);
    if (other) CloseHandle(other);
    g_TurnFreeAtStart = code == 1;
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

TEST_F(JoyMapTest, TheModuleStartsOutsideTheSendersTurn) {
    StopTitanOneHelper(false);
    g_StartHelperProgram = StartHelperStandIn;
    g_Starts = 0;
    g_TurnFreeAtStart = false;
    VirtualPadOutput pad = {};
    pad.kind = 21;
    pad.buttons = 1;
    bool sent;
    {
        HeldOutputTurn turn;
        sent = SendVirtualPadOutput(&pad, true, false);
        EXPECT_EQ(g_Starts, 0) << "started within the turn";
    }
    g_StartHelperProgram = ShellExecuteW;
    EXPECT_TRUE(sent);
    EXPECT_EQ(g_Starts, 1);
    EXPECT_TRUE(g_TurnFreeAtStart);
}

}  // namespace
