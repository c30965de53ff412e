// The program's link to Windows eye control: the registry watch that keeps
// the pause state in step, and the integration that hands Windows a tracker
// or links the gaze through the service's shared memory.
#include <gtest/gtest.h>
#include "trackers/trackers.h"
#include "shared/shared_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "support/e2e.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both fixtures write their switches under this key of the current user and delete the whole key
// in TearDown, so no test starts from values another one left.
const wchar_t kEcKey[] = L"Software\\Microsoft\\Input\\EC";

void SetEc(const wchar_t* name, DWORD value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kEcKey, name, REG_DWORD, &value, sizeof(value));
}
// A value that is absent leaves the 99 in place. The tests expect 0 or 1, so a missing switch
// fails the comparison instead of passing as off.
DWORD GetEc(const wchar_t* name) {
    DWORD value = 99, bytes = sizeof(value);
    RegGetValueW(HKEY_CURRENT_USER, kEcKey, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes);
    return value;
}

// Filled by the window procedure, which runs on the thread that made the window. That is the
// test's own thread, so the list needs no lock even though the watch runs on another one.
std::vector<std::wstring> g_Received;
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_Received.push_back(L"command " + std::to_wstring(LOWORD(wParam)));
    if (message == WM_TRAY_NOTIFY) g_Received.push_back(L"tray " + std::to_wstring(lParam));
    if (message == WM_EYE_CONTROL_SWITCHED) g_Received.push_back(L"pause button");
    return DefWindowProcW(window, message, wParam, lParam);
}

// Pumps this thread's messages until the predicate holds.
template <typename F>
bool PumpUntil(F predicate, DWORD timeoutMs) {
    // The queue is emptied before the predicate is asked, so it sees the effect of messages that
    // have just come in. Without the pumping, the recording window would get nothing from the
    // watch thread while the test waits.
    return e2e::WaitUntil(
        [&] {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            return predicate();
        },
        timeoutMs, 10);
}

std::vector<std::wstring> g_Applied;
std::vector<std::wstring> g_PresentIds;
// Plays the list of present devices to the visitor and stops as soon as the visitor returns false.
// The node borrows the string's characters, so g_PresentIds must not change during the walk.
void EnumeratePresent(DeviceNodeVisitor visit, void* context) {
    for (const std::wstring& id : g_PresentIds) {
        DeviceNode node = {id.c_str(), true, 0, nullptr};
        if (!visit(context, node)) return;
    }
}
// Notes "id state" in call order and reports success without touching a device. A restart
// therefore shows as two entries, state 2 (off) and then state 1 (on).
bool ApplyRecorded(const DeviceNode& node, unsigned state) {
    g_Applied.push_back(std::wstring(node.hardwareId) + L" " + std::to_wstring(state));
    return true;
}

// Runs the link against a recorded device layer and a recording main window. SetUp puts the shared
// globals and both registry switches into a known state; TearDown stops the link first and only
// then takes away what its thread may still use.
class EyeControlLink : public testing::Test {
protected:
    void SetUp() override {
        saved_ = g_DeviceNodeSeam;
        // Answers yes for whatever account runs the tests, so the results do not depend on its
        // rights.
        g_DeviceNodeSeam.isAdministrator = [] { return true; };
        g_DeviceNodeSeam.enumerateNodes = EnumeratePresent;
        g_DeviceNodeSeam.applyState = ApplyRecorded;
        g_Applied.clear();
        g_PresentIds.clear();
        g_Received.clear();
        g_QuitFlag = 0;
        g_PauseFlags = 0;
        // -1 means that the switches have not been read yet. The watch test waits for this value
        // to change before it touches the registry.
        g_EyeControlState = -1;
        // Eye control counts as on when both values are 1. Starting from 0 and 1, a test can
        // switch it on with Enabled alone.
        SetEc(L"Enabled", 0);
        SetEc(L"ECHardware", 1);
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TqEyeControlLinkTest";
        // From the second test on, the class already exists in this process and the call fails.
        // The class registered first is still in place, so the window below can be made, and that
        // is what gets checked.
        RegisterClassW(&windowClass);
        g_MainWindow = CreateWindowW(L"TqEyeControlLinkTest", L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(g_MainWindow);
    }
    void TearDown() override {
        // Ending: the watch thread is woken and joined.
        g_QuitFlag = 1;
        // Runs after every test of the fixture, also those that started no watch or have already
        // stopped the link: the stop has to answer 1 in those cases too.
        EXPECT_EQ(StopEyeControlIntegration(), 1);
        EXPECT_FALSE(g_EyeControlWatchThread);
        g_QuitFlag = 0;
        // The window goes after the watch thread has been joined, so that thread cannot notify a
        // window that no longer exists. The same order keeps the key's deletion below from being
        // taken for a switch change.
        DestroyWindow(g_MainWindow);
        g_MainWindow = nullptr;
        g_DeviceNodeSeam = saved_;
        RegDeleteTreeW(HKEY_CURRENT_USER, kEcKey);
        g_EyeControlState = -1;
    }
    DeviceNodeSeam saved_ = {};
};

TEST_F(EyeControlLink, TheWatchKeepsThePauseStateInStepWithEyeControl) {
    StartEyeControlWatch();
    ASSERT_TRUE(g_EyeControlWatchThread);
    // The watch reads the switches once it has asked to be told of their
    // changes: from then on a change is not missed.
    ASSERT_TRUE(PumpUntil([] { return g_EyeControlState != -1; }, 15000));
    EXPECT_FALSE(IsWindowsEyeControlOn());

    // Switched on while paused by the hot key: both pause bits go, and the program is stopped.
    g_PauseFlags = 0x1 | 0x8 | 0x4;
    SetEc(L"Enabled", 1);
    // Waits for two entries because the notices arrive as separate messages; the comparison that
    // follows then checks their order as well.
    ASSERT_TRUE(PumpUntil([] { return g_Received.size() >= 2; }, 15000));
    EXPECT_EQ(g_Received, (std::vector<std::wstring>{L"pause button", L"command 40009"}));
    // 0x1 | 0x8 | 0x4 is 0xD. Switching on clears 0x1 and 0x8, and the unrelated 0x4 has to
    // survive.
    EXPECT_EQ(g_PauseFlags, 0x4u);
    EXPECT_TRUE(IsWindowsEyeControlOn());

    // Switched off while stopped: the notification-area menu is offered.
    g_Received.clear();
    g_PauseFlags = 0x8;
    // Enabled is still 1 here: clearing either one of the two switches is enough to turn eye
    // control off.
    SetEc(L"ECHardware", 0);
    ASSERT_TRUE(PumpUntil([] { return g_Received.size() >= 2; }, 15000));
    EXPECT_EQ(g_Received, (std::vector<std::wstring>{L"pause button", L"tray 514"}));   // WM_LBUTTONUP
    EXPECT_FALSE(IsWindowsEyeControlOn());
    // Switching off clears no pause bit, so the program stays stopped until the user chooses from
    // the menu.
    EXPECT_EQ(g_PauseFlags, 0x8u);
}

// Even rounds stop at once and odd ones after 5 ms, so that the stop meets the watch thread at
// different points of its start.
TEST_F(EyeControlLink, AStopRightAfterTheStartEndsTheWatch) {
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        g_QuitFlag = 0;
        StartEyeControlWatch();
        ASSERT_TRUE(g_EyeControlWatchThread);
        HANDLE thread = nullptr;
        // A second handle to the thread, because the stop clears g_EyeControlWatchThread. With it
        // the test can still ask afterwards whether the thread has ended.
        DuplicateHandle(GetCurrentProcess(), g_EyeControlWatchThread, GetCurrentProcess(), &thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        if (i % 2) Sleep(5);
        g_QuitFlag = 1;
        // Joined on a helper thread, so that a hang shows as a failure.
        HANDLE stopper = CreateThread(
            nullptr, 0, [](void*) -> DWORD { return static_cast<DWORD>(StopEyeControlIntegration()); }, nullptr, 0,
            nullptr);
        ASSERT_EQ(WaitForSingleObject(stopper, 15000), WAIT_OBJECT_0);
        DWORD result = 0;
        GetExitCodeThread(stopper, &result);
        EXPECT_EQ(result, 1u);
        // With a timeout of 0 the thread must already be over when the stop returns, not merely
        // about to end.
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
        CloseHandle(stopper);
        CloseHandle(thread);
    }
    g_QuitFlag = 0;
}

TEST_F(EyeControlLink, ARealTrackersDeviceIsRestartedAndNoMemoryIsMapped) {
    g_PresentIds = {L"TOBII\\EYETRACKER_HID"};
    EXPECT_EQ(StartEyeControlIntegration(), 1);
    EXPECT_EQ(g_Applied, (std::vector<std::wstring>{L"TOBII\\EYETRACKER_HID 2", L"TOBII\\EYETRACKER_HID 1"}));
    EXPECT_FALSE(g_ServiceGazeView);
    // SetUp wrote 0, so the 1 comes from the start itself.
    EXPECT_EQ(GetEc(L"Enabled"), 1u);
}

TEST_F(EyeControlLink, WithoutATrackerTheGazeGoesThroughTheServicesMemory) {
    g_PresentIds = {L"root\\EyeGazeIoctl"};
    // What the service provides after enabling its device.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, kServiceGazeMapName);
    ASSERT_TRUE(mapping);
    // A view of its own, read as the service would read it. It is volatile because the values
    // change through the program's other view of the same memory.
    auto* serviceView = static_cast<const volatile ServiceGazeRecord*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 64));
    ASSERT_TRUE(serviceView);

    EXPECT_EQ(StartEyeControlIntegration(), 1);
    EXPECT_EQ(g_Applied, (std::vector<std::wstring>{L"root\\EyeGazeIoctl 2", L"root\\EyeGazeIoctl 1"}));
    ASSERT_TRUE(g_ServiceGazeView);
    EXPECT_GT(g_MonitorConfiguration.screenWidth, 0);
    // Set after the start, to give round fractions: 640 of 1280 is half the monitor's width and
    // 1024 of 1024 its full height.
    g_ScreenWidth = 1280;
    g_ScreenHeight = 1024;
    WriteServiceGazeRecord(640, 1024);
    EXPECT_NE(serviceView->timestamp, 0u);
    EXPECT_EQ(serviceView->x, g_MonitorConfiguration.screenWidth / 2);
    EXPECT_EQ(serviceView->y, g_MonitorConfiguration.screenHeight);

    // Stopped while the program goes on: unmapped, the virtual device disabled,
    // eye control switched off. Never while a record is being written: the
    // writer holds the injection lock, and the view stays until it lets go.
    g_Applied.clear();
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    HANDLE stopper = CreateThread(
        nullptr, 0, [](void*) -> DWORD { return static_cast<DWORD>(StopEyeControlIntegration()); }, nullptr, 0,
        nullptr);
    ASSERT_TRUE(stopper);
    // Running out of time is the expected result: the stopper is held up by the lock this thread
    // owns.
    EXPECT_EQ(WaitForSingleObject(stopper, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(g_ServiceGazeView) << "not unmapped under a writer";
    // Called with the lock held, as the writer's caller must do. An SRW lock is not recursive, so
    // the function could not take it again here.
    WriteServiceGazeRecord(0, 0);
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    ASSERT_EQ(WaitForSingleObject(stopper, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD stopped = 0;
    GetExitCodeThread(stopper, &stopped);
    CloseHandle(stopper);
    EXPECT_EQ(stopped, 1u);
    EXPECT_FALSE(g_ServiceGazeView);
    // One entry without a following state 1: the stop disables the device and does not restart it.
    // Reading the list is sound because the thread that filled it has ended.
    EXPECT_EQ(g_Applied, (std::vector<std::wstring>{L"root\\EyeGazeIoctl 2"}));
    EXPECT_EQ(GetEc(L"Enabled"), 0u);
    UnmapViewOfFile(const_cast<ServiceGazeRecord*>(serviceView));
    CloseHandle(mapping);
}

// No mapping of the service's name exists in this test. The start then answers 0 and leaves
// neither a view, a mapping handle nor a set Enabled switch behind.
TEST_F(EyeControlLink, WithoutTheServicesMemoryTheLinkStaysOff) {
    EXPECT_EQ(StartEyeControlIntegration(), 0);
    EXPECT_FALSE(g_ServiceGazeView);
    EXPECT_FALSE(g_ServiceGazeMapping);
    EXPECT_TRUE(g_Applied.empty());   // nothing present to change
    EXPECT_EQ(GetEc(L"Enabled"), 0u);
}

}  // namespace

namespace {

// Works on a real second process and its windows. Both switches are on from the outset, since the
// queries count the app as absent without them.
class EyeControlApp : public testing::Test {
protected:
    void SetUp() override {
        g_EyeControlState = -1;
        SetEc(L"Enabled", 1);
        SetEc(L"ECHardware", 1);
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kEcKey);
        g_EyeControlState = -1;
    }
    HWND StartApp(e2e::Process* app, const wchar_t* arguments) {
        if (!app->Start(e2e::BinPath(L"Microsoft.ECApp.exe"), arguments)) return nullptr;
        return e2e::WaitTopWindow(L"ApplicationFrameWindow", app->Id(), true, 20000);
    }
};

TEST_F(EyeControlApp, FoundHiddenShownAndClosed) {
    EXPECT_EQ(QueryEyeControlApp(), 0);   // not running
    e2e::Process app;
    HWND frame = StartApp(&app, L"square");
    ASSERT_TRUE(frame);
    // The prefix is Windows 10 after 1803: a square window answers 2.
    EXPECT_EQ(QueryEyeControlApp(), 2);
    // Command 2 hides and 3 shows the frame, and both answer with the kind of app found, here 2.
    // Visibility is polled because the window belongs to another process.
    EXPECT_EQ(ControlEyeControlApp(2), 2);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowVisible(frame); }, 15000));
    EXPECT_EQ(ControlEyeControlApp(3), 2);
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(frame) != FALSE; }, 15000));

    // Eye control off: the app counts as absent.
    SetEc(L"ECHardware", 0);
    // The process and its frame are still there; the registry switch alone makes the answer 0.
    EXPECT_EQ(QueryEyeControlApp(), 0);
    SetEc(L"ECHardware", 1);

    EXPECT_EQ(ControlEyeControlApp(1), 1);
    EXPECT_EQ(GetEc(L"Enabled"), 0u);
    DWORD code = 1;
    // The app leaves its message loop when its frame is destroyed, so its exit shows that command
    // 1 closed the window rather than hid it.
    EXPECT_TRUE(app.WaitExit(5000, &code));
}

// Without the word "square" the frame is 300 by 120, and this shape answers 1.
TEST_F(EyeControlApp, AnOblongWindowIsTheBar) {
    e2e::Process app;
    ASSERT_TRUE(StartApp(&app, L""));
    EXPECT_EQ(QueryEyeControlApp(), 1);
    app.Kill();
}

}  // namespace

namespace {

TEST_F(EyeControlLink, WithTheAppRunningAPresentTrackerIsEnoughAsItIs) {
    SetEc(L"Enabled", 1);
    e2e::Process app;
    ASSERT_TRUE(app.Start(e2e::BinPath(L"Microsoft.ECApp.exe"), L"square"));
    ASSERT_TRUE(e2e::WaitTopWindow(L"ApplicationFrameWindow", app.Id(), true, 5000));
    // The id belongs to a tracker in the device table. Since the app is already running, the start
    // succeeds without a restart, hence the empty list of applied states.
    g_PresentIds = {L"USB\\VID_2E9F&PID_0001"};
    EXPECT_EQ(StartEyeControlIntegration(), 1);
    EXPECT_TRUE(g_Applied.empty());
    EXPECT_FALSE(g_ServiceGazeView);
    app.Kill();
}

}  // namespace
