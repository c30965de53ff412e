// The Titan One module (its x64 test twin) driven through the shared record,
// with the stand-in device library answering and recording what it is given.
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <string>
#include "actions/actions.h"
#include "support/e2e.h"
#include "titanone/gcdapi_standin.h"

namespace {

const wchar_t kModuleExe[] = L"tqt1_x64test.exe";
const UINT kCheck = 0x8100;
const UINT kConsole = 0x8101;

using Outputs = std::array<int, 36>;

struct Record {
    uint8_t kind = 21;
    int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
    uint32_t buttons = 0;
    uint32_t pov = 0;
    uint32_t flags = 1;
    int32_t console = 0;
};

class TitanOneModuleTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(kModuleExe);
        stateMap_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(GcdapiStandInState),
                                       GCDAPI_STANDIN_STATE);
        ASSERT_NE(stateMap_, nullptr);
        state_ = static_cast<GcdapiStandInState*>(MapViewOfFile(stateMap_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(state_, nullptr);
        memset(state_, 0, sizeof(*state_));
        state_->loadResult = state_->connected = state_->readResult = state_->writeResult = 1;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        swprintf(state_->logPath, 260, L"%lstqt1_gcdapi_%lu_%lu.log", temp, GetCurrentProcessId(), GetTickCount());
        joyMap_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 108, L"Tavimo Joy Map");
        ASSERT_NE(joyMap_, nullptr);
        joyView_ = static_cast<uint8_t*>(MapViewOfFile(joyMap_, FILE_MAP_WRITE, 0, 0, 108));
        ASSERT_NE(joyView_, nullptr);
        memset(joyView_, 0, 108);
        mainMutex_ = CreateMutexW(nullptr, FALSE, L"Tavimo");
        ASSERT_NE(mainMutex_, nullptr);
    }

    void TearDown() override {
        if (mainMutex_) CloseHandle(mainMutex_);
        if (module_.Running()) module_.WaitExit(3000);
        e2e::KillAllNamed(kModuleExe);
        if (joyView_) UnmapViewOfFile(joyView_);
        if (joyMap_) CloseHandle(joyMap_);
        if (state_) {
            DeleteFileW(state_->logPath);
            UnmapViewOfFile(state_);
        }
        if (stateMap_) CloseHandle(stateMap_);
    }

    HWND StartModule() {
        if (!module_.Start(e2e::BinPath(kModuleExe), L"")) return nullptr;
        return e2e::WaitTopWindow(L"Tavimo T1", module_.Id(), false, 10000);
    }

    // Writes a record the way the main program does and waits until the
    // module has run it (three more device writes: the round in progress,
    // the record, the pass-through after it).
    void Send(const Record& r) {
        LONG before = state_->writeCount;
        Put(r);
        ASSERT_TRUE(e2e::WaitUntil([&] { return state_->writeCount - before >= 3; }, 15000, 1));
    }

    void Put(const Record& r) {
        uint8_t bytes[108] = {};
        bytes[0] = r.kind;
        const int32_t axes[6] = {r.x, r.y, r.z, r.rx, r.ry, r.rz};
        memcpy(bytes + 16, axes, sizeof(axes));
        memcpy(bytes + 76, &r.buttons, 4);
        memcpy(bytes + 80, &r.pov, 4);
        memcpy(bytes + 84, &r.flags, 4);
        uint64_t stamp = ++stamp_;
        memcpy(bytes + 88, &stamp, 8);
        memcpy(bytes + 96, &r.console, 4);
        JoyMapRecord record;
        memcpy(&record, bytes, sizeof(record));
        StoreJoyMapRecord(reinterpret_cast<JoyMapRecord*>(joyView_), record);
    }

    // Clears every held input with a release record of everything.
    void ReleaseAll(int console = 0) {
        Record r;
        r.x = r.y = r.z = r.rx = r.ry = r.rz = 32768;
        r.buttons = 0xFFFFFFFF;
        r.pov = 0xFFFFFFFF;
        r.flags = 2;
        r.console = console;
        Send(r);
    }

    Outputs Written() const {
        Outputs out{};
        for (int i = 0; i < 36; ++i) out[i] = state_->lastWrite[i];
        return out;
    }

    static Outputs With(std::initializer_list<std::pair<int, int>> values) {
        Outputs out{};
        for (auto [input, value] : values) out[input] = value;
        return out;
    }

    std::string Log() const {
        std::string text;
        HANDLE file = CreateFileW(state_->logPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return text;
        char buffer[4096];
        DWORD got;
        while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got) text.append(buffer, got);
        CloseHandle(file);
        return text;
    }

    static int Count(const std::string& text, const std::string& line) {
        int n = 0;
        for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
            if (at == 0 || text[at - 1] == '\n') ++n;
        return n;
    }

    HANDLE stateMap_ = nullptr;
    GcdapiStandInState* state_ = nullptr;
    HANDLE joyMap_ = nullptr;
    uint8_t* joyView_ = nullptr;
    HANDLE mainMutex_ = nullptr;
    e2e::Process module_;
    uint64_t stamp_ = 5000;
};

TEST_F(TitanOneModuleTest, AxisConversionTable) {
    ASSERT_NE(StartModule(), nullptr);
    struct Row {
        int field;   // 0 X, 1 Y, 2 RX, 3 RY
        int32_t value;
        int input;
        int expected;
    } rows[] = {
        {0, 1, 11, -100},    {0, 8193, 11, -50},  {0, 16384, 11, -1},  {0, 16385, 11, 0},
        {0, 16386, 11, 1},   {0, 24576, 11, 50},  {0, 32768, 11, 100}, {1, 1, 12, -100},
        {1, 24576, 12, 50},  {2, 8193, 9, -50},   {2, 32768, 9, 100},  {3, 16384, 10, -1},
        {3, 16386, 10, 1},
        // Beyond the axis range (a damaged record): held at the device's limit
        // rather than wrapped into a byte (100000 would wrap to -1).
        {0, 100000, 11, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "field " << row.field << " value " << row.value);
        ReleaseAll();
        Record r;
        int32_t* fields[4] = {&r.x, &r.y, &r.rx, &r.ry};
        *fields[row.field] = 32768;   // first a different value, so a 0 result shows
        if (row.expected == 100) *fields[row.field] = 1;
        Send(r);
        *fields[row.field] = row.value;
        Send(r);
        EXPECT_EQ(Written(), With({{row.input, row.expected}}));
        r.flags = 2;
        Send(r);
        EXPECT_EQ(Written(), Outputs{});
    }
}

TEST_F(TitanOneModuleTest, TriggerConversionTable) {
    ASSERT_NE(StartModule(), nullptr);
    struct Row {
        bool rz;
        int32_t value;
        int console;
        int expected;   // after priming with 100 when the value is not taken
    } rows[] = {
        {false, 20000, 1, 23}, {false, 20000, 2, 23}, {false, 20000, 3, 23}, {false, 20000, 4, 23},
        {false, 20000, 5, 100}, {false, 32768, 2, 100}, {true, 20000, 4, 23}, {true, 20000, 5, 100},
        {false, 16385, 2, 77}, {false, 1, 2, 77}, {true, 16000, 4, 77},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.rz ? "RZ " : "Z ") << row.value << " console " << row.console);
        ReleaseAll(row.console);
        int input = row.rz ? 7 : 4;
        Record r;
        r.console = row.console;
        (row.rz ? r.rz : r.z) = 28984;   // ceil(12600 * 100 / 16384) = 77, held before the row
        if (row.console != 5) {
            Send(r);
            ASSERT_EQ(Written(), With({{input, 77}}));
        }
        (row.rz ? r.rz : r.z) = row.value;
        Send(r);
        EXPECT_EQ(Written(), With({{input, row.expected}}));
        r.flags = 2;
        Send(r);
        EXPECT_EQ(Written()[input], 0);
    }
}

TEST_F(TitanOneModuleTest, ButtonTablePerConsole) {
    ASSERT_NE(StartModule(), nullptr);
    const int consoles14[12] = {19, 18, 20, 17, 6, 3, 1, 2, 8, 5, 0, -1};
    const int console5[12] = {18, 19, 17, 20, 6, 3, 1, 2, 8, 5, 0, 27};
    for (int console = 1; console <= 5; ++console) {
        for (int bit = 0; bit < 13; ++bit) {
            SCOPED_TRACE(testing::Message() << "console " << console << " bit " << bit);
            ReleaseAll(console);
            Record r;
            r.console = console;
            r.buttons = 1u << bit;
            Send(r);
            int input = bit >= 12 ? -1 : console == 5 ? console5[bit] : consoles14[bit];
            if (bit == 11 && console == 3) input = 27;
            EXPECT_EQ(Written(), input >= 0 ? With({{input, 100}}) : Outputs{});
            r.flags = 2;
            Send(r);
            EXPECT_EQ(Written(), Outputs{});
        }
    }
}

TEST_F(TitanOneModuleTest, PovSectorsPressAndRelease) {
    ASSERT_NE(StartModule(), nullptr);
    struct Row {
        uint32_t pov;
        Outputs expected;
    } rows[] = {
        {1, With({{13, 100}})},
        {4501, With({{13, 100}, {16, 100}})},
        {9001, With({{16, 100}})},
        {13501, With({{14, 100}, {16, 100}})},
        {18001, With({{14, 100}})},
        {22501, With({{14, 100}, {15, 100}})},
        {27001, With({{15, 100}})},
        {31501, With({{13, 100}, {15, 100}})},
        {36000, With({{13, 100}, {15, 100}})},
        {36001, Outputs{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "pov " << row.pov);
        ReleaseAll();
        Record r;
        r.pov = row.pov;
        Send(r);
        EXPECT_EQ(Written(), row.expected);
    }
    // A press never clears a direction set earlier; any release clears all four.
    ReleaseAll();
    Record up;
    up.pov = 1;
    Send(up);
    Record right;
    right.pov = 9001;
    Send(right);
    EXPECT_EQ(Written(), With({{13, 100}, {16, 100}}));
    right.flags = 2;
    Send(right);
    EXPECT_EQ(Written(), Outputs{});
}

TEST_F(TitanOneModuleTest, MergesPhysicalControllerByMagnitude) {
    ASSERT_NE(StartModule(), nullptr);
    struct Row {
        uint8_t controller;
        int physical;
        int32_t x;
        int expected;
    } rows[] = {
        {0x20, -80, 24576, -80},   // held 50: the physical value is larger
        {0x20, -80, 1640, -90},    // held -90 wins
        {0x20, -50, 24576, -50},   // equal magnitudes keep the physical value
        {0, -80, 24576, 50},       // no controller: the held value
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "controller " << int(row.controller) << " x " << row.x);
        ReleaseAll();
        state_->report[1] = row.controller;
        state_->report[12 + 11 * 8] = static_cast<uint8_t>(static_cast<int8_t>(row.physical));
        Record r;
        r.x = row.x;
        Send(r);
        EXPECT_EQ(Written()[11], row.expected);
        state_->report[1] = 0;
        state_->report[12 + 11 * 8] = 0;
    }
}

TEST_F(TitanOneModuleTest, RecordStampsAreRunOnce) {
    // A press-and-release record already present at start runs once.
    Record r;
    r.buttons = 1u << 4;   // input 6 on every console
    r.flags = 3;
    Put(r);
    std::string pressed = "gcapi_Write";
    for (int i = 0; i < 36; ++i) pressed += i == 6 ? " 100" : " 0";
    ASSERT_NE(StartModule(), nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Count(Log(), pressed) == 1; }, 15000));
    Sleep(200);
    EXPECT_EQ(Count(Log(), pressed), 1);
    EXPECT_EQ(Written(), Outputs{});

    // A record whose stamp equals the last one is not run again.
    Record press;
    press.buttons = 1u << 5;   // input 3
    Send(press);
    ASSERT_EQ(Written(), With({{3, 100}}));
    LONG before = state_->writeCount;
    uint32_t releaseFlag = 2;
    memcpy(joyView_ + 84, &releaseFlag, 4);   // same stamp, now a release
    ASSERT_TRUE(e2e::WaitUntil([&] { return state_->writeCount - before >= 5; }, 15000, 1));
    EXPECT_EQ(Written(), With({{3, 100}}));
}

TEST_F(TitanOneModuleTest, AnswersCheckAndConsoleMessages) {
    HWND window = StartModule();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(e2e::WindowText(window), L"Tavimo module for Titan One");
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(SendMessageW(window, kCheck, 0, 0), 1);

    LONG loads = state_->loadCount, unloads = state_->unloadCount;
    EXPECT_EQ(SendMessageW(window, kCheck, 1, 0), 1);
    EXPECT_EQ(state_->unloadCount, unloads + 1);
    EXPECT_EQ(state_->loadCount, loads + 1);

    // Console: the report's console byte, then the controller byte; queries
    // within a second get the last answer.
    state_->report[0] = 3;
    EXPECT_EQ(SendMessageW(window, kConsole, 0, 0), 3);
    state_->report[0] = 0;
    state_->report[1] = 0x60;
    EXPECT_EQ(SendMessageW(window, kConsole, 0, 0), 3);
    Sleep(1100);
    EXPECT_EQ(SendMessageW(window, kConsole, 0, 0), 4);
    state_->report[1] = 0x99;   // unknown: the last console stays
    Sleep(1100);
    EXPECT_EQ(SendMessageW(window, kConsole, 0, 0), 4);
    // An override in a record wins.
    Record r;
    r.console = 5;
    Send(r);
    EXPECT_EQ(SendMessageW(window, kConsole, 0, 0), 5);

    // A lost device: the check answers 0, resets and the module ends.
    Record held;
    held.buttons = 1;
    held.console = 2;
    Send(held);
    ASSERT_EQ(Written(), With({{19, 100}}));
    unloads = state_->unloadCount;
    state_->connected = 0;
    EXPECT_EQ(SendMessageW(window, kCheck, 0, 0), 0);
    DWORD code = 99;
    ASSERT_TRUE(module_.WaitExit(2000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_GE(state_->unloadCount, unloads + 1);
    EXPECT_EQ(Written(), Outputs{});
}

// A button's release clears the input its press set, whatever console the
// release finds; a reset clears inputs of every console.
TEST_F(TitanOneModuleTest, EveryPressIsReleasedAcrossAConsoleChange) {
    HWND window = StartModule();
    ASSERT_NE(window, nullptr);
    struct Row {
        const char* what;
        int pressConsole, releaseConsole;   // override of the record, 0 automatic
        int pressReport, releaseReport;     // the device's console byte
        uint32_t buttons;
        Outputs pressed;
    } rows[] = {
        {"setting changed: Xbox 360 to Switch", 2, 5, 0, 0, 1u, With({{19, 100}})},
        {"setting changed: Switch to PlayStation 4", 5, 3, 0, 0, 1u << 11 | 1u << 2, With({{27, 100}, {17, 100}})},
        {"detection flipped: Xbox 360 to Switch", 0, 0, 2, 5, 1u << 3, With({{17, 100}})},
        {"detection flipped: PlayStation 4 to Xbox One", 0, 0, 3, 4, 1u << 11, With({{27, 100}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReleaseAll(row.pressConsole ? row.pressConsole : row.pressReport);
        state_->report[0] = static_cast<uint8_t>(row.pressReport);
        Record press;
        press.buttons = row.buttons;
        press.console = row.pressConsole;
        Send(press);
        ASSERT_EQ(Written(), row.pressed);
        state_->report[0] = static_cast<uint8_t>(row.releaseReport);
        Record release = press;
        release.flags = 2;
        release.console = row.releaseConsole;
        Send(release);
        EXPECT_EQ(Written(), Outputs{});
    }

    // Held on the PlayStation 4 (input 27, which no other console maps) and
    // then on the Xbox One: the reset that a lost device brings releases both.
    state_->report[0] = 0;
    Record ps4;
    ps4.buttons = 1u << 11;
    ps4.console = 3;
    Send(ps4);
    Record xbox;
    xbox.buttons = 1u << 4;
    xbox.console = 4;
    Send(xbox);
    ASSERT_EQ(Written(), With({{27, 100}, {6, 100}}));
    state_->connected = 0;
    EXPECT_EQ(SendMessageW(window, kCheck, 0, 0), 0);
    ASSERT_TRUE(module_.WaitExit(2000));
    EXPECT_EQ(Written(), Outputs{}) << "the reset's write left an input held";
}

// A reconnect whose load fails leaves the unloaded library alone: no device
// call after the unload, and no second unload at the end.
TEST_F(TitanOneModuleTest, FailedReconnectNeverCallsTheUnloadedLibrary) {
    HWND window = StartModule();
    ASSERT_NE(window, nullptr);
    Record held;
    held.buttons = 1u << 4;
    Send(held);
    ASSERT_EQ(Written(), With({{6, 100}}));
    LONG unloads = state_->unloadCount;
    state_->loadResult = 0;
    EXPECT_EQ(SendMessageW(window, kCheck, 1, 0), 0);
    DWORD code = 99;
    ASSERT_TRUE(module_.WaitExit(2000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(state_->unloadCount, unloads + 1) << "unloaded once";
    EXPECT_EQ(state_->callsUnloaded, 0) << "device calls into the unloaded library";
}

TEST_F(TitanOneModuleTest, EndsAfterMainProgramMutexGoes) {
    ASSERT_NE(StartModule(), nullptr);
    Record r;
    r.x = 32768;
    Send(r);
    ULONGLONG start = GetTickCount64();
    CloseHandle(mainMutex_);
    mainMutex_ = nullptr;
    DWORD code = 99;
    // Its watch notices within a second or two; how long it took is recorded,
    // not bounded (a busy machine serves the watch late).
    ASSERT_TRUE(module_.WaitExit(30000, &code)) << "still running 30 s after the mutex went";
    RecordProperty("ended_after_ms", static_cast<int>(GetTickCount64() - start));
    EXPECT_EQ(code, 0u);
    EXPECT_GE(state_->unloadCount, 1);
    EXPECT_EQ(Written(), Outputs{}) << "the reset releases every mapped input";
}

TEST_F(TitanOneModuleTest, EndsWithoutWindowWhenDeviceFails) {
    struct Row {
        const char* name;
        int load;
        int connected;
    } rows[] = {{"load fails", 0, 1}, {"never connects", 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state_->loadResult = row.load;
        state_->connected = row.connected;
        e2e::Process module;
        ASSERT_TRUE(module.Start(e2e::BinPath(kModuleExe), L""));
        DWORD code = 99;
        ASSERT_TRUE(module.WaitExit(5000, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(e2e::FindTopWindow(L"Tavimo T1", module.Id()), nullptr);
    }
}

TEST_F(TitanOneModuleTest, DeviceLibraryOnlyFromItsOwnFolder) {
    // The module alone in a folder; a device library in the current folder
    // or on PATH is never the one it loads.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + L"tqt1_alone_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring alone = root + L"\\module", planted = root + L"\\planted";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(alone.c_str(), nullptr);
    CreateDirectoryW(planted.c_str(), nullptr);
    const std::wstring exe = alone + L"\\" + kModuleExe;
    ASSERT_TRUE(CopyFileW(e2e::BinPath(kModuleExe).c_str(), exe.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(e2e::BinPath(L"gcdapi.dll").c_str(), (planted + L"\\gcdapi.dll").c_str(), FALSE));
    wchar_t path[32767];
    DWORD pathLength = GetEnvironmentVariableW(L"PATH", path, 32767);
    const std::wstring original = pathLength && pathLength < 32767 ? path : L"";
    const struct {
        const char* what;
        bool onPath;
    } rows[] = {{"a copy in the current folder", false}, {"a copy on PATH", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.onPath) SetEnvironmentVariableW(L"PATH", (planted + L";" + original).c_str());
        e2e::Process module;
        ASSERT_TRUE(module.Start(exe, L"", row.onPath ? alone.c_str() : planted.c_str()));
        DWORD code = 99;
        EXPECT_TRUE(module.WaitExit(20000, &code)) << "it found a device library";
        if (row.onPath) SetEnvironmentVariableW(L"PATH", original.c_str());
        EXPECT_EQ(0, state_->loadCount);
        module.Kill();
    }
    DeleteFileW((planted + L"\\gcdapi.dll").c_str());
    DeleteFileW(exe.c_str());
    RemoveDirectoryW(planted.c_str());
    RemoveDirectoryW(alone.c_str());
    RemoveDirectoryW(root.c_str());
}

TEST_F(TitanOneModuleTest, SecondInstanceEndsAtOnce) {
    ASSERT_NE(StartModule(), nullptr);
    e2e::Process second;
    ASSERT_TRUE(second.Start(e2e::BinPath(kModuleExe), L""));
    DWORD code = 99;
    ASSERT_TRUE(second.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(module_.Running());
}

TEST_F(TitanOneModuleTest, MainProgramSideOfTheLink) {
    ASSERT_NE(StartModule(), nullptr);
    EXPECT_TRUE(IsTitanOneHelperRunning());
    EXPECT_TRUE(CheckTitanOneConnection(false));
    state_->report[0] = 5;
    g_T1Output = 0;
    EXPECT_EQ(GetTitanOneConsoleType(), 5);

    // An output of the program reaches the device through the record.
    LONG before = state_->writeCount;
    VirtualPadOutput pad = {};
    pad.kind = 21;
    pad.buttons = 1;         // input 18 on the Switch
    pad.axes[PAD_Y] = 1;     // input 12
    ASSERT_TRUE(SendVirtualPadOutput(&pad, true, false));
    // The module takes the record on one of its next passes; a loaded machine
    // may run a few passes first.
    e2e::WaitUntil([&] { return state_->writeCount - before >= 3 && Written() == With({{18, 100}, {12, -100}}); },
                   2000, 1);
    EXPECT_EQ(Written(), With({{18, 100}, {12, -100}}));

    // Stopping closes the module and waits for its end.
    EXPECT_TRUE(StopTitanOneHelper(true));
    EXPECT_FALSE(module_.Running());
    EXPECT_FALSE(IsTitanOneHelperRunning());
    EXPECT_EQ(Written(), Outputs{});
}

}  // namespace
