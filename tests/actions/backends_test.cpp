// The vJoy, ViGEm and vGen back-ends against stand-in libraries that log
// every call: acquire, centring, press, release, unloading and removal.
#include <gtest/gtest.h>
#include <algorithm>
#include <shlobj.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include "actions/actions_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "support/e2e.h"

namespace {

using Lines = std::vector<std::string>;

DWORD g_FakeXInputAnswer = 1167;
DWORD WINAPI FakeXInputGetState(DWORD, void*) { return g_FakeXInputAnswer; }

std::wstring ProgramFiles() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path);
    return path;
}

class BackendsTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // Process id and tick count keep the files of two runs apart.
        std::wstring unique = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount64());
        log_ = std::wstring(temp) + L"standin_" + unique + L".log";
        ini_ = std::wstring(temp) + L"standin_" + unique + L".ini";
        SetEnvironmentVariableW(L"TQ_STANDIN_LOG", log_.c_str());
        vjoyFolder_ = ProgramFiles() + L"\\vJoy\\x64";
        SHCreateDirectoryExW(nullptr, vjoyFolder_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"vJoyInterface.dll").c_str(), (vjoyFolder_ + L"\\vJoyInterface.dll").c_str(),
                              FALSE));
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"vGenInterface.dll").c_str(), (vjoyFolder_ + L"\\vGenInterface.dll").c_str(),
                              FALSE));
        // Device 0 means any device; a test that wants a certain one overwrites it.
        SetVJoySetting(L"0");
        g_XInputGetState = FakeXInputGetState;
        g_FakeXInputAnswer = 1167;
    }

    void TearDown() override {
        // The back-ends go first: Windows does not delete a DLL that is still loaded, and the
        // unload calls need its functions.
        UnloadVJoy();
        UnloadViGEm(true);
        UnloadVXbox(true);
        DeleteFileW((vjoyFolder_ + L"\\vJoyInterface.dll").c_str());
        DeleteFileW((vjoyFolder_ + L"\\vGenInterface.dll").c_str());
        // RemoveDirectoryW removes empty folders only, so the inner folder goes before its parent,
        // and a folder with other files in it stays.
        RemoveDirectoryW(vjoyFolder_.c_str());
        RemoveDirectoryW((ProgramFiles() + L"\\vJoy").c_str());
        RemoveBus();
        DeleteFileW(log_.c_str());
        DeleteFileW(ini_.c_str());
        for (const wchar_t* name : {L"TQ_STANDIN_LOG", L"TQ_VJOY_STATUS", L"TQ_VJOY_DISCPOV", L"TQ_VJOY_ENABLED",
                                    L"TQ_VGEN_PLUGGED", L"TQ_VGEN_BUS", L"TQ_VIGEM_UPDATE", L"TQ_VIGEM_CONNECT",
                                    L"TQ_VIGEM_ADD", L"TQ_VIGEM_ADD_WAIT"})
            SetEnvironmentVariableW(name, nullptr);
        g_XInputGetState = nullptr;
        g_MainWindow = nullptr;
        // Tests replace these globals to count look-ups or to name another client. A failure noted
        // for the client is cleared as well, or the next test would not try ViGEm.
        g_LookUpViGEmBus = IsViGEmBusInstalled;
        g_ViGEmInstalledAtConnect = false;
        g_ViGEmClientName = L"ViGEmClient.dll";
        SetViGEmClientFailed(false);
    }

    // Also points g_SettingsPath at the test's own file, so the user's settings are neither read
    // nor changed.
    void SetVJoySetting(const wchar_t* device) {
        WritePrivateProfileStringW(L"SETTINGS", L"VJOY_DEVICE", device, ini_.c_str());
        wcscpy(g_SettingsPath, ini_.c_str());
    }

    std::wstring BusFolder() const { return ProgramFiles() + L"\\Nefarius Software Solutions\\ViGEm Bus Driver"; }
    // An empty ViGEmBus.sys at this path is enough for IsViGEmBusInstalled to answer true; no
    // driver is needed.
    void InstallBus() {
        SHCreateDirectoryExW(nullptr, BusFolder().c_str(), nullptr);
        HANDLE file = CreateFileW((BusFolder() + L"\\ViGEmBus.sys").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  0, nullptr);
        CloseHandle(file);
    }
    void RemoveBus() {
        DeleteFileW((BusFolder() + L"\\ViGEmBus.sys").c_str());
        RemoveDirectoryW(BusFolder().c_str());
        RemoveDirectoryW((ProgramFiles() + L"\\Nefarius Software Solutions").c_str());
    }

    // The calls logged since the last look.
    Lines Calls() {
        // A log that does not exist gives an empty list, which is how the tests see that nothing
        // was called.
        Lines lines;
        std::ifstream in(log_.c_str());
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        // The file must be closed before the delete, which would fail on the open handle and leave
        // old lines for the next comparison.
        in.close();
        DeleteFileW(log_.c_str());
        return lines;
    }

    std::wstring log_, ini_, vjoyFolder_;
};

VirtualPadOutput Output(uint8_t kind) {
    VirtualPadOutput pad = {};
    pad.kind = kind;
    return pad;
}

// The first four axes rest at 16384, the middle of the range up to 32767; the others rest at 0.
const Lines kCentreDevice3 = {
    "vJoy SetAxis 16384 3 0x30", "vJoy SetAxis 16384 3 0x31", "vJoy SetAxis 16384 3 0x32",
    "vJoy SetAxis 16384 3 0x33", "vJoy SetAxis 0 3 0x34",     "vJoy SetAxis 0 3 0x35",
    "vJoy SetAxis 0 3 0x36",     "vJoy SetAxis 0 3 0x37",     "vJoy SetAxis 0 3 0x38",
    "vJoy ResetButtons 3",       "vJoy ResetPovs 3",
};

Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Follows one device through its whole life: acquired and centred, pressed, released, lost by the
// driver, acquired again and given back.
TEST_F(BackendsTest, VJoyAcquiresPressesReleasesAndReacquiresAfterRemoval) {
    // One digit per device, from device 1 on: 1 is free and 2 is busy. Here device 1 alone is
    // busy.
    SetEnvironmentVariableW(L"TQ_VJOY_STATUS", L"2111111111111111");
    SetVJoySetting(L"3");
    ASSERT_TRUE(IsVJoyInstalled());
    ASSERT_TRUE(LoadVJoy());
    EXPECT_EQ(g_VJoyDevice, 3u);
    EXPECT_EQ(Calls(), Concat(Concat({"vJoy AcquireVJD 3"}, kCentreDevice3), {"vJoy RegisterRemovalCB 1"}));

    VirtualPadOutput pad = Output(0);
    pad.axes[PAD_X] = 32768;
    // Buttons are a bit mask: 4 is bit 2 and goes out as button 3. The hat value 9001 goes out as
    // 9000.
    pad.buttons = 4;
    pad.hats[0] = 9001;
    ASSERT_TRUE(SendVirtualPadOutput(&pad, true, false));
    EXPECT_EQ(Calls(), (Lines{"vJoy SetAxis 32767 3 0x30", "vJoy SetBtn 1 3 3", "vJoy SetContPov 9000 3 1"}));
    // Releasing sends the rest position of just the elements this output holds: the axis to 16384,
    // the button to 0 and the hat to -1.
    ASSERT_TRUE(SendVirtualPadOutput(&pad, false, true));
    EXPECT_EQ(Calls(), (Lines{"vJoy SetAxis 16384 3 0x30", "vJoy SetBtn 0 3 3", "vJoy SetContPov -1 3 1"}));
    // With neither press nor release there is nothing to send, and that counts as not sent.
    EXPECT_FALSE(SendVirtualPadOutput(&pad, false, false));
    EXPECT_TRUE(Calls().empty());

    // The driver drops the device: the notice reaches the main window, which
    // acquires a device again.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The removal notice is posted to the main window, so a message-only window takes its place.
    g_MainWindow = window;
    auto setStatus = reinterpret_cast<void (*)(UINT, int)>(
        reinterpret_cast<void (*)()>(GetProcAddress(g_VJoyModule, "StandInSetStatus")));
    auto fire = reinterpret_cast<void (*)(BOOL, BOOL)>(
        reinterpret_cast<void (*)()>(GetProcAddress(g_VJoyModule, "StandInFireRemoval")));
    ASSERT_TRUE(setStatus && fire);
    // Device 3 has to look free again, or it could not be acquired a second time.
    setStatus(3, 1);
    fire(TRUE, TRUE);
    MSG msg = {};
    ASSERT_TRUE(e2e::WaitUntil([&] { return PeekMessageW(&msg, window, WM_VJOY_REMOVED, WM_VJOY_REMOVED, PM_REMOVE); },
                               2000));
    // The two TRUE values given to the removal call arrive as wParam and lParam.
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, 1);
    // 17 is above the 16 devices, and the log shows device 3 from the settings being taken. The
    // old hold is given up first, and the removal callback is not registered a second time.
    EXPECT_TRUE(AcquireVJoyDevice(17));
    EXPECT_EQ(Calls(), Concat({"vJoy RelinquishVJD 3", "vJoy AcquireVJD 3"}, kCentreDevice3));
    DestroyWindow(window);

    UnloadVJoy();
    EXPECT_EQ(Calls(), (Lines{"vJoy ResetVJD 3", "vJoy SetBtn 0 3 128", "vJoy RelinquishVJD 3"}));
    EXPECT_EQ(g_VJoyDevice, 0u);
}

// Each row loads vJoy anew with its own device states and setting. In the row 2231111111111111 the
// first three devices are not free, so device 4 is taken. A chosen device that is busy yields none
// at all.
TEST_F(BackendsTest, VJoyDeviceChoice) {
    struct Row {
        const char* name;
        const wchar_t* status;
        const wchar_t* setting;
        const wchar_t* enabled;
        unsigned device;
    } rows[] = {
        {"the set device even when others are free", L"1111111111111111", L"3", L"1", 3},
        {"a busy set device never falls back to device 1", L"1121111111111111", L"3", L"1", 0},
        {"any device: the first free one", L"2231111111111111", L"0", L"1", 4},
        {"a device already owned is taken as it is", L"1101111111111111", L"0", L"1", 1},
        {"a setting above 16 means any device", L"2111111111111111", L"40", L"1", 2},
        {"vJoy disabled", L"1111111111111111", L"0", L"0", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetEnvironmentVariableW(L"TQ_VJOY_STATUS", row.status);
        SetEnvironmentVariableW(L"TQ_VJOY_ENABLED", row.enabled);
        SetVJoySetting(row.setting);
        EXPECT_EQ(LoadVJoy(), row.device != 0);
        EXPECT_EQ(g_VJoyDevice, row.device);
        for (const std::string& line : Calls()) {
            // Looks at the log as well as the result, since a device 1 that was acquired and given
            // back would not show in g_VJoyDevice.
            if (row.device != 1) {
                EXPECT_NE(line, "vJoy AcquireVJD 1");
            }
        }
        UnloadVJoy();
        // Drops the lines of the unload, which would otherwise show up in the next row.
        Calls();
    }
}

// A discrete hat knows four directions and the released state, so 45 degrees cannot be sent. The
// call reports false, yet the button of the same output still goes out.
TEST_F(BackendsTest, VJoyDiscreteHatsRefuseDiagonals) {
    SetEnvironmentVariableW(L"TQ_VJOY_DISCPOV", L"1");
    ASSERT_TRUE(LoadVJoy());
    ASSERT_EQ(g_VJoyDevice, 1u);
    EXPECT_TRUE(g_VJoyDiscretePov);
    Calls();
    VirtualPadOutput pad = Output(0);
    pad.buttons = 1;
    pad.hats[0] = 4501;   // 45 degrees
    EXPECT_FALSE(SendVirtualPadOutput(&pad, true, false));
    EXPECT_EQ(Calls(), (Lines{"vJoy SetBtn 1 1 1"}));
    pad.hats[0] = 9001;
    EXPECT_TRUE(SendVirtualPadOutput(&pad, true, true));
    // 9001 stands for 9000, a quarter turn, which is direction 1. Press and release in one call
    // send the whole press before the first release.
    EXPECT_EQ(Calls(), (Lines{"vJoy SetBtn 1 1 1", "vJoy SetDiscPov 1 1 1", "vJoy SetBtn 0 1 1",
                              "vJoy SetDiscPov -1 1 1"}));
}

// ViGEm takes a whole pad report per update, so each send must merge its elements into those other
// outputs still hold. The log line gives the buttons, two triggers, then the four stick axes.
TEST_F(BackendsTest, ViGEmKeepsTheReportAcrossPresses) {
    InstallBus();
    ASSERT_TRUE(IsViGEmBusInstalled());
    ASSERT_TRUE(IsViGEmUsable());
    ASSERT_TRUE(LoadViGEm());
    EXPECT_EQ(g_VirtualX360Slot, 1);
    EXPECT_EQ(Calls(), (Lines{"ViGEm alloc", "ViGEm connect", "ViGEm x360_alloc", "ViGEm target_add",
                              "ViGEm register_notification"}));

    VirtualPadOutput a = Output(17);
    a.buttons = 1;
    a.axes[PAD_X] = 32768;
    // Button bit 1 becomes 0x2000, as bit 0 became 0x1000 for the first output. The Y value 1
    // stands for position 0, the far end, and comes out as -32768.
    VirtualPadOutput b = Output(18);
    b.buttons = 2;
    b.axes[PAD_Y] = 1;
    VirtualPadOutput padAndTrigger = Output(20);
    padAndTrigger.hats[0] = 9001;
    padAndTrigger.axes[PAD_Z] = 32768;
    // 24576 lies three quarters up the range and gives 127, about half of a trigger's 255; the Z
    // value 32768 gives the full 255.
    padAndTrigger.axes[PAD_RZ] = 24576;
    ASSERT_TRUE(SendVirtualPadOutput(&a, true, false));
    ASSERT_TRUE(SendVirtualPadOutput(&b, true, false));
    ASSERT_TRUE(SendVirtualPadOutput(&a, false, true));
    ASSERT_TRUE(SendVirtualPadOutput(&padAndTrigger, true, true));
    ASSERT_TRUE(SendVirtualPadOutput(&b, false, true));
    // Releasing the first output turns 0x3000 into 0x2000 and leaves Y alone, since the second one
    // still holds both. The third output is pressed and released on top of that and returns the
    // report to the same state.
    EXPECT_EQ(Calls(), (Lines{"ViGEm update 0x1000 0 0 32767 0 0 0", "ViGEm update 0x3000 0 0 32767 -32768 0 0",
                              "ViGEm update 0x2000 0 0 0 -32768 0 0", "ViGEm update 0x2008 127 255 0 -32768 0 0",
                              "ViGEm update 0x2000 0 0 0 -32768 0 0", "ViGEm update 0x0 0 0 0 0 0 0"}));

    ASSERT_TRUE(SendVirtualPadOutput(&a, true, false));
    Calls();
    // A button is still held here, so the unload first sends a neutral report. The target is then
    // removed and freed before the client disconnects.
    UnloadViGEm(true);
    EXPECT_EQ(Calls(), (Lines{"ViGEm update 0x0 0 0 0 0 0 0", "ViGEm unregister_notification",
                              "ViGEm target_remove", "ViGEm target_free", "ViGEm disconnect", "ViGEm free"}));
    EXPECT_EQ(g_VirtualX360Slot, 0);
    EXPECT_EQ(g_ViGEmModule, nullptr);
}

// Nothing kept of a release the pad did not take, nor of a target that is
// gone: the next output carries only its own elements.
TEST_F(BackendsTest, ViGEmSendsNoOldButtonAfterAFailedReleaseOrANewTarget) {
    InstallBus();
    struct Row {
        const char* what;
        bool failRelease;
        bool readd;
    } rows[] = {
        {"release refused by the pad", true, false},
        {"target added anew while a button is held", false, true},
        {"release refused, then the target added anew", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(LoadViGEm());
        VirtualPadOutput a = Output(17);
        a.buttons = 1;
        a.axes[PAD_RZ] = 32768;
        VirtualPadOutput b = Output(17);
        b.buttons = 2;
        ASSERT_TRUE(SendVirtualPadOutput(&a, true, false));
        if (row.failRelease) {
            SetEnvironmentVariableW(L"TQ_VIGEM_UPDATE", L"1");
            EXPECT_FALSE(SendVirtualPadOutput(&a, false, true));
            SetEnvironmentVariableW(L"TQ_VIGEM_UPDATE", nullptr);
        }
        if (row.readd) {
            // The pad's XInput slot stopped answering: the target is re-added.
            ASSERT_TRUE(AddViGEmTarget());
        }
        // Clears the log of the press, the release and the re-adding, so the one update below is
        // the next output's own.
        Calls();
        ASSERT_TRUE(SendVirtualPadOutput(&b, true, false));
        // 0x2000 alone: neither 0x1000 nor the trigger of the first output has survived.
        EXPECT_EQ(Calls(), (Lines{"ViGEm update 0x2000 0 0 0 0 0 0"}));
        UnloadViGEm(true);
        Calls();
    }
}

// A profile switch restarts inside the process and keeps the virtual pad: it
// is left neutral, and no element held before the switch comes back.
TEST_F(BackendsTest, HeldPadOutputEndsReleasedAcrossAProfileSwitch) {
    InstallBus();
    VirtualPadOutput held = Output(17);
    held.buttons = 1;
    held.axes[PAD_X] = 32768;
    held.axes[PAD_Z] = 32768;
    held.hats[0] = 1;
    VirtualPadOutput next = Output(17);
    next.buttons = 2;
    struct Row {
        const char* what;
        bool vgen;
        Lines atSwitch;
        Lines next;
    } rows[] = {
        {"ViGEm", false, {"ViGEm update 0x0 0 0 0 0 0 0"}, {"ViGEm update 0x2000 0 0 0 0 0 0"}},
        {"vGen", true, {"vGen ResetController 1"}, {"vGen SetButton 1 0x2000 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.vgen) {
            // Without the bus, vGen is the back-end in question for this row.
            RemoveBus();
            ASSERT_TRUE(LoadVXbox(true));
        } else {
            ASSERT_TRUE(LoadViGEm());
        }
        ASSERT_EQ(g_VirtualX360Slot, 1);
        ASSERT_TRUE(SendVirtualPadOutput(&held, true, false));
        Calls();

        // This restart code makes ShutdownProcess keep the pad connected and release just what is
        // held on it.
        g_RestartCode = RESTART_IN_PROCESS;
        ShutdownProcess();
        g_RestartCode = 0;
        // Put back after the shutdown, so that a later slot look-up asks the fake and not the real
        // XInput.
        g_XInputGetState = FakeXInputGetState;
        EXPECT_EQ(Calls(), row.atSwitch);
        EXPECT_EQ(g_VirtualX360Slot, 1) << "the pad stays connected";

        ASSERT_TRUE(SendVirtualPadOutput(&next, true, false));
        // Had the shutdown left the first output in the stored state, 0x1000 or its axes would
        // come along with 0x2000.
        EXPECT_EQ(Calls(), row.next);
        UnloadViGEm(true);
        UnloadVXbox(true);
        Calls();
    }
}

// With no free XInput slot ViGEm is not usable even though its bus is installed, and vGen takes
// over. It gets a call per element instead of a whole report.
TEST_F(BackendsTest, AllPadSlotsTakenFallsToVGen) {
    InstallBus();
    g_FakeXInputAnswer = 0;   // four real pads
    EXPECT_FALSE(IsViGEmUsable());
    EXPECT_FALSE(LoadViGEm());
    EXPECT_EQ(g_VirtualX360Slot, 0);
    VirtualPadOutput a = Output(17);
    a.buttons = 1;
    EXPECT_FALSE(SendVirtualPadOutput(&a, true, true)) << "nothing holds a pad";
    Calls();

    SetEnvironmentVariableW(L"TQ_VGEN_PLUGGED", L"1");   // slot 1 belongs to someone else
    // Slot 1 is plugged in by someone else, so the pad goes to slot 2, and the calls below all
    // name 2.
    ASSERT_TRUE(LoadVXbox(true));
    EXPECT_EQ(g_VirtualX360Slot, 2);
    EXPECT_EQ(Calls(), (Lines{"vGen PlugIn 2", "vGen ResetController 2"}));

    a.axes[PAD_X] = 32768;
    VirtualPadOutput b = Output(17);
    b.buttons = 2;
    // 27001 stands for 27000, three quarter turns, which becomes the D-pad bit 0x4.
    b.hats[0] = 27001;
    b.axes[PAD_Z] = 32768;
    ASSERT_TRUE(SendVirtualPadOutput(&a, true, false));
    ASSERT_TRUE(SendVirtualPadOutput(&b, true, false));
    ASSERT_TRUE(SendVirtualPadOutput(&a, false, true));
    ASSERT_TRUE(SendVirtualPadOutput(&b, false, true));
    // The second press sends 0x3000 because the first button is still held. Each release then
    // names just its own button, 0x1000 and later 0x2000, so the outputs do not let go of each
    // other's.
    EXPECT_EQ(Calls(), (Lines{"vGen SetAxisLx 2 32767", "vGen SetButton 2 0x1000 1", "vGen SetTriggerR 2 255",
                              "vGen SetButton 2 0x3000 1", "vGen SetDpad 2 0x4", "vGen SetAxisLx 2 0",
                              "vGen SetButton 2 0x1000 0", "vGen SetTriggerR 2 0", "vGen SetButton 2 0x2000 0",
                              "vGen SetDpad 2 0x0"}));

    UnloadVXbox(true);
    EXPECT_EQ(Calls(), (Lines{"vGen ResetController 2", "vGen UnPlug 2"}));
    EXPECT_EQ(g_VirtualX360Slot, 0);
}

// A device counts as the program's own by its vendor and product ids together with the back-end
// being held. The ids alone will not do: a real Xbox 360 controller reports the same pair as the
// virtual one.
TEST_F(BackendsTest, OwnVirtualDevicesOnlyWhileHeld) {
    RID_DEVICE_INFO vjoy = {};
    vjoy.cbSize = sizeof(vjoy);
    vjoy.dwType = RIM_TYPEHID;
    vjoy.hid.dwVendorId = 0x1234;
    vjoy.hid.dwProductId = 0xBEAD;
    RID_DEVICE_INFO pad = vjoy;
    pad.hid.dwVendorId = 0x045E;
    pad.hid.dwProductId = 0x028E;
    EXPECT_FALSE(IsOwnVirtualDevice(&vjoy));
    EXPECT_FALSE(IsOwnVirtualDevice(&pad));
    ASSERT_TRUE(LoadVJoy());
    EXPECT_TRUE(IsOwnVirtualDevice(&vjoy));
    EXPECT_FALSE(IsOwnVirtualDevice(&pad));
    ASSERT_TRUE(LoadVXbox(true));
    EXPECT_TRUE(IsOwnVirtualDevice(&pad));
    // Gives up the pad but keeps the library loaded; it is the held pad that decides.
    UnloadVXbox(false);
    EXPECT_FALSE(IsOwnVirtualDevice(&pad));
}

// Both the interface files and the bus are gone, so each load and each send has to report false
// rather than fail on a missing binding.
TEST_F(BackendsTest, MissingLibrariesKeepOutputsOff) {
    DeleteFileW((vjoyFolder_ + L"\\vJoyInterface.dll").c_str());
    DeleteFileW((vjoyFolder_ + L"\\vGenInterface.dll").c_str());
    EXPECT_FALSE(IsVJoyInstalled());
    EXPECT_FALSE(LoadVJoy());
    EXPECT_FALSE(LoadVXbox(true));
    EXPECT_FALSE(IsViGEmUsable()) << "no bus installed";
    VirtualPadOutput pad = Output(0);
    pad.buttons = 1;
    EXPECT_FALSE(SendVirtualPadOutput(&pad, true, true));
    pad.kind = 17;
    EXPECT_FALSE(SendVirtualPadOutput(&pad, true, true));
    EXPECT_EQ(ConnectVJoyIfNeeded(), -1);
    EXPECT_EQ(ConnectVirtualX360IfNeeded(), -1);
}

// A library that lacks one required function leaves its back-end off for
// good: later calls neither plug a pad in on the partial bindings nor call
// the missing function.
TEST_F(BackendsTest, LibraryWithoutARequiredFunctionStaysOff) {
    struct Row {
        const char* what;
        const wchar_t* partial;
        const wchar_t* name;
        const wchar_t* full;
    } rows[] = {
        {"vGen without GetLedNumber", L"tqvgen_noled.dll", L"vGenInterface.dll", L"vGenInterface.dll"},
        {"vGen without isControllerPluggedIn", L"tqvgen_noplugged.dll", L"vGenInterface.dll", L"vGenInterface.dll"},
        {"vJoy without GetVJDButtonNumber", L"tqvjoy_nobuttons.dll", L"vJoyInterface.dll", L"vJoyInterface.dll"},
    };
    VirtualPadOutput pad = Output(17);
    pad.buttons = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring installed = vjoyFolder_ + L"\\" + row.name;
        // The incomplete library is installed under the real file name, so the load finds it the
        // usual way and fails at the missing function.
        ASSERT_TRUE(CopyFileW(e2e::BinPath(row.partial).c_str(), installed.c_str(), FALSE));
        Calls();
        const bool vgen = wcscmp(row.name, L"vGenInterface.dll") == 0;
        // The second attempt matters: it shows that the first one left no half-bound library that
        // a later call would take for a working one.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(testing::Message() << "attempt " << attempt);
            if (vgen) {
                EXPECT_FALSE(LoadVXbox(true));
                EXPECT_FALSE(IsVXboxAvailable());
                EXPECT_FALSE(IsVXboxBusInstalled());
                EXPECT_FALSE(SendVirtualPadOutput(&pad, true, true));
                EXPECT_EQ(g_VirtualX360Slot, 0);
            } else {
                EXPECT_FALSE(LoadVJoy());
                EXPECT_FALSE(AcquireVJoyDevice(0));
                EXPECT_EQ(g_VJoyDevice, 0u);
            }
        }
        EXPECT_EQ(Calls(), Lines{}) << "nothing was called on the partial library";
        // Any module still loaded would block the copy that puts the complete library back.
        UnloadVXbox(true);
        UnloadVJoy();
        ASSERT_TRUE(CopyFileW(e2e::BinPath(row.full).c_str(), installed.c_str(), FALSE));
    }
}

// The controller trigger as the input thread would have seen it while the
// device was being reset.
uint32_t g_InputMethodAtReset = 0;
void NoteInputMethodAtReset() { g_InputMethodAtReset = g_InputMethod; }

// Custom shortcut k (slot 100 + k) with a controller output.
CustomShortcut* PadShortcut(int k, const VirtualPadOutput& pad, uint8_t sec) {
    // Here sec counts tenths of a second, so 50 is 5 s, and 255 holds until the next press.
    ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot + k];
    slot.flags = SHORTCUT_CUSTOM | SHORTCUT_PAD;
    slot.sec = sec;
    CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot + k, true);
    // The caller may keep changing the record through the returned pointer, until ForgetShortcuts
    // frees it.
    record->pad = pad;
    return record;
}

void ForgetShortcuts() {
    // Buttons point to shortcut slots, so they are cleared before the slots, and the records go
    // last.
    for (MainButtonSlot& b : g_MainButtonSlots) b = {};
    for (ShortcutSlot& slot : g_ShortcutSlots) slot = {};
    FreeCustomShortcuts();
    g_InputMethod = 2;
}

// A bus with a client that cannot drive it (missing, no library, or a bus
// that does not answer the connect) leaves the Xbox 360 pad to vGen in the
// same connect, and every later output goes there.
TEST_F(BackendsTest, BusWithoutAWorkingClientLibrarySendsToVGen) {
    InstallBus();
    // A client beside the program that is no library at all (wrong build,
    // damaged copy) fails as a missing one does.
    const std::wstring broken = L"tq_broken_vigem_client_" + std::to_wstring(GetCurrentProcessId()) + L".dll";
    const std::wstring brokenPath = e2e::BinPath(broken.c_str());
    HANDLE file = CreateFileW(brokenPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "not a library", 13, &written, nullptr);
    CloseHandle(file);
    const struct {
        const char* what;
        const wchar_t* client;
        const wchar_t* connectAnswer;   // TQ_VIGEM_CONNECT, null: success
    } rows[] = {
        {"no client library", L"tq_no_vigem_client.dll", nullptr},
        {"a client library that does not load", broken.c_str(), nullptr},
        {"a client library lacking a function", L"tqvigem_noupdate.dll", nullptr},
        {"a bus that does not answer the connect", L"ViGEmClient.dll", L"0xE0000001"},
    };
    VirtualPadOutput a = Output(PAD_KIND_X360);
    a.buttons = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g_ViGEmClientName = row.client;
        // A client that failed once is remembered and not tried again. Without this reset the
        // later rows would go to vGen because of the first row's failure and not their own.
        SetViGEmClientFailed(false);
        SetEnvironmentVariableW(L"TQ_VIGEM_CONNECT", row.connectAnswer);
        PadShortcut(0, a, 0);
        // The answer 1 means a pad is connected, no matter through which back-end; the next checks
        // show that it is vGen's.
        EXPECT_EQ(ConnectVirtualX360IfNeeded(), 1);
        EXPECT_EQ(g_VirtualX360Slot, 1);
        EXPECT_FALSE(IsViGEmUsable());
        Calls();
        EXPECT_TRUE(SendVirtualPadOutput(&a, true, false));
        EXPECT_EQ(Calls(), (Lines{"vGen SetButton 1 0x1000 1"}));
        EXPECT_EQ(ConnectVirtualX360IfNeeded(), 1) << "the next connect keeps the vGen pad";
        EXPECT_TRUE(SendVirtualPadOutput(&a, false, true));
        EXPECT_EQ(Calls(), (Lines{"vGen SetButton 1 0x1000 0"}));
        // Frees the pad, so the next row has to connect from nothing.
        UnloadVXbox(true);
        ForgetShortcuts();
        Calls();
    }
    SetEnvironmentVariableW(L"TQ_VIGEM_CONNECT", nullptr);
    SetViGEmClientFailed(false);
    g_ViGEmClientName = L"ViGEmClient.dll";
    // Done after the last row, when the name is no longer in use.
    DeleteFileW(brokenPath.c_str());
}

// An output on another thread that sends while a settings page connects.
struct RacingSend {
    const std::wstring* log;
    const VirtualPadOutput* pad;
    // Set by the sending thread and read by the test after it has waited for that thread.
    bool sawAdd;
};

// Waits (at most 10 s) until the stand-in logged a target add, then sends.
DWORD WINAPI SendOnceTheTargetIsBeingAdded(void* parameter) {
    RacingSend* race = static_cast<RacingSend*>(parameter);
    // Reads the log every 2 ms without deleting it, unlike Calls(), so the test can still check
    // the lines.
    for (ULONGLONG end = GetTickCount64() + 10000; !race->sawAdd && GetTickCount64() < end; Sleep(2)) {
        std::ifstream in(race->log->c_str());
        std::string line;
        while (std::getline(in, line))
            if (line == "ViGEm target_add") race->sawAdd = true;
    }
    // Sends even when the time ran out: the thread then ends and the test fails on sawAdd instead
    // of hanging.
    SendVirtualPadOutput(race->pad, true, true);
    return 0;
}

// A bus that refuses the target while an output on another thread is adding
// it too: the connect goes over to vGen, and the client library is freed only
// once that output has left it (the process does not crash).
TEST_F(BackendsTest, AFailedTargetAddWaitsForTheOutputStillInTheLibrary) {
    InstallBus();
    VirtualPadOutput a = Output(PAD_KIND_X360);
    a.buttons = 1;
    PadShortcut(0, a, 0);
    // The first connect succeeds, so the client library is loaded and working before the race
    // begins.
    ASSERT_EQ(ConnectVirtualX360IfNeeded(), 1);
    ASSERT_TRUE(IsViGEmUsable());
    // The target went (its XInput slot stopped answering); the client stays.
    UnloadViGEm(false);
    ASSERT_EQ(g_VirtualX360Slot, 0);
    // The refusal and the wait work together: the add is logged, stays inside the library for a
    // second and then fails, which gives the other thread time to enter.
    SetEnvironmentVariableW(L"TQ_VIGEM_ADD", L"0xE0000001");
    SetEnvironmentVariableW(L"TQ_VIGEM_ADD_WAIT", L"1000");
    Calls();
    RacingSend race = {&log_, &a, false};
    // Both race and a live on this stack, so the wait for the sender below must end before the
    // test returns.
    HANDLE sender = CreateThread(nullptr, 0, SendOnceTheTargetIsBeingAdded, &race, 0, nullptr);
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(ConnectVirtualX360IfNeeded(), 1);
    EXPECT_EQ(WaitForSingleObject(sender, 10000), WAIT_OBJECT_0);
    CloseHandle(sender);
    EXPECT_TRUE(race.sawAdd);
    EXPECT_EQ(g_VirtualX360Slot, 1);
    // After the failed add ViGEm is given up for this run, and the send below goes to vGen alone.
    EXPECT_FALSE(IsViGEmUsable());
    Calls();
    EXPECT_TRUE(SendVirtualPadOutput(&a, true, false));
    EXPECT_EQ(Calls(), (Lines{"vGen SetButton 1 0x1000 1"}));
    UnloadVXbox(true);
    ForgetShortcuts();
}

// An output on another thread that comes while a connect adds the target
// (the add waits for its XInput slot) finds the pad the add made: the target
// is added once and never removed, and the output goes to it.
TEST_F(BackendsTest, AnOutputDuringATargetAddUsesTheAddedTarget) {
    InstallBus();
    VirtualPadOutput a = Output(PAD_KIND_X360);
    a.buttons = 1;
    PadShortcut(0, a, 0);
    ASSERT_EQ(ConnectVirtualX360IfNeeded(), 1);
    ASSERT_TRUE(IsViGEmUsable());
    UnloadViGEm(false);
    ASSERT_EQ(g_VirtualX360Slot, 0);
    // The add is slow but succeeds here, since TQ_VIGEM_ADD is left unset.
    SetEnvironmentVariableW(L"TQ_VIGEM_ADD_WAIT", L"1000");
    Calls();
    RacingSend race = {&log_, &a, false};
    HANDLE sender = CreateThread(nullptr, 0, SendOnceTheTargetIsBeingAdded, &race, 0, nullptr);
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(ConnectVirtualX360IfNeeded(), 1);
    EXPECT_EQ(WaitForSingleObject(sender, 10000), WAIT_OBJECT_0);
    CloseHandle(sender);
    EXPECT_TRUE(race.sawAdd);
    EXPECT_EQ(g_VirtualX360Slot, 1);
    const Lines calls = Calls();
    int adds = 0, removes = 0;
    for (const std::string& line : calls) {
        adds += line == "ViGEm target_add";
        removes += line == "ViGEm target_remove";
    }
    // Joins the log into one line for the failure messages, because the order of the calls depends
    // on the threads.
    std::string all;
    for (const std::string& line : calls) all += line + "; ";
    EXPECT_EQ(adds, 1) << all;
    EXPECT_EQ(removes, 0) << "the game saw its pad unplugged: " << all;
    // Searched for anywhere in the log, as the update may come before or after the connecting
    // thread's remaining calls.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ViGEm update 0x1000 0 0 0 0 0 0"), calls.end()) << all;
    ForgetShortcuts();
}

// A bus that did not answer in one run is asked again by the next one: the
// failure may have passed (a driver that was still starting, XInput slots
// taken for a moment). A vGen pad that an in-process restart keeps stays
// connected for the restarted run, though: the game keeps its controller.
TEST_F(BackendsTest, ARestartKeepsTheFallBackPadAndTheNextRunTriesViGEmAgain) {
    InstallBus();
    VirtualPadOutput a = Output(PAD_KIND_X360);
    a.buttons = 1;
    PadShortcut(0, a, 0);
    SetEnvironmentVariableW(L"TQ_VIGEM_CONNECT", L"0xE0000001");
    ASSERT_EQ(ConnectVirtualX360IfNeeded(), 1);
    ASSERT_FALSE(IsViGEmUsable()) << "the pad went to vGen";
    // The bus would answer from now on, so a run that stays on vGen does so because of the kept
    // pad.
    SetEnvironmentVariableW(L"TQ_VIGEM_CONNECT", nullptr);

    g_RestartCode = RESTART_IN_PROCESS;
    ShutdownProcess();
    g_RestartCode = 0;
    g_XInputGetState = FakeXInputGetState;
    // The shutdown freed the shortcuts; without one that uses the pad nothing would be connected.
    PadShortcut(0, a, 0);   // loaded again by the next run
    Calls();
    StartVirtualControllers();
    for (const auto& line : Calls())
        EXPECT_EQ(line.find("vGen UnPlug"), std::string::npos) << "the kept pad was unplugged: " << line;
    EXPECT_FALSE(IsViGEmUsable()) << "the restarted run keeps the vGen pad";

    // A run that holds no vGen pad asks the bus again.
    ShutdownProcess();
    g_XInputGetState = FakeXInputGetState;
    PadShortcut(0, a, 0);
    Calls();
    StartVirtualControllers();
    // Slot 1 again, but this time through ViGEm, as the update line below confirms.
    EXPECT_EQ(g_VirtualX360Slot, 1);
    EXPECT_TRUE(IsViGEmUsable());
    Calls();
    EXPECT_TRUE(SendVirtualPadOutput(&a, true, false));
    EXPECT_EQ(Calls(), (Lines{"ViGEm update 0x1000 0 0 0 0 0 0"}));
    ForgetShortcuts();
}

// A run whose vGen pad was unplugged (its library stays loaded) holds no pad
// a game could lose: the restarted run asks the bus again.
TEST_F(BackendsTest, ARestartWithoutAVGenPadTriesViGEmAgain) {
    InstallBus();
    VirtualPadOutput a = Output(PAD_KIND_X360);
    a.buttons = 1;
    PadShortcut(0, a, 0);
    SetEnvironmentVariableW(L"TQ_VIGEM_CONNECT", L"0xE0000001");
    ASSERT_EQ(ConnectVirtualX360IfNeeded(), 1);
    ASSERT_FALSE(IsViGEmUsable()) << "the pad went to vGen";
    SetEnvironmentVariableW(L"TQ_VIGEM_CONNECT", nullptr);
    // The difference from the test before: the library is loaded but the slot is 0. The restarted
    // run must decide by the pad and not by the module.
    UnloadVXbox(false);
    ASSERT_EQ(g_VirtualX360Slot, 0);
    ASSERT_NE(g_VXboxModule, nullptr) << "the library stays loaded";

    g_RestartCode = RESTART_IN_PROCESS;
    ShutdownProcess();
    g_RestartCode = 0;
    g_XInputGetState = FakeXInputGetState;
    PadShortcut(0, a, 0);
    Calls();
    StartVirtualControllers();
    EXPECT_EQ(g_VirtualX360Slot, 1);
    EXPECT_TRUE(IsViGEmUsable()) << "the restarted run stayed on vGen";
    Calls();
    EXPECT_TRUE(SendVirtualPadOutput(&a, true, false));
    EXPECT_EQ(Calls(), (Lines{"ViGEm update 0x1000 0 0 0 0 0 0"}));
    ForgetShortcuts();
}

// Moves one shortcut's output from vJoy to the Xbox 360 pad and then to a kind that needs neither.
// Each connect call answers 1 when its back-end is needed and held, and -1 when no action needs
// it, in which case it also gives the device back.
TEST_F(BackendsTest, ConnectsOnlyWhileAnActionNeedsTheBackEnd) {
    InstallBus();
    VirtualPadOutput pad = Output(0);
    pad.buttons = 1;
    CustomShortcut* record = PadShortcut(0, pad, 0);
    g_InputMethod = INPUT_DWELL | INPUT_CONTROLLER;
    EXPECT_EQ(ConnectVJoyIfNeeded(), 1);
    EXPECT_EQ(g_VJoyDevice, 1u);
    EXPECT_EQ(ConnectVirtualX360IfNeeded(), -1);
    Calls();
    EXPECT_EQ(ConnectVJoyIfNeeded(), 1);
    EXPECT_TRUE(Calls().empty()) << "the held device is kept";

    // The only output moves to the Xbox 360 pad: vJoy's device is given back
    // while the controller trigger is off, and the pad is connected.
    auto onReset = reinterpret_cast<void (*)(void (*)())>(
        reinterpret_cast<void (*)()>(GetProcAddress(g_VJoyModule, "StandInOnReset")));
    ASSERT_TRUE(onReset);
    onReset(NoteInputMethodAtReset);
    record->pad.kind = PAD_KIND_X360;
    EXPECT_EQ(ConnectVJoyIfNeeded(), -1);
    // The controller trigger is off during the reset and back on afterwards, so the movement of
    // the pad being reset cannot act as input.
    EXPECT_EQ(g_InputMethodAtReset, static_cast<uint32_t>(INPUT_DWELL));
    EXPECT_EQ(g_InputMethod, static_cast<uint32_t>(INPUT_DWELL | INPUT_CONTROLLER));
    EXPECT_EQ(g_VJoyDevice, 0u);
    EXPECT_EQ(ConnectVirtualX360IfNeeded(), 1);
    EXPECT_EQ(g_VirtualX360Slot, 1);
    // The vJoy device is given back completely before the first ViGEm call.
    EXPECT_EQ(Calls(), (Lines{"vJoy ResetVJD 1", "vJoy SetBtn 0 1 128", "vJoy RelinquishVJD 1", "ViGEm alloc",
                              "ViGEm connect", "ViGEm x360_alloc", "ViGEm target_add",
                              "ViGEm register_notification"}));
    onReset(nullptr);

    // Nothing needs a pad any more.
    record->pad.kind = PAD_KIND_TITANONE;
    EXPECT_EQ(ConnectVirtualX360IfNeeded(), -1);
    EXPECT_EQ(g_VirtualX360Slot, 0);
    // Just the target goes. There is no disconnect or free in the log, so the client stays ready
    // for the next connect, unlike after UnloadViGEm(true).
    EXPECT_EQ(Calls(), (Lines{"ViGEm update 0x0 0 0 0 0 0 0", "ViGEm unregister_notification",
                              "ViGEm target_remove"}));
    ForgetShortcuts();
}

int g_BusLookUps = 0;
// Counts the look-up and passes it on, so the back-end is still chosen by the real answer.
bool CountedBusLookUp() {
    ++g_BusLookUps;
    return IsViGEmBusInstalled();
}

// The outputs of a pad connected through vGen go out without a look at the
// ViGEm installation: the answer of the last connect holds until the next.
TEST_F(BackendsTest, XboxOutputsThroughVGenLookTheBusUpOncePerConnect) {
    struct Row {
        const char* what;
        bool bus;
        const wchar_t* client;
    } rows[] = {
        {"no bus", false, L"ViGEmClient.dll"},
        {"bus without the client library", true, L"tq_no_vigem_client.dll"},
    };
    g_LookUpViGEmBus = CountedBusLookUp;
    VirtualPadOutput pad = Output(PAD_KIND_X360);
    pad.buttons = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.bus) InstallBus();
        else RemoveBus();
        g_ViGEmClientName = row.client;
        PadShortcut(0, pad, 0);
        // Zeroed for each row, so the expected 1 and 2 count this row's connects alone.
        g_BusLookUps = 0;
        ASSERT_EQ(ConnectVirtualX360IfNeeded(), 1);
        EXPECT_EQ(g_BusLookUps, 1);
        ASSERT_EQ(g_VirtualX360Slot, 1);
        Calls();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(SendVirtualPadOutput(&pad, true, false));
            EXPECT_TRUE(SendVirtualPadOutput(&pad, false, true));
        }
        EXPECT_EQ(g_BusLookUps, 1) << "a send looks nothing up";
        // Three presses and three releases with one button each make six calls.
        EXPECT_EQ(Calls().size(), 6u) << "every press and release reached vGen";
        ASSERT_EQ(ConnectVirtualX360IfNeeded(), 1);
        EXPECT_EQ(g_BusLookUps, 2) << "each connect looks anew";
        UnloadVXbox(true);
        ForgetShortcuts();
        Calls();
    }
}

// Output x holds the X axis, and xy moves X and Y. Sending xy covers all that x holds, so the
// button holding x is let go without sending its release, which would pull X back to the centre.
TEST_F(BackendsTest, ASentOutputTakesOverTheHeldButtonsItCovers) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    VirtualPadOutput x = Output(0), xy = Output(0);
    x.axes[PAD_X] = 32768;
    xy.axes[PAD_X] = 32768;
    xy.axes[PAD_Y] = 1;
    PadShortcut(0, x, 255);
    PadShortcut(1, xy, 255);
    MainButtonSlot& held = g_MainButtonSlots[11];
    // Sets up by hand a button that is already held with x, so the log has no press of its own.
    held.button = window;
    held.shortcut = &g_ShortcutSlots[kFirstCustomSlot];
    held.active = 1;

    // Without a device nothing is sent, and the held button keeps its output.
    ASSERT_FALSE(g_VJoyModule);
    EXPECT_FALSE(ExecuteShortcut(&g_ShortcutSlots[kFirstCustomSlot + 1], true, false));
    EXPECT_EQ(held.active, 1);

    ASSERT_TRUE(LoadVJoy());
    Calls();
    EXPECT_TRUE(ExecuteShortcut(&g_ShortcutSlots[kFirstCustomSlot + 1], true, false));
    // Two calls and no 16384 between them: X goes straight from the held output to the new one.
    EXPECT_EQ(Calls(), (Lines{"vJoy SetAxis 32767 1 0x30", "vJoy SetAxis 0 1 0x31"}));
    EXPECT_EQ(held.active, 0) << "X now belongs to the new output";
    ForgetShortcuts();
    DestroyWindow(window);
}

// The end of a hold time and the user's own release of the same button, at
// the same moment: exactly one of them releases, and the timer never presses.
struct ReleaseRace {
    MainButtonSlot* button;
    // Raising round starts both racers.
    volatile LONG round;
    // Reaches 2 when both racers have acted in this round.
    volatile LONG finished;
    volatile LONG stop;
    DWORD timerThread;
    volatile LONG pressesByTimer;
    volatile LONG releases;
};
// Null mutes NoteButtonChange.
ReleaseRace* g_Race = nullptr;

// Runs on whichever thread sets a button. Releases count from any thread, presses from the timer's
// thread alone: the user's thread may rightly press again when the timer released first.
void NoteButtonChange(BOOL value, UINT, UCHAR) {
    if (!g_Race) return;
    if (!value) InterlockedIncrement(&g_Race->releases);
    else if (GetCurrentThreadId() == g_Race->timerThread) InterlockedIncrement(&g_Race->pressesByTimer);
}

// Both racers wait for the round to change, then act at once.
template <bool kTimer>
DWORD WINAPI Racer(void* arg) {
    ReleaseRace& race = *static_cast<ReleaseRace*>(arg);
    LONG seen = 0;
    for (;;) {
        // Spins for a short while, so both racers start within a moment of each other, and then
        // yields to keep from starving other threads.
        for (int spin = 0; race.round == seen && !race.stop; ++spin)
            if (spin > 2000) SwitchToThread();
            else YieldProcessor();
        if (race.stop) return 0;
        seen = race.round;
        if (kTimer) RunActionTimer(TIMER_KIND_BUTTON, 40);
        else ActivateShortcutButton(race.button, false);
        // Raised after the racer has acted, so a count of 2 means that both calls have returned.
        InterlockedIncrement(&race.finished);
    }
}

// Each round presses a button, lets the timer's end and the user's release run at once, and counts
// the releases sent. Whichever comes second must see the button as released; for the user that
// means a new press, for the timer nothing.
TEST_F(BackendsTest, HoldTimeEndAndUserReleaseNeverPressAgain) {
    ASSERT_TRUE(LoadVJoy());
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", nullptr);   // fast: nothing logged
    VirtualPadOutput pad = Output(0);
    pad.buttons = 1u << 4;
    PadShortcut(0, pad, 50);   // held 5 s: the real timer never ends a round
    MainButtonSlot& button = g_MainButtonSlots[40];
    button.shortcut = &g_ShortcutSlots[kFirstCustomSlot];

    auto onSetBtn = reinterpret_cast<void (*)(void (*)(BOOL, UINT, UCHAR))>(
        reinterpret_cast<void (*)()>(GetProcAddress(g_VJoyModule, "StandInOnSetBtn")));
    ASSERT_TRUE(onSetBtn);
    ReleaseRace race = {&button, 0, 0, 0, 0, 0, 0};
    // CreateThread fills in the timer's thread id, which is complete before the hook that reads it
    // is installed.
    HANDLE timer = CreateThread(nullptr, 0, Racer<true>, &race, 0, &race.timerThread);
    HANDLE user = CreateThread(nullptr, 0, Racer<false>, &race, 0, nullptr);
    ASSERT_TRUE(timer && user);
    // Set before the hook is installed, so that its first call already finds the counters.
    g_Race = &race;
    onSetBtn(NoteButtonChange);

    // At most 5000 rounds or 3 seconds.
    const ULONGLONG end = GetTickCount64() + 3000;
    int rounds = 0, doubleReleases = 0;
    bool pressed = true;
    for (; rounds < 5000 && GetTickCount64() < end; ++rounds) {
        if (button.active) ActivateShortcutButton(&button, false);   // the user pressed again last round
        // The same call presses or releases depending on the button's state, so active is checked
        // to be sure that the round starts with a held button.
        pressed = ActivateShortcutButton(&button, false) && button.active == 1;
        if (!pressed) break;
        // The counters are zeroed before the round number changes, because that change sets the
        // racers off. This also drops a release sent while tidying up the last round.
        InterlockedExchange(&race.releases, 0);
        InterlockedExchange(&race.finished, 0);
        InterlockedIncrement(&race.round);
        for (int spin = 0; race.finished < 2; ++spin)
            if (spin > 2000) SwitchToThread();
            else YieldProcessor();
        // Both kinds of error count: no release at all as well as two.
        doubleReleases += race.releases != 1;
        // Each press arms a 5 s timer, and a cancelled one keeps its slot until it is swept.
        if ((rounds & 63) == 0) SweepActionTimerSlots();
    }
    InterlockedExchange(&race.stop, 1);
    // The racers use race and button, so they have to end before race goes out of scope.
    WaitForSingleObject(timer, 10000);
    WaitForSingleObject(user, 10000);
    CloseHandle(timer);
    CloseHandle(user);
    onSetBtn(nullptr);
    g_Race = nullptr;
    printf("%d rounds\n", rounds);
    EXPECT_TRUE(pressed) << "the button could not be pressed in round " << rounds;
    // Guards against a run so slow that the two calls hardly ever met.
    EXPECT_GT(rounds, 50);
    EXPECT_EQ(race.pressesByTimer, 0) << "the timer pressed the button again";
    EXPECT_EQ(doubleReleases, 0) << "rounds without exactly one release";
    if (button.active) ActivateShortcutButton(&button, false);
    DeleteAllActionTimers();
    ForgetShortcuts();
}

// A controller output pressed by the gaze and held for its hold time is let
// go once: by the hold time's end or by the gaze leaving, whichever comes
// first; the other finds it released and sends nothing.
TEST_F(BackendsTest, GazeHeldOutputIsReleasedOnce) {
    ASSERT_TRUE(LoadVJoy());
    VirtualPadOutput pad = Output(0);
    pad.buttons = 1u << 4;
    PadShortcut(0, pad, 50)->pressWhenGaze = 1;   // held 5 s: the test plays the timer's end
    MainButtonSlot& button = g_MainButtonSlots[40];
    button.shortcut = &g_ShortcutSlots[kFirstCustomSlot];
    // Bit 4 of the mask is button 5, on device 1.
    const Lines press = {"vJoy SetBtn 1 1 5"}, release = {"vJoy SetBtn 0 1 5"};
    struct Row {
        const char* what;
        bool timerFirst;
    } rows[] = {{"the hold time ends, then the gaze leaves", true}, {"the gaze leaves, then the hold time ends", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Calls();
        ASSERT_TRUE(PressGazeShortcutButton(40));
        // The timer armed by the press is taken away, so that the two calls below decide the order
        // and no real timer interferes.
        CancelActionTimer(TIMER_KIND_BUTTON, 40);
        EXPECT_EQ(Calls(), press);
        // RunActionTimer acts as though the hold time had just ended; the other row starts with
        // the gaze leaving.
        if (row.timerFirst) RunActionTimer(TIMER_KIND_BUTTON, 40);
        else EXPECT_TRUE(ReleaseGazeShortcutButton(40));
        EXPECT_EQ(Calls(), release);
        EXPECT_EQ(button.active, 0);
        // The second ending, in the opposite order, must find the button inactive and leave the
        // log empty.
        if (row.timerFirst) EXPECT_FALSE(ReleaseGazeShortcutButton(40));
        else RunActionTimer(TIMER_KIND_BUTTON, 40);
        EXPECT_EQ(Calls(), Lines{}) << "released a second time";
        DeleteAllActionTimers();
    }
    ForgetShortcuts();
}

// Values from 0 to 16 are taken as they are. 17, negative numbers, numbers too large for an int,
// text and an absent key all give 0, any device.
TEST_F(BackendsTest, DeviceSettingFromTheMirrorIsRangeChecked) {
    SetVJoySetting(L"9");   // the user's own file, which a companion instance never reads
    wchar_t mirror[MAX_PATH];
    // Remembers whether the mirror file was there before, so the test deletes it at the end only
    // if it made it.
    const bool existed = GetSettingsFilePath(true, -1, false, mirror) &&
                         GetFileAttributesW(mirror) != INVALID_FILE_ATTRIBUTES;
    ASSERT_TRUE(GetSettingsFilePath(true, -1, true, mirror));
    struct Row {
        const wchar_t* stored;
        int device;
    } rows[] = {{L"5", 5}, {L"16", 16}, {L"0", 0}, {L"17", 0}, {L"-1", 0}, {L"-2147483648", 0},
                {L"4000000000", 0}, {L"none", 0}, {nullptr, 0}};
    // In this mode the device is read from the mirror, so the 9 in the other file must not show up
    // in any row.
    g_InstanceMode = INSTANCE_COMPANION;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.stored ? row.stored : L"<absent>"));
        // A null value makes Windows delete the key, which gives the absent case.
        WritePrivateProfileStringW(L"SETTINGS", L"VJOY_DEVICE", row.stored, mirror);
        EXPECT_EQ(ReadVJoyDeviceSetting(), row.device);
    }
    g_InstanceMode = INSTANCE_NORMAL;
    // Back in normal mode the 9 counts again, which shows that the rows above did not touch the
    // user's file.
    EXPECT_EQ(ReadVJoyDeviceSetting(), 9);
    if (!existed) DeleteFileW(mirror);
}

}  // namespace
