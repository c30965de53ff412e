// The switch module under the stand-in runtime classes: scans, state reads and
// commands as a caller sees them (results, time taken, what was written), and
// that a failing or absent platform never reaches the caller.
#include "ble/ble_internal.h"
#include "ble/tqble.h"
#include "ble/winrt_ble.h"
#include "standin_script.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using ScanFn = uint32_t(__cdecl*)(uint64_t*, uint32_t, const uint64_t*, uint32_t);
using ScanStateFn = uint32_t(__cdecl*)(uint64_t*, int32_t*, uint32_t, const uint64_t*, uint32_t);
using StateFn = int32_t(__cdecl*)(uint64_t);
using CommandFn = int32_t(__cdecl*)(uint64_t, int32_t);
using CommandCrcFn = int32_t(__cdecl*)(uint64_t, int32_t, uint32_t);
using SetScriptFn = void(__cdecl*)(const StandInScript*);
using GetLogFn = void(__cdecl*)(char*, int);
using LookupsFn = LONG(__cdecl*)();

const wchar_t kClassRoot[] = L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\";

template <typename F>
F Bind(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

long long Ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// One of the module's bounded waits made endless for a scope (the calls of
// the module linked into this test, not of the loaded DLL): a call that
// returns under it ended on what it waited for, however slow the machine.
struct EndlessWait {
    explicit EndlessWait(volatile LONG& ms) : ms_(ms) { ms_ = LONG_MAX; }
    ~EndlessWait() { ms_ = 0; }
    EndlessWait(const EndlessWait&) = delete;
    EndlessWait& operator=(const EndlessWait&) = delete;
    volatile LONG& ms_;
};

StandInDevice Bot(uint64_t address, uint8_t type, uint8_t state) {
    StandInDevice d = {};
    d.address = address;
    const uint8_t data[6] = {0x3D, 0xFD, type, state, 0x64, 0x00};
    memcpy(d.service, data, 6);
    d.serviceLength = 6;
    return d;
}

StandInDevice Plug(uint64_t address, uint8_t state) {
    StandInDevice d = {};
    d.address = address;
    const uint8_t data[12] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, state, 0, 0, 0, 0};
    memcpy(d.manufacturer, data, 12);
    d.manufacturerLength = 12;
    return d;
}

class BleModuleTest : public testing::Test {
protected:
    void SetUp() override {
        const std::wstring standin = e2e::BinPath(L"tqblestandin.dll");
        for (const wchar_t* name : {ble::kWatcherClass, ble::kDeviceClass}) {
            HKEY key;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClassRoot) + name).c_str(), 0, nullptr, 0,
                                      KEY_WRITE, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegSetValueExW(key, L"DllPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(standin.c_str()),
                           static_cast<DWORD>((standin.size() + 1) * sizeof(wchar_t)));
            DWORD zero = 0;
            RegSetValueExW(key, L"ActivationType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
            RegSetValueExW(key, L"Threading", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
            RegCloseKey(key);
        }
        standin_ = LoadLibraryW(standin.c_str());
        ASSERT_NE(standin_, nullptr);
        setScript_ = Bind<SetScriptFn>(standin_, "StandInSetScript");
        getLog_ = Bind<GetLogFn>(standin_, "StandInGetLog");
        module_ = LoadLibraryW(e2e::BinPath(L"tqble.dll").c_str());
        ASSERT_NE(module_, nullptr);
        scan_ = Bind<ScanFn>(module_, "GetSwitchBotBluetoothAddress");
        scanState_ = Bind<ScanStateFn>(module_, "GetSwitchBotBluetoothAddressAndState");
        state_ = Bind<StateFn>(module_, "GetSwitchBotState");
        command_ = Bind<CommandFn>(module_, "SetSwitchBotState");
        commandCrc_ = Bind<CommandCrcFn>(module_, "SetSwitchBotStateEncrypted");
        ASSERT_TRUE(setScript_ && getLog_ && scan_ && scanState_ && state_ && command_ && commandCrc_);
        script_ = {};
        script_.intervalMs = 5;
        script_.notifyLength = -1;
    }
    void TearDown() override {
        for (const wchar_t* name : {ble::kWatcherClass, ble::kDeviceClass})
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassRoot) + name).c_str());
        if (module_) FreeLibrary(module_);
    }
    void Play() { setScript_(&script_); }
    std::string LogText() {
        char log[4096];
        getLog_(log, sizeof(log));
        return log;
    }

    HMODULE standin_ = nullptr, module_ = nullptr;
    SetScriptFn setScript_ = nullptr;
    GetLogFn getLog_ = nullptr;
    ScanFn scan_ = nullptr;
    ScanStateFn scanState_ = nullptr;
    StateFn state_ = nullptr;
    CommandFn command_ = nullptr;
    CommandCrcFn commandCrc_ = nullptr;
    StandInScript script_ = {};
};

TEST_F(BleModuleTest, ExportsByNameAndOrdinal) {
    const char* names[5] = {"GetSwitchBotBluetoothAddress", "GetSwitchBotBluetoothAddressAndState",
                            "GetSwitchBotState", "SetSwitchBotState", "SetSwitchBotStateEncrypted"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        FARPROC byName = GetProcAddress(module_, names[i]);
        EXPECT_NE(byName, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(i + 1))),
                  reinterpret_cast<void*>(byName));
    }
}

TEST_F(BleModuleTest, ScanFillsCapacityAndEndsEarly) {
    script_.deviceCount = 5;
    for (int i = 0; i < 5; ++i) script_.devices[i] = Bot(0x10 + i, 0x48, 0x41);
    Play();
    uint64_t addresses[8] = {};
    int32_t states[8] = {};
    {
        EndlessWait endless(ble::g_BleWaitSeams.scanMs);
        const auto start = Clock::now();
        e2e::Watchdog watchdog("the scan did not end once the capacity was filled", 60000);
        EXPECT_EQ(GetSwitchBotBluetoothAddressAndState(addresses, states, 3, nullptr, 0), 3u);
        watchdog.Done();
        std::printf("the endless scan ended with the capacity filled after %lld ms\n", Ms(start));
    }
    EXPECT_EQ(addresses[3], 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<uint32_t>(states[i]), 0x48000041u);
    // A null states array still gives the addresses.
    memset(addresses, 0, sizeof(addresses));
    EXPECT_EQ(scanState_(addresses, nullptr, 3, nullptr, 0), 3u);
    EXPECT_NE(addresses[0], 0u);
}

TEST_F(BleModuleTest, ExcludedAddressIsNeverReturned) {
    script_.deviceCount = 3;
    script_.devices[0] = Bot(0xA1, 0xC8, 0x80);
    script_.devices[1] = Plug(0xA2, 0x80);
    script_.devices[2] = Bot(0xA3, 0x48, 0x00);
    Play();
    const uint64_t exclude[1] = {0xA1};
    uint64_t addresses[8] = {};
    int32_t states[8] = {};
    const uint32_t found = scanState_(addresses, states, 8, exclude, 1);
    EXPECT_EQ(found, 2u);
    for (uint32_t i = 0; i < found; ++i) {
        EXPECT_NE(addresses[i], 0xA1u);
        if (addresses[i] == 0xA2) {
            EXPECT_EQ(static_cast<uint32_t>(states[i]), 0x67000080u);
        }
    }
    uint64_t only[8] = {};
    EXPECT_EQ(scan_(only, 8, exclude, 1), 2u);
    EXPECT_NE(only[0], 0xA1u);
    EXPECT_NE(only[1], 0xA1u);
}

TEST_F(BleModuleTest, StateReadReturnsAtTheNextAdvertisement) {
    script_.deviceCount = 2;
    script_.devices[0] = Bot(0xB1, 0x48, 0xC1);
    script_.devices[1] = Plug(0xB2, 0x80);
    script_.intervalMs = 100;
    Play();
    {
        EndlessWait endless(ble::g_BleWaitSeams.scanMs);
        auto start = Clock::now();
        e2e::Watchdog watchdog("the state read did not end at the device's advertisement", 60000);
        EXPECT_EQ(static_cast<uint32_t>(GetSwitchBotState(0xB1)), 0x488001C1u);
        watchdog.Done();
        std::printf("the state read with an endless scan: %lld ms\n", Ms(start));
    }
    EXPECT_EQ(static_cast<uint32_t>(state_(0xB2)), 0x67000180u);
    const auto start = Clock::now();
    EXPECT_EQ(state_(0xB3), 0) << "a device that does not advertise";
    EXPECT_GE(Ms(start), 900) << "the whole scan";
}

TEST_F(BleModuleTest, BotPushSubscribesThenWritesAndReturnsTheNotification) {
    script_.notifyLength = 2;
    script_.notify[0] = 0x01;
    script_.notify[1] = 0x02;
    Play();
    EXPECT_EQ(commandCrc_(0xC1, 0x48000100, 0), 258);
    const std::string log = LogText();
    const size_t subscribe = log.find("cccd 1"), write = log.find("write 57 01 00");
    EXPECT_NE(log.find("open 0000000000c1"), std::string::npos) << log;
    EXPECT_NE(log.find("services 1"), std::string::npos) << "uncached: " << log;
    EXPECT_NE(log.find("characteristics 1"), std::string::npos) << log;
    ASSERT_NE(subscribe, std::string::npos) << log;
    ASSERT_NE(write, std::string::npos) << log;
    EXPECT_LT(subscribe, write) << log;

    script_.notifyLength = 1;
    script_.notify[0] = 0x05;
    Play();
    EXPECT_EQ(command_(0xC2, static_cast<int32_t>(0xC8000101u)), 5);
    EXPECT_NE(LogText().find("write 57 11 00 00 00 00 01"), std::string::npos) << LogText();
}

// A services lookup reports Completed before its handler has run (as the
// platform's do): the command still goes to the device once.
TEST_F(BleModuleTest, ALateServicesHandlerStillWritesTheCommandOnce) {
    struct Row {
        const char* what;
        int32_t command;
        const char* bytes;
    } rows[] = {
        {"Bot push", 0x48000100, "write 57 01 00\n"},
        {"Bot with password, on", static_cast<int32_t>(0xC8000101u), "write 57 11 00 00 00 00 01\n"},
        {"Plug Mini on", 0x67000180, "write 57 0F 50 01 01 80\n"},
    };
    for (const Row& row : rows) {
        for (int run = 1; run <= 4; ++run) {
            SCOPED_TRACE(testing::Message() << row.what << ", run " << run);
            script_ = {};
            script_.notifyLength = 1;
            script_.notify[0] = 0x01;
            script_.lateServicesHandler = 1;
            Play();
            EXPECT_EQ(commandCrc_(0xA7, row.command, 0), 1);
            const std::string log = LogText();
            size_t writes = 0;
            for (size_t at = log.find("write "); at != std::string::npos; at = log.find("write ", at + 1)) ++writes;
            EXPECT_EQ(writes, 1u) << log;
            EXPECT_NE(log.find(row.bytes), std::string::npos) << log;
        }
    }
}

// A failed device request ends the command at once: with the reply wait
// made endless, only the failure can end it.
TEST_F(BleModuleTest, FailuresReturnZeroWithoutWaitingForAReply) {
    struct Row {
        const char* name;
        int StandInScript::*field;
    } rows[] = {
        {"device request fails", &StandInScript::openFails},
        {"device request completes with an error", &StandInScript::openError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script_ = {};
        script_.notifyLength = 1;
        script_.*row.field = 1;
        Play();
        EndlessWait endless(ble::g_BleWaitSeams.replyMs);
        const auto start = Clock::now();
        e2e::Watchdog watchdog("a failed device request did not end the command", 60000);
        EXPECT_EQ(SetSwitchBotStateEncrypted(0xD1, 0x48000100, 0), 0);
        watchdog.Done();
        std::printf("%s: zero after %lld ms\n", row.name, Ms(start));
    }
}

// What gives no reply is waited for the whole reply wait, then given up.
TEST_F(BleModuleTest, SilentOrHangingDeviceGivesZeroAfterAboutTenSeconds) {
    struct Row {
        const char* name;
        int StandInScript::*field;
        int notifyLength;
    } rows[] = {
        {"write acknowledged, no notification", nullptr, -1},
        {"device request hangs", &StandInScript::openHangs, -1},
        {"no notify characteristic", &StandInScript::noNotifyCharacteristic, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script_ = {};
        script_.notifyLength = row.notifyLength;
        if (row.field) script_.*row.field = 1;
        Play();
        const auto start = Clock::now();
        EXPECT_EQ(commandCrc_(0xE1, 0x48000100, 0), 0);
        EXPECT_GE(Ms(start), 9000);
        std::printf("%s: zero after %lld ms\n", row.name, Ms(start));
        if (row.field == &StandInScript::openHangs) {
            EXPECT_NE(LogText().find("cancel"), std::string::npos) << "the hanging request is cancelled";
        }
    }
}

// A device that answers every services lookup at once without the service
// is asked again for the whole wait, but with a pause after each answer: a
// lookup takes at least the pause, however loaded the machine is.
TEST_F(BleModuleTest, ServicesLookupsAnsweredAtOnceArePaced) {
    const auto lookups = Bind<LookupsFn>(standin_, "StandInServicesLookups");
    ASSERT_NE(lookups, nullptr);
    script_ = {};
    script_.notifyLength = -1;
    script_.servicesAtOnce = 1;
    Play();
    const auto start = Clock::now();
    EXPECT_EQ(commandCrc_(0xE2, 0x48000100, 0), 0);
    const long long elapsed = Ms(start);
    const LONG asked = lookups();
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, elapsed / 5 + 2) << "in " << elapsed << " ms";
}

TEST_F(BleModuleTest, NothingIsWrittenAfterTheScanReturns) {
    script_.deviceCount = 2;
    script_.devices[0] = Bot(0xF1, 0x48, 0x01);
    script_.devices[1] = Bot(0xF2, 0x48, 0x02);
    script_.intervalMs = 0;
    Play();
    uint64_t addresses[2];
    uint8_t states[2], types[2];
    int writesAfterReturn = 0, scans = 0;
    const auto start = Clock::now();
    // Advertisements keep firing while each scan stops and returns; every
    // array is overwritten after the return and must stay so.
    for (; scans < 2000 && Ms(start) < 60000; ++scans) {
        memset(addresses, 0, sizeof(addresses));
        ASSERT_EQ(ble::ScanSwitchBots(addresses, states, types, 1, nullptr, 0, false), 1);
        memset(states, 0xEE, sizeof(states));
        memset(types, 0xEE, sizeof(types));
        addresses[1] = 0xEEEE;
        SwitchToThread();
        if (states[0] != 0xEE || types[0] != 0xEE || addresses[1] != 0xEEEE) ++writesAfterReturn;
        if (scans % 10 == 0) {
            uint64_t two[2] = {};
            int32_t words[2] = {};
            EXPECT_LE(scanState_(two, words, 2, nullptr, 0), 2u);
        }
    }
    Sleep(100);
    EXPECT_EQ(states[0], 0xEE);
    EXPECT_EQ(writesAfterReturn, 0) << "in " << scans << " scans";
    std::printf("%d scans in %lld ms\n", scans, Ms(start));
    EXPECT_GE(scans, 200);
}

TEST_F(BleModuleTest, WithoutThePlatformClassesEveryExportReturnsZero) {
    TearDown();
    module_ = LoadLibraryW(e2e::BinPath(L"tqble.dll").c_str());
    ASSERT_NE(module_, nullptr);
    uint64_t addresses[4] = {};
    int32_t states[4] = {};
    EXPECT_EQ(scan_(addresses, 4, nullptr, 0), 0u);
    EXPECT_EQ(scanState_(addresses, states, 4, nullptr, 0), 0u);
    EXPECT_EQ(state_(0x10), 0);
    EXPECT_EQ(command_(0x10, 0x48000100), 0);
    EXPECT_EQ(commandCrc_(0x10, 0x48000100, 1), 0);
    {
        // Nothing is waited for: with every wait endless, the calls still return.
        EndlessWait scan(ble::g_BleWaitSeams.scanMs), reply(ble::g_BleWaitSeams.replyMs);
        const auto start = Clock::now();
        e2e::Watchdog watchdog("a call without the platform waited", 60000);
        EXPECT_EQ(GetSwitchBotBluetoothAddressAndState(addresses, states, 4, nullptr, 0), 0u);
        EXPECT_EQ(GetSwitchBotState(0x10), 0);
        EXPECT_EQ(SetSwitchBotStateEncrypted(0x10, 0x48000100, 1), 0);
        watchdog.Done();
        std::printf("without the platform: %lld ms\n", Ms(start));
    }
    EXPECT_EQ(scan_(nullptr, 4, nullptr, 0), 0u);
    EXPECT_EQ(scan_(addresses, 0, nullptr, 0), 0u);
}

}  // namespace
