// Device-state requests through a stand-in for the device nodes: directly as
// administrator, and through the request file when not elevated.
#include <gtest/gtest.h>
#include "shared/shared_internal.h"
#include <atomic>
#include <string>
#include <vector>

namespace {

// One entry of the pretend device tree. A problem of 22 makes the code under test take a node as
// already disabled, and 0 as not.
struct FakeNode {
    const wchar_t* id;
    ULONG problem;
};
// What the fakes share with the tests. SetUp resets all of it, so nothing carries over from one
// test to the next.
std::vector<FakeNode> g_Nodes;
std::vector<std::wstring> g_Applied;
// Results for coming ApplyFake calls, used up from the front. Once empty, each further call
// succeeds.
std::vector<bool> g_ApplyResults;
bool g_Administrator = true;
int g_ServiceRunning = 0;

// Stops as soon as the visitor returns false. Each visited node carries a pointer into g_Nodes, so
// the vector must not be resized during the walk.
void EnumerateFake(DeviceNodeVisitor visit, void* context) {
    for (FakeNode& node : g_Nodes) {
        DeviceNode visited = {node.id, true, node.problem, &node};
        if (!visit(context, visited)) return;
    }
}
bool ApplyFake(const DeviceNode& node, unsigned state) {
    // Recorded before the result is chosen, so refused changes are logged too, as
    // "USB\VID_2E9F&PID_0001 5" for state 5.
    g_Applied.push_back(std::wstring(node.hardwareId) + L" " + std::to_wstring(state));
    bool result = g_ApplyResults.empty() ? true : g_ApplyResults.front();
    if (!g_ApplyResults.empty()) g_ApplyResults.erase(g_ApplyResults.begin());
    return result;
}

std::wstring ReadParameter(const wchar_t* path, const wchar_t* key) {
    // With all three strings null this call flushes the cached profile, so the read below sees
    // what is in the file.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path);
    wchar_t text[MAX_PATH];
    // The default text tells an absent key from one that is present but empty.
    GetPrivateProfileStringW(L"PARAMETERS", key, L"(missing)", text, MAX_PATH, path);
    return text;
}

class DeviceRequest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = g_DeviceNodeSeam;
        // Lambdas without captures convert to plain function pointers, so they read globals that a
        // test can change after SetUp.
        g_DeviceNodeSeam.isAdministrator = [] { return g_Administrator; };
        g_DeviceNodeSeam.enumerateNodes = EnumerateFake;
        g_DeviceNodeSeam.applyState = ApplyFake;
        g_DeviceNodeSeam.isServiceRunning = [] { return g_ServiceRunning; };
        // Two nodes share VID_2E9F but differ in problem, one node belongs to another row, and the
        // PCI one matches none of the rows tested.
        g_Nodes = {{L"root\\EyeGazeIoctl", 22},
                   {L"USB\\VID_2E9F&PID_0001", 0},
                   {L"PCI\\SOMETHING", 0},
                   {L"HID\\VID_2E9F&PID_0002", 22}};
        g_Applied.clear();
        g_ApplyResults.clear();
        g_Administrator = true;
        g_ServiceRunning = 0;
        ASSERT_TRUE(GetServiceIniPath(true, path_));
        // A request file left by nothing: only sentinels.
        WritePrivateProfileStringW(L"PARAMETERS", nullptr, nullptr, path_);
        // Still reading "sentinel" later proves that no request was written, since a request puts
        // a row number here.
        WritePrivateProfileStringW(L"PARAMETERS", L"INDEX", L"sentinel", path_);
    }
    void TearDown() override {
        g_DeviceNodeSeam = saved_;
        WritePrivateProfileStringW(L"PARAMETERS", nullptr, nullptr, path_);
    }
    DeviceNodeSeam saved_ = {};
    wchar_t path_[MAX_PATH] = {};
};

TEST_F(DeviceRequest, AdministratorChangesEveryMatchingNodeAndTheLastDecides) {
    // The USB node succeeds and the HID node fails, so the call gives 0. The reversed results
    // further down give 1.
    g_ApplyResults = {true, false};
    EXPECT_EQ(ChangeTrackerDeviceState(DEVICE_ROW_EYETECH, DEVICE_STATE_STOP), 0);
    ASSERT_EQ(g_Applied.size(), 2u);
    EXPECT_EQ(g_Applied[0], L"USB\\VID_2E9F&PID_0001 5");
    EXPECT_EQ(g_Applied[1], L"HID\\VID_2E9F&PID_0002 5");
    g_Applied.clear();
    g_ApplyResults = {false, true};
    EXPECT_EQ(ChangeTrackerDeviceState(DEVICE_ROW_EYETECH, DEVICE_STATE_START), 1);
    EXPECT_EQ(ChangeTrackerDeviceState(DEVICE_ROW_IRISGO, DEVICE_STATE_ENABLE), 0);   // no such node
    EXPECT_EQ(ReadParameter(path_, L"INDEX"), L"sentinel");
}

TEST_F(DeviceRequest, PresenceIsAnsweredWithoutAnyChange) {
    struct Case {
        int row;
        int present;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 1}, {4, 0}};
    // Both ways of running must agree, as a query needs no rights. Row 0 counts as present
    // although its node has problem 22.
    for (bool administrator : {true, false}) {
        g_Administrator = administrator;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.row << " admin " << administrator);
            EXPECT_EQ(ChangeTrackerDeviceState(c.row, DEVICE_STATE_QUERY), c.present);
        }
    }
    EXPECT_TRUE(g_Applied.empty());
    EXPECT_EQ(ReadParameter(path_, L"INDEX"), L"sentinel");
}

TEST_F(DeviceRequest, NodesAlreadyAsAskedNeedNoRequest) {
    g_Administrator = false;
    // With the service running, a request would be written and waited for, so the untouched file
    // shows that the call returned before that.
    g_ServiceRunning = 1;
    EXPECT_EQ(ChangeTrackerDeviceState(DEVICE_ROW_EYE_GAZE, DEVICE_STATE_DISABLE), 1);
    EXPECT_TRUE(g_Applied.empty());
    EXPECT_EQ(ReadParameter(path_, L"INDEX"), L"sentinel");
    EXPECT_EQ(ReadParameter(path_, L"TIMESTAMP"), L"(missing)");
}

TEST_F(DeviceRequest, WithoutTheServiceTheRequestFailsAtOnce) {
    g_Administrator = false;
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "seam says stopped" : "not installed");
        // Not installed: the real question to the Service Control Manager.
        g_DeviceNodeSeam.isServiceRunning = installed ? +[] { return 0; } : SystemDeviceNodeSeam().isServiceRunning;
        // The HID node is already disabled but the USB node is not, and one such node is enough to
        // need a request.
        EXPECT_EQ(ChangeTrackerDeviceState(DEVICE_ROW_EYETECH, DEVICE_STATE_DISABLE), 0);
        EXPECT_EQ(ReadParameter(path_, L"INDEX"), L"3");
        EXPECT_EQ(ReadParameter(path_, L"STATE"), L"2");
        // The time stamp starts the wait for an answer: without it, none.
        EXPECT_EQ(ReadParameter(path_, L"TIMESTAMP"), L"(missing)");
        EXPECT_TRUE(g_Applied.empty());
    }
    // The file begins with the mark, so the program and the service share UTF-16 text.
    HANDLE file = CreateFileW(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    unsigned char mark[2] = {};
    DWORD read = 0;
    ReadFile(file, mark, 2, &read, nullptr);
    CloseHandle(file);
    // FF FE is the little-endian UTF-16 byte order mark. Without it the profile functions would
    // store the text in the ANSI code page.
    EXPECT_EQ(mark[0], 0xFF);
    EXPECT_EQ(mark[1], 0xFE);
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // DefWindowProcW would return 0, so 7 shows that this procedure really ran.
    if (message == WM_APP) return 7;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Shared by the test and the asking thread. The window is set before the thread starts and needs
// no atomic. The object lives on the test's stack, so the thread must end before the test returns.
struct AskerState {
    HWND window = nullptr;
    std::atomic<int> answered{0};
    std::atomic<bool> done{false};
};

// Another thread keeps asking the window something, as the system would.
DWORD WINAPI AskWindow(void* parameter) {
    auto* state = static_cast<AskerState*>(parameter);
    while (!state->done) {
        DWORD_PTR result = 0;
        // A message sent from another thread is handled only when the window's own thread checks
        // for messages. A wait that blocked without doing so would let this time out and leave the
        // count unchanged.
        if (SendMessageTimeoutW(state->window, WM_APP, 0, 0, SMTO_ABORTIFHUNG, 300, &result) && result == 7)
            ++state->answered;
        Sleep(200);
    }
    return 0;
}

TEST_F(DeviceRequest, ASilentServiceIsGivenUpAfterFiveSecondsWhileWindowsAnswer) {
    g_Administrator = false;
    g_ServiceRunning = 1;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqRequestWaitTest";
    RegisterClassW(&windowClass);
    // Created on the thread that makes the request below, so only the waiting code itself can let
    // it answer.
    HWND window = CreateWindowW(L"TqRequestWaitTest", L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    AskerState state;
    state.window = window;
    HANDLE asker = CreateThread(nullptr, 0, AskWindow, &state, 0, nullptr);
    ASSERT_TRUE(asker);
    ULONGLONG start = GetTickCount64();
    // The service counts as running but nothing ever answers the file, so the call waits its full
    // time and then reports failure.
    EXPECT_EQ(ChangeTrackerDeviceState(DEVICE_ROW_EYETECH, DEVICE_STATE_ENABLE), 0);
    ULONGLONG elapsed = GetTickCount64() - start;
    state.done = true;
    // One round takes about half a second at most, 300 ms of sending and 200 ms of sleep, so the
    // thread sees the flag well within this limit.
    WaitForSingleObject(asker, 5000);
    CloseHandle(asker);
    DestroyWindow(window);
    // Its five seconds, never less; a busy machine adds to them.
    EXPECT_GE(elapsed, 4900u);
    // The window answered its messages all through the wait.
    EXPECT_GE(state.answered.load(), 15);
    EXPECT_EQ(ReadParameter(path_, L"INDEX"), L"3");
    EXPECT_EQ(ReadParameter(path_, L"STATE"), L"1");
    // Unlike with a stopped service, the stamp was written to start the wait, and it remains after
    // giving up.
    EXPECT_NE(ReadParameter(path_, L"TIMESTAMP"), L"(missing)");
}

}  // namespace
